/*
 * Schedules a single delayed scene change; the target name is read when the timer fires, not in
 * Start.
 */
#include "engine/screens/BootLoader.h"

#include <utility>

#include "engine/Engine.h"

namespace zindle {

BootLoader::BootLoader(double delay, std::string next)
    : Node("BootLoader"), loadDelay(delay), nextScene(std::move(next)) {}

void BootLoader::Start() {
  Invoke("Load", loadDelay, [this] { Engine::Current().Scenes().LoadScene(nextScene); });
}

}  // namespace zindle
