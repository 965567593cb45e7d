/*
 * Shows one model card and carries it through its life on the table. SetupCard links view and card
 * and resets the flags; the moves then run as tweens guarded by tweeningCard and moveTarget_. A
 * drag goes from OnBeginDrag through OnDrag to EndDrag, and three flags decide its outcome:
 * draggingCard, validDrop (set by the drop cell) and didForceDragStop (set by the turn timer). A
 * drag that was neither accepted nor stopped goes home through FlyBack. OnDisable and OnDestroy
 * cut the link to the card again.
 */
#include "table/UICard.h"

#include <cstdio>

#include "engine/DrawnArt.h"
#include "engine/Engine.h"
#include "engine/ObjectPool.h"
#include "game/Player.h"
#include "table/CardSelection.h"
#include "table/TableAccess.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {
// Layers made here start deaf to raycasts; ToggleInteractive switches them on again for the face
// alone.
Image* AddStretchedImage(Node* parent, const char* name) {
  auto* image = parent->AddChild<Image>(name);
  image->Stretch();
  image->SetRaycastTarget(false);
  return image;
}
}  // namespace

// Children are drawn in the order they are added, so the rank marks must follow the face, and the
// back comes last to cover them all. ToggleInteractive needs the face image and therefore runs at
// the end.
UICard::UICard() : Node("UICard") {
  SetAnchor({0.5f, 0.5f});
  SetPivot({0.5f, 0.5f});
  SetSizeDelta(DrawnArt::kCardSize);
  visuals_ = AddChild<Node>("Visuals");
  visuals_->Stretch();
  selectionImage_ = visuals_->AddChild<Image>("Selection");
  // Negative insets reach past the card's edge: 18 here against 12 for the outline, so the
  // selection still shows around an outlined card.
  selectionImage_->Stretch({-18, -18}, {-18, -18});
  selectionImage_->SetArt(DrawnArt::CardOutline(Color::RGBA8(90, 220, 255)));
  selectionImage_->SetActive(false);
  cardOutlineImage = visuals_->AddChild<Image>("Outline");
  cardOutlineImage->Stretch({-12, -12}, {-12, -12});
  cardOutlineImage->SetArt(DrawnArt::CardOutline());
  cardOutlineImage->SetActive(false);
  cardFaceImage = AddStretchedImage(visuals_, "Face");
  cardRankSmallImage = AddStretchedImage(visuals_, "RankSmall");
  // The number art covers the whole card and draws itself in the card's number area.
  cardRankBigImage = AddStretchedImage(visuals_, "RankBig");
  cardBGImage = AddStretchedImage(visuals_, "Back");
  cardBGImage->SetArt(DrawnArt::CardBack());
  cardBGImage->SetActive(false);
  ToggleInteractive(true);
}

// ---------------------------------------------------------------------------------------------
// Set-up and looks

UICard* UICard::SetupCard(const CardPtr& card, CardDragSourceType cardDragSourceType) {
  ToggleCardOutline(false);
  // Must run before card_ is replaced, because Unlink works on the old card. Without it the old
  // card would go on pointing at a view that shows another one.
  if (card_ && card_ != card) Unlink();
  card_ = card;
  if (card_) {
    card_->CacheUICard(this);
    // Hands the card its own pile indices back, so the call brings in only a new drag source.
    card_->UpdateCard(cardDragSourceType, card_->discardPileIndex(), card_->handPileIndex());
  }
  defaultScale = Scale();
  cardBGImage->SetActive(false);
  validDrop = cardFlipped = tweeningFlipCard = selected = draggingCard = false;
  selectionImage_->SetActive(false);
  UpdateCardValue();
  if (card_) {
    char name[64];
    std::snprintf(name, sizeof name, "C_%d_%d", card_->rank(), card_->uniqueID());
    SetName(name);
  }
  timerTick_.Reset();
  // Held weakly, so a view does not keep the player alive; OnBeginDrag locks it to subscribe to
  // the turn timer.
  localPlayer_ = LocalModelPlayer();
  return this;
}

