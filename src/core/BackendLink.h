#pragma once
// BackendLink: what the headless state needs from the backend client (login state, player data,
// the coin operations, statistics, achievements, profile pictures). The backend layer sits above
// core and installs its implementation at start with SetBackendLink; with none installed the
// game behaves as if offline: nothing is sent and the device's values are used.
#include <cstdint>
#include <functional>
#include <optional>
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
  // Submits one statistic ("WeeklyLeaderboard", "HighScoreLeaderboard"); the answer is ignored.
  virtual void SubmitStatistic(std::string_view statisticName, int statisticValue) = 0;

  // ---- coins: each movement is its own request with a reason the backend checks ----
  // The backend decides; its answer carries the balance, which the device then shows
  // (Currency::ApplyServerBalance). The defaults do nothing (no backend: the device decides).

  // One spin of the lucky-draw wheel: kind "free", "paid" or "video" (after a rewarded video
  // watched for a spin). The answer comes on the main thread.
  struct SpinAnswer {
    bool ok = false;
    int sector = 0;
    int reward = 0;
    int cost = 0;
    std::int64_t nextFreeSpinAt = 0;  // Unix seconds
    int balance = 0;
    std::string error;  // "FreeSpinNotReady", "InsufficientFunds", ... or a transport failure
  };
  virtual void SpinWheel(std::string_view /*kind*/, std::function<void(SpinAnswer)> done) {
    if (done) done(SpinAnswer{});
  }
  // When the next free spin is due as the backend last said (Unix seconds), if it said.
  virtual std::optional<std::int64_t> nextFreeSpinAt() const { return std::nullopt; }
  // A rewarded video started showing, watched for "coins" or for a "spin".
  virtual void StartRewardGrant(std::string_view /*purpose*/) {}
  // The coins of the last completed video watched for coins; done(paid, reward) on the main thread.
  virtual void ClaimRewardGrant(std::function<void(bool, int)> done) {
    if (done) done(false, 0);
  }
  // The reward of a completed achievement (paid once, when the backend's progress has reached it).
  virtual void ClaimAchievementReward(std::string_view /*achievementId*/) {}
  // The price of one undo.
  virtual void SpendOnUndo() {}
  // A game scene started (stock size, restored from the save, online) and the local player's game ended.
  virtual void ReportGameStart(int /*stockSize*/, bool /*restored*/, bool /*online*/) {}
  virtual void ReportGameEnd(bool /*won*/) {}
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
