#pragma once
// A member's app went to or came back from the background (or a reconnected member finished
// loading): whether it is paused and when, by the sender's clock in seconds since 1970 UTC.
// playerID is the sender's seat id, or -1 when it has no seat in a loaded game.
#include "game/GameJson.h"

namespace zindle {

struct NetPlayerPauseMessage {
  int playerID = -1;
  bool isPaused = false;
  double time = 0.0;

  ordered_json ToJson() const;
  // Throws GameJsonError for a damaged message.
  static NetPlayerPauseMessage FromJson(const ordered_json& j);
};

}  // namespace zindle
