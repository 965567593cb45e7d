#pragma once
// BackendManager: the one persistent object through which the game uses the backend service.
// It logs the device's guest account in (moving it once from the earlier title when the device
// still lives there), hands the login answer to the rest of the game (coins, player data,
// achievements, avatar, XP, remote configuration), announces when that is done, and offers the
// service's other operations: player data and statistics writers, leaderboards, friends, news,
// display name and avatar, and the picture rules. It is the game's BackendLink.
//
// Every operation but the logins does nothing unless the network is reachable and a login of
// this run has succeeded. Answers arrive on the main thread. Player data and statistics are
// written in order per key: a newer value of a key waits for the older one's request and
// replaces any value still waiting, so an older value never lands after a newer one. Failed
// player-data writes are retried up to 5 times while the network is reachable.
//
// Coins, XP, games and wins are the backend's: the manager tells it of each event (a spin, a
// video started and finished, an achievement reached, an undo, a game's start and end, what
// the device did offline) one request at a time in the order they happened, and shows the
// balance each answer carries.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/AchievementsHandler.h"
#include "backend/BackendTransport.h"
#include "backend/BackendUi.h"
#include "backend/RemoteConfig.h"
#include "core/BackendLink.h"
#include "core/Game.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

struct UserDataRecord {
  std::string Value;
  bool isPublic = false;
};

struct UserAccountInfo {
  std::string accountId;
  std::string titleDisplayName;
  std::string avatarUrl;
  std::string friendCode;  // the short code other players type to add this one
};

// One login answer: the account, its player data, coins, statistics and the title's data.
struct LoginPayload {
  std::string accountId;
  bool newlyCreated = false;
  UserAccountInfo accountInfo;
  std::map<std::string, UserDataRecord, std::less<>> userData;
  std::map<std::string, std::int64_t, std::less<>> virtualCurrency;
  std::map<std::string, std::int64_t, std::less<>> statistics;
  TitleData titleData;
  // The backend's reward state ("economy"): when the next free spin is due, paid achievements.
  std::optional<std::int64_t> nextFreeSpinAt;
  std::vector<std::string> achievementsPaid;

  // Reads the service's combined information ("accountInfo", "virtualCurrency", "statistics",
  // "titleData", "playerData"); members of the wrong type are skipped. No value when `info` is
  // not an object or names no account.
  static std::optional<LoginPayload> FromJson(const nlohmann::json& info);
};

// A successful login answer of the earlier title, kept until it has been carried over.
struct OldLogin {
  std::string ticket;
  LoginPayload payload;
};

struct LeaderboardItem {
  std::string name;
  std::string backendID;
  std::string pictureURL;
  std::string facebookID;
  Picture profileSprite;
  int position = 0;  // 1 = first
  int score = 0;
};

struct FriendInfo {
  std::string backendID;
  std::string displayName;
  std::string avatarUrl;
};

struct PlayerAccountInfo {
  std::string backendID;
  std::string displayName;
  std::string avatarUrl;
};

struct EventBody {
  std::string key;
  nlohmann::json value;
};

class BackendManager final : public BackendLink {
 public:
  struct Options {
    // The earlier and the current title; empty: the designer settings' values.
    std::string backendTitleID;
    std::string newBackendTitleID;
    // Where the device identity is kept; empty: the data folder.
    std::filesystem::path dataFolder;
    // The current skin (picks the per-skin elements of the remote configuration).
    int skinIndex = 0;
    std::vector<Achievement> achievements = DefaultAchievements();
    // First delay between attempts of a failed player-data write; doubles up to 8 times it.
    double writeRetryDelaySeconds = 1.0;
    // The social network's picture service, e.g. "https://pictures.example"; empty: none.
    std::string socialPictureBaseUrl;
    // The game's own server, e.g. "http://127.0.0.1:8420": pictures there are always allowed.
    std::string serverUrl;
  };

