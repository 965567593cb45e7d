#pragma once
// One seat of a game: its profile, whether it is this device's person, someone else or the
// computer, its stock pile, hand and four discard piles, the flags of where it stands in its
// turn, its turn timer and the record for undo. The seat plays its own turn: it fills its hand,
// takes the local person's drops, runs the computer's timed steps and the online turn timer,
// and tells the game and its view what happened through its events.
//
// Every delay is a task on one of the seat's four cancellation sources (turn, timer, refill,
// end of turn); cancelling a source ends its tasks silently at their next wait, and destroying
// or disposing the seat cancels all of them.
#include <array>
#include <optional>
#include <string>

#include "game/Card.h"
#include "game/GameJson.h"
#include "game/LastMove.h"
#include "game/PlayerProfileCC.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Task.h"

namespace zindle {

class CardView;
class ZindleGame;
struct NetMoveMessage;

// What a computer player's search found: the card (already taken from its source), where it
// came from, and its hand position or discard pile.
struct AISearchResult {
  bool found = false;
  CardPtr card;
  CardDragSourceType source = CardDragSourceType::None;
  int index = -1;
};

class Player {
 public:
  static constexpr int PLAYERTURNTIMER = 20;
  static constexpr int PLAYERTIMERADDITION = 3;
  static constexpr int DISCARDPILES = 4;
  // Seconds between two moves of a computer player; the last profile attached sets it for all.
  inline static double AIPLAYERCARDTHROWINTERVAL = 0.5;

  Event<int> onTimerTickEvent;
  Event<const CardList&> onCardsAddedToStockPileEvent;  // the whole stock pile
  Event<const CardList&> onCardsAddedToHandEvent;       // the added cards
  Event<int> onCardsAddedToNetworkPlayersStockPileEvent;
  Event<> onMyTurnBeginEvent;
  Event<> onMyTurnEndEvent;
  Event<const CardPtr&, int, CardDragSourceType> onValidAIDiscardPileDropEvent;
  Event<const CardPtr&, int, CardDragSourceType> onOnlineGameForceDiscardEvent;
  Event<const CardPtr&, CardDragSourceType, int> onUndoEvent;

  Player();
  Player(PlayerType playerType, int id, bool isAI);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void CreatePlayerProfile(const PlayerProfileCC& profileCC, bool isLastGamesGhost);

  // ---- read-only state ----
  const PlayerProfileCC& playerProfile() const { return _playerProfile; }
  PlayerType playerType() const { return _playerType; }
  const std::string& playerName() const { return _playerName; }
  bool playedCurrentTurn() const { return _playedCurrentTurn; }
  bool isAI() const { return _isAI; }
  int avatarID() const { return _avatarID; }
  int id() const { return _id; }
  int winnerStanding() const { return _winnerStanding; }
  bool didTimeout() const { return _didTimeout; }
  bool playerTurnStarted() const { return _playerTurnStarted; }
  bool lastGamesGhost() const { return _lastGamesGhost; }
  const std::optional<LastMove>& lastMove() const { return _lastMove; }
  int remainingTime() const { return turnTimer; }
  int aiBuildPileCheckIterator() const { return aiBuildPileCheckIteratorCount; }
  int takeFiveFromDeckPerturn() const { return takeFiveFromDeckPerturnCount; }

  const CardList& StockPile() const { return stockPile; }
  const CardList& Hand() const { return hand; }
  const CardList& DiscardPile(int index) const;
  const CardList& DiscardPileStackOne() const { return discardPiles_[0]; }
  const CardList& DiscardPileStackTwo() const { return discardPiles_[1]; }
  const CardList& DiscardPileStackThree() const { return discardPiles_[2]; }
  const CardList& DiscardPileStackFour() const { return discardPiles_[3]; }

  bool isMyTurn() const;
  bool isLocalPlayer() const;
  CardPtr topStockPileCard() const;
  int stockPileCardsCount() const { return pilesDropped_ ? -1 : static_cast<int>(stockPile.size()); }
  int handCardsCount() const { return pilesDropped_ ? -1 : static_cast<int>(hand.size()); }

  // ---- piles ----
  void AddCardsToStockPile(const CardList& cards, bool fireNetworkEvent);
  void ReturnCardsToStockPile(const CardList& cards);
  void AddCardsToHand(const CardList& cards, bool fireNetworkEvent);
  void InsertCardsToHand(const CardPtr& card, int insertIndex);
  void ReturnCardToDiscardPile(const CardPtr& card, int discardPileIndex);
  void MoveCardToDiscardPile(const CardPtr& card, int discardPileIndex);
  void MoveCardToBuildPileFromDiscardPile(const CardPtr& card, int dropCellID);
  CardPtr GetTopCardFromTheDiscardPile(int discardPileID) const;

  void UpdateWinnerStanding(int standing) { _winnerStanding = standing; }
  void UpdateNetworkPlayerType(PlayerType type) { _playerType = type; }
  void SetPlayedCurrentTurn(bool played) { _playedCurrentTurn = played; }
  void SetTurnStarted(bool started) { _playerTurnStarted = started; }
  void SetPlayerAsAI();

