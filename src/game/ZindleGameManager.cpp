/*
 * Holds the one running ZindleGame and ties it to the room, the dialogs, the table UI and the save
 * file. Init schedules CreateGame, which branches on the play mode: offline it deals or loads a
 * game directly, online it only prompts the room, and the game object is installed by separate
 * create and load methods. Each method that installs a game first calls DestroyGameInstance, so
 * the old game is disposed before the pointer changes. Delayed steps share the ownCalls_ token,
 * which the destructor cancels. The forwarding methods at the end accept that there is no game and
 * then do nothing or return an empty result.
 */
#include "game/ZindleGameManager.h"

#include "core/Game.h"
#include "core/LKeys.h"
#include "core/SoundManager.h"
#include "game/DialogLink.h"
#include "game/NetBuildPilesSyncMessage.h"
#include "game/NetMoveMessage.h"
#include "game/RoomLink.h"
#include "game/SceneLink.h"
#include "game/VoiceSessionLink.h"
#include "platform/SaveFileStore.h"
#include "platform/Scheduler.h"

namespace zindle {

namespace {
bool IsHost() {
  auto* room = RoomLink::Instance();
  return room && room->isMasterClient();
}

void HideLoadingScreen() {
  if (auto* dialogs = DialogLink::Instance()) dialogs->HideLoadingScreen(false);
}
}  // namespace

// The first manager registers itself and later ones leave `instance` alone. The destructor makes
// the same comparison, so the end of an unregistered manager does not tear down the registered
// one.
ZindleGameManager::ZindleGameManager() {
  if (!instance) instance = this;
}

ZindleGameManager::~ZindleGameManager() {
  // Cancelled before anything is taken down, because pending After callbacks hold `this`.
  ownCalls_.Cancel();
  if (instance == this) {
    DestroyGameInstance();
    instance = nullptr;
  }
}

// The index is clamped to the loaded sets: with three sets, a skinIndex_ of 5 gives 2 and -1 gives
// 0. The pointer refers into the vector, so it must not be kept across a reload of the list.
GameAssetsReference* ZindleGameManager::gameAssetsReference() {
  if (_gameAssetsReferences.empty()) return nullptr;
  const int last = static_cast<int>(_gameAssetsReferences.size()) - 1;
  const int index = Game::useGameSkinCleaner ? 0 : std::clamp(skinIndex_, 0, last);
  return &_gameAssetsReferences[static_cast<std::size_t>(index)];
}

void ZindleGameManager::After(double seconds, std::function<void()> fn) {
  Scheduler::Current().After(seconds, std::move(fn), ownCalls_.Token());
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void ZindleGameManager::Init() {
  if (IsDuplicate()) return;
  // A failed load is only logged; the list stays empty, gameAssetsReference returns null and the
  // game is still created.
  if (_gameAssetsReferences.empty()) {
    std::string error;
    if (auto refs = GameAssetsReference::LoadFile(GameAssetsReference::DefaultFile(), &error)) {
      _gameAssetsReferences = std::move(*refs);
    } else {
      Game::LogWarning("computer player names not loaded: " + error);
    }
  }
  if (auto* assets = gameAssetsReference()) assets->Init();
  After(0.5, [this] { CreateGame(); });
}

void ZindleGameManager::OnDisable() { roomLeftSubscription_.Reset(); }

void ZindleGameManager::OnApplicationPause(bool paused) {
  if (hud_) hud_->OnAppPause(paused);
  // An app sent to the background may be ended without another word: its save goes to disk now.
  if (paused) SaveFileStore::FlushPending();
}

// The flush comes last because DestroyGameInstance may queue the deletion of a finished offline
// game's save.
void ZindleGameManager::OnApplicationQuit() {
  applicationIsQuitting = true;
  DestroyGameInstance();
  SaveFileStore::FlushPending();
}

void ZindleGameManager::SubscribeToRoom() {
  if (auto* room = RoomLink::Instance()) {
    roomLeftSubscription_ =
        room->onNetPlayerLeftTheRoomEvent.Subscribe([this](const RoomPlayer& p) { OnNetPlayerLeftTheRoom(p); });
  }
}

// ---------------------------------------------------------------------------------------------
// Creating and loading

void ZindleGameManager::CreateGame() {
  if (IsDuplicate()) return;
  Game::handlingDisconnectedPlayerSync = false;
  auto* room = RoomLink::Instance();
  switch (Game::playMode()) {
    case PlayModes::OnlinePrivate:
      SubscribeToRoom();
      if (auto* voice = VoiceSessionLink::Instance()) voice->InitVoiceChatIfEnabled();
      if (!room) break;
      // On a replay each device resets its received events, but only the host restarts the game. A
      // host that has just rejoined after a disconnection does neither a start nor a restart,
      // since that would begin a new round over the one it is returning to.
      if (!Game::isNewGame) {
        room->ResetEventsReceived();
        if (IsHost() && !Game::rejoinedGameAfterDisconnection) room->RestartPrivateGame();
      } else if (IsHost() && !Game::rejoinedGameAfterDisconnection) {
        room->SendStartGameMessage();
      }
      break;
    case PlayModes::OnlineRandom:
      SubscribeToRoom();
      if (Game::isNewGame) {
        Game::totalPlayers = 4;
        if (!Game::isConnectedToInternet()) {
          ShowNoInternetDialog([](bool, bool) {
            // Looks the manager up again through `instance` instead of capturing `this`, since the
            // answer may come after this manager is gone.
            if (auto* m = ZindleGameManager::instance) m->ContinueToMainMenu();
          });
        } else if (!Game::rejoinedGameAfterDisconnection && room) {
          // Unlike the restart below, connecting is not limited to the host.
          room->Connect();
        }
      } else if (room) {
        room->ResetEventsReceived();
        if (IsHost() && !Game::rejoinedGameAfterDisconnection) room->RestartOnlineRandomGame();
      }
      break;
    case PlayModes::Offline:
      if (!Game::saveLoadedGame) {
        CreateOfflineGame();
      } else {
        LoadOfflineGame();
        // Also runs when the load failed, and then this is what takes the loading screen away.
        // saveLoadedGame stays true until this moment.
        After(1.2, [] {
          Game::saveLoadedGame = false;
          HideLoadingScreen();
        });
      }
      break;
  }
}

void ZindleGameManager::CreateOfflineGame() {
  Game::totalPlayers = 4;
  // Set before the old game is destroyed, so DestroyGameInstance already sees Offline: a new game
  // started from the game-over screen also deletes the finished game's save.
  Game::SetGameMode(PlayModes::Offline);
  DestroyGameInstance();
  game = std::make_shared<ZindleGame>(4, Game::stockPileCardsCount, PlayModes::Offline, Game::testingGame, 2);
  game->CreateGame();
  HideLoadingScreen();
}

// Takes a game that is already built and adopts its play mode. A null handle is ignored and leaves
// the current game running.
void ZindleGameManager::CreateGame(std::shared_ptr<ZindleGame> newGame) {
  if (!newGame) return;
  Game::SetGameMode(newGame->playMode());
  DestroyGameInstance();
  game = std::move(newGame);
  game->CreateGame();
}

void ZindleGameManager::CreateOnlineRandomGame() {
  SoundManager::PlayOneShot(AudioClips::VoiceLetsPlay, 1.0f);
  Game::totalPlayers = 4;
  Game::SetGameMode(PlayModes::OnlineRandom);
  DestroyGameInstance();
  // The stock pile is fixed at 10 cards, or 2 when testing; the configured
  // Game::stockPileCardsCount is not used here.
  game = std::make_shared<ZindleGame>(4, Game::testingGame ? 2 : 10, PlayModes::OnlineRandom, Game::testingGame, 2);
  game->CreateGame();
}

void ZindleGameManager::CreateOnlinePrivateGame() {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  DestroyGameInstance();
  // The last argument is the number of decks: a stock pile of 5 cards uses one, a stock pile of 6
  // uses two.
  game = std::make_shared<ZindleGame>(Game::totalPlayers, Game::stockPileCardsCount, PlayModes::OnlinePrivate,
                                      Game::testingGame, Game::stockPileCardsCount < 6 ? 1 : 2);
  game->CreateGame();
}

// Without a store or a readable save the current game is left as it is. A missing save leaves
// `error` empty and is not logged; damaged text or a game of the wrong mode is.
void ZindleGameManager::LoadOfflineGame() {
  Game::totalPlayers = 4;
  if (!saveFileStore_) return;
  std::string error;
  auto loaded = ReadSavedGame(*saveFileStore_, &error);
  if (!loaded) {
    if (!error.empty()) Game::LogWarning("saved game not loaded: " + error);
    return;
  }
  // Read before the move below, which leaves `loaded` empty.
  Game::stockPileCardsCount = loaded->StockPileCount();
  CreateLoadedGame(std::move(loaded));
}

void ZindleGameManager::LoadNetworkGame(std::shared_ptr<ZindleGame> networkGame) {
  After(2.0, [] { HideLoadingScreen(); });
  CreateLoadedGame(std::move(networkGame));
  // The mode is tested after CreateLoadedGame, which sets it from the loaded game.
  if (Game::playMode() == PlayModes::OnlineRandom) SoundManager::PlayOneShot(AudioClips::VoiceLetsPlay, 1.0f);
}

void ZindleGameManager::CreateLoadedGame(std::shared_ptr<ZindleGame> loadedGame) {
  if (!loadedGame) return;
  if (loadedGame->playMode() == PlayModes::Offline) HideLoadingScreen();
  // Runs before SetGameMode, so the decision about deleting the save still rests on the mode that
  // was set before this load.
  DestroyGameInstance();
  game = std::move(loadedGame);
  Game::SetGameMode(game->playMode());
  if (game->playMode() == PlayModes::Offline) {
    game->LoadOfflineGame();
  } else {
    game->LoadNetworkGame();
  }
}

void ZindleGameManager::DestroyGameInstance() {
  // A finished offline game cannot be resumed.
  if (Game::playMode() == PlayModes::Offline && Game::uiScreen == UIScreens::GameOverScreen) DeleteSaveFile();
  // With no game the room subscription is kept, so the one CreateGame makes before the first
  // online game exists survives the call that installs that game. `game` is cleared only after
  // both Dispose calls, so code they run can still reach it.
  if (game) {
    auto dying = game;  // stays alive while it is taken down
    roomLeftSubscription_.Reset();
    if (_uiZindleGame) _uiZindleGame->Dispose();
    dying->Dispose();
  }
  game.reset();
}

void ZindleGameManager::PrepareGameUI(const std::vector<PlayerPtr>& players) {
  if (!_uiZindleGame) return;
  _uiZindleGame->DespawnAllCards();
  _uiZindleGame->PreparePlayersUI(players);
}

void ZindleGameManager::LoadGameUIForNetworkPlayers() {
  if (!game) return;
  PrepareGameUI(game->players());
  if (_uiZindleGame) _uiZindleGame->LoadGameUI();
}

void ZindleGameManager::LoadSavedGameUI() {
  if (_uiZindleGame) _uiZindleGame->LoadGameUI();
}

void ZindleGameManager::SaveOfflineGameToDisk() {
  if (!game || game->playMode() != PlayModes::Offline || !saveFileStore_) return;
  // The write and its disk sync run on the saves' writer, off the frame. A failed write leaves
  // the previous save as it was; nothing to tell the player (it is logged at the next save).
  if (auto failed = SaveFileStore::TakeBackgroundFailure()) Game::LogWarning("saving the game failed: " + *failed);
  // The JSON text is built here on the calling thread and only the writing is deferred, so later
  // moves cannot change what is saved.
  if (auto ec = saveFileStore_->SaveInBackground(SAVEDGAMEKEY, game->ToJsonText(SerialForm::SaveFile)))
    Game::LogWarning("saving the game failed: " + ec.message());
}

void ZindleGameManager::DeleteSaveFile() {
  if (saveFileStore_) (void)saveFileStore_->DeleteInBackground(SAVEDGAMEKEY);
}

// Returns null in three cases: no save, with `error` untouched; text that cannot be read, with the
// parser's reason; and a game that is not offline. `error` may be null.
std::shared_ptr<ZindleGame> ZindleGameManager::ReadSavedGame(const SaveFileStore& store, std::string* error) {
  auto text = store.Load(SAVEDGAMEKEY);
  if (!text) return nullptr;
  auto loaded = ZindleGame::FromJsonText(*text, SerialForm::SaveFile, error);
  if (loaded && loaded->playMode() != PlayModes::Offline) {
    if (error) *error = "the saved game is not an offline game";
    return nullptr;
  }
  return loaded;
}

// The backup is kept as text, so further play does not alter it, and gameBackup builds a separate
// game from it on each call. Offline the call does nothing and an earlier backup remains.
void ZindleGameManager::BackupOnlineGame() {
  if (game && Game::isOnlineGame()) _gameBackup = game->ToJsonText(SerialForm::Message);
}

std::shared_ptr<ZindleGame> ZindleGameManager::gameBackup() const {
  if (_gameBackup.empty()) return nullptr;
  return ZindleGame::FromJsonText(_gameBackup, SerialForm::Message);
}

void ZindleGameManager::ShowNoInternetDialog(std::function<void(bool, bool)> callback) {
  if (auto* dialogs = DialogLink::Instance())
    dialogs->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::CHECKCONNECTION), Game::GetLocTxt(LKeys::OK),
                  std::move(callback));
}

