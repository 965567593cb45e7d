#pragma once
// What the rules need from the application around the game scene: loading another scene. With
// none installed, scene changes are ignored.
#include <string_view>

#include "core/Game.h"

namespace zindle {

class SceneLink {
 public:
  virtual ~SceneLink() = default;
  static SceneLink* Instance() { return instance_; }
  static void SetInstance(SceneLink* link) { instance_ = link; }

  virtual void LoadScene(std::string_view /*sceneName*/) {}
  // The game scene anew with its HUD on top (a rejoined member leaving the game-over screen).
  virtual void LoadGameScenes() { LoadScene(Game::GAMESCENENAME); }

 private:
  inline static SceneLink* instance_ = nullptr;
};

}  // namespace zindle