// Sets art only for values that changed. The shown values start at -1, so the first valid ones get
// through; a face outside 0 to 3 leaves the picture as it is.
void UICard::ShowFace(int face, int big, int small) {
  if (face != shownFace_ && face >= 0 && face <= 3) {
    shownFace_ = face;
    cardFaceImage->SetArt(DrawnArt::CardFace(face));
  }
  if (big != shownBig_) {
    shownBig_ = big;
    cardRankBigImage->SetArt(DrawnArt::RankBig(big));
  }
  if (small != shownSmall_) {
    shownSmall_ = small;
    cardRankSmallImage->SetArt(DrawnArt::RankSmall(small));
  }
}

// Ranks are grouped in fours: rank 6 gives face 1 with 6 on both marks. A Zindle card takes face 3
// and small mark 0, whatever its rank. Any other rank outside 1 to 12 keeps the face already
// shown.
void UICard::UpdateCardValue() {
  if (!card_) return;
  const int rank = card_->rank();
  int face = shownFace_;
  if (card_->isZindleCard()) {
    face = 3;
  } else if (rank >= 1 && rank <= 4) {
    face = 0;
  } else if (rank >= 5 && rank <= 8) {
    face = 1;
  } else if (rank >= 9 && rank <= 12) {
    face = 2;
  }
  const int big = std::clamp(rank, 0, Card::MAXRANK);
  ShowFace(face, big, card_->isZindleCard() ? 0 : big);
}

// Shows the rank a wild card stands for on the big mark only; face 3 and small mark 0 still tell
// it is wild.
void UICard::onZindleCardRankUpdatePile(int wildCardRank) {
  ShowFace(3, std::clamp(wildCardRank, 0, Card::MAXRANK), 0);
}

// Narrows the card to zero width, swaps the back in or out while nothing can be seen, then widens
// it again. cardFlipped changes at once, but the picture only at the halfway point, CARDFLIPTIME
// later.
UICard* UICard::FlipCard() {
  tweeningFlipCard = true;
  cardFlipped = !cardFlipped;
  const Vec2 s = Scale();
  const float y = s.y;
  // Unequal axes mean the width may be caught in mid-flip, so the height is trusted: {0.3, 1}
  // gives a resting scale of {1, 1}.
  defaultScale = s.x != s.y ? Vec2{y, y} : s;
  scaleTween_.Kill();
  scaleTween_ = Tweens::Scale(this, Vec2{0, y + 0.1f}, CARDFLIPTIME).OnComplete([this, y] {
    cardBGImage->SetActive(cardFlipped);
    scaleTween_ = Tweens::Scale(this, Vec2{0, y}, defaultScale, CARDFLIPTIME).SetEase(Ease::OutBack).OnComplete([this] {
      tweeningFlipCard = false;
      SetScale(defaultScale);
    });
  });
  return this;
}

UICard* UICard::QuickFlip() {
  cardFlipped = !cardFlipped;
  cardBGImage->SetActive(cardFlipped);
  return this;
}

// Hides the child that holds the pictures, not the view itself. ActiveSelf of the view stays true,
// so OnDisable does not take it for a return to the pool.
UICard* UICard::ToggleVisibility(bool visible) {
  visuals_->SetActive(visible);
  return this;
}

bool UICard::isVisible() const { return visuals_->ActiveSelf(); }

void UICard::ToggleCardOutline(bool show) { cardOutlineImage->SetActive(show); }

bool UICard::outlineShown() const { return cardOutlineImage->ActiveSelf(); }

// Touchability lives in three places that must agree: interactive_, which OnBeginDrag checks, the
// face's raycast target and the node's raycast blocking.
UICard* UICard::ToggleInteractive(bool canInteract) {
  interactive_ = canInteract;
  cardFaceImage->SetRaycastTarget(canInteract);
  SetBlocksRaycasts(canInteract);
  // A card that can no longer be played is no longer a choice.
  if (!canInteract && selected) SetSelected(false);
  return this;
}

void UICard::ToggleSelection() { SetSelected(!selected); }

void UICard::SetSelected(bool on) {
  selected = on;
  selectionImage_->SetActive(on);
}

// ---------------------------------------------------------------------------------------------
// Moves

void UICard::StopMove() {
  moveTween_.Kill();
  // The killed tween's completion would have cleared this flag, so it is cleared here.
  tweeningCard = false;
}

