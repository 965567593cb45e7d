#pragma once
// One game: its seats, the draw deck, the four shared build piles, the temporary stack through
// which a completed build pile goes back into the deck, whose turn it is and the play mode. It
// deals the game for its mode, puts accepted cards on the build piles, returns a pile of twelve
// to the deck a second after it was completed, passes the turn from seat to seat and ranks the
// seats at the end. In an online game every device holds a copy; the model applies what the
// other devices report and reports its own steps through the room link.
//
// The game's two delays (turn change, completion check) run on its own cancellation sources;
// disposing or destroying the game cancels them and every task of its seats.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Game.h"
#include "game/Deck.h"
#include "game/GameJson.h"
#include "game/Player.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Task.h"

namespace zindle {

struct NetMoveMessage;
struct NetBuildPilesSyncMessage;
struct RoomPlayer;

class ZindleGame {
 public:
  static constexpr int HANDCARDSSIZE = 5;
  static constexpr int BUILDPILES = 4;
  static constexpr int BUILDPILEFULL = 12;

  // A build pile reached twelve and its cards went back into the deck.
  inline static Event<int> onBuildPileCompleteEvent;

  bool testingGame = false;

  ZindleGame();
  ZindleGame(int totalPlayersCount, int stockPileCount, PlayModes gameMode, bool testingGame, int numOfDecks);
  ~ZindleGame();
  ZindleGame(const ZindleGame&) = delete;
  ZindleGame& operator=(const ZindleGame&) = delete;

  // ---- creating and dealing ----
  void CreateGame();
  void CreateOfflineGame();
  void CreateTutorial();
  void CreateOnlineGame();
  void LoadOfflineGame();
  void LoadNetworkGame();

  // ---- build piles ----
  void onValidBuildPileDrop(const CardPtr& card, int buildCellID, CardDragSourceType cardDragSourceType);
  // The same for a move of seat `playerID`. In an online game only the device that plays the seat
  // checks the pile for completion and shuffles it back into the deck; the others take the
  // resulting deck and piles from its reports, so every copy of the deck stays the same.
  void onValidBuildPileDrop(const CardPtr& card, int buildCellID, CardDragSourceType cardDragSourceType, int playerID);
  // The seat is played on this device: offline every seat; online the device's own seat, and the
  // computer seats on the room's host.
  bool IsSeatPlayedHere(int playerID) const;
  bool CheckIfBuildPileCompleted(int buildCellID) const;
  Task CheckIfBuildPileCompletedWithDelay(int buildCellID, double delay, CancellationToken cancellation);
  void MoveBuildPileToTempStack(int buildCellID);
  void RecheckIfBuildPileCompletedWithDelay(bool didDisconnect);
  CardPtr GetTopCardFromTheBuildPile(int pileID, bool remove);
  std::array<CardPtr, BUILDPILES> GetBuildPileTopCards() const;
  const CardList* GetBuildPile(int buildPileIndex) const {
    if (buildPileIndex < 0 || buildPileIndex >= BUILDPILES) return nullptr;
    return &buildPiles_[static_cast<std::size_t>(buildPileIndex)];
  }
  CardPtr GetCardByRank(int rank);
  std::optional<CardList> GetCardsFromDeckForHand(int count, bool fireNetworkEvent);

  // ---- deck and build piles between devices ----
  void SyncDeckWithOtherPlayers();
  void SyncBuildPilesWithOtherPlayers();
  void ShowBuildPileCompletionAnimationForOthers(int buildPileIndex);
  NetBuildPilesSyncMessage GetBuildPiles(int playerIndex) const;
  void OnSyncDeck(std::shared_ptr<Deck> deck);
  void OnSyncBuildPiles(const NetBuildPilesSyncMessage& buildPiles);
  void OnBuildPileComplete(int buildPileIndex);

  // ---- turn order ----
  void SetNextPlayerTurn();
  void onCurrentPlayerEndTurn();
  Task SetNextPlayerTurnWithDelay(double delay);
  void SetNextPlayerTurnWithoutDelay();
  void CancelSetNextPlayerTurnWithDelay();
  void SetOnlineGameNextPlayerTurn();
  void NetworkGameOnSetNextPlayer(int playerIndex);
  void SyncCurPlayerIndexAfterReconnect(int curPlayerIndex);
  void OnNetworkPlayerTurnBegin(int playerID);
  void OnNetworkPlayerTurnEnd(int playerID);

