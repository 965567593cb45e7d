#pragma once
// A room member's profile as sent to the host when a game is set up; playerID is the member's
// actor number.
#include "game/PlayerProfileCC.h"

namespace zindle {

struct NetJoinGameMessage {
  int playerID = -1;
  PlayerProfileCC profile;

  ordered_json ToJson() const;
  static NetJoinGameMessage FromJson(const ordered_json& j);
};

}  // namespace zindle
