/*
 * Leads the player from the menu's play buttons to the game scene, through the tutorial offer, the
 * resume question, the stock size window and, online, the making or joining of a room. Each step
 * opens a window or dialog and returns; its callback carries on, with the choices kept in Game's
 * static fields, which must be set before the scene loads. Delayed steps share one cancellation
 * source, while callbacks from dialogs, network checks and connections test alive_. SetOnline has
 * to supply the services before the online paths do anything.
 */
#include "app/GameStartFlow.h"

#include <algorithm>

#include "app/AppDialogs.h"
#include "chat/VoiceChatManager.h"
#include "core/AudioClips.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"
#include "engine/screens/UIServices.h"
#include "core/PlayerProfile.h"
#include "game/ZindleGameManager.h"
#include "online/MultiplayerManager.h"
#include "online/RoomRules.h"
#include "platform/SaveFileStore.h"

namespace zindle {

// `saves` may be null; then no saved game is offered.
GameStartFlow::GameStartFlow(GameStartUi& ui, AppDialogs& dialogs, Scheduler& scheduler, const SaveFileStore* saves)
    : ui_(ui), dialogs_(dialogs), scheduler_(scheduler), saves_(saves) {}

GameStartFlow::~GameStartFlow() {
  *alive_ = false;
  invokes_.Cancel();
  // Only an instance that is still the installed one is taken out, so a flow that has since
  // replaced it stays reachable.
  if (OnlineMenuLink::Instance() == this) OnlineMenuLink::SetInstance(nullptr);
}

// Functions passed here may capture a bare `this`, because the token is cancelled in the
// destructor.
void GameStartFlow::After(double seconds, std::function<void()> fn) {
  scheduler_.After(seconds, std::move(fn), invokes_.Token());
}

void GameStartFlow::CanceAllInvokes() {
  invokes_.Cancel();
  // Without a new source, later steps would be tied to a token already cancelled.
  invokes_ = CancellationSource();
}

bool GameStartFlow::SavedGameAvailable() const {
  return saves_ && ZindleGameManager::HasSavedGame(*saves_);
}

// ---- offline game ----

void GameStartFlow::PlayOfflineGame(bool showResumeGameDialog) {
  if (!PlayerPreference::didShowTutorial()) {
    // Skipping the tutorial marks it as shown and calls this method again, which then gets past
    // the check. The second pass asks about a saved game whatever the first was told.
    CreateTutorial(true, [this] { PlayOfflineGame(true); });
    return;
  }
  if (showResumeGameDialog && SavedGameAvailable()) {
    std::weak_ptr<bool> alive = alive_;
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::RESUMEGAME), Game::GetLocTxt(LKeys::DOYOUWANTLOADTHEGAME),
                         Game::GetLocTxt(LKeys::RESUME), Game::GetLocTxt(LKeys::NEWGAME), true, false, false,
                         [this, alive](bool resume, bool cancelled) {
                           auto flag = alive.lock();
                           // Cancelling is a third answer besides resume and new game: nothing is
                           // started and the player stays in the menu.
                           if (!flag || !*flag || cancelled) return;
                           if (!resume) {
                             CreateOfflineGame();
                             return;
                           }
                           dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
                           // Tells a resumed game from a new one, for which CreateOfflineGame
                           // clears it; isNewGame is true in both. The stock size window is
                           // skipped here.
                           Game::saveLoadedGame = true;
                           Game::SetGameMode(PlayModes::Offline);
                           Game::isNewGame = true;
                           After(kLoadDelay, [this] { LoadGameScene(); });
                         }});
    return;
  }
  CreateOfflineGame();
}

// Only prepares the game and opens the size window; SelectCardsCount goes on from there once a
// size is picked.
void GameStartFlow::CreateOfflineGame() {
  Game::useMultiplayerTimer = false;
  Game::isNewGame = true;
  Game::saveLoadedGame = false;
  Game::SetGameMode(PlayModes::Offline);
  ui_.OpenCardsCountWindow(false, false, false);
}