  using LoginEvent = Event<bool, LoginType, bool, const std::optional<BackendError>&>;
  // (success, login type, account created now, error)
  static inline LoginEvent onLoginEvent;
  // (success): the login answer was processed, or a player logged in before failed to log in.
  static inline Event<bool> onBackendSetupCompleteEvent;

  // The persistent instance (the first one created), or null.
  static inline BackendManager* instance = nullptr;

  BackendManager(BackendTransport& transport, BackendUi& ui, Scheduler& scheduler, Options options);
  ~BackendManager() override;
  BackendManager(const BackendManager&) = delete;
  BackendManager& operator=(const BackendManager&) = delete;

  // ---- login ----
  void Login(LoginType loginType);
  void LoginAsGuest(bool checkIfLoggedInAsGuestAlready, std::optional<OldLogin> payload);
  void LoginAsGuestToOldAccount(std::function<void(bool, std::optional<OldLogin>)> callback);
  void LoginToNewGuestAccount();
  void OnBackendError(const BackendError& error);
  void ProcessPlayerDataPayLoad(const LoginPayload& payload);
  // Games played and wins, once per run, from the login's player data.
  void SetupGameSpecificStats();

  void UpdateUserTitleDisplayName(const std::string& name);
  void UpdateUserAvatarURL(const std::string& url);
  std::string GetLocalUserAvatarURL() const { return userAccountInfo_.avatarUrl; }