  // ---- reports of other devices ----
  void OnOpponentPlayerValidDrop(const NetMoveMessage* move);
  void OnSyncPlayer(const PlayerPtr& player, bool syncDisconnectedPlayer);
  void OnSyncDisconnectedPlayer(const PlayerPtr& disconnectedPlayer) { OnSyncPlayer(disconnectedPlayer, true); }
  void OnAddCardsToHand(int count);
  void OnAddCardsToStockPile(int count);
  void OnNetPlayerLeftTheRoom(const RoomPlayer& player);

  // ---- look-ups ----
  PlayerPtr FindPlayerWithID(int id) const;
  PlayerPtr FindPlayerWithBackendID(const std::string& backendID) const;
  PlayerPtr FindDisconnectedLocalPlayer() const;

  // ---- end ----
  // Sorts the seat array itself by stock-pile size and numbers the standings.
  const std::vector<PlayerPtr>& GetPlayersInWinningOrder();
  void PerformUndo();
  void CancelAsyncTasks();
  void Dispose();
  void ContinueToMainMenu();
  std::string ToString() const;

  // ---- state ----
  int StockPileCount() const { return stockPileCount; }
  int totalPlayers() const { return totalPlayersCount; }
  int currentPlayerIndex() const { return _currentPlayerIndex; }
  // A rejoined member takes the master's word for whose turn it is (an index of `players`).
  void SetCurrentPlayerIndex(int index) {
    if (index >= 0 && index < static_cast<int>(_players.size())) _currentPlayerIndex = index;
  }
  PlayModes playMode() const { return _playMode; }
  bool useGameTimer() const { return _useGameTimer; }
  const std::vector<PlayerPtr>& players() const { return _players; }
  int remainingCardsInDeck() const { return deck ? deck->remainingCards() : -1; }
  // The seat whose turn it is, or an empty handle; the reference lasts until the seats change.
  const PlayerPtr& currentPlayer() const;
  PlayerPtr offlineLocalPlayer() const;
  PlayerPtr networkLocalPlayer() const;
  const Deck* GetDeck() const { return deck.get(); }
  const CardList& tempStack() const { return tempDeck; }

  // Every card the game holds: deck, seats, build piles, temporary stack.
  template <class F>
  void ForEachCard(F&& f) const {
    if (deck)
      for (const auto& c : deck->cards()) f(c);
    for (const auto& p : _players)
      if (p) p->ForEachCard(f);
    for (const auto& pile : buildPiles_)
      for (const auto& c : pile) f(c);
    for (const auto& c : tempDeck) f(c);
  }

  // ---- JSON ----
  ordered_json ToJson(SerialForm form) const;
  // Throws GameJsonError when the object is damaged or not a game of this kind.
  static std::shared_ptr<ZindleGame> FromJson(const ordered_json& j, SerialForm form);
  // The text of ToJson(form).dump(), written directly (GameJsonText).
  std::string ToJsonText(SerialForm form) const;
  // None for damaged or foreign text; `error` says why.
  static std::shared_ptr<ZindleGame> FromJsonText(const std::string& text, SerialForm form,
                                                  std::string* error = nullptr);

 private:
  CardList* BuildPileList(int index);
  void CachePlayerProfiles();
  std::vector<PlayerProfileCC> SeatProfiles() const;
  static void Validate(const ZindleGame& game, SerialForm form);

  std::shared_ptr<Deck> deck;
  int totalPlayersCount = 0;
  int stockPileCount = 0;
  PlayModes _playMode = PlayModes::Offline;
  std::vector<PlayerPtr> _players;
  int _currentPlayerIndex = -1;
  std::array<CardList, BUILDPILES> buildPiles_;
  CardList tempDeck;
  bool _useGameTimer = true;
  std::optional<CancellationSource> CheckIfBuildPileCompletedCancelToken;
  std::optional<CancellationSource> setNextPlayerTurnCancelToken;
  Subscription currentPlayerEndTurnSubscription_;

  friend struct GameTestAccess;  // tests arrange piles directly
  friend class GameJsonText;     // writes and reads the JSON text directly
};

}  // namespace zindle
