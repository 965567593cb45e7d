#pragma once
// The on-screen view of one card: its face, back, rank numbers and outline, the flip, the moves
// from place to place, and the drag of the device player's cards. Views are pooled and reused:
// each use begins with SetupCard, which links view and model card both ways; returning the view
// to the pool unlinks them again. A view never changes the model; a drag ends on a drop cell,
// which judges it against the model (UIDropCell), or flies back to where it started.
//
// Moves go through SetParentAndUpdatePosition (or MoveAnchored for the moves that stay in the
// same parent); a new move takes over from a running one, so a view always ends where the last
// move sent it.
#include <functional>
#include <string>

#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "game/Card.h"
#include "game/GameViews.h"
#include "platform/Event.h"

namespace zindle {

class UICard final : public Node, public CardView, public DragHandler, public PointerClickHandler {
 public:
  static constexpr float CARDFLIPTIME = 0.2f;
  // How far above the finger a dragged card rides.
  static constexpr float DRAGLIFT = 40.0f;

  UICard();

  // ---- CardView
  CardPtr card() const override { return card_; }
  void onZindleCardRankUpdatePile(int wildCardRank) override;
  void SetInteractive(bool interactive) override { ToggleInteractive(interactive); }

  // ---- set-up and looks
  UICard* SetupCard(const CardPtr& card, CardDragSourceType cardDragSourceType);
  void UpdateCardValue();
  // Turns the card over with the two-step scale animation; the scale it had is kept.
  UICard* FlipCard();
  // Turns the card over at once.
  UICard* QuickFlip();
  UICard* ToggleVisibility(bool visible);
  void ToggleCardOutline(bool show);
  UICard* ToggleInteractive(bool canInteract);
  void ToggleSelection();
  void SetSelected(bool selected);
  bool isInteractive() const { return interactive_; }
  bool isVisible() const;

  // What the face shows: face picture 0-3, big and small number marks (0 = the wild mark).
  int shownFace() const { return shownFace_; }
  int shownBigRank() const { return shownBig_; }
  int shownSmallRank() const { return shownSmall_; }
  bool outlineShown() const;

  // ---- moves
  void SetPosition(Vec2 anchoredPosition) { SetAnchoredPosition(anchoredPosition); }
  using Done = std::function<void(UICard*)>;
  // Re-parents the view keeping its place on screen, draws it last, and moves it to `pos` in the
  // new parent (tweened or at once). Without a parent it goes to the table's root at
  // (-1000, -500), out of sight. With deSpawnOnComplete it goes back to the pool on arrival.
  void SetParentAndUpdatePosition(Node* parent, Vec2 pos, bool tweenCard, float time, bool deSpawnOnComplete,
                                  Ease ease = Ease::Linear, Done onComplete = {});
  // A move inside the current parent.
  void MoveAnchored(Vec2 pos, float time, Ease ease = Ease::Linear, Done onComplete = {});
  void TweenScale(Vec2 scaleTo, float time, Done onComplete = {}, Ease ease = Ease::Linear);
  // Stops a running move where it is (its completion does not run).
  void StopMove();
  bool IsMoving() const { return tweeningCard; }
  // Returns the view to its pool (or destroys it when it has none).
  void Despawn();

  // ---- drag
  void OnBeginDrag(PointerEvent& e) override;
  void OnDrag(PointerEvent& e) override;
  void OnEndDrag(PointerEvent& e) override;
  // A click selects the card for click-then-click play (see CardSelection).
  void OnPointerClick(PointerEvent& e) override;
  void ConfirmValidDrop(bool valid) { validDrop = valid; }
  void OnTurnTimerTick(int time);

  // ---- state
  bool cardFlipped = false;
  bool tweeningFlipCard = false;
  bool selected = false;
  bool draggingCard = false;
  bool validDrop = false;
  bool didForceDragStop = false;
  bool tweeningCard = false;
  NodeHandle<> myPrevParentRect;
  Vec2 defaultScale{1, 1};
  Vec2 dragStartPos;

 protected:
  void LateUpdate(double dt) override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void EndDrag();
  void FlyBack(bool touchableOnArrival, bool untouchableOnArrival);
  void Unlink();
  void ShowFace(int face, int big, int small);

  CardPtr card_;
  std::weak_ptr<Player> localPlayer_;
  Subscription timerTick_;
  bool interactive_ = true;

  Node* visuals_ = nullptr;
  Image* cardFaceImage = nullptr;
  Image* cardRankBigImage = nullptr;
  Image* cardRankSmallImage = nullptr;
  Image* cardBGImage = nullptr;
  Image* cardOutlineImage = nullptr;
  Image* selectionImage_ = nullptr;
  int shownFace_ = -1;
  int shownBig_ = -1;
  int shownSmall_ = -1;

  TweenHandle moveTween_;
  TweenHandle scaleTween_;
  Vec2 moveTarget_;
};

}  // namespace zindle
