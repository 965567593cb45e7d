#pragma once
// GameManager: the persistent root object of the app. The first one created becomes the
// instance: it counts the launch, shows the language the player picked on an earlier run,
// switches the log off and sets the main loop to 30 frames per second. One created later (the intro scene loaded again after a game) is a duplicate: it does
// nothing and its owner drops it at once.
#include <functional>

#include "platform/MainLoop.h"

namespace zindle {

class IntroScreenUIController;  // app layer
class GameSceneUIController;    // table layer

struct GameManagerOptions {
  // Developer builds may keep the log on (--log); release builds have no log at all.
  bool keepLog = false;
  // Keeps the screen from dimming or sleeping (the engine's call); none in headless runs.
  std::function<void()> keepScreenAwake;
};

class GameManager {
 public:
  static inline GameManager* instance = nullptr;

  // Scene controllers fill these in when they start (types of the upper layers).
  IntroScreenUIController* introScreenUIController = nullptr;
  GameSceneUIController* gameSceneUIController = nullptr;

  explicit GameManager(MainLoop* mainLoop = nullptr, GameManagerOptions options = {});
  ~GameManager();
  GameManager(const GameManager&) = delete;
  GameManager& operator=(const GameManager&) = delete;

  bool IsDuplicate() const { return instance != this; }

  static constexpr int kTargetFrameRate = 30;
};

}  // namespace zindle
