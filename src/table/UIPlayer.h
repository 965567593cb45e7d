#pragma once
// The view of one seat at the table: name and avatar, turn highlight and turn timer, the hand,
// the stock pile with its counter, four discard piles, a chat bubble and the voice icons. It
// follows one model player through that player's events and turns every change into card views
// that fly, flip and settle. The device player's seat (seat 0) shows its hand face up and takes
// drags and drops; the other seats show face-down dummy cards for the hand and animate the moves
// the computer or the other devices make.
//
// The model is always right: when the views cannot follow a model change (a view is missing, a
// hand would grow past five) the seat is rebuilt from the model, and a seat can be rebuilt from
// a model state at any time (a restored game, an online resynchronisation).
//
// Timed sequences (hand and discard-pile layouts, dummy card flights) are coroutines bound to the
// seat's lifetime; IsBusy tells whether any still runs.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "game/GameViews.h"
#include "game/Player.h"
#include "platform/Event.h"
#include "platform/Task.h"
#include "table/VoiceLink.h"

namespace zindle {

class UICard;
class UIDropCell;
class Button;

class UIPlayer final : public Node, public SeatView {
 public:
  static constexpr Vec2 LOCALPLAYERCARDSCALE{0.4f, 0.4f};
  static constexpr Vec2 OPPONENTPLAYERCARDSCALE{0.3f, 0.3f};
  static constexpr Vec2 LOCALPLAYERSTOCKPILECARDSCALE{0.5f, 0.5f};
  static constexpr Vec2 OPPONENTPLAYERSTOCKPILECARDSCALE{0.3f, 0.3f};
  static constexpr Vec2 OPPONENTPLAYERDISCARDPILECARDSCALE{0.25f, 0.25f};
  static constexpr int HANDSLOTS = 5;
  static constexpr float reArrageCardWaitDelay = 0.03f;

  // The device player's seat takes drops on its discard piles; the others only show.
  explicit UIPlayer(bool localSeat, std::string name = {});

  // ---- SeatView
  int seatID() const override { return _seatID; }
  void onValidBuildPileDrop(const CardPtr& card, int buildcellIndex, CardDragSourceType source) override;
  void HideMicIcon() override;
  void ToggleTurnTimerWithText(bool show) override;

  // ---- set-up
  void PreparePlayer(const PlayerPtr& p, int seatID, bool createProfile);
  void RemoveListeners();
  void CreatePlayerProfile();
  void LoadSavedGameUI();
  void ToggleVisibility(bool show);
  void SetName(const std::string& name);

  // ---- derived
  const PlayerPtr& player() const { return player_; }
  int id() const { return player_ ? player_->id() : -1; }
  std::string backendID() const { return player_ ? player_->playerProfile().backendID() : std::string(); }
  bool isLocalPlayer() const;
  bool isLocalSeat() const { return localSeat_; }

  // ---- turns
  void onMyTurnBegin();
  void onMyTurnEnd();
  void OnTimerTick(int seconds);
  void ToggleTurnTimer(bool show);
  // The ring around the avatar of the seat whose turn it is; the table keeps it on the model's
  // current seat, also in the pauses between two turns when no seat has begun its own.
  void ShowTurnMarker(bool show);
  bool turnMarkerShown() const;
  void TogglePlayerCardsTouch(bool enable);
  void EnableHand();
  void DisableHand();
  void EnableStockPile();
  void DisableStockPile();

  // ---- layouts
  void ReArrangeHandCards(CellType dropCellType, bool forceRefresh);
  void ReArrangeDiscardPiles(int discardPileID, float refreshDelay, bool enableTopCard);

  // ---- the device player's cards
  void onCardsAddedToHand(const CardList& cards);
  void onCardsAddedToStockPile(const CardList& cards);
  void AddAnUICardOnStockPile();
  void ShowNextTopStockPileCardForLocalPlayer(bool flipCard);
  void UpdateStockPileCardsCountText();
  void TweenStockPileCardsCountLabel();
  void onValidDrop(CellType dropCellType, int dropCellID, UICard* card, CardDragSourceType cardDragSourceType);
  void MoveCardFromHandToDiscardPile(UICard* card);
  void MoveCardToBuildPile(UICard* uiCard, int buildCellIndex, CardDragSourceType source);
  void onUndo(const CardPtr& card, CardDragSourceType source, int buildPileIndex);
  UICard* FindHandCardByRank(int rank) const;
  void InsertCardsToHand(UICard* card, int index);
  void ReturnCardToDiscardPile(UICard* card);

  // ---- other seats
  void UpdateOpponentDummyHandCards(int cardsCount, bool showAnimation);
  void onValidAIDiscardPileDrop(const CardPtr& card, int dropCellID, CardDragSourceType source);
  void OnCardsAddedToNetworkPlayersStockPile(int cardsCount);
  void OnOnlineGameForceDiscard(const CardPtr& card, int dropCellID, CardDragSourceType source);
  void LoadAndCreateDiscardedCardsForRealPlayer(const CardPtr& card);
  // Forgets every card view without touching them (the pool took them all back).
  void ForgetCards();

  // ---- repairs
  void CorrectUIHandCards();
  void CorrectDiscardPile();
  void DestroyUnlinkedCards();

