/*
 * Turns the build piles and the temporary stack into one JSON message and back, a named member for
 * each pile.
 */
#include "game/NetBuildPilesSyncMessage.h"

namespace zindle {

namespace {
// Writing and reading share these keys, and a name's position is its build pile's index, so
// reordering them would swap piles between devices.
constexpr const char* kPileNames[4] = {"BuildPileStackOne", "BuildPileStackTwo", "BuildPileStackThree",
                                       "BuildPileStackFour"};
}

ordered_json NetBuildPilesSyncMessage::ToJson() const {
  ordered_json j;
  j["playerID"] = playerID;
  for (int i = 0; i < 4; ++i) j[kPileNames[i]] = gamejson::WriteCards(buildPiles[static_cast<std::size_t>(i)]);
  j["tempDeck"] = gamejson::WriteCards(tempDeck);
  return j;
}

NetBuildPilesSyncMessage NetBuildPilesSyncMessage::FromJson(const ordered_json& j) {
  using namespace gamejson;
  RequireObject(j, "build piles");
  NetBuildPilesSyncMessage m;
  ReadInt(j, "playerID", m.playerID, -1, 3);
  for (int i = 0; i < 4; ++i) ReadCards(j, kPileNames[i], m.buildPiles[static_cast<std::size_t>(i)]);
  ReadCards(j, "tempDeck", m.tempDeck);
  return m;
}

}  // namespace zindle
