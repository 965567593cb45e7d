#pragma once
// BackendLink: what the headless state needs from the backend client (login state, player data,
// virtual currency, statistics, achievements, profile pictures). The backend layer sits above
// core and installs its implementation at start with SetBackendLink; with none installed the
// game behaves as if offline: nothing is sent and the device's values are used.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

// A picture of a player: a bundled image (a guest avatar's resource name), or the address and
// downloaded bytes (PNG/JPEG) of a remote one. The engine turns it into a texture.
struct Picture {
  std::string resource;
  std::string url;
  std::vector<std::uint8_t> encoded;
  bool empty() const { return resource.empty() && url.empty() && encoded.empty(); }
};

struct BackendLink {
  virtual ~BackendLink() = default;

  // A login of this run has completed and its session is valid.
  virtual bool loggedInToCurrentSession() const = 0;
  // The picture address of the signed-in social-network account ("" when none).
  virtual std::string profileURL() const = 0;

  // Player data: key -> text; isPrivate = visible to the player only.
  virtual void UpdateUserData(std::string_view key, std::string_view value, bool isPrivate) = 0;
  // Requests to add or subtract an amount of a virtual currency ("CN" for coins). Fire and forget.
  virtual void AddVirtualCurrency(std::string_view currencyCode, int amount) = 0;
  virtual void SubtractVirtualCurrency(std::string_view currencyCode, int amount) = 0;
  // Submits one statistic ("WeeklyLeaderboard", "HighScoreLeaderboard"); the answer is ignored.
  virtual void SubmitStatistic(std::string_view statisticName, int statisticValue) = 0;
  // Advances an achievement (e.g. "score2000xp") by `steps`.
  virtual void AdvanceAchievement(std::string_view achievementId, int steps) = 0;
  // Fetches a player's picture; the callback runs on the main thread (possibly later).
  virtual void GetProfileImage(std::string_view backendID, std::string_view avatarURL,
                               std::function<void(Picture)> callback) = 0;
};

// The installed link, or null. The caller keeps the object alive while it is installed.
void SetBackendLink(BackendLink* link);
BackendLink* GetBackendLink();

}  // namespace zindle
