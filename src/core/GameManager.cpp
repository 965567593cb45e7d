#include "core/GameManager.h"

#include "core/Game.h"
#include "core/Localization.h"
#include "core/PlayerPreference.h"

namespace zindle {

GameManager::GameManager(MainLoop* mainLoop, GameManagerOptions options) {
  if (instance) return;  // the intro scene loaded again: this one is a duplicate
  instance = this;
  PlayerPreference::launchCount(PlayerPreference::launchCount() + 1);
  // The language the player picked on an earlier run; before any pick, the system locale's.
  Localization::Instance().RestoreLanguage(PlayerPreference::defaultLangSelected(),
                                           PlayerPreference::defaultSelectedLangCode());
  if (!options.keepLog) Game::logEnabled = false;
  if (mainLoop) mainLoop->targetFrameRate = kTargetFrameRate;
  if (options.keepScreenAwake) options.keepScreenAwake();
}

GameManager::~GameManager() {
  if (instance == this) instance = nullptr;
}

}  // namespace zindle