  // ---- chat and voice
  void ShowChatMessage(const std::string& message);
  void HideChatBubble();
  void OnPlayerVoiceDetected(bool speaking);
  void OnPlayerVoiceDetected(const std::string& name, const std::string& channel, bool speaking, double energy);
  void OnParticipantAdded(const std::string& name, const std::string& channel, const VoiceParticipantPtr& participant);
  void OnParticipantRemoved(const std::string& name, const std::string& channel, const VoiceParticipantPtr& participant);
  void ToggleMuteMic();
  void CacheVoicePlayer(const VoiceParticipantPtr& participant);
  void ClearCachedVoicePlayer();
  void UpdateMuteMicSprite();
  bool micMuted() const { return _micMuted; }
  Image* voiceDetectedIcon() const { return _voiceDetectedIcon; }
  Button* muteIcon() const { return _muteIcon; }
  const VoiceParticipantPtr& participant() const { return _participant; }

  // ---- views (tests and the table)
  const std::vector<UICard*>& handCards() const { return handCards_; }
  const std::vector<UICard*>& discardPile() const { return discardPile_; }
  UICard* stockPileCard() const { return stockPileCard_; }
  Node* handCardsParent() const { return handCardsParent_; }
  Node* handSlot(int i) const;
  Node* discardPileRect(int i) const;
  UIDropCell* discardPileCell(int i) const;
  Node* stockPileTopCardParent() const { return stockPileTopCardParent_; }
  Text* stockPileCountLabel() const { return stockPileCountLabel_; }
  Text* nameLabel() const { return nameLabel_; }
  Node* timerImage() const { return timerImage_; }
  Node* playerRoot() const { return playerRoot_; }
  Node* chatBubble() const { return chatBubble_; }
  Text* chatBubbleText() const { return chatBubbleText_; }
  Text* turnTimerLabel() const { return turnTimerLabel_; }
  // The dummy cards an opponent seat shows for its hand.
  int VisibleDummyHandCards() const;
  // The card views lying in discard pile i, bottom first (drawing order).
  std::vector<UICard*> CardsInDiscardPile(int i) const;
  // A timed sequence of this seat is still running.
  bool IsBusy() const { return *running_ > 0; }
  // The local seat's parts for a portrait or a landscape table (TableLayout); opponents keep
  // theirs and are scaled by the table.
  void LayOutFor(bool portrait);

 protected:
  void OnDestroy() override;

 private:
  struct Running;
  struct DummyHome {
    Vec2 position;
    Vec2 scale{1, 1};
  };
  void LoadAndCreateDiscardedCardsForRealPlayer(const CardPtr& card, int pile);
  Task ReArrangeHandCardsNow(CellType dropCellType, bool forceRefresh);
  Task ReArrangeDiscardPilesNow(int discardPileID, float refreshDelay, bool enableTopCard);
  Task ShowDummyHandCardAnimation(Node* slot, float time);
  void BuildLocalLayout();
  void BuildOpponentLayout();
  void UpdateDebugTexts();
  bool IsMyTurn() const { return player_ && player_->isMyTurn(); }
  UICard* Spawn(Node* parent, Vec2 scale);
  Vec2 HandScale() const { return localSeat_ ? LOCALPLAYERCARDSCALE : OPPONENTPLAYERCARDSCALE; }
  Vec2 StockScale() const { return localSeat_ ? LOCALPLAYERSTOCKPILECARDSCALE : OPPONENTPLAYERSTOCKPILECARDSCALE; }
  Vec2 DiscardScale() const { return localSeat_ ? LOCALPLAYERCARDSCALE : OPPONENTPLAYERDISCARDPILECARDSCALE; }
  void SetPanelStyle(bool turn);

  bool localSeat_;
  PlayerPtr player_;
  int _seatID = 0;
  bool _micMuted = false;
  SubscriptionBag listeners_;
  Subscription timerTick_;

  Node* playerRoot_ = nullptr;
  Image* timerImage_ = nullptr;
  Image* playerPanelBG_ = nullptr;
  Image* nameBG_ = nullptr;
  Text* nameLabel_ = nullptr;
  Text* debugHandCardsText_ = nullptr;
  Text* debugStockCardsText_ = nullptr;
  Text* stockPileCountLabel_ = nullptr;
  Image* stockPileCountLabelAnimationParticle_ = nullptr;
  Image* profileImage_ = nullptr;
  Image* turnMarker_ = nullptr;
  Node* handCardsParent_ = nullptr;
  std::array<Node*, HANDSLOTS> handCardsRects_{};
  std::array<DummyHome, HANDSLOTS> dummyHome_{};
  Node* discardPileParent_ = nullptr;
  std::array<Node*, Player::DISCARDPILES> discardPileRects_{};
  std::array<Node*, Player::DISCARDPILES> discardPileColliders_{};
  Node* stockPileTopCardParent_ = nullptr;
  Node* turnTimer_ = nullptr;
  Text* turnTimerLabel_ = nullptr;
  Node* chatBubble_ = nullptr;
  Text* chatBubbleText_ = nullptr;
  Image* _voiceDetectedIcon = nullptr;
  Button* _muteIcon = nullptr;
  VoiceParticipantPtr _participant;
  void ApplyMute();
  bool IsMyVoiceName(const std::string& name) const;
  SubscriptionBag voiceListeners_;

  UICard* stockPileCard_ = nullptr;
  std::vector<UICard*> handCards_;
  std::vector<UICard*> discardPile_;
  std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

}  // namespace zindle