void ZindleGameManager::ContinueToMainMenu() {
  if (auto* room = RoomLink::Instance()) {
    room->ClearPlayerProfilesCache();
    room->DisconnectFromRoomService();
  }
  if (auto* scene = SceneLink::Instance()) scene->LoadScene(Game::INTROSCENENAME);
}

// A running game deals with the departure itself. Without one, a private room is reopened if
// active players remain and the state is JoinedGame; otherwise the dialog leads back to the menu.
// In a random game the host restarts after GameOver, and nothing happens away from the gameplay
// screen. With no room link the state counts as None. The HUD is told in each case.
void ZindleGameManager::OnNetPlayerLeftTheRoom(const RoomPlayer& player) {
  auto* room = RoomLink::Instance();
  const NetGameStates state = room ? room->netGameState() : NetGameStates::None;
  const bool onGameplayScreen = Game::uiScreen == UIScreens::GameplayScreen;
  auto showLeftDialog = [this] {
    auto* dialogs = DialogLink::Instance();
    if (!dialogs) return;
    dialogs->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::OPPLEFTTHEGAME), Game::GetLocTxt(LKeys::OK),
                  [this](bool, bool) {
                    DestroyGameInstance();
                    if (auto* d = DialogLink::Instance()) d->ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
                    After(1.0, [this] { ContinueToMainMenu(); });
                  });
  };
  if (game) {
    game->OnNetPlayerLeftTheRoom(player);
  } else if (Game::playMode() == PlayModes::OnlinePrivate) {
    if (room && room->totalActivePlayers() > 0 && state == NetGameStates::JoinedGame) {
      room->OpenRoomAndWaitAgain();
    } else {
      showLeftDialog();
    }
  } else if (Game::playMode() == PlayModes::OnlineRandom) {
    if (state == NetGameStates::GameOver && onGameplayScreen) {
      if (room && IsHost()) room->RestartOnlineRandomGame();
    } else if (onGameplayScreen) {
      showLeftDialog();
    }
  }
  if (hud_) hud_->OnNetPlayerLeftTheRoom(player);
}

