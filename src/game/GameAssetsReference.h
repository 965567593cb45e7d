#pragma once
// The designer's per-skin assets the rules use while setting up a game: the card colours and
// the names and avatars of computer players, one list for offline games and one for computer
// players filling online seats. Names are drawn without repetition for as long as the game
// scene lives. The data come from assets/settings/game-assets.json (one entry per skin).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/PlayerProfileCC.h"

namespace zindle {

struct AIPlayerProfile {
  std::string _playerName;
  int _avatarID = 0;
};

class GameAssetsReference {
 public:
  std::string skinName;
  std::vector<std::string> _cardColors;  // "#RRGGBB" by colour code 0-3
  std::vector<AIPlayerProfile> _aiPlayerProfiles;
  std::vector<AIPlayerProfile> _onlinePlayerProfiles;

  // Starts a scene's draws: the offline list as it stands, the online list shuffled once.
  void Init();
  // One computer player, drawn with one number from the game's random generator. A profile
  // whose avatar is in `avatarsInUse` (avatar indices below `avatarCount`, the size of the set
  // its pictures come from) is passed over for the next one that is free, in list order, so that
  // no two seats of a table wear the same face and the draws stay the same; when none is free
  // the drawn name gets the lowest free avatar instead.
  PlayerProfileCC GetRandomAIProfile(bool forOnline, const std::vector<int>& avatarsInUse = {}, int avatarCount = 0);

  const std::vector<AIPlayerProfile>& aiPlayerProfilesToUse() const { return _aiPlayerProfilesToUse; }
  const std::vector<AIPlayerProfile>& onlinePlayerProfilesToUse() const { return _onlinePlayerProfilesToUse; }

  // Reads the skins of a game-assets file; none with `error` set when it is missing or damaged.
  static std::optional<std::vector<GameAssetsReference>> LoadFile(const std::filesystem::path& file,
                                                                  std::string* error = nullptr);
  static std::optional<std::vector<GameAssetsReference>> LoadText(const std::string& text,
                                                                  std::string* error = nullptr);
  static std::filesystem::path DefaultFile();  // <assets>/settings/game-assets.json

 private:
  std::vector<AIPlayerProfile> _aiPlayerProfilesToUse;
  std::vector<AIPlayerProfile> _onlinePlayerProfilesToUse;
};

}  // namespace zindle
