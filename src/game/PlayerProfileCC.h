#pragma once
// The profile a seat shows inside one game: name, backend account id, avatar, picture address and
// the coin balance when the game was made. It travels with the game in saves and room messages.
#include <string>

#include "game/GameJson.h"

namespace zindle {

class PlayerProfileCC {
 public:
  PlayerProfileCC() = default;
  PlayerProfileCC(std::string playerName, std::string backendID, int avatarID, std::string avatarURL, int totalCoins);

  // The first word of the stored name: seats show short names.
  std::string playerName() const;
  const std::string& fullName() const { return _playerName; }
  const std::string& backendID() const { return _backendID; }
  int avatarID() const { return _avatarID; }
  const std::string& avatarURL() const { return _avatarURL; }
  int totalCoins() const { return _totalCoins; }

  void UpdateAvatarURL(const std::string& url) { _avatarURL = url; }
  void UpdateName(const std::string& name) { _playerName = name; }

  ordered_json ToJson() const;
  static PlayerProfileCC FromJson(const ordered_json& j);
  std::string GetSerializedJSON() const { return ToJson().dump(); }
  std::string ToString() const;

  bool operator==(const PlayerProfileCC&) const = default;

 private:
  std::string _playerName;
  std::string _backendID;
  int _avatarID = 0;
  std::string _avatarURL;
  int _totalCoins = 0;

  friend class GameJsonText;  // writes and reads the JSON text directly
};

// The signed-in local player's profile as a seat shows it: stored name, backend id and avatar
// index, the social-network picture address and the coin balance.
PlayerProfileCC GetProfileCC();

}  // namespace zindle
