/*
 * Writes a pause message as a JSON object and reads it back with its fields checked.
 */
#include "online/NetPlayerPauseMessage.h"

#include <cmath>

namespace zindle {

ordered_json NetPlayerPauseMessage::ToJson() const {
  ordered_json j;
  j["playerID"] = playerID;
  j["isPaused"] = isPaused;
  j["time"] = time;
  return j;
}

NetPlayerPauseMessage NetPlayerPauseMessage::FromJson(const ordered_json& j) {
  using namespace gamejson;
  RequireObject(j, "pause message");
  NetPlayerPauseMessage m;
  ReadInt(j, "playerID", m.playerID, -1, 3);
  ReadBool(j, "isPaused", m.isPaused);
  if (j.contains("time") && !j["time"].is_null()) {
    if (!j["time"].is_number()) throw GameJsonError("time is not a number");
    m.time = j["time"].get<double>();
    // A missing time keeps 0.0 and skips this test. NaN needs the isfinite check, because NaN < 0
    // is false.
    if (!std::isfinite(m.time) || m.time < 0) throw GameJsonError("time out of range");
  }
  return m;
}

}  // namespace zindle