void GameStartFlow::SelectCardsCount(int stockPileCount) {
  // Only the sizes the window offers; anything else would deal a game the rules do not expect.
  if (std::find(std::begin(kStockSizes), std::end(kStockSizes), stockPileCount) == std::end(kStockSizes)) return;
  // The tutorial panel and its highlighted buttons belong to the window, so they go before it
  // closes.
  if (Game::showingTutorial) CompleteTutorial();
  // Online play modes start from the room service, which this menu does not drive; the size is
  // taken for them all the same.
  if (Game::isOnlineGame() && online_.requireNetworkAndLogin && !online_.requireNetworkAndLogin()) return;
  std::weak_ptr<bool> alive = alive_;
  // The rest waits until the window reports that it has closed, so the loading screen does not
  // come up over it.
  ui_.CloseCardsCountWindow([this, alive, stockPileCount] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    Game::stockPileCardsCount = stockPileCount;
    // The play mode chosen earlier decides what the size leads to: offline loads the scene, a
    // private game first needs a room. In other modes the size is merely stored.
    if (Game::playMode() == PlayModes::Offline) {
      dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
      After(kLoadDelay, [this] { LoadGameScene(); });
    } else if (Game::playMode() == PlayModes::OnlinePrivate && online_.multiplayer) {
      dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::CREATINGPRIVATEGAME));
      online_.checkInternetConnection([this, alive](bool reachable) {
        auto f = alive.lock();
        if (!f || !*f) return;
        if (!reachable) {
          NoNet();
          return;
        }
        // The room can be requested only once the room service is connected; the player count is
        // read at that moment.
        ConnectThen([this] { online_.multiplayer->CreatePrivateRoom(Game::totalPlayers); });
      });
    }
  });
}

void GameStartFlow::CloseSelectCardsWindow() {
  ui_.SetStockSizeButtons(false);
  ui_.CloseCardsCountWindow({});
  HideTutorialScreen();
  if (Game::showTutFromSettings) {
    Game::showTutFromSettings = false;
    // ContinueWithTutorial cleared this mark. A player who only looked the tutorial up from the
    // settings gets it back and is not asked again at the next game, whereas a first tutorial
    // broken off here stays unseen and is offered again.
    PlayerPreference::didShowTutorial(true);
    Game::showingTutorial = false;
  }
}

void GameStartFlow::ToggleUseGameTimer() {
  Game::useMultiplayerTimer = !Game::useMultiplayerTimer;
  ui_.SetTimerLabel(Game::useMultiplayerTimer);
}

void GameStartFlow::ShowHowToPlay() {
  // Must be set before the tutorial starts, as CloseSelectCardsWindow relies on it to restore the
  // state.
  Game::showTutFromSettings = true;
  CreateTutorial(false, {});
}

// ---- online ----

void GameStartFlow::SetOnline(OnlineStartServices services) {
  online_ = std::move(services);
  // A missing check is replaced by one that answers yes at once, so the online paths can call it
  // without testing for it.
  if (!online_.checkInternetConnection) online_.checkInternetConnection = [](std::function<void(bool)> cb) { cb(true); };
  // Without a multiplayer manager this flow does not offer itself as the online menu.
  if (online_.multiplayer) OnlineMenuLink::SetInstance(this);
}

void GameStartFlow::NoNet() {
  // The callers have usually put up the loading screen before the check, so it must go before the
  // message appears.
  dialogs_.HideLoadingScreen();
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                       Game::GetLocTxt(LKeys::OK), {}});
}

void GameStartFlow::ConnectThen(std::function<void()> then) {
  std::weak_ptr<bool> alive = alive_;
  // Subscribed before Connect is called, so an answer raised during that call is not missed.
  connected_ = MultiplayerManager::onConnectedToMaster.Subscribe([this, alive, then](bool ready) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    connected_.Reset();  // once, whatever the answer
    if (ready) {
      then();
      return;
    }
    dialogs_.HideLoadingScreen();
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::CONNECTFAILED),
                         Game::GetLocTxt(LKeys::OK), {}});
  });
  online_.multiplayer->Connect();
}

// The checks run from login to network to tutorial to version, and each can end the attempt. Once
// the loading screen is up, a path that stops has to hide it again.
void GameStartFlow::PlayOnlineRandom() {
  if (!online_.multiplayer) return;
  if (online_.requireNetworkAndLogin && !online_.requireNetworkAndLogin()) return;
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
  std::weak_ptr<bool> alive = alive_;
  online_.checkInternetConnection([this, alive](bool reachable) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (!reachable) {
      NoNet();
      return;
    }
    // Marks left by an earlier online game are cleared, so the new one is not taken for a rejoin.
    Game::handlingDisconnectedPlayerSync = false;
    Game::reOpenedRoomAndWaitingForMorePlayers = false;
    Game::rejoinedGameAfterDisconnection = false;
    Game::useMultiplayerTimer = true;
    // Any earlier room connection is dropped before a new game begins.
    online_.multiplayer->DisconnectFromRoomService();
    if (!PlayerPreference::didShowTutorial()) {
      dialogs_.HideLoadingScreen();
      // Skipping starts the whole method over, network check included, and this time the tutorial
      // counts as shown.
      CreateTutorial(true, [this] { PlayOnlineRandom(); });
      return;
    }
    Game::SetGameMode(PlayModes::OnlineRandom);
    if (online_.multiplayer->CheckForNewVersion()) {
      dialogs_.HideLoadingScreen();
      return;
    }
    Game::isNewGame = true;
    After(0.01, [this] { LoadGameScene(); });
  });
}

