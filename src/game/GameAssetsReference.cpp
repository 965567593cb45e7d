/*
 * Loads the skins of a game from JSON and hands out computer players from them. Loading goes
 * through LoadText, which yields the complete list of skins or an error text and no skins. Init
 * copies a skin's profile lists into working lists, and GetRandomAIProfile removes what it draws
 * from those copies. Init therefore has to run before the first draw, and running it again brings
 * drawn names back.
 */
#include "game/GameAssetsReference.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "game/Deck.h"
#include "game/GameJson.h"
#include "platform/Random.h"

namespace zindle {

void GameAssetsReference::Init() {
  _aiPlayerProfilesToUse = _aiPlayerProfiles;
  _onlinePlayerProfilesToUse = _onlinePlayerProfiles;
  ShufflePass(_onlinePlayerProfilesToUse);
}

PlayerProfileCC GameAssetsReference::GetRandomAIProfile(bool forOnline, const std::vector<int>& avatarsInUse,
                                                        int avatarCount) {
  auto& list = forOnline ? _onlinePlayerProfilesToUse : _aiPlayerProfilesToUse;
  // An exhausted or never initialised list yields a stock name with avatar 0.
  if (list.empty()) return PlayerProfileCC(forOnline ? "Guest" : "AI", "", 0, "", 0);
  // The last entry is never drawn while there are two or more.
  const int size = static_cast<int>(list.size());
  // With 5 entries left, drawable is 4 and the search below stays within entries 0 to 3. A single
  // remaining entry is taken without asking the generator for a number.
  const int drawable = size == 1 ? 1 : size - 1;
  const int drawn = size == 1 ? 0 : Random::Instance().Range(0, size - 1);
  // Wraps an avatar number into the picture set, so that numbers showing the same picture compare
  // equal: with 8 pictures, 10 becomes 2 and -1 becomes 7. The second modulo is needed because %
  // keeps a negative sign. A count of 0 skips the division.
  auto face = [avatarCount](int avatar) { return avatarCount > 0 ? ((avatar % avatarCount) + avatarCount) % avatarCount : avatar; };
  auto inUse = [&](int avatar) {
    return std::find(avatarsInUse.begin(), avatarsInUse.end(), face(avatar)) != avatarsInUse.end();
  };
  int index = drawn;
  // Starting from 3 with 4 drawable entries, the order is 3, 0, 1, 2. If all are taken, index
  // stays at the drawn entry.
  for (int step = 0; step < drawable; ++step) {
    const int candidate = (drawn + step) % drawable;
    if (!inUse(list[static_cast<std::size_t>(candidate)]._avatarID)) {
      index = candidate;
      break;
    }
  }
  // Copied before the erase, which would invalidate a reference.
  AIPlayerProfile chosen = list[static_cast<std::size_t>(index)];
  list.erase(list.begin() + index);
  // If no avatar is free either, the profile keeps its own number and a face repeats.
  if (inUse(chosen._avatarID)) {
    for (int avatar = 0; avatar < avatarCount; ++avatar) {
      if (!inUse(avatar)) {
        chosen._avatarID = avatar;
        break;
      }
    }
  }
  return PlayerProfileCC(chosen._playerName, "", chosen._avatarID, "", 0);
}

std::filesystem::path GameAssetsReference::DefaultFile() {
  return std::filesystem::path(ZINDLE_ASSETS_DIR) / "settings" / "game-assets.json";
}

namespace {
// A missing list counts as empty and a missing avatarID stays 0, but a missing or empty name fails
// the whole load.
std::vector<AIPlayerProfile> ReadProfiles(const ordered_json& skin, const char* name) {
  std::vector<AIPlayerProfile> out;
  const auto* list = gamejson::ArrayMember(skin, name, 1000);
  if (!list) return out;
  for (const auto& item : *list) {
    gamejson::RequireObject(item, name);
    AIPlayerProfile p;
    gamejson::ReadString(item, "playerName", p._playerName, 64);
    gamejson::ReadInt(item, "avatarID", p._avatarID, 0, std::numeric_limits<int>::max());
    if (p._playerName.empty()) throw GameJsonError(std::string(name) + ": a computer player needs a name");
    out.push_back(std::move(p));
  }
  return out;
}
}  // namespace

std::optional<std::vector<GameAssetsReference>> GameAssetsReference::LoadText(const std::string& text,
                                                                              std::string* error) {
  try {
    const auto j = gamejson::Parse(text);
    gamejson::RequireObject(j, "game assets");
    const auto* skins = gamejson::ArrayMember(j, "skins", 64);
    if (!skins || skins->empty()) throw GameJsonError("no skins");
    std::vector<GameAssetsReference> out;
    // regex_match has to cover the whole text: "#12AB9f" passes, "#123" does not.
    static const std::regex colour("#[0-9A-Fa-f]{6}");
    for (const auto& s : *skins) {
      gamejson::RequireObject(s, "skin");
      GameAssetsReference ref;
      gamejson::ReadString(s, "name", ref.skinName, 64);
      if (const auto* colours = gamejson::ArrayMember(s, "cardColors", 4)) {
        for (const auto& c : *colours) {
          if (!c.is_string() || !std::regex_match(c.get<std::string>(), colour))
            throw GameJsonError("cardColors: expected \"#RRGGBB\"");
          ref._cardColors.push_back(c.get<std::string>());
        }
      }
      // Catches a missing or short list; a fifth colour has already failed in ArrayMember.
      if (ref._cardColors.size() != 4) throw GameJsonError("cardColors: one colour per colour code 0-3");
      ref._aiPlayerProfiles = ReadProfiles(s, "aiPlayerProfiles");
      ref._onlinePlayerProfiles = ReadProfiles(s, "onlinePlayerProfiles");
      out.push_back(std::move(ref));
    }
    return out;
  } catch (const GameJsonError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<std::vector<GameAssetsReference>> GameAssetsReference::LoadFile(const std::filesystem::path& file,
                                                                              std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + file.string();
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  // Collected locally so that the path can be put in front of the reason.
  auto result = LoadText(text.str(), &why);
  if (!result && error) *error = file.string() + ": " + why;
  return result;
}

}  // namespace zindle
