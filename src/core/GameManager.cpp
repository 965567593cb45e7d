#include "core/GameManager.h"

#include "core/Game.h"
#include "core/PlayerPreference.h"

namespace zindle {

GameManager::GameManager(MainLoop* mainLoop, GameManagerOptions options) {
  if (instance) return;  // the intro scene loaded again: this one is a duplicate
  instance = this;
  PlayerPreference::launchCount(PlayerPreference::launchCount() + 1);
  if (!options.keepLog) Game::logEnabled = false;
  if (mainLoop) mainLoop->targetFrameRate = kTargetFrameRate;
  if (options.keepScreenAwake) options.keepScreenAwake();
}

GameManager::~GameManager() {
  if (instance == this) instance = nullptr;
}

}  // namespace zindle
