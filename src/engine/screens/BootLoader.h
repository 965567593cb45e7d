#pragma once
// BootLoader: the one object of the boot scene. When it starts it waits `loadDelay` seconds of
// game time and then loads the next scene (the intro scene), replacing the boot scene.
#include <string>

#include "core/Game.h"
#include "engine/Node.h"

namespace zindle {

class BootLoader : public Node {
 public:
  explicit BootLoader(double loadDelay = 1.0, std::string nextScene = std::string(Game::INTROSCENENAME));

  double loadDelay;
  std::string nextScene;

 protected:
  void Start() override;
};

}  // namespace zindle
