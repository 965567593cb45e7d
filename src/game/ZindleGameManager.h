#pragma once
// The game scene's owner of the current game. It creates the game for the chosen play mode, or
// reads the saved one or the one received from the room's host; it destroys it; it keeps the
// online backup copy; and it connects the model with the table view, the HUD and the room link
// through forwarding operations, so that none of them holds the others. Each forwarding
// operation does nothing, or answers none/false/-1, when its target is missing.
//
// The first manager created is `instance`; a second one stays inert. Its own delayed calls
// (start of the scene, loading screen) end when the manager goes away.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/GameAssetsReference.h"
#include "game/GameViews.h"
#include "game/SeatMovePlanner.h"
#include "game/ZindleGame.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"

namespace zindle {

class SaveFileStore;
struct RoomPlayer;
struct NetMoveMessage;
struct NetBuildPilesSyncMessage;

class ZindleGameManager {
 public:
  inline static ZindleGameManager* instance = nullptr;
  // Set when the application is quitting; the computer stops playing.
  inline static bool applicationIsQuitting = false;
  static constexpr std::string_view SAVEDGAMEKEY = "offlinesavedgame";

  ZindleGameManager();
  ~ZindleGameManager();
  ZindleGameManager(const ZindleGameManager&) = delete;
  ZindleGameManager& operator=(const ZindleGameManager&) = delete;
  bool IsDuplicate() const { return instance != this; }

  // ---- set by the scene ----
  void SetTableView(TableView* table) { _uiZindleGame = table; }
  void SetHud(GameHud* hud) { hud_ = hud; }
  // Where the offline game is saved; none = the game is not saved.
  void SetSaveFileStore(SaveFileStore* store) { saveFileStore_ = store; }
  void SetGameAssetsReferences(std::vector<GameAssetsReference> refs) { _gameAssetsReferences = std::move(refs); }
  void SetSkinIndex(int index) { skinIndex_ = index; }

  TableView* uiZindleGame() const { return _uiZindleGame; }
  GameHud* hud() const { return hud_; }
  SaveFileStore* saveFileStore() const { return saveFileStore_; }
  GameAssetsReference* gameAssetsReference();

  // ---- life cycle ----
  // The scene has started: set up the computer names and create the game half a second later.
  void Init();
  void OnDisable();
  void OnApplicationPause(bool paused);
  void OnApplicationQuit();

  // ---- creating and loading ----
  void CreateGame();
  void CreateOfflineGame();
  void CreateOnlineRandomGame();
  void CreateOnlinePrivateGame();
  // Makes a newly made game the current one and deals it (the offline creation with a game the
  // caller has set up, for example with one card set).
  void CreateGame(std::shared_ptr<ZindleGame> newGame);
  void LoadOfflineGame();
  void LoadNetworkGame(std::shared_ptr<ZindleGame> networkGame);
  void CreateLoadedGame(std::shared_ptr<ZindleGame> loadedGame);
  void DestroyGameInstance();
  void PrepareGameUI(const std::vector<PlayerPtr>& players);
  void LoadGameUIForNetworkPlayers();
  void LoadSavedGameUI();
  void SaveOfflineGameToDisk();
  void DeleteSaveFile();
  void BackupOnlineGame();
  void ShowNoInternetDialog(std::function<void(bool, bool)> callback);
  void ContinueToMainMenu();
  void OnNetPlayerLeftTheRoom(const RoomPlayer& player);

  // The saved offline game in `store`, or none when it is missing, damaged or foreign.
  static std::shared_ptr<ZindleGame> ReadSavedGame(const SaveFileStore& store, std::string* error = nullptr);
  static bool HasSavedGame(const SaveFileStore& store) { return ReadSavedGame(store) != nullptr; }

  // ---- state ----
  ZindleGame* gameInstance() const { return game.get(); }
  std::shared_ptr<ZindleGame> gameShared() const { return game; }
  const std::string& gameBackupText() const { return _gameBackup; }
  std::shared_ptr<ZindleGame> gameBackup() const;
  int remainingCardsInDeck() const { return game ? game->remainingCardsInDeck() : -1; }
  PlayerPtr currentPlayer() const { return game ? game->currentPlayer() : nullptr; }
  PlayerPtr localPlayer() const;
  SeatView* GetLocalUIPlayer() const;

