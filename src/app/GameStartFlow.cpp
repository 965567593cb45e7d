#include "app/GameStartFlow.h"

#include <algorithm>

#include "app/AppDialogs.h"
#include "core/AudioClips.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"
#include "engine/screens/UIServices.h"
#include "game/ZindleGameManager.h"
#include "platform/SaveFileStore.h"

namespace zindle {

GameStartFlow::GameStartFlow(GameStartUi& ui, AppDialogs& dialogs, Scheduler& scheduler, const SaveFileStore* saves)
    : ui_(ui), dialogs_(dialogs), scheduler_(scheduler), saves_(saves) {}

GameStartFlow::~GameStartFlow() {
  *alive_ = false;
  invokes_.Cancel();
}

void GameStartFlow::After(double seconds, std::function<void()> fn) {
  scheduler_.After(seconds, std::move(fn), invokes_.Token());
}

void GameStartFlow::CanceAllInvokes() {
  invokes_.Cancel();
  invokes_ = CancellationSource();
}

bool GameStartFlow::SavedGameAvailable() const {
  return saves_ && ZindleGameManager::HasSavedGame(*saves_);
}

// ---- offline game ----

void GameStartFlow::PlayOfflineGame(bool showResumeGameDialog) {
  if (!PlayerPreference::didShowTutorial()) {
    CreateTutorial(true, [this] { PlayOfflineGame(true); });
    return;
  }
  if (showResumeGameDialog && SavedGameAvailable()) {
    std::weak_ptr<bool> alive = alive_;
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::RESUMEGAME), Game::GetLocTxt(LKeys::DOYOUWANTLOADTHEGAME),
                         Game::GetLocTxt(LKeys::RESUME), Game::GetLocTxt(LKeys::NEWGAME), true, false, false,
                         [this, alive](bool resume, bool cancelled) {
                           auto flag = alive.lock();
                           if (!flag || !*flag || cancelled) return;
                           if (!resume) {
                             CreateOfflineGame();
                             return;
                           }
                           dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
                           Game::saveLoadedGame = true;
                           Game::SetGameMode(PlayModes::Offline);
                           Game::isNewGame = true;
                           After(kLoadDelay, [this] { LoadGameScene(); });
                         }});
    return;
  }
  CreateOfflineGame();
}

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
  if (Game::showingTutorial) CompleteTutorial();
  // Online play modes start from the room service, which this menu does not drive; the size is
  // taken for them all the same.
  std::weak_ptr<bool> alive = alive_;
  ui_.CloseCardsCountWindow([this, alive, stockPileCount] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    Game::stockPileCardsCount = stockPileCount;
    if (Game::playMode() == PlayModes::Offline) {
      dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
      After(kLoadDelay, [this] { LoadGameScene(); });
    }
  });
}

void GameStartFlow::CloseSelectCardsWindow() {
  ui_.SetStockSizeButtons(false);
  ui_.CloseCardsCountWindow({});
  HideTutorialScreen();
  if (Game::showTutFromSettings) {
    Game::showTutFromSettings = false;
    PlayerPreference::didShowTutorial(true);
    Game::showingTutorial = false;
  }
}

void GameStartFlow::ToggleUseGameTimer() {
  Game::useMultiplayerTimer = !Game::useMultiplayerTimer;
  ui_.SetTimerLabel(Game::useMultiplayerTimer);
}

void GameStartFlow::ShowHowToPlay() {
  Game::showTutFromSettings = true;
  CreateTutorial(false, {});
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
                         PlayerPreference::didShowTutorial(true);
                         Game::showingTutorial = false;
                         Game::tutorialStep = 0;
                         ui_.HideTutorialOverlay();
                         if (noCallback) noCallback();
                       }});
}

void GameStartFlow::ContinueWithTutorial() {
  PlayerPreference::didShowTutorial(false);
  Game::showingTutorial = true;
  Game::tutorialStep = 0;
  CreateOfflineGame();
  ui_.SetStockSizeButtons(true);
  After(kFirstTutorialPanelDelay, [this] { ShowTutorialStep(0); });
}

void GameStartFlow::CompleteTutorial() {
  ui_.SetStockSizeButtons(false);
  HideTutorialScreen();
}

void GameStartFlow::ShowTutorialStep(int index) {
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

void GameStartFlow::LoadGameScene() {
  UIServices::RequestGarbageCollection();
  ui_.LoadGameScene();
}

}  // namespace zindle