// Unlike the random game, no network check is made here: SelectCardsCount does it for a new room
// and JoinPrivateRoom for an existing one.
void GameStartFlow::PlayOnlinePrivate() {
  if (!online_.multiplayer) return;
  online_.multiplayer->DisconnectFromRoomService();
  // Forgets a code typed in an earlier attempt.
  _tmpRoomNameInput.clear();
  if (online_.requireNetworkAndLogin && !online_.requireNetworkAndLogin()) return;
  if (!PlayerPreference::didShowTutorial()) {
    CreateTutorial(true, [this] { PlayOnlinePrivate(); });
    return;
  }
  if (online_.multiplayer->CheckForNewVersion()) return;
  Game::handlingDisconnectedPlayerSync = false;
  Game::reOpenedRoomAndWaitingForMorePlayers = false;
  Game::isNewGame = true;
  Game::rejoinedGameAfterDisconnection = false;
  Game::SetGameMode(PlayModes::OnlinePrivate);
  std::weak_ptr<bool> alive = alive_;
  // The first button creates, the second joins, and cancelling does neither.
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::PRIVATEGAME), Game::GetLocTxt(LKeys::CREATEORJOINROOM),
                       Game::GetLocTxt(LKeys::CREATEROOM), Game::GetLocTxt(LKeys::JOINROOM), true, false, false,
                       [this, alive](bool create, bool cancelled) {
                         auto flag = alive.lock();
                         if (!flag || !*flag || cancelled) return;
                         if (create) {
                           CreatePrivateRoomChosen();
                         } else {
                           JoinPrivateRoomChosen();
                         }
                       }});
}

void GameStartFlow::CreatePrivateRoomChosen() {
  Game::privateGameCreate = true;
  // The count is set together with the selected button, so a player who changes nothing gets the
  // two players shown.
  Game::totalPlayers = 2;
  ui_.SetPlayersCountSelected(2);
  ui_.OpenCardsCountWindow(true, true, true);
  ui_.SetTimerLabel(Game::useMultiplayerTimer);
  if (online_.advanceRateUs) online_.advanceRateUs();
}

void GameStartFlow::JoinPrivateRoomChosen() {
  Game::privateGameCreate = false;
  ui_.OpenEnterCodeWindow();
  // Voice chat of private rooms asks for the player's consent to record, once.
  if (VoiceChatManager* voice = VoiceChatManager::Instance()) voice->CheckForPermission();
}

void GameStartFlow::SelectPrivateRoomPlayersCount(float count) {
  // The fraction is cut off, so 3.0 becomes 3.
  Game::totalPlayers = static_cast<int>(count);
  if (Game::totalPlayers >= 2 && Game::totalPlayers <= 4) ui_.SetPlayersCountSelected(Game::totalPlayers);
}

void GameStartFlow::OnCreatePrivateRoom() {
  // Ends the loading screen that SelectCardsCount put up when it asked for the room.
  dialogs_.HideLoadingScreen();
  ui_.OpenShareCodeWindow(online_.multiplayer ? online_.multiplayer->roomCode() : Game::roomName);
  if (VoiceChatManager* voice = VoiceChatManager::Instance()) voice->CheckForPermission();
}

void GameStartFlow::OnCreatePrivateRoomFailed() {
  // Asks again with the same player count; the loading screen is left as it is.
  if (online_.multiplayer) online_.multiplayer->CreatePrivateRoom(Game::totalPlayers);
}

void GameStartFlow::SharePrivateRoomCode() {
  if (online_.requireNetworkAndLogin && !online_.requireNetworkAndLogin()) return;
  if (!online_.share) return;
  const std::string subject = PlayerProfile::playerName() + " wants to play Zindle with you";
  const std::string text = "Hi,\n    I want to play Zindle with you!\n Please download and install the game\n\n\n"
                           "After installing the game, tap on Play with Friends button and tap Join button and enter "
                           "this Room code: " +
                           Game::roomName + "\n\nThanks.";
  online_.share(text, subject);
}

void GameStartFlow::CopyPrivateRoomCode() {
  if (online_.copyToClipboard) online_.copyToClipboard(Game::roomName);
}

// Brings up no loading screen of its own, unlike LoadLevelWithDelay.
void GameStartFlow::WaitInPrivateGame() { After(kLoadDelay, [this] { LoadGameScene(); }); }