  // ---- forwarding to the game ----
  void onValidBuildPileDrop(const CardPtr& card, int buildCellID, CardDragSourceType source, int playerID);
  const CardList* GetBuildPile(int index) const { return game ? game->GetBuildPile(index) : nullptr; }
  std::array<CardPtr, ZindleGame::BUILDPILES> GetBuildPileTopCards() const;
  // The move the computer opponent would suggest to the device's player now; none outside that
  // player's turn (or once it has discarded).
  std::optional<PlannedMove> GetHintForLocalPlayer() const;
  CardPtr GetTopCardFromTheBuildPile(int pileID) const { return game ? game->GetTopCardFromTheBuildPile(pileID, false) : nullptr; }
  CardPtr GetCardByRank(int rank) { return game ? game->GetCardByRank(rank) : nullptr; }
  std::optional<CardList> GetCardsFromDeckForHand(int count, bool fireNetworkEvent);
  std::vector<PlayerPtr> GetPlayersInWinningOrder();
  std::optional<NetBuildPilesSyncMessage> GetBuildPiles(int playerIndex) const;
  PlayerPtr FindPlayerWithID(int id) const { return game ? game->FindPlayerWithID(id) : nullptr; }
  PlayerPtr FindPlayerWithBackendID(const std::string& id) const { return game ? game->FindPlayerWithBackendID(id) : nullptr; }
  PlayerPtr FindDisconnectedLocalPlayer() const { return game ? game->FindDisconnectedLocalPlayer() : nullptr; }
  void SyncBuildPilesWithOtherPlayers() { if (game) game->SyncBuildPilesWithOtherPlayers(); }
  void RecheckIfBuildPileCompletedWithDelay(bool didDisconnect) { if (game) game->RecheckIfBuildPileCompletedWithDelay(didDisconnect); }
  void PerformUndo() { if (game) game->PerformUndo(); }
  void CancelSetNextPlayerTurnWithDelay() { if (game) game->CancelSetNextPlayerTurnWithDelay(); }
  void SetNextPlayerTurnWithDelay(double delay);
  void NetworkGameOnSetNextPlayer(int index) { if (game) game->NetworkGameOnSetNextPlayer(index); }

  // ---- forwarding from the room link to the game ----
  void OnPlayerValidDrop(const NetMoveMessage* move) { if (game) game->OnOpponentPlayerValidDrop(move); }
  void OnNetworkPlayerTurnBegin(int id) { if (game) game->OnNetworkPlayerTurnBegin(id); }
  void OnNetworkPlayerTurnEnd(int id) { if (game) game->OnNetworkPlayerTurnEnd(id); }
  void SyncDeck(std::shared_ptr<Deck> deck) { if (game) game->OnSyncDeck(std::move(deck)); }
  void SyncBuildPiles(const NetBuildPilesSyncMessage& message);
  void OnCardsAddedToHand(int count) { if (game) game->OnAddCardsToHand(count); }
  void OnCardsAddedToStockPile(int count) { if (game) game->OnAddCardsToStockPile(count); }
  void OnBuildPileComplete(int index) { if (game) game->OnBuildPileComplete(index); }
  void OnSyncDisconnectedPlayer(const PlayerPtr& player) { if (game) game->OnSyncPlayer(player, true); }

  // ---- forwarding to the table view and the HUD ----
  SeatView* FindUIPlayerWithID(int id) const { return _uiZindleGame ? _uiZindleGame->FindUIPlayerWithID(id) : nullptr; }
  SeatView* FindUIPlayerWithBackendID(const std::string& id) const;
  void AddUICardToBuildPile(CardView* uiCard, int index) { if (_uiZindleGame) _uiZindleGame->AddUICardToBuildPile(uiCard, index); }
  CardView* GetTopUICardFromTheBuildPile(int index, bool remove);
  void PlayBuildDeckAnimation(const std::string& key, int buildPileIndex, float delay, AnimationLoopMode loop);
  void ToggleUndoButton(bool show) { if (_uiZindleGame) _uiZindleGame->ToggleUndoButton(show); }
  void DisableAllBuildPiles() { if (_uiZindleGame) _uiZindleGame->DisableAllBuildPiles(); }
  void HideOthersTurnHighlightImage(int id) { if (_uiZindleGame) _uiZindleGame->HideOthersTurnHighlightImage(id); }
  void SyncPlayerEntity(const PlayerPtr& p, bool force) { if (_uiZindleGame) _uiZindleGame->SyncPlayerEntity(p, force); }
  void ShowTutorialStep(int step) { if (_uiZindleGame) _uiZindleGame->ShowTutorialStep(step); }
  void HideTutorialScreen() { if (_uiZindleGame) _uiZindleGame->HideTutorialScreen(); }
  void HideSkipTutorialButton() { if (_uiZindleGame) _uiZindleGame->HideSkipTutorialButton(); }
  void SkipTutorial() { if (_uiZindleGame) _uiZindleGame->SkipTutorial(); }
  void CheckAndFixTheBuildPileForErrors(int index) { if (_uiZindleGame) _uiZindleGame->CheckAndFixTheBuildPileForErrors(index); }
  bool HasValidUIBuildPile(int index) { return _uiZindleGame ? _uiZindleGame->HasValidUIBuildPile(index) : false; }
  void ShowGameOverScreen() { if (hud_) hud_->ShowGameOverScreen(); }

 private:
  void After(double seconds, std::function<void()> fn);
  void SubscribeToRoom();

  std::string _gameBackup;
  std::shared_ptr<ZindleGame> game;
  TableView* _uiZindleGame = nullptr;
  GameHud* hud_ = nullptr;
  SaveFileStore* saveFileStore_ = nullptr;
  std::vector<GameAssetsReference> _gameAssetsReferences;
  int skinIndex_ = 0;
  CancellationSource ownCalls_;
  Subscription roomLeftSubscription_;
};

}  // namespace zindle