void UICard::SetParentAndUpdatePosition(Node* parent, Vec2 pos, bool tweenCard, float time, bool deSpawnOnComplete,
                                        Ease ease, Done onComplete) {
  StopMove();
  if (!parent) {
    auto* table = CurrentTable();
    // With no parent given, the view's present parent is preferred; the table's root serves only a
    // view that has none.
    parent = Parent() ? Parent() : (table ? table->gameSceneRoot() : nullptr);
    pos = {-1000, -500};
  }
  if (parent && parent != Parent()) SetParent(parent, true);
  SetAsLastSibling();
  tweeningCard = true;
  // Remembered so that a drag starting in mid-flight can return the card to its destination
  // instead of a point on the way.
  moveTarget_ = pos;
  if (tweenCard && time > 0) {
    // The view may be destroyed before the tween ends, so the completion goes through a handle and
    // does nothing if it is gone.
    auto self = Handle<UICard>();
    moveTween_ = Tweens::AnchoredPosition(this, pos, time).SetEase(ease).OnComplete([self, deSpawnOnComplete, onComplete] {
      UICard* card = self.Get();
      if (!card) return;
      card->tweeningCard = false;
      // The despawn comes before the callback, so onComplete must not count on the view still
      // having its card.
      if (deSpawnOnComplete) card->Despawn();
      if (onComplete) onComplete(card);
    });
    return;
  }
  SetAnchoredPosition(pos);
  tweeningCard = false;
  if (deSpawnOnComplete) Despawn();
  if (onComplete) onComplete(this);
}

// Unlike SetParentAndUpdatePosition, leaves parent and drawing order alone. Zero or negative time
// places the card and runs the callback before returning.
void UICard::MoveAnchored(Vec2 pos, float time, Ease ease, Done onComplete) {
  StopMove();
  moveTarget_ = pos;
  if (time <= 0) {
    SetAnchoredPosition(pos);
    if (onComplete) onComplete(this);
    return;
  }
  tweeningCard = true;
  auto self = Handle<UICard>();
  moveTween_ = Tweens::AnchoredPosition(this, pos, time).SetEase(ease).OnComplete([self, onComplete] {
    UICard* card = self.Get();
    if (!card) return;
    card->tweeningCard = false;
    if (onComplete) onComplete(card);
  });
}

// Scaling does not count as a move: tweeningCard and defaultScale stay untouched. The tween shares
// scaleTween_ with FlipCard.
void UICard::TweenScale(Vec2 scaleTo, float time, Done onComplete, Ease ease) {
  if (time <= 0) {
    SetScale(scaleTo);
    if (onComplete) onComplete(this);
    return;
  }
  auto self = Handle<UICard>();
  scaleTween_ = Tweens::Scale(this, scaleTo, time).SetEase(ease).OnComplete([self, onComplete] {
    if (UICard* card = self.Get(); card && onComplete) onComplete(card);
  });
}

void UICard::Despawn() {
  if (IsDestroyed()) return;
  if (auto* table = CurrentTable()) {
    table->DespawnCard(this);
  } else {
    DespawnOrDestroy(this);
  }
}

// ---------------------------------------------------------------------------------------------
// Drag

void UICard::OnBeginDrag(PointerEvent& /*e*/) {
  // dragStartPos has to be read before StopMove clears tweeningCard and before the change of
  // parent, since it is a position in the old parent. FlyBack pairs it with myPrevParentRect.
  auto* table = CurrentTable();
  if (!interactive_ || !table) return;
  if (auto* selection = table->selection()) selection->Clear();
  // A card still flying to its place is taken from where it was going.
  dragStartPos = tweeningCard ? moveTarget_ : AnchoredPosition();
  StopMove();
  draggingCard = true;
  // A dragged card must not block raycasts, or it would cover the cell under the finger. This also
  // drops its selection, and EndDrag has to make it touchable again.
  ToggleInteractive(false);
  validDrop = false;
  didForceDragStop = false;
  myPrevParentRect = Parent() ? Parent()->Handle() : NodeHandle<>();
  if (Node* root = table->gameSceneRoot()) SetParent(root, true);
  SetAsLastSibling();
  timerTick_.Reset();
  if (auto local = localPlayer_.lock()) {
    timerTick_ = local->onTimerTickEvent.Subscribe([this](int time) { OnTurnTimerTick(time); });
  }
}