  // ---- the turn ----
  void SetTurn();
  // The local person dropped a card on a build pile or one of this seat's discard piles; the
  // drop cell has already judged it and recorded the source on the card.
  void onValidDrop(CellType dropCellType, int dropCellID, CardView* uiCard, CardDragSourceType cardDragSourceType);
  void onValidDrop(CellType dropCellType, int dropCellID, const CardPtr& card, CardDragSourceType cardDragSourceType,
                   CardView* uiCard = nullptr);
  void GiveFiveCardsToPlayerIfhandIsEmpty();
  Task AddCardsToHandWithDelay(double delay, bool fireNetworkEvent, CancellationToken cancellation);
  Task EndTurnWithDelay(double delay, CancellationToken cancellation);
  void ForceEndAITurn();
  void DropCardFromHandToDiscardPileAndEndTurn();
  void InvokeOnTurnBegin();
  void InvokeOnTurnEnd() { onMyTurnEndEvent.Raise(); }
  void OnStockPileComplete();

  // ---- the online turn timer ----
  Task HandleTurnTimers();
  void CancelTurnTimer();
  void CorrectTimerAfterPause(int totalPausedSeconds);
  void ResumeTimerAfterReconnect(int totalPausedSeconds);
  void RestoreTimerAfterRejoin();
  // Adds the bonus for a card played onto a build pile.
  void AddTimerBonus() { turnTimer += PLAYERTIMERADDITION; }

  // ---- the computer player ----
  Task PlayAITurn(double cardThrowDelay, CancellationToken cancellation);
  Task IterateThroughBuildPilesWithDelay(CancellationToken cancellation);
  Task TryStockPileIteration(double cardThrowDelay, CancellationToken cancellation);
  // topCard: the build pile's top card, or null when the pile is empty.
  void CheckForPossibleCardDrops(const Card* topCard, int cellIndex, const CancellationToken& cancellation);
  AISearchResult CheckIfAICanDropCard(const Card& buildPileTopCard);
  AISearchResult CheckIfAIHasCardRankOne();
  CardPtr GetTopValidIncrementalCardFromTheDiscardPile(int discardPileID, const Card& buildPileTopCard);
  CardPtr GetTopCardFromDisacardPileWithRankOne(int discardPileID);

  // ---- undo ----
  void ResetUndo();
  void PerformUndo(const CardPtr& card);

  // ---- reports of other devices ----
  void OnOpponentValidDrop(const NetMoveMessage& move);
  void OnNetworkPlayerCardsAddedToHand(int cardsCount);
  void OnNetworkPlayerCardsAddedToStockPile(int cardsCount);

  // ---- teardown ----
  void CancelAsyncTasks();
  void Dispose() { CancelAsyncTasks(); }

  std::string ToString() const;

  ordered_json ToJson(SerialForm form) const;
  static PlayerPtr FromJson(const ordered_json& j, SerialForm form);

  // Every card the seat holds, in pile order (stock, hand, discard piles).
  template <class F>
  void ForEachCard(F&& f) const {
    for (const auto& c : stockPile) f(c);
    for (const auto& c : hand) f(c);
    for (const auto& pile : discardPiles_)
      for (const auto& c : pile) f(c);
  }

 private:
  Task SetTurn(CancellationToken cancellation);
  static CancellationToken Renew(std::optional<CancellationSource>& source);
  static CancellationToken TokenOf(std::optional<CancellationSource>& source);
  static void CancelAndRelease(std::optional<CancellationSource>& source);
  static ZindleGame* CurrentGame();
  void StartNextAIStep(double delay, const CancellationToken& cancellation);
  static void RunAIStep(void* seat);
  void PlayAIStep(const CancellationToken& cancellation);
  // What a computer step does once the stock pile has nothing more to play: the build pile the
  // step is at is examined for a card from the stock, hand or discard piles.
  void ExamineBuildPile(const CancellationToken& cancellation);
  // The stock pile's top card may go onto that build pile; whether it may go onto any of them
  // in this turn.
  bool StockTopFits(const ZindleGame& game, int buildPileIndex) const;
  bool CanPlayFromStockPile() const;
  void PlayFoundAICard(const AISearchResult& result, int cellIndex);
  CardList* DiscardPileList(int index);
  // This seat's shared handle in the current game (room reports carry it).
  PlayerPtr FindSelf() const;

  PlayerProfileCC _playerProfile;
  PlayerType _playerType = PlayerType::LocalPlayer;
  std::string _playerName;
  bool _playedCurrentTurn = false;
  bool _isAI = false;
  int _avatarID = 0;
  int _id = 0;
  int _winnerStanding = -1;
  CardList stockPile;
  CardList hand;
  std::array<CardList, DISCARDPILES> discardPiles_;
  std::optional<LastMove> _lastMove;
  int aiBuildPileCheckIteratorCount = 0;
  int takeFiveFromDeckPerturnCount = 0;
  bool _didTimeout = false;
  bool _playerTurnStarted = false;
  bool _lastGamesGhost = false;
  std::optional<CancellationSource> turnCancelToken;
  std::optional<CancellationSource> turnTimerCancelToken;
  std::optional<CancellationSource> addCardsToHandWithDelayCancelToken;
  std::optional<CancellationSource> endTurnWithDelayCancelToken;
  CancellationToken aiStepToken_;  // of the computer step waiting to run
  int turnTimer = 0;
  bool pilesDropped_ = false;

  friend struct PlayerTestAccess;  // tests arrange piles directly
  friend class GameJsonText;      // writes and reads the JSON text directly
};

}  // namespace zindle