void GameStartFlow::JoinPrivateRoom(const std::string& code) {
  if (!online_.multiplayer) return;
  if (online_.requireNetworkAndLogin && !online_.requireNetworkAndLogin()) return;
  // Checked before anything is stored, so a mistyped code does not replace the current room name.
  if (!RoomRules::IsValidRoomCode(code)) {
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::ENTERVALIDROOMCODE),
                         Game::GetLocTxt(LKeys::OK), {}});
    return;
  }
  Game::roomName = code;
  // Kept in a member because the join happens two callbacks later, after the network check and the
  // connection.
  _tmpRoomNameInput = code;
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
  std::weak_ptr<bool> alive = alive_;
  online_.checkInternetConnection([this, alive](bool reachable) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (!reachable) {
      NoNet();
      return;
    }
    ConnectThen([this] {
      // Takes the code and empties the member in one step, so it serves a single join.
      const std::string typed = std::exchange(_tmpRoomNameInput, {});
      online_.multiplayer->JoinRoom(typed);
    });
  });
}

void GameStartFlow::JoinFriendsRoom(const std::string& code) {
  if (!online_.multiplayer) return;
  if (online_.multiplayer->inRoom()) {
    // Waiting in an own room: it is given up for the friend's (the connection is made anew).
    ui_.CloseShareCodeWindow();
    online_.multiplayer->DisconnectFromRoomService();
  }
  // The same state as PlayOnlinePrivate sets, without its question whether to create or join; it
  // must be in place before the join begins.
  Game::handlingDisconnectedPlayerSync = false;
  Game::reOpenedRoomAndWaitingForMorePlayers = false;
  Game::rejoinedGameAfterDisconnection = false;
  Game::isNewGame = true;
  Game::privateGameCreate = false;
  Game::SetGameMode(PlayModes::OnlinePrivate);
  JoinPrivateRoom(code);
}

void GameStartFlow::CloseSharePrivateGameWindow() {
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::SURECANCELTHEGAME),
                       Game::GetLocTxt(LKeys::QUIT), Game::GetLocTxt(LKeys::CANCEL), true, false, false,
                       [this, alive](bool quit, bool cancelled) {
                         auto flag = alive.lock();
                         // Only the quit button gives up the room. Cancelling or closing the
                         // question leaves both the room and the window as they are.
                         if (!flag || !*flag || cancelled || !quit) return;
                         if (online_.multiplayer) online_.multiplayer->DisconnectFromRoomService();
                         ui_.CloseShareCodeWindow();
                       }});
}

// ---- tutorial ----

void GameStartFlow::CreateTutorial(bool showDialog, std::function<void()> noCallback) {
  if (!showDialog) {
    ContinueWithTutorial();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::TUTORIAL), Game::GetLocTxt(LKeys::LEARNTOPLAY),
                       Game::GetLocTxt(LKeys::CONTINUE), Game::GetLocTxt(LKeys::SKIP), true, false, false,
                       [this, alive, noCallback = std::move(noCallback)](bool yes, bool cancelled) {
                         auto flag = alive.lock();
                         if (!flag || !*flag || cancelled) return;
                         if (yes) {
                           ContinueWithTutorial();
                           return;
                         }
                         // Set before the callback, which usually repeats the play request; with
                         // the mark still unset, the same question would come up again.
                         PlayerPreference::didShowTutorial(true);
                         Game::showingTutorial = false;
                         Game::tutorialStep = 0;
                         ui_.HideTutorialOverlay();
                         if (noCallback) noCallback();
                       }});
}

void GameStartFlow::ContinueWithTutorial() {
  // Cleared even if it was set before, so a tutorial left halfway still counts as not shown.
  PlayerPreference::didShowTutorial(false);
  Game::showingTutorial = true;
  Game::tutorialStep = 0;
  // The tutorial is played as an offline game, even when an online button led to it. The window
  // this opens holds the buttons handled next.
  CreateOfflineGame();
  ui_.SetStockSizeButtons(true);
  After(kFirstTutorialPanelDelay, [this] { ShowTutorialStep(0); });
}

// Ends only the menu's part: showingTutorial stays on while the scene loads.
void GameStartFlow::CompleteTutorial() {
  ui_.SetStockSizeButtons(false);
  HideTutorialScreen();
}

void GameStartFlow::ShowTutorialStep(int index) {
  // Remembered so that HideTutorialScreen knows which panel to close.
  Game::tutorialStep = index;
  ui_.ShowTutorialPanel(index);
  if (index == 0) SoundManager::PlayOneShot(AudioClips::VoiceStartTut, 1.0f);
}

void GameStartFlow::HideTutorialScreen() { ui_.HideTutorialPanel(Game::tutorialStep); }

// ---- the game scene ----

void GameStartFlow::LoadLevelWithDelay() {
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::JOININGTHEGAME));
  After(kLoadDelay, [this] { LoadGameScene(); });
}

void GameStartFlow::LoadLevelWithoutDelay() {
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::JOININGTHEGAME));
  LoadGameScene();
}

// Every path into the game ends here, so work needed before each scene load has one place; the
// collection is requested before the scene changes.
void GameStartFlow::LoadGameScene() {
  UIServices::RequestGarbageCollection();
  ui_.LoadGameScene();
}

}  // namespace zindle