// ---------------------------------------------------------------------------------------------
// State and forwarding

PlayerPtr ZindleGameManager::localPlayer() const {
  if (!game) return nullptr;
  return Game::isOnlineGame() ? game->networkLocalPlayer() : game->offlineLocalPlayer();
}

SeatView* ZindleGameManager::GetLocalUIPlayer() const {
  auto local = localPlayer();
  return local ? FindUIPlayerWithID(local->id()) : nullptr;
}

void ZindleGameManager::onValidBuildPileDrop(const CardPtr& card, int buildCellID, CardDragSourceType source,
                                             int playerID) {
  if (!game) return;
  // The model takes the card first, then the seat's view follows; a seat without a view still has
  // its move applied.
  game->onValidBuildPileDrop(card, buildCellID, source, playerID);
  if (auto* seat = FindUIPlayerWithID(playerID)) seat->onValidBuildPileDrop(card, buildCellID, source);
}

std::array<CardPtr, ZindleGame::BUILDPILES> ZindleGameManager::GetBuildPileTopCards() const {
  if (!game) return {};
  return game->GetBuildPileTopCards();
}

std::optional<PlannedMove> ZindleGameManager::GetHintForLocalPlayer() const {
  const PlayerPtr local = localPlayer();
  // A hint is given only while the local seat can still act: its turn has begun, it has not yet
  // played it out and it has not timed out.
  if (!game || !local || !local->isMyTurn() || !local->playerTurnStarted() || local->playedCurrentTurn() ||
      local->didTimeout())
    return std::nullopt;
  const auto tops = game->GetBuildPileTopCards();
  return SeatMovePlanner::Hint(*local, {tops[0], tops[1], tops[2], tops[3]});
}