void UICard::OnDrag(PointerEvent& e) {
  // A card in flight belongs to its tween and does not follow the finger.
  if (!draggingCard || tweeningCard) return;
  Node* parent = Parent();
  if (!parent) return;
  // The smoothing of the follow is so short that the card is simply where the finger is.
  SetLocalPosition(parent->WorldToLocal(e.position) + Vec2{0, DRAGLIFT});
}

void UICard::OnEndDrag(PointerEvent& /*e*/) { EndDrag(); }

// Reached from OnEndDrag and from LateUpdate. draggingCard is cleared first, so a second call
// finds wasDragging false and sends nothing home. After a valid drop the cell has already moved
// the card, and after a forced stop the timer has, so both skip the flight.
void UICard::EndDrag() {
  const bool wasDragging = draggingCard;
  draggingCard = false;
  if (!validDrop && !didForceDragStop && wasDragging) {
    auto local = localPlayer_.lock();
    if (local && local->isMyTurn()) {
      if (local->didTimeout()) {
        FlyBack(false, false);
        // Touchable again only once the turn has gone to the next seat.
        auto self = Handle<UICard>();
        std::weak_ptr<Player> weak = local;
        // Checks once, after the same 0.1 as the flight home takes; if it is still this player's
        // turn, the card stays untouchable.
        Invoke(0.1, [self, weak] {
          auto p = weak.lock();
          if (UICard* c = self.Get(); c && p && !p->isMyTurn()) c->ToggleInteractive(true);
        });
      } else {
        FlyBack(true, false);
      }
    } else {
      // Not this player's turn any more: the card goes home but cannot be played.
      FlyBack(false, true);
    }
  }
  didForceDragStop = false;
  timerTick_.Reset();
}

// Does nothing when the old parent is gone. With both flags false the card keeps the touchability
// it has, which after OnBeginDrag is none.
void UICard::FlyBack(bool touchableOnArrival, bool untouchableOnArrival) {
  Node* home = myPrevParentRect.Get();
  if (!home) return;
  SetParentAndUpdatePosition(home, dragStartPos, true, 0.1f, false, Ease::Linear,
                             [touchableOnArrival, untouchableOnArrival](UICard* c) {
                               if (touchableOnArrival) c->ToggleInteractive(true);
                               if (untouchableOnArrival) c->ToggleInteractive(false);
                             });
}

void UICard::OnTurnTimerTick(int time) {
  // Only the tick at zero ends a drag. Clearing draggingCard makes a drop cell ignore the later
  // release, and didForceDragStop keeps EndDrag from starting a second flight.
  if (time != 0) return;
  if (!validDrop && draggingCard) FlyBack(false, true);
  draggingCard = false;
  didForceDragStop = true;
  timerTick_.Reset();
}

void UICard::OnPointerClick(PointerEvent& /*e*/) {
  if (auto* table = CurrentTable()) {
    auto* engine = Engine::CurrentOrNull();
    // The selection gets -1 as the time when there is no engine.
    if (auto* selection = table->selection()) selection->OnCardClicked(this, engine ? engine->Time() : -1);
  }
}

void UICard::LateUpdate(double /*dt*/) {
  // A drag whose release never arrived (the pointer left the window) ends here.
  if (!draggingCard) return;
  auto* engine = Engine::CurrentOrNull();
  if (!engine || !engine->Input().IsPointerHeld()) EndDrag();
}

// ---------------------------------------------------------------------------------------------
// Pool

void UICard::Unlink() {
  // Another view may have been set up for the same card since; its link must survive, so only a
  // link to this view is removed.
  if (card_ && card_->uiCard() == this) card_->DeCacheUICard();
}

void UICard::OnDisable() {
  // Only a view switched off itself is going back to the pool; a hidden parent keeps its cards.
  if (ActiveSelf()) return;
  timerTick_.Reset();
  // Unlink reads card_, so it has to come before the reset.
  Unlink();
  card_.reset();
  draggingCard = false;
  tweeningCard = false;
  selected = false;
  selectionImage_->SetActive(false);
  localPlayer_.reset();
}

void UICard::OnDestroy() {
  // A destroyed view must leave neither a timer callback nor a card pointing at it.
  timerTick_.Reset();
  Unlink();
  card_.reset();
}

}  // namespace zindle
