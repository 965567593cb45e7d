/*
 * Packs a profile and its sender's number into a JSON message and reads it back.
 */
#include "game/NetJoinGameMessage.h"

#include <limits>

namespace zindle {

ordered_json NetJoinGameMessage::ToJson() const {
  ordered_json j;
  j["playerID"] = playerID;
  j["PlayerProfileCC"] = profile.ToJson();
  return j;
}

NetJoinGameMessage NetJoinGameMessage::FromJson(const ordered_json& j) {
  gamejson::RequireObject(j, "join message");
  NetJoinGameMessage m;
  // This is an actor number, not a seat id, so it is not limited to 3.
  gamejson::ReadInt(j, "playerID", m.playerID, -1, std::numeric_limits<int>::max());
  if (const auto* p = gamejson::ObjectMember(j, "PlayerProfileCC")) m.profile = PlayerProfileCC::FromJson(*p);
  return m;
}

}  // namespace zindle
