/*
 * Connects one player's game to the backend: it signs in, carries over an earlier account, and
 * then moves player data, statistics, coins, friends, news and pictures. A login ends in
 * OnNewLoginSucceeded, which opens CanRequest through onLoginEvent and fills the caches and
 * PlayerProfile from the payload. Calls to the service pass through SendWithTicket, which drops
 * answers that come after destruction. Player data and statistics keep one lane per key or name,
 * while coin and game calls share one queue, and these structures fix the order in which writes
 * are sent.
 */
#include "backend/BackendManager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

#include "backend/DeviceIdentity.h"
#include "backend/ImageDimensions.h"
#include "core/ExtensionUtils.h"
#include "core/GameData.h"
#include "core/OfflineLedger.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "platform/DataFolder.h"
#include "platform/HttpClient.h"
#include "platform/PreferenceStore.h"

namespace zindle {

using nlohmann::json;

namespace {

constexpr int kPlayerDataRetries = 5;
constexpr int kMaxLeaderboardRows = 100;
constexpr double kVideoEndRetrySeconds = 1.5;

// Service numbers are 64 bits wide and the game's are int; clamping keeps a huge balance at the
// int limit, where a plain cast would wrap it.
int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string TextOf(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// A fraction, a text or a missing field gives the fallback, so callers pick a fallback they can
// tell from a real value where that matters.
std::int64_t IntOf(const json& object, const char* name, std::int64_t fallback) {
  auto it = object.find(name);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Skips leading blanks: "  Ann Lee" gives "Ann". A text of blanks gives an empty word.
std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

std::vector<LeaderboardItem> ItemsFrom(const json& data, int maxResults) {
  std::vector<LeaderboardItem> items;
  auto entries = data.find("entries");
  if (entries == data.end() || !entries->is_array()) return items;
  for (const auto& e : *entries) {
    if (!e.is_object()) continue;
    // Counts the items kept, not the entries read, so skipped entries do not use up the caller's
    // limit.
    if (static_cast<int>(items.size()) >= maxResults) break;
    LeaderboardItem item;
    item.name = TextOf(e, "displayName");
    item.backendID = TextOf(e, "accountId");
    item.pictureURL = TextOf(e, "avatarUrl");
    // Positions arrive counted from 0 and are shown from 1: position 0 becomes 1. A missing
    // position therefore also reads as 1.
    item.position = ClampToInt(IntOf(e, "position", 0) + 1);
    item.score = ClampToInt(IntOf(e, "value", 0));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LoginPayload

std::optional<LoginPayload> LoginPayload::FromJson(const json& info) {
  if (!info.is_object()) return std::nullopt;
  LoginPayload p;
  if (auto a = info.find("accountInfo"); a != info.end() && a->is_object()) {
    p.accountInfo.accountId = TextOf(*a, "accountId");
    p.accountInfo.titleDisplayName = TextOf(*a, "displayName");
    p.accountInfo.avatarUrl = TextOf(*a, "avatarUrl");
    p.accountInfo.friendCode = TextOf(*a, "friendCode");
  }
  // The account id is the one required field. The other sections may be missing or of the wrong
  // type and then leave their parts of the payload empty.
  if (p.accountInfo.accountId.empty()) return std::nullopt;
  p.accountId = p.accountInfo.accountId;
  if (auto c = info.find("virtualCurrency"); c != info.end() && c->is_object()) {
    for (const auto& [code, balance] : c->items()) {
      if (balance.is_number_integer()) p.virtualCurrency[code] = balance.get<std::int64_t>();
    }
  }
  if (auto s = info.find("statistics"); s != info.end() && s->is_array()) {
    for (const auto& st : *s) {
      // A statistic without a name has no key to be stored under and is skipped; a named one
      // without a whole-number value counts as 0.
      if (st.is_object() && !TextOf(st, "name").empty()) p.statistics[TextOf(st, "name")] = IntOf(st, "value", 0);
    }
  }
  if (auto t = info.find("titleData"); t != info.end() && t->is_object()) {
    for (const auto& [key, value] : t->items()) {
      if (value.is_string()) p.titleData[key] = value.get<std::string>();
    }
  }
  if (auto e = info.find("economy"); e != info.end() && e->is_object()) {
    if (auto w = e->find("wheel"); w != e->end() && w->is_object()) {
      // Left empty when the service names no time, which later code can tell apart from a time of
      // 0.
      if (auto next = w->find("nextFreeSpinAt"); next != w->end() && next->is_number_integer()) {
        p.nextFreeSpinAt = next->get<std::int64_t>();
      }
    }
    if (auto paid = e->find("achievementsPaid"); paid != e->end() && paid->is_array()) {
      for (const auto& id : *paid) {
        if (id.is_string()) p.achievementsPaid.push_back(id.get<std::string>());
      }
    }
  }
  if (auto d = info.find("playerData"); d != info.end() && d->is_object()) {
    for (const auto& [key, record] : d->items()) {
      if (!record.is_object()) continue;
      auto v = record.find("value");
      if (v == record.end() || !v->is_string()) continue;
      // A record counts as public just when it says so; a missing or different permission leaves
      // the flag false.
      p.userData[key] = UserDataRecord{v->get<std::string>(), TextOf(record, "permission") == "public"};
    }
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Life

BackendManager::BackendManager(BackendTransport& transport, BackendUi& ui, Scheduler& scheduler, Options options)
    : transport_(transport),
      ui_(ui),
      scheduler_(scheduler),
      options_(std::move(options)),
      achievements_(*this, scheduler, options_.achievements) {
  if (options_.backendTitleID.empty()) options_.backendTitleID = GameData::Current().backendTitleID;
  if (options_.newBackendTitleID.empty()) options_.newBackendTitleID = GameData::Current().newBackendTitleID;
  // The manager listens to its own event: raising onLoginEvent is what sets
  // loggedInToCurrentSession_, and without that CanRequest stays false.
  ownLoginHandler_ = onLoginEvent.Subscribe(
      [this](bool success, LoginType type, bool created, const std::optional<BackendError>&) {
        OnLoginEvent(success, type, created);
      });
  // The first manager keeps both global places. The destructor gives up just the ones that point
  // to itself, so destroying a second manager does not unhook the first.
  if (instance == nullptr) instance = this;
  if (GetBackendLink() == nullptr) SetBackendLink(this);
}

BackendManager::~BackendManager() {
  *alive_ = false;
  // Cancels calls and timers that hold this token. The alive_ flag covers answers that still get
  // through: their callbacks hold their own copy of it and find it false.
  lifetime_.Cancel();
  if (GetBackendLink() == this) SetBackendLink(nullptr);
  if (instance == this) instance = nullptr;
}

const std::string& BackendManager::CustomId() {
  // The id is worked out once and kept. An empty result is not treated as final, so the next call
  // tries again.
  if (!customId_ || customId_->empty()) {
    const auto folder = options_.dataFolder.empty() ? DataFolder::Path() : options_.dataFolder;
    auto loaded = DeviceIdentity::LoadOrCreate(folder);
    // A storing error is logged and the id is still used for this run.
    if (loaded.error) Game::LogWarning("The device identity could not be stored: " + loaded.error.message());
    customId_ = DeviceIdentity::CustomIdFrom(loaded.deviceId);
  }
  return *customId_;
}

// Gate for requests made after login. The login calls themselves bypass it, since no session
// exists yet.
bool BackendManager::CanRequest() const { return Game::isConnectedToInternet() && loggedInToCurrentSession_; }

void BackendManager::Send(const std::string& path, json body, BackendTransport::Done done) {
  SendWithTicket(path, std::move(body), sessionTicket_, std::move(done));
}

void BackendManager::SendWithTicket(const std::string& path, json body, const std::string& ticket,
                                    BackendTransport::Done done) {
  // The flag is captured by value, so it can be read after the manager is gone; `done` often
  // captures this and must not run then.
  transport_.Call(
      path, std::move(body), ticket,
      [alive = alive_, done = std::move(done)](BackendReply reply) {
        if (*alive && done) done(std::move(reply));
      },
      lifetime_.Token());
}

void BackendManager::RequestVoiceToken(const std::string& room, std::function<void(std::optional<json>)> done) {
  // Unlike many requests here, this one answers the caller when it cannot be sent, so a caller
  // waiting for a token always gets to go on.
  if (!CanRequest()) {
    if (done) done(std::nullopt);
    return;
  }
  Send("/voice/token", json{{"room", room}}, [done = std::move(done)](BackendReply reply) {
    if (!done) return;
    if (!reply.ok() || !reply.data.is_object()) {
      done(std::nullopt);
      return;
    }
    done(std::move(reply.data));
  });
}

// ---------------------------------------------------------------------------------------------
// Login

void BackendManager::Login(LoginType loginType) {
  startTime_ = std::chrono::system_clock::now();
  if (!Game::isConnectedToInternet()) {
    // Pressing OK quits the application: without network no login is started from here.
    ui_.ShowDialog(OneButtonDialog{LKeys::NONET, LKeys::CHECKCONNECTION, LKeys::OK, false,
                                   [this] { ui_.QuitApplication(); }});
    return;
  }
  // One login at a time: a second one would race the first for the account and its migration.
  if (loginInProgress_) return;
  // The kinds that start a login here all use the guest path. Guest alone passes true, which lets
  // LoginAsGuest read the earlier account first; a Facebook login on a device not yet migrated
  // starts nothing.
  switch (loginType) {
    case LoginType::Facebook:
      if (PlayerPreference::didMigrate()) LoginAsGuest(false, std::nullopt);
      break;
    case LoginType::Guest:
      LoginAsGuest(true, std::nullopt);
      break;
    case LoginType::Apple:
      if (PlayerPreference::didMigrate() || !PlayerPreference::isLoggedIn()) LoginAsGuest(false, std::nullopt);
      break;
    case LoginType::None:
      break;
  }
}

void BackendManager::LoginAsGuest(bool checkIfLoggedInAsGuestAlready, std::optional<OldLogin> payload) {
  // Set before the first call goes out, so that a second Login returns early. It is cleared when
  // the new title's login fails or has been fully processed.
  loginInProgress_ = true;
  // Reads the earlier account and then calls this method again with false, so the detour runs
  // once. If that read fails, the second call has no payload and the login goes on without a
  // carry-over.
  if (checkIfLoggedInAsGuestAlready && PlayerPreference::isLoggedIn() && !PlayerPreference::didMigrate()) {
    LoginAsGuestToOldAccount([this](bool ok, std::optional<OldLogin> old) {
      LoginAsGuest(false, ok ? std::move(old) : std::nullopt);
    });
    return;
  }
  if (payload) {
    const LoginPayload& p = payload->payload;
    // The values are copied into members because they are needed several answers later, after the
    // login to the new title and the migration. ForgetOldAccount clears them.
    oldTicket_ = payload->ticket;
    oldAvatarID_ = p.accountInfo.avatarUrl;
    overridePlayerData_ = true;
    auto coins = p.virtualCurrency.find(Game::CURRENCY_COINS);
    oldCoins_ = coins == p.virtualCurrency.end() ? 0 : ClampToInt(coins->second);
    auto text = [&](std::string_view key) {
      auto it = p.userData.find(key);
      return it == p.userData.end() ? std::string{} : it->second.Value;
    };
    oldAchievementsJson_ = text(Game::PLAYERDATA_ACHIEVEMENTS);
    // Counts are stored as text; a missing or unreadable one carries over as 0.
    oldGamesPlayed_ = RemoteConfig::ParseInt(text(Game::PLAYERDATA_GAMESPLAYEDCOUNT)).value_or(0);
    oldPlayerXP_ = RemoteConfig::ParseInt(text(Game::PLAYERDATA_PLAYERXP)).value_or(0);
    oldWinCount_ = RemoteConfig::ParseInt(text(Game::PLAYERDATA_WINCOUNT)).value_or(0);
  }
  LoginToNewGuestAccount();
}

// Ends in one call of `done`, either with an error or with a ticket and a payload that are both
// filled. Callers rely on this when they use the payload without testing it.
void BackendManager::CallLogin(const std::string& title, bool create, LoginDone done) {
  const std::string& customId = CustomId();
  // Without an id the service could not recognise this device again, so no request is made and
  // `done` runs before this method returns.
  if (customId.empty()) {
    done(BackendError{BackendErrorCode::NoDeviceId, 0, {}, "the device identity cannot be read", {}}, {}, std::nullopt);
    return;
  }
  ui_.ShowSplashStatus(LKeys::LOGGINGIN);
  SendWithTicket("/login", json{{"titleId", title}, {"customId", customId}, {"createAccount", create}}, {},
                 [done = std::move(done)](BackendReply reply) {
                   if (!reply.ok()) return done(std::move(reply.error), {}, std::nullopt);
                   auto ticket = TextOf(reply.data, "ticket");
                   auto info = reply.data.find("info");
                   auto payload = info == reply.data.end() ? std::nullopt : LoginPayload::FromJson(*info);
                   // A successful answer that lacks the ticket or the account id is turned into an
                   // error, since nothing after it could work.
                   if (ticket.empty() || !payload) {
                     return done(BackendError{BackendErrorCode::ServiceUnavailable, 200, {}, "incomplete login answer", {}},
                                 {}, std::nullopt);
                   }
                   payload->newlyCreated = reply.data.value("newlyCreated", false);
                   done(std::nullopt, std::move(ticket), std::move(payload));
                 });
}

void BackendManager::LoginAsGuestToOldAccount(std::function<void(bool, std::optional<OldLogin>)> callback) {
  // The earlier title's account is only read: an absent one is not created there.
  CallLogin(options_.backendTitleID, /*create=*/false,
            [callback = std::move(callback)](std::optional<BackendError> error, std::string ticket,
                                             std::optional<LoginPayload> payload) {
              if (error) {
                Game::LogWarning("No account on the earlier title: " + error->message);
                return callback(false, std::nullopt);
              }
              callback(true, OldLogin{std::move(ticket), std::move(*payload)});
            });
}

void BackendManager::LoginToNewGuestAccount() {
  loginInProgress_ = true;
  CallLogin(options_.newBackendTitleID, /*create=*/true,
            [this](std::optional<BackendError> error, std::string ticket, std::optional<LoginPayload> payload) {
              if (error) {
                loginInProgress_ = false;
                // Drops the copied values, so a later login attempt does not carry over data read
                // during this one.
                ForgetOldAccount();
                onLoginEvent.Raise(false, LoginType::None, false, error);
                OnBackendError(*error);
                return;
              }
              // Stored before the migration call, because Send takes its ticket from here. The
              // call uses Send directly, as CanRequest does not pass until the login event is
              // raised.
              sessionTicket_ = std::move(ticket);
              // Nothing to carry over: the migration request is skipped and the login is finished
              // with the payload it brought.
              if (!overridePlayerData_ || oldTicket_.empty()) return OnNewLoginSucceeded(std::move(*payload));
              // The service copies the earlier account exactly once, whichever device asks.
              Send("/account/migrate", json{{"fromTicket", oldTicket_}},
                   [this, payload = std::move(*payload)](BackendReply reply) mutable {
                     if (reply.ok()) {
                       auto info = reply.data.find("info");
                       if (info != reply.data.end()) {
                         if (auto migrated = LoginPayload::FromJson(*info)) {
                           // FromJson does not fill newlyCreated, so the flag from the login
                           // answer is kept when the migrated payload replaces it.
                           migrated->newlyCreated = payload.newlyCreated;
                           payload = std::move(*migrated);
                         }
                       }
                     } else if (reply.error->error == "AlreadyMigrated") {
                       // Copied before (an earlier run ended before it could note it): carry nothing.
                       ForgetOldAccount();
                     } else {
                       Game::LogWarning("Moving the earlier account failed: " + reply.error->message);
                     }
                     OnNewLoginSucceeded(std::move(payload));
                   });
            });
}

// The order matters. The login event comes first, as the updates after it need CanRequest; the
// carry-over and the payload come next, while the old values are still held; ForgetOldAccount and
// the release of loginInProgress_ come last.
void BackendManager::OnNewLoginSucceeded(LoginPayload payload) {
  // Set before the event, so its handlers already see the new account id.
  PlayerProfile::backendID(payload.accountId);
  friendCode_ = payload.accountInfo.friendCode;
  profileURL_.clear();
  onLoginEvent.Raise(true, LoginType::Guest, payload.newlyCreated, std::nullopt);

  PlayerPreference::loginType(LoginType::Guest);
  UpdateUserTitleDisplayName(PlayerPreference::playerName());
  // An index of -1 means that no avatar has been chosen on this device, so the account's own is
  // left alone.
  if (PlayerPreference::avatarIndex() != -1) UpdateUserAvatarURL(std::to_string(PlayerPreference::avatarIndex()));

  if (overridePlayerData_) CarryOverOldAccount();
  ProcessPlayerDataPayLoad(payload);
  PlayerPreference::didMigrate(true);
  ForgetOldAccount();
  loginInProgress_ = false;
}

void BackendManager::CarryOverOldAccount() {
  PlayerPreference::coins(oldCoins_);
  if (!oldAvatarID_.empty()) {
    UpdateUserAvatarURL(oldAvatarID_);
    // The avatar field holds either a picture address or the index of a built-in avatar. The index
    // is taken over just when the text reads as a number.
    if (auto index = RemoteConfig::ParseInt(oldAvatarID_)) PlayerPreference::avatarIndex(*index);
  }
  if (!oldAchievementsJson_.empty()) UpdateUserData(Game::PLAYERDATA_ACHIEVEMENTS, oldAchievementsJson_, false);
  // The service copied games played, XP and wins itself (they are its own to write).
  PlayerProfile::gamesPlayed(oldGamesPlayed_);
  PlayerProfile::playerXP(oldPlayerXP_);
  PlayerProfile::winCount(oldWinCount_);
  if (!oldAchievementsJson_.empty()) achievements_.LoadAchievementsData(oldAchievementsJson_);
  ui_.ShowDialog(OneButtonDialog{LKeys::ALERT, LKeys::MIGRATEMSG, LKeys::OK, false, {}});
}

void BackendManager::ForgetOldAccount() {
  overridePlayerData_ = false;
  oldTicket_.clear();
  oldCoins_ = oldGamesPlayed_ = oldPlayerXP_ = oldWinCount_ = 0;
  oldAchievementsJson_.clear();
  oldAvatarID_.clear();
}

void BackendManager::OnLoginEvent(bool success, LoginType type, bool created) {
  if (!success) {
    loggedInToCurrentSession_ = false;
    return;
  }
  // Must precede the news request below, which CanRequest would otherwise refuse.
  loggedInToCurrentSession_ = true;
  startTime_ = std::chrono::system_clock::now();
  PlayerPreference::loginType(type);
  PlayerPreference::isLoggedIn(true);
  isNewAccount_ = created;
  FetchAndCacheTitleNews();
}

void BackendManager::OnBackendError(const BackendError& error) {
  // A player who has signed in before, in this run or an earlier one, continues with stored data
  // and setup completes with false. Otherwise just ServiceUnavailable shows a dialog, which leads
  // back to the login screen.
  if (PlayerPreference::isLoggedIn()) {
    // The menus go on with what the device has stored.
    onBackendSetupCompleteEvent.Raise(false);
    return;
  }
  if (error.code == BackendErrorCode::ServiceUnavailable) {
    ui_.HideLoadingScreen();
    ui_.ShowDialog(OneButtonDialog{LKeys::NETWORKERROR, LKeys::CONNECTFAILED, LKeys::OK, false,
                                   [this] { ui_.ShowLoginScreen(); }});
  }
}

// Fills the game's state from a login answer. The caches come first because the later steps read
// them, and the setup event comes last so that its handlers find coins, achievements, XP and
// configuration in place.
void BackendManager::ProcessPlayerDataPayLoad(const LoginPayload& payload) {
  auto coins = payload.virtualCurrency.find(Game::CURRENCY_COINS);
  PlayerProfile::InitCurrency(coins == payload.virtualCurrency.end() ? 0 : ClampToInt(coins->second));

  completeUserData_ = payload.userData;
  userAccountInfo_ = payload.accountInfo;
  completeTitleData_ = payload.titleData;

  auto stored = completeUserData_.find(Game::PLAYERDATA_ACHIEVEMENTS);
  // Chooses the list by priority: the earlier account's during a carry-over, then the one stored
  // for this account, then a fresh set. The last case also writes the new set to the backend.
  if (overridePlayerData_ && !oldAchievementsJson_.empty()) {
    achievements_.LoadAchievementsData(oldAchievementsJson_);
  } else if (stored != completeUserData_.end() && !stored->second.Value.empty()) {
    achievements_.LoadAchievementsData(stored->second.Value);
  } else {
    achievements_.CreateNewAchievementsData();
  }

  const LoginType type = PlayerPreference::loginType();
  // Takes over the account's avatar just when the device has none, so a choice made on the device
  // wins over the stored one.
  if (PlayerPreference::avatarIndex() == -1) {
    if (auto index = RemoteConfig::ParseInt(userAccountInfo_.avatarUrl); index && *index >= 0) {
      PlayerPreference::avatarIndex(*index);
      if (type == LoginType::Guest || type == LoginType::Apple) UpdateUserAvatarURL(std::to_string(*index));
    }
  }

  // An earlier XP of 0 counts as nothing to carry, and the new account's own value is used.
  if (overridePlayerData_ && oldPlayerXP_ != 0) {
    PlayerProfile::playerXP(oldPlayerXP_);
  } else if (auto xp = completeUserData_.find(Game::PLAYERDATA_PLAYERXP); xp != completeUserData_.end()) {
    PlayerProfile::playerXP(RemoteConfig::ParseInt(xp->second.Value).value_or(0));
  } else {
    PlayerProfile::playerXP(0);  // writes "0" for the next login
  }

  if (type == LoginType::Facebook) achievements_.MarkAchievementAsCompleted("loginwithfacebook");

  // What the device did without network goes to the backend as events; then achievements that
  // completed here but were not paid yet (an answer lost, a run that ended) are claimed again.
  nextFreeSpinAt_ = payload.nextFreeSpinAt;
  // The queue keeps its order, so the offline events are answered before a claim below is sent.
  // The backend pays by its own count, which has to include that progress first.
  SendOfflineEvents();
  for (const auto& entry : achievements_.achievementsData().achievements) {
    // Entries kept for ids without an asset have no reward known here and are not claimed.
    if (!entry.completed || !achievements_.FindAsset(entry.achievementID)) continue;
    const auto& paid = payload.achievementsPaid;
    if (std::find(paid.begin(), paid.end(), entry.achievementID) == paid.end()) ClaimAchievementReward(entry.achievementID);
  }

  config_.Apply(completeTitleData_, options_.skinIndex);
  onBackendSetupCompleteEvent.Raise(true);
}

void BackendManager::SetupGameSpecificStats() {
  // Only the values of a login of this run may replace the device's counts.
  if (!loggedInToCurrentSession_) return;
  // Gives no value for a missing key and 0 for one that cannot be read as a number; both uses
  // below turn the missing case into 0 as well.
  auto read = [&](std::string_view key) -> std::optional<int> {
    auto it = completeUserData_.find(key);
    if (it == completeUserData_.end()) return std::nullopt;
    return RemoteConfig::ParseInt(it->second.Value).value_or(0);
  };
  // -1 marks a count the device has not set yet. A count of 0 or more is kept, so games counted
  // locally are not overwritten by the login's values.
  if (PlayerProfile::gamesPlayed() == -1) PlayerProfile::gamesPlayed(read(Game::PLAYERDATA_GAMESPLAYEDCOUNT).value_or(0));
  if (PlayerProfile::winCount() == -1) PlayerProfile::winCount(read(Game::PLAYERDATA_WINCOUNT).value_or(0));
}

void BackendManager::UpdateUserTitleDisplayName(const std::string& name) {
  if (!CanRequest()) return;
  Send("/account/display-name", json{{"displayName", name}}, [name](BackendReply reply) {
    // The whole name goes to the service, while the game keeps its first word, and just after the
    // service has accepted it: "Ann Lee" is stored locally as "Ann".
    if (reply.ok()) PlayerProfile::playerName(FirstWord(name));
  });
}

void BackendManager::UpdateUserAvatarURL(const std::string& url) {
  if (!CanRequest()) return;
  Send("/account/avatar-url", json{{"avatarUrl", url}}, [](BackendReply) {});
}

// ---------------------------------------------------------------------------------------------
// Player data: one request in flight per key; the newest waiting value replaces older ones.

void BackendManager::UpdateUserData(std::string_view key, std::string_view value, bool isPrivateUserData) {
  // Without a session the value is dropped silently; it is not kept for a later login.
  if (!CanRequest()) return;
  DataWrite write{std::string(key), std::string(value), isPrivateUserData, kPlayerDataRetries};
  if (auto lane = dataLanes_.find(key); lane != dataLanes_.end()) {
    // While a write of this key is under way, a new value takes the waiting place. If A is in
    // flight and B and then C arrive, B is never sent and C follows A.
    lane->second.next = std::move(write);
    return;
  }
  // The lane has to exist before the request goes out: the answer handler looks it up and does not
  // repeat a failed write without it.
  dataLanes_.emplace(write.key, DataLane{});
  SendDataWrite(std::move(write));
}

void BackendManager::SendDataWrite(DataWrite write) {
  json body{{"data", json{{write.key, write.value}}}, {"permission", write.isPrivate ? "private" : "public"}};
  Send("/player/data/update", std::move(body), [this, write](BackendReply reply) mutable {
    auto lane = dataLanes_.find(write.key);
    // A waiting newer value makes a repeat of this one pointless, so even a failed write ends here
    // and the newer one is sent.
    if (reply.ok() || lane == dataLanes_.end() || lane->second.next) return FinishDataWrite(write.key);
    if (!Game::isConnectedToInternet() || !reply.error->Retryable()) {
      Game::LogWarning("Player data '" + write.key + "' not written: " + reply.error->message);
      return FinishDataWrite(write.key);
    }
    // Counts down from 5. The first failure leaves 4 and waits for attempt 1, the fifth leaves 0
    // and waits for attempt 5, and the sixth gives up, so a value is sent at most six times.
    --write.retries;
    if (write.retries < 0) {
      Game::LogWarning("Player data '" + write.key + "' given up after its retries: " + reply.error->message);
      return FinishDataWrite(write.key);
    }
    const double delay = RetryDelay(kPlayerDataRetries - write.retries);  // 1 for the first repeat
    // The lane stays in place during the wait, so a value that arrives meanwhile queues behind
    // this repeat and does not overtake it.
    scheduler_.After(delay, [this, write] { SendDataWrite(write); }, lifetime_.Token());
  });
}

void BackendManager::FinishDataWrite(const std::string& key) {
  auto lane = dataLanes_.find(key);
  if (lane == dataLanes_.end()) return;
  if (lane->second.next) {
    DataWrite next = std::move(*lane->second.next);
    // The place is emptied before sending, so a value arriving during the next write can wait
    // there. The lane itself is removed just when nothing is waiting.
    lane->second.next.reset();
    SendDataWrite(std::move(next));
    return;
  }
  dataLanes_.erase(lane);
}

// Answers from the copy taken at login, which UpdateUserData does not change. Without a session
// the callback is not called at all.
void BackendManager::GetLocalPlayerTitleData(std::string_view key, std::function<void(bool, std::string)> callback) const {
  if (!CanRequest() || !callback) return;
  auto it = completeUserData_.find(key);
  if (it == completeUserData_.end()) return callback(false, {});
  callback(true, it->second.Value);
}

void BackendManager::GetPlayerTitleData(const std::string& backendID, const std::string& key,
                                        std::function<void(bool, std::string)> callback) {
  // When the request cannot be made the callback never runs, so a caller must not wait on it to
  // clear a busy state.
  if (!CanRequest()) return;
  Send("/player/data/get", json{{"accountId", backendID}, {"keys", json::array({key})}},
       [key, callback = std::move(callback)](BackendReply reply) {
         if (!callback) return;
         if (!reply.ok()) return callback(false, {});
         auto data = reply.data.find("data");
         if (data == reply.data.end() || !data->is_object()) return callback(false, {});
         auto entry = data->find(key);
         if (entry == data->end() || !entry->is_object()) return callback(false, {});
         // A record without a text value still counts as found and gives an empty text.
         callback(true, TextOf(*entry, "value"));
       });
}

void BackendManager::GetPlayerAccountInfo(const std::string& backendID,
                                          std::function<void(bool, std::optional<PlayerAccountInfo>)> callback) {
  if (!CanRequest()) return;
  Send("/player/profile", json{{"accountId", backendID}}, [callback = std::move(callback)](BackendReply reply) {
    if (!callback) return;
    // An answer without an account id is treated as a failure, so a caller that gets true has an
    // id to work with.
    if (!reply.ok() || TextOf(reply.data, "accountId").empty()) return callback(false, std::nullopt);
    callback(true, PlayerAccountInfo{TextOf(reply.data, "accountId"), TextOf(reply.data, "displayName"),
                                     TextOf(reply.data, "avatarUrl")});
  });
}

// ---------------------------------------------------------------------------------------------
// Statistics and leaderboards

void BackendManager::SubmitStatistic(std::string_view statisticName, int statisticValue) {
  if (!CanRequest()) return;
  // Negative values are raised to 0 before sending.
  const int value = std::max(statisticValue, 0);
  if (auto lane = statisticLanes_.find(statisticName); lane != statisticLanes_.end()) {
    // Works like the player data lanes: just the latest value waits, because an older one would
    // soon be replaced anyway.
    lane->second.next = value;
    return;
  }
  statisticLanes_.emplace(std::string(statisticName), StatisticLane{});
  SendStatistic(std::string(statisticName), value, kPlayerDataRetries);
}

void BackendManager::SendStatistic(const std::string& name, int value, int retries) {
  Send("/statistics/update", json{{"statistics", json::array({json{{"name", name}, {"value", value}}})}},
       [this, name, value, retries](BackendReply reply) {
         auto lane = statisticLanes_.find(name);
         if (lane == statisticLanes_.end()) return;
         // Looked at before the result: a newer value goes out at once whether this one was
         // accepted or not, and starts with its full number of retries.
         if (lane->second.next) {
           const int next = *lane->second.next;
           lane->second.next.reset();
           SendStatistic(name, next, kPlayerDataRetries);
           return;
         }
         // A refused or lost update would leave the leaderboard behind the player's real value
         // until the next win, so transient failures are sent again like player data.
         if (!reply.ok() && Game::isConnectedToInternet() && reply.error->Retryable() && retries > 0) {
           // With 5 retries left this is attempt 1, with 1 left it is attempt 5; with 0 left the
           // lane is removed and the value is given up.
           const double delay = RetryDelay(kPlayerDataRetries - retries + 1);
           scheduler_.After(delay, [this, name, value, retries] { SendStatistic(name, value, retries - 1); },
                            lifetime_.Token());
           return;
         }
         statisticLanes_.erase(lane);
       });
}

// Doubles the base delay per attempt up to eight times: attempts 1, 2, 3 and 4 wait 1, 2, 4 and 8
// times the base, and attempt 5 again 8 times. An attempt below 1 counts as 1.
double BackendManager::RetryDelay(int attempt) const {
  return options_.writeRetryDelaySeconds * static_cast<double>(1 << std::min(std::max(attempt, 1) - 1, 3));
}

void BackendManager::GetPlayerStatistic(const std::string& statisticName, std::function<void(bool, int)> callback) {
  if (!CanRequest()) return;
  Send("/statistics/get", json{{"names", json::array({statisticName})}},
       [callback = std::move(callback)](BackendReply reply) {
         if (!callback) return;
         auto list = reply.ok() ? reply.data.find("statistics") : reply.data.end();
         if (!reply.ok() || list == reply.data.end() || !list->is_array() || list->empty() ||
             !(*list)[0].is_object()) {
           return callback(false, -1);
         }
         // A statistic without a whole-number value is reported as success with -1, the same
         // number a failure gives, so a caller should look at the number too.
         callback(true, ClampToInt(IntOf((*list)[0], "value", -1)));
       });
}

void BackendManager::RequestLeaderboard(const std::string& path, const std::string& leaderboardName,
                                        int maxResultsCount, LeaderboardCallback callback) {
  if (!CanRequest()) return;
  // Asks for 1 to 100 rows whatever the caller passes: 0 becomes 1 and 500 becomes 100.
  const int count = std::clamp(maxResultsCount, 1, kMaxLeaderboardRows);
  json body{{"statistic", leaderboardName}};
  // The friends request carries no limit; its answer is cut to the same count when the items are
  // read.
  if (path != "/leaderboard/friends") body["maxResults"] = count;
  Send(path, std::move(body), [count, callback = std::move(callback)](BackendReply reply) {
    if (!callback) return;
    if (!reply.ok()) return callback(false, {});
    callback(true, ItemsFrom(reply.data, count));
  });
}

void BackendManager::GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                              LeaderboardCallback callback) {
  RequestLeaderboard("/leaderboard/top", leaderboardName, maxResultsCount, std::move(callback));
}

void BackendManager::GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                     LeaderboardCallback callback) {
  RequestLeaderboard("/leaderboard/around", leaderboardName, maxResultsCount, std::move(callback));
}

void BackendManager::GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                            LeaderboardCallback callback) {
  RequestLeaderboard("/leaderboard/friends", leaderboardName, maxResultsCount, std::move(callback));
}

// ---------------------------------------------------------------------------------------------
// Coins and games: one request at a time, in the order the events happened, each answered with
// the backend's balance.

void BackendManager::ApplyBalance(const BackendReply& reply) {
  // A refusal may carry the balance in its error details, so the coins shown are corrected after a
  // refused purchase as well as after an accepted one.
  const json& data = reply.ok() ? reply.data : (reply.error ? reply.error->details : reply.data);
  auto balance = data.find("balance");
  if (balance == data.end() || !balance->is_number_integer() || !PlayerProfile::currency) return;
  PlayerProfile::currency->ApplyServerBalance(ClampToInt(balance->get<std::int64_t>()));
}

// Takes a function for the body, not the body itself, because it runs when the call's turn comes.
// A game end queued right after its start can then use the game id that the start's answer stored.
// Without a session the call is dropped and `done` does not run.
void BackendManager::QueueEconomy(std::string path, std::function<json()> body, BackendTransport::Done done) {
  if (!CanRequest()) return;
  economyQueue_.push_back(EconomyCall{std::move(path), std::move(body), std::move(done)});
  // While a call is under way the new one just waits; the answer to the running call starts it.
  if (!economyInFlight_) SendNextEconomyCall();
}

void BackendManager::SendNextEconomyCall() {
  if (economyQueue_.empty()) {
    economyInFlight_ = false;
    return;
  }
  economyInFlight_ = true;
  EconomyCall call = std::move(economyQueue_.front());
  // Removed before sending, and economyInFlight_ is already set, so calls added during the send
  // wait behind it.
  economyQueue_.pop_front();
  // The last argument allows one repeat for a video whose end was reported too early.
  SendEconomyCall(std::move(call.path), call.body ? call.body() : json::object(), std::move(call.done), 1);
}

void BackendManager::SendEconomyCall(std::string path, json body, BackendTransport::Done done, int earlyRetries) {
  // Keeps copies of the path and the body, so a repeat sends the same body. Building it again
  // would fail for a grant id, which is emptied when first used.
  Send(path, body, [this, path, body, done = std::move(done), earlyRetries](BackendReply reply) mutable {
    // The video's start reached the service a little after the video began on the device: the
    // end is told once more a moment later rather than lost.
    if (!reply.ok() && reply.error->error == "VideoNotFinished" && earlyRetries > 0) {
      scheduler_.After(
          kVideoEndRetrySeconds,
          [this, path = std::move(path), body = std::move(body), done = std::move(done), earlyRetries]() mutable {
            SendEconomyCall(std::move(path), std::move(body), std::move(done), earlyRetries - 1);
          },
          lifetime_.Token());
      // Returns without starting the next call, so the queue stands still until the repeat is
      // answered and the order of events is kept.
      return;
    }
    if (!reply.ok()) Game::LogWarning(path + " refused: " + reply.error->message);
    // The balance is applied before `done`, so the caller already sees the new coins. The next
    // call starts after `done`, so its body can use what `done` stored, such as a grant id.
    ApplyBalance(reply);
    if (done) done(std::move(reply));
    SendNextEconomyCall();
  });
}

void BackendManager::SpinWheel(std::string_view kind, std::function<void(SpinAnswer)> done) {
  // Tested here as well, because QueueEconomy would drop the call without an answer and leave the
  // caller waiting for the wheel.
  if (!CanRequest()) {
    if (done) done(SpinAnswer{false, 0, 0, 0, 0, 0, "NotSignedIn"});
    return;
  }
  const std::string k(kind);
  QueueEconomy(
      "/wheel/spin",
      [this, k] {
        json body{{"kind", k}};
        // Takes the grant and leaves an empty one, so a grant is used for one spin. This happens
        // when the call is sent, so a video start queued earlier has already stored its id.
        if (k == "video") body["videoGrantId"] = std::exchange(spinGrant_, {});
        return body;
      },
      [this, done = std::move(done)](BackendReply reply) {
        SpinAnswer answer;
        // A refusal is read from the error details, which can still bring the balance or the time
        // of the next free spin.
        const json& data = reply.ok() ? reply.data : reply.error->details;
        answer.ok = reply.ok();
        answer.sector = static_cast<int>(IntOf(data, "sector", 0));
        answer.reward = static_cast<int>(IntOf(data, "reward", 0));
        answer.cost = static_cast<int>(IntOf(data, "cost", 0));
        answer.balance = ClampToInt(IntOf(data, "balance", PlayerProfile::totalCoins()));
        answer.nextFreeSpinAt = IntOf(data, "nextFreeSpinAt", nextFreeSpinAt_.value_or(0));
        // The stored time changes just when the service sent one; otherwise the answer repeats the
        // known time, or 0 if there is none.
        if (data.contains("nextFreeSpinAt")) nextFreeSpinAt_ = answer.nextFreeSpinAt;
        // Prefers the service's error code and uses the message when the code is empty.
        if (!reply.ok()) answer.error = reply.error->error.empty() ? reply.error->message : reply.error->error;
        if (done) done(answer);
      });
}

void BackendManager::StartRewardGrant(std::string_view purpose) {
  const std::string p(purpose);
  // Other purposes stop here, because the answer handler puts anything that is not "coins" into
  // the spin grant.
  if (p != "coins" && p != "spin") return;
  QueueEconomy("/ads/video/start", [p] { return json{{"purpose", p}}; }, [this, p](BackendReply reply) {
    if (!reply.ok()) return;
    (p == "coins" ? coinsGrant_ : spinGrant_) = TextOf(reply.data, "grantId");
  });
}

void BackendManager::ClaimRewardGrant(std::function<void(bool, int)> done) {
  if (!CanRequest()) {
    if (done) done(false, 0);
    return;
  }
  QueueEconomy(
      "/ads/video/complete", [this] { return json{{"grantId", std::exchange(coinsGrant_, {})}}; },
      [done = std::move(done)](BackendReply reply) {
        // A refused claim reports a reward of 0. The balance itself has already been applied by
        // SendEconomyCall.
        if (done) done(reply.ok(), reply.ok() ? static_cast<int>(IntOf(reply.data, "reward", 0)) : 0);
      });
}

void BackendManager::ClaimAchievementReward(std::string_view achievementId) {
  // Needs no handler of its own: the shared answer path applies the balance that includes the
  // reward.
  QueueEconomy("/achievements/claim", [id = std::string(achievementId)] { return json{{"achievementId", id}}; }, {});
}

void BackendManager::SpendOnUndo() { QueueEconomy("/coins/undo", [] { return json::object(); }, {}); }

void BackendManager::ReportGameStart(int stockSize, bool restored, bool online) {
  QueueEconomy(
      "/game/start",
      [stockSize, restored, online] {
        json body{{"mode", online ? "online" : "offline"}, {"stockSize", stockSize}, {"restored", restored}};
        // Read when the call is sent, so an earlier game's answer or end has already updated the
        // key. Just a restored game passes the id on; a new game must not be taken for the saved
        // one.
        const std::string saved = PlayerPreference::Store().GetString(SERVER_GAME_ID_KEY);
        if (restored && !saved.empty()) body["gameId"] = saved;
        return body;
      },
      [online](BackendReply reply) {
        // The id is stored for offline games alone, so an online game leaves a saved offline
        // game's id untouched.
        if (!reply.ok() || online) return;
        const std::string id = TextOf(reply.data, "gameId");
        if (!id.empty()) PlayerPreference::Store().SetString(SERVER_GAME_ID_KEY, id);
      });
}

void BackendManager::ReportGameEnd(bool won) {
  QueueEconomy(
      "/game/end",
      [won] {
        const std::string id = PlayerPreference::Store().GetString(SERVER_GAME_ID_KEY);
        // Deleted as soon as it is read, so the id is reported with one end and cannot be attached
        // to a later game.
        PlayerPreference::Store().DeleteKey(SERVER_GAME_ID_KEY);
        return json{{"gameId", id}, {"won", won}};
      },
      {});
}

void BackendManager::SendOfflineEvents() {
  // Tested before the ledger is cleared: QueueEconomy drops calls without a session, and the
  // events would go with it.
  if (!CanRequest() || OfflineLedger::Empty()) return;
  json events = OfflineLedger::Events();
  OfflineLedger::Clear();
  // The handler holds its own copy of the events, because the ledger has been emptied by the time
  // the body is built.
  QueueEconomy("/offline/reconcile", [events] { return json{{"events", events}}; }, [this](BackendReply reply) {
    if (!reply.ok()) return;
    if (reply.data.contains("nextFreeSpinAt")) nextFreeSpinAt_ = IntOf(reply.data, "nextFreeSpinAt", 0);
    const auto refused = reply.data.find("refused");
    if (refused != reply.data.end() && refused->is_array() && !refused->empty()) {
      Game::LogWarning("The backend refused " + std::to_string(refused->size()) + " of the offline events");
    }
  });
}

void BackendManager::AdvanceAchievement(std::string_view achievementId, int steps) {
  achievements_.IncrementAchievement(achievementId, steps);
}

void BackendManager::OnApplicationPause(bool paused) { achievements_.OnApplicationPause(paused); }

// ---------------------------------------------------------------------------------------------
// Friends and news

void BackendManager::GetFriendsList(std::function<void(bool, std::vector<FriendInfo>)> callback) {
  if (!CanRequest()) return;
  Send("/friends/list", json::object(), [callback = std::move(callback)](BackendReply reply) {
    if (!callback) return;
    auto list = reply.ok() ? reply.data.find("friends") : reply.data.end();
    if (!reply.ok() || list == reply.data.end() || !list->is_array()) return callback(false, {});
    std::vector<FriendInfo> friends;
    for (const auto& f : *list) {
      if (!f.is_object()) continue;
      friends.push_back({TextOf(f, "accountId"), TextOf(f, "displayName"), TextOf(f, "avatarUrl")});
    }
    callback(true, std::move(friends));
  });
}

void BackendManager::AddFriend(const std::string& friendBackendID) {
  if (!CanRequest()) return;
  Send("/friends/add", json{{"friendAccountId", friendBackendID}}, [this](BackendReply reply) {
    if (!reply.ok()) return;
    // Steps count once the service has accepted the friend. One friend advances all three goals:
    // with the default targets the first one completes add1friend and brings the others to 1 of 10
    // and 1 of 25.
    for (std::string_view id : {"add1friend", "add10friends", "add25friends"}) achievements_.IncrementAchievement(id, 1);
  });
}

void BackendManager::AddFriendByCode(
    const std::string& code,
    std::function<void(bool, const std::string&, const std::string&, const std::string&)> callback) {
  if (!CanRequest()) return;
  Send("/friends/add-by-code", json{{"code", code}}, [this, callback = std::move(callback)](BackendReply reply) {
    if (!reply.ok()) {
      // The last argument is the service's error code, which lets the caller tell why a code was
      // refused; on success it is empty and the id and name are filled.
      if (callback) callback(false, {}, {}, reply.error->error);
      return;
    }
    for (std::string_view id : {"add1friend", "add10friends", "add25friends"}) achievements_.IncrementAchievement(id, 1);
    if (callback) callback(true, TextOf(reply.data, "accountId"), TextOf(reply.data, "displayName"), {});
  });
}

std::string BackendManager::FriendCodeShown(const std::string& code) {
  // Groups an eight-character code for reading, ABCD1234 as ABCD-1234. A code of another length is
  // shown unchanged.
  if (code.size() != 8) return code;
  return code.substr(0, 4) + "-" + code.substr(4);
}

void BackendManager::RemoveFriend(const std::string& friendBackendID) {
  if (!CanRequest()) return;
  Send("/friends/remove", json{{"friendAccountId", friendBackendID}}, [](BackendReply) {});
}

void BackendManager::FetchTitleNews(std::function<void(bool, std::string, std::string)> callback) {
  if (!CanRequest()) return;
  Send("/title/news", json{{"count", 1}}, [callback = std::move(callback)](BackendReply reply) {
    if (!callback) return;
    auto news = reply.ok() ? reply.data.find("news") : reply.data.end();
    // An empty news list counts as a failure, so the caller never gets an item without an object
    // behind it.
    if (!reply.ok() || news == reply.data.end() || !news->is_array() || news->empty() || !(*news)[0].is_object()) {
      return callback(false, {}, {});
    }
    callback(true, TextOf((*news)[0], "title"), TextOf((*news)[0], "body"));
  });
}

void BackendManager::FetchAndCacheTitleNews() {
  FetchTitleNews([this](bool ok, std::string title, std::string body) {
    // A failed fetch leaves the news of an earlier login in place.
    if (!ok) return;
    titleNewsTitle_ = std::move(title);
    titleNewsBody_ = std::move(body);
  });
}

// ---------------------------------------------------------------------------------------------
// Pictures

Picture BackendManager::GuestAvatar(int index) {
  const auto& avatars = GameData::Current().guestAvatars;
  // An index out of range, including the -1 of a player without an avatar, gives an empty picture.
  if (index < 0 || static_cast<std::size_t>(index) >= avatars.size()) return {};
  return Picture{avatars[static_cast<std::size_t>(index)], {}, {}};
}

std::string BackendManager::SocialPictureURL(const std::string& socialId, int size) const {
  if (options_.socialPictureBaseUrl.empty() || socialId.empty()) return {};
  // Trailing slashes are removed so that the join below has exactly one.
  std::string base = options_.socialPictureBaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string id;
  for (char c : socialId) {
    if (std::isalnum(static_cast<unsigned char>(c))) id.push_back(c);  // ids are numbers; nothing else may enter the path
  }
  // An id that held no letter or digit gives no address, since the path would lack its middle
  // part.
  if (id.empty()) return {};
  return base + "/" + id + "/picture?width=" + std::to_string(size) + "&height=" + std::to_string(size);
}

void BackendManager::LoadImage(const std::string& url, std::function<void(bool, Picture, std::string)> callback) {
  if (!callback) return;
  if (!ExtensionUtils::IsValidURL(url) || !Url::Parse(url)) return callback(false, {}, "Invalid Avatar url");
  // Tested before the download starts, because avatar addresses come from other players' accounts
  // and could name any host.
  if (!IsPictureAllowed(url)) {
    Game::LogWarning("picture not downloaded, its host is not allowed: " + url);
    return callback(false, {}, "Picture host not allowed");
  }
  transport_.Download(
      url,
      [alive = alive_, url, callback = std::move(callback)](DownloadResult result) {
        if (!*alive) return;
        if (!result.ok) return callback(false, {}, result.error);
        auto size = ImageDimensions(result.bytes);
        // Bytes whose size cannot be read, and pictures 8 pixels wide or less, count as failures:
        // a width of 8 fails and 9 passes. The height is not tested.
        if (!size || size->width <= 8) return callback(false, {}, "Facebook image download failed");
        Picture picture;
        picture.url = url;
        picture.encoded.assign(result.bytes.begin(), result.bytes.end());
        callback(true, std::move(picture), {});
      },
      lifetime_.Token());
}

// Allows the hosts of the configured server and social picture service when the picture uses the
// same scheme as they do. Other hosts need TLS and an exact entry in the configuration's list.
bool BackendManager::IsPictureAllowed(std::string_view url) const {
  const auto picture = Url::Parse(url);
  if (!picture) return false;
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  // Host names do not depend on case, so both sides are lowered for the own hosts. The entries in
  // config_.pictureHosts are compared as they stand and must be in lower case to match.
  const std::string origin = lower(picture->HostHeader());
  // An empty or unreadable own address is passed over, so an option left unset allows no host.
  for (const std::string* own : {&options_.serverUrl, &options_.socialPictureBaseUrl}) {
    const auto base = own->empty() ? std::nullopt : Url::Parse(*own);
    if (base && base->tls == picture->tls && lower(base->HostHeader()) == origin) return true;
  }
  if (!picture->tls) return false;
  const auto& hosts = config_.pictureHosts;
  return std::find(hosts.begin(), hosts.end(), origin) != hosts.end();
}

void BackendManager::GetLocalPlayerProfileImage(std::function<void(Picture)> callback) {
  if (!callback) return;
  if (PlayerPreference::loginType() == LoginType::Facebook) {
    // A picture already held is used first, which spares the download.
    if (!PlayerProfile::facebookProfilePic().empty()) return callback(PlayerProfile::facebookProfilePic());
    // A social-network sign-in has no account id in this game, so there is no picture to fetch.
    if (!Game::isConnectedToInternet() || profileURL_.empty()) return callback({});
    LoadImage(profileURL_, [callback](bool ok, Picture picture, std::string) { callback(ok ? picture : Picture{}); });
    return;
  }
  // Fills a missing index from the account data, and just after a login of this run, since before
  // that the cached account info is empty.
  if (PlayerPreference::avatarIndex() == -1 && loggedInToCurrentSession_) {
    if (auto index = RemoteConfig::ParseInt(userAccountInfo_.avatarUrl); index && *index >= 0) {
      PlayerPreference::avatarIndex(*index);
    }
  }
  callback(GuestAvatar(PlayerPreference::avatarIndex()));
}

// Works out what the avatar text is: a picture address is downloaded, a number picks a built-in
// avatar, and anything else, such as an empty text, leads to a profile request for the account's
// current avatar.
void BackendManager::GetProfileImage(std::string_view backendID, std::string_view avatarURL,
                                     std::function<void(Picture)> callback) {
  if (!callback) return;
  const std::string url(avatarURL);
  if (ExtensionUtils::IsValidURL(url)) {
    LoadImage(url, [callback](bool ok, Picture picture, std::string) { callback(ok ? picture : Picture{}); });
    return;
  }
  if (const int index = RemoteConfig::ParseInt(url).value_or(-1); index >= 0) return callback(GuestAvatar(index));
  GetPlayerAccountInfo(std::string(backendID), [callback](bool ok, std::optional<PlayerAccountInfo> info) {
    // A failed profile request answers with an empty picture.
    if (!ok || !info) return callback({});
    const int index = RemoteConfig::ParseInt(info->avatarUrl).value_or(-1);
    if (index >= 0) callback(GuestAvatar(index));
    // A player without an avatar gets no answer: the caller keeps its loader or picture.
  });
}

void BackendManager::LogEvent(GameEvents, const EventBody&) const {}

}  // namespace zindle