  // ---- player data, statistics, leaderboards ----
  void UpdateUserData(std::string_view key, std::string_view value, bool isPrivateUserData) override;
  void GetLocalPlayerTitleData(std::string_view key, std::function<void(bool, std::string)> callback) const;
  void GetPlayerTitleData(const std::string& backendID, const std::string& key,
                          std::function<void(bool, std::string)> callback);
  void GetPlayerAccountInfo(const std::string& backendID,
                            std::function<void(bool, std::optional<PlayerAccountInfo>)> callback);
  void SubmitStatistic(std::string_view statisticName, int statisticValue) override;
  void GetPlayerStatistic(const std::string& statisticName, std::function<void(bool, int)> callback);
  using LeaderboardCallback = std::function<void(bool, std::vector<LeaderboardItem>)>;
  void GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount, LeaderboardCallback callback);
  void GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                       LeaderboardCallback callback);
  void GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                              LeaderboardCallback callback);

  // ---- friends and news ----
  void GetFriendsList(std::function<void(bool, std::vector<FriendInfo>)> callback);
  void AddFriend(const std::string& friendBackendID);
  void RemoveFriend(const std::string& friendBackendID);
  // Adds the player of a friend code (docs/backend-api.md); the callback gets the friend's id and
  // name on success, the service's error word ("FriendCodeNotFound", ...) on a refusal. The
  // add-friend achievements advance as with AddFriend.
  void AddFriendByCode(const std::string& code,
                       std::function<void(bool ok, const std::string& accountId, const std::string& name,
                                          const std::string& error)>
                           callback);
  // This player's friend code, as the last login of this run answered it (empty before).
  const std::string& friendCode() const { return friendCode_; }
  // A friend code as the profile window shows it: two groups of four ("7KQ2-MX9P").
  static std::string FriendCodeShown(const std::string& code);
  void FetchAndCacheTitleNews();
  void FetchTitleNews(std::function<void(bool, std::string, std::string)> callback);

  // ---- pictures ----
  void GetLocalPlayerProfileImage(std::function<void(Picture)> callback);
  void GetProfileImage(std::string_view backendID, std::string_view avatarURL,
                       std::function<void(Picture)> callback) override;
  // Downloads a picture: (false, none, "Invalid Avatar url") for an address that is not a
  // well-formed absolute http(s) URL, (false, none, "Picture host not allowed") for one that
  // IsPictureAllowed refuses; (true, picture, "") when it is an image wider than 8 pixels.
  void LoadImage(const std::string& url, std::function<void(bool, Picture, std::string)> callback);
  // Whether a picture may be downloaded from `url`: on the game's own server or the social
  // network's picture service (same scheme, host and port), or https on a host of the remote
  // configuration's "picturehosts". Avatar addresses come from other players, so nothing else is
  // fetched: not their own hosts, not the player's own network.
  bool IsPictureAllowed(std::string_view url) const;
  // The guest avatar `index` of the designer settings; an empty picture when there is none.
  static Picture GuestAvatar(int index);
  // The social network's picture address of `socialId` at that size; empty without a service.
  std::string SocialPictureURL(const std::string& socialId, int size) const;

  // ---- analytics (records nothing) ----
  void LogEvent(GameEvents eventName, const EventBody& body) const;

  // ---- BackendLink ----
  bool loggedInToCurrentSession() const override { return loggedInToCurrentSession_; }
  std::string profileURL() const override { return profileURL_; }
  void AdvanceAchievement(std::string_view achievementId, int steps) override;
  void SpinWheel(std::string_view kind, std::function<void(SpinAnswer)> done) override;
  std::optional<std::int64_t> nextFreeSpinAt() const override { return nextFreeSpinAt_; }
  void StartRewardGrant(std::string_view purpose) override;
  void ClaimRewardGrant(std::function<void(bool, int)> done) override;
  void ClaimAchievementReward(std::string_view achievementId) override;
  void SpendOnUndo() override;
  void ReportGameStart(int stockSize, bool restored, bool online) override;
  void ReportGameEnd(bool won) override;
  // Sends what the device noted while it had no network (OfflineLedger) and empties the note.
  void SendOfflineEvents();

  // The device's note of the offline game the backend knows as open.
  static constexpr const char* SERVER_GAME_ID_KEY = "serverGameId";

  // The app is going to (or coming back from) the background.
  void OnApplicationPause(bool paused);

  // ---- state ----
  AchievementsHandler& achievements() { return achievements_; }
  const std::map<std::string, UserDataRecord, std::less<>>& completeUserData() const { return completeUserData_; }
  const UserAccountInfo& userAccountInfo() const { return userAccountInfo_; }
  const TitleData& completeTitleData() const { return completeTitleData_; }
  bool isNewAccount() const { return isNewAccount_; }
  std::chrono::system_clock::time_point startTime() const { return startTime_; }
  bool overridePlayerData() const { return overridePlayerData_; }
  bool LoginInProgress() const { return loginInProgress_; }
  // This run's session ticket, for the room service's authentication; empty before a login.
  // Never logged or shown.
  const std::string& sessionTicket() const { return sessionTicket_; }

  // ---- voice ----
  // A voice token for the room's voice channel ("token", "expiresAt", "sessionKey"), for a member
  // of that room; `done` gets none when the backend refuses or cannot be reached.
  void RequestVoiceToken(const std::string& room, std::function<void(std::optional<nlohmann::json>)> done);

  // ---- remote configuration ----
  const RemoteConfig& remoteConfig() const { return config_; }
  const std::string& crossPromotionDataJSON() const { return config_.crossPromotionDataJSON; }
  const std::string& gameRedirectConfig() const { return config_.gameRedirectConfig; }
  bool useVoiceChat() const { return config_.useVoiceChat; }
  const std::string& androidShareURL() const { return config_.androidShareURL; }
  const std::string& iosShareURL() const { return config_.iosShareURL; }
  const std::string& shareUrlAvailablePlatformsMessage() { return config_.shareUrlAvailablePlatformsMessage(); }
  const std::string& appShareCurPlatformURL() const { return config_.appShareCurPlatformURL(); }
  int interstitialLaunchFrequncy() const { return config_.interstitialLaunchFrequncy; }
  const std::string& titleNewsTitle() const { return titleNewsTitle_; }
  const std::string& titleNewsBody() const { return titleNewsBody_; }
  const std::string& removedGameBundleID() const { return config_.removedGameBundleID; }
  int removedGameIndex() const { return config_.removedGameIndex; }
  int safeGameIndex() const { return config_.safeGameIndex; }
  bool useSyncData() const { return config_.useSyncData; }
  int skinIndex() const { return options_.skinIndex; }

  // The custom id this device logs in with (made on first use); empty when it cannot be read.
  const std::string& CustomId();

 private:
  struct DataWrite {
    std::string key;
    std::string value;
    bool isPrivate = true;
    int retries = 5;
  };
  struct DataLane {
    std::optional<DataWrite> next;
  };
  struct StatisticLane {
    std::optional<int> next;
  };
  // One request about coins or games; its body is made when it is sent, so that it can name
  // what an earlier answer in the queue brought (a video grant, a game id).
  struct EconomyCall {
    std::string path;
    std::function<nlohmann::json()> body;
    BackendTransport::Done done;
  };
  using LoginDone = std::function<void(std::optional<BackendError>, std::string ticket, std::optional<LoginPayload>)>;

  bool CanRequest() const;
  // Sends one call with this run's ticket; the answer is dropped if the manager is gone.
  void Send(const std::string& path, nlohmann::json body, BackendTransport::Done done);
  void SendWithTicket(const std::string& path, nlohmann::json body, const std::string& ticket,
                      BackendTransport::Done done);
  void CallLogin(const std::string& title, bool create, LoginDone done);
  void OnLoginEvent(bool success, LoginType type, bool created);
  void OnNewLoginSucceeded(LoginPayload payload);
  void CarryOverOldAccount();
  void ForgetOldAccount();

  void SendDataWrite(DataWrite write);
  void FinishDataWrite(const std::string& key);
  void SendStatistic(const std::string& name, int value, int retries);
  double RetryDelay(int attempt) const;  // attempt 1 is the first repeat
  void QueueEconomy(std::string path, std::function<nlohmann::json()> body, BackendTransport::Done done);
  void SendNextEconomyCall();
  void SendEconomyCall(std::string path, nlohmann::json body, BackendTransport::Done done, int earlyRetries);
  // Shows the balance an answer carries.
  static void ApplyBalance(const BackendReply& reply);
  void RequestLeaderboard(const std::string& path, const std::string& leaderboardName, int maxResultsCount,
                          LeaderboardCallback callback);

  BackendTransport& transport_;
  BackendUi& ui_;
  Scheduler& scheduler_;
  Options options_;
  CancellationSource lifetime_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Subscription ownLoginHandler_;

  bool loggedInToCurrentSession_ = false;
  bool loginInProgress_ = false;
  std::string sessionTicket_;  // never logged
  std::string friendCode_;
  std::optional<std::string> customId_;
  std::map<std::string, UserDataRecord, std::less<>> completeUserData_;
  UserAccountInfo userAccountInfo_;
  TitleData completeTitleData_;
  std::string profileURL_;
  AchievementsHandler achievements_;
  bool isNewAccount_ = false;
  std::chrono::system_clock::time_point startTime_{};
  RemoteConfig config_;
  std::string titleNewsTitle_;
  std::string titleNewsBody_;

  // The account of the earlier title while it is being carried over.
  bool overridePlayerData_ = false;
  std::string oldTicket_;
  int oldCoins_ = 0;
  int oldGamesPlayed_ = 0;
  int oldPlayerXP_ = 0;
  int oldWinCount_ = 0;
  std::string oldAchievementsJson_;
  std::string oldAvatarID_;

  std::map<std::string, DataLane, std::less<>> dataLanes_;
  std::map<std::string, StatisticLane, std::less<>> statisticLanes_;
  std::deque<EconomyCall> economyQueue_;
  bool economyInFlight_ = false;
  std::optional<std::int64_t> nextFreeSpinAt_;
  std::string coinsGrant_;  // the open video grant for coins, and for a spin
  std::string spinGrant_;
};

}  // namespace zindle
