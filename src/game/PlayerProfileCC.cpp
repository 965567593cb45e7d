/*
 * Holds the profile snapshot a seat shows and turns it into JSON, back again, and into a log line.
 * GetProfileCC fills one from the stored preferences, the player's account data and the backend
 * link; ToJson and FromJson share the same five keys, so a key changed in one must change in the
 * other.
 */
#include "game/PlayerProfileCC.h"

#include <cctype>
#include <limits>

#include "core/BackendLink.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"

namespace zindle {

PlayerProfileCC::PlayerProfileCC(std::string playerName, std::string backendID, int avatarID, std::string avatarURL,
                                 int totalCoins)
    : _playerName(std::move(playerName)),
      _backendID(std::move(backendID)),
      _avatarID(avatarID),
      _avatarURL(std::move(avatarURL)),
      _totalCoins(totalCoins) {}

std::string PlayerProfileCC::playerName() const {
  // Stops at the first whitespace, so "Ann Lee" gives "Ann", while a name that starts with a space
  // gives an empty string. The cast matters because std::isspace is undefined for negative char
  // values, which UTF-8 bytes can be.
  std::size_t i = 0;
  while (i < _playerName.size() && !std::isspace(static_cast<unsigned char>(_playerName[i]))) ++i;
  return _playerName.substr(0, i);
}

ordered_json PlayerProfileCC::ToJson() const {
  ordered_json j;
  j["_playerName"] = _playerName;
  j["_backendID"] = _backendID;
  j["_avatarID"] = _avatarID;
  j["_avatarURL"] = _avatarURL;
  j["_totalCoins"] = _totalCoins;
  return j;
}

PlayerProfileCC PlayerProfileCC::FromJson(const ordered_json& j) {
  using namespace gamejson;
  RequireObject(j, "profile");
  PlayerProfileCC p;
  constexpr int kMax = std::numeric_limits<int>::max();
  ReadString(j, "_playerName", p._playerName, 256);
  ReadString(j, "_backendID", p._backendID, 256);
  ReadInt(j, "_avatarID", p._avatarID, -1, kMax);
  ReadString(j, "_avatarURL", p._avatarURL, 2048);
  // The lower bound is the smallest int, so a negative balance is within range here.
  ReadInt(j, "_totalCoins", p._totalCoins, std::numeric_limits<int>::min(), kMax);
  return p;
}

std::string PlayerProfileCC::ToString() const {
  return "PlayerProfileCC _playerName " + _playerName + " _backendID " + _backendID + " _avatarID " +
         std::to_string(_avatarID) + " _avatarURL " + _avatarURL + " _totalCoins " + std::to_string(_totalCoins);
}

PlayerProfileCC GetProfileCC() {
  // Without a backend link the picture address stays empty.
  auto* backend = GetBackendLink();
  return PlayerProfileCC(PlayerPreference::playerName(), PlayerProfile::backendID(), PlayerPreference::avatarIndex(),
                         backend ? backend->profileURL() : std::string(), PlayerProfile::totalCoins());
}

}  // namespace zindle