std::optional<CardList> ZindleGameManager::GetCardsFromDeckForHand(int count, bool fireNetworkEvent) {
  if (!game) return std::nullopt;
  return game->GetCardsFromDeckForHand(count, fireNetworkEvent);
}

// The caller gets a copy of the list, but the game sorts its own seats to produce it, so an index
// into players() taken earlier may name another seat afterwards.
std::vector<PlayerPtr> ZindleGameManager::GetPlayersInWinningOrder() {
  if (!game) return {};
  return game->GetPlayersInWinningOrder();
}

std::optional<NetBuildPilesSyncMessage> ZindleGameManager::GetBuildPiles(int playerIndex) const {
  if (!game) return std::nullopt;
  return game->GetBuildPiles(playerIndex);
}

void ZindleGameManager::SetNextPlayerTurnWithDelay(double delay) {
  // The task is not awaited; the game's own cancellation source ends the delay, for instance when
  // the game is disposed.
  if (game) (void)game->SetNextPlayerTurnWithDelay(delay);
}

void ZindleGameManager::SyncBuildPiles(const NetBuildPilesSyncMessage& message) {
  if (game) game->OnSyncBuildPiles(message);
}

SeatView* ZindleGameManager::FindUIPlayerWithBackendID(const std::string& id) const {
  return _uiZindleGame ? _uiZindleGame->FindUIPlayerWithBackendID(id) : nullptr;
}

CardView* ZindleGameManager::GetTopUICardFromTheBuildPile(int index, bool remove) {
  return _uiZindleGame ? _uiZindleGame->GetTopUICardFromTheBuildPile(index, remove) : nullptr;
}

void ZindleGameManager::PlayBuildDeckAnimation(const std::string& key, int buildPileIndex, float delay,
                                               AnimationLoopMode loop) {
  if (_uiZindleGame) _uiZindleGame->PlayBuildDeckAnimation(key, buildPileIndex, delay, loop);
}

}  // namespace zindle
