// The backend client against the real zindle-server on loopback: each test plays one or more
// devices (a data folder with its own identity and preferences) through BackendManager over
// HTTP, and checks the outcome both in the client and in the server's store.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "BackendFixture.h"
#include "ServerHarness.h"
#include "backend/DeviceIdentity.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace zindle::testing {
namespace {

class ServerIntegrationTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path root;
  static inline std::unique_ptr<ServerHarness> server;

  static void SetUpTestSuite() {
    root = std::filesystem::temp_directory_path() / ("zindle-client-it-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    server = std::make_unique<ServerHarness>(root / "server");
    // The whole suite logs in from one address many times within seconds.
    // Games and videos here take no time, so their shortest lengths are set to none.
    if (!server->Start({"--login-rate-per-address", "0", "--login-rate-per-id", "0", "--account-rate", "0",
                        "--rate-per-address", "0", "--min-seconds-per-stock-card", "0", "--rewarded-video-seconds",
                        "0"})) {
      server.reset();
    }
  }
  static void TearDownTestSuite() {
    server.reset();
    std::filesystem::remove_all(root);
  }

  ManualClock clock;
  Scheduler scheduler{clock};
  MainLoop loop{scheduler};
  std::optional<HttpClient> http;
  std::optional<HttpBackendTransport> transport;
  std::optional<PreferenceStore> store;
  std::optional<PlayerPreference> prefs;
  FakeUi ui;
  std::optional<BackendManager> backend;
  std::filesystem::path device;
  std::vector<std::string> events;
  SubscriptionBag subscriptions;

  void SetUp() override {
    ASSERT_TRUE(server) << "the server did not start";
    Game::ResetState();
    PlayerProfile::Reset();
    Game::logEnabled = false;
    GameData d;
    d.gameMode = GameMode::Online;
    d.backendTitleID = "OLD";
    d.newBackendTitleID = "NEW";
    d.guestAvatars = {"Avatars/Guest0", "Avatars/Guest1", "Avatars/Guest2", "Avatars/Guest3"};
    GameData::SetCurrent(d);
    http.emplace(loop);
    transport.emplace(*http, server->Url());
    subscriptions += BackendManager::onBackendSetupCompleteEvent.Subscribe(
        [this](bool ok) { events.push_back(ok ? "setup ok" : "setup failed"); });
  }
  void TearDown() override {
    subscriptions.Clear();
    backend.reset();
    transport.reset();
    http.reset();
    prefs.reset();
    store.reset();
    GameData::ClearCache();
    PlayerProfile::Reset();
    Game::ResetState();
    Game::logEnabled = true;
  }

  bool Pump(const std::function<bool()>& done, double seconds = 15.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      loop.RunFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Lets every delayed step (saves, rewrites) run and every request finish.
  void Settle() {
    for (int i = 0; i < 12; ++i) {
      clock.Advance(0.25);
      loop.RunFrame();
      ASSERT_TRUE(Pump([&] { return http->InFlight() == 0; }));
    }
  }

  // Switches to a device: its own folder for the identity and the preferences file.
  void UseDevice(const std::string& name) {
    backend.reset();
    prefs.reset();
    PlayerProfile::Reset();
    device = root / name;
    std::filesystem::create_directories(device);
    store.emplace(device / "preferences.json");
    prefs.emplace(*store);
  }
  std::string CustomId() const { return DeviceIdentity::CustomIdFrom(DeviceIdentity::LoadOrCreate(device).deviceId); }
  // A new run of the app on the same device.
  void NewRun() {
    backend.reset();
    PlayerProfile::Reset();
  }
  BackendManager& LogIn() {
    BackendManager::Options o;
    o.dataFolder = device;
    backend.emplace(*transport, ui, scheduler, std::move(o));
    events.clear();
    backend->Login(LoginType::Guest);
    EXPECT_TRUE(Pump([&] { return !events.empty(); })) << "no answer to the login";
    EXPECT_EQ(events, (std::vector<std::string>{"setup ok"}));
    return *backend;
  }

  // A raw call to the service, as an operator's tool or another client would make it.
  BackendReply Raw(const std::string& path, json body, const std::string& ticket = {}) {
    std::optional<BackendReply> got;
    transport->Call(path, std::move(body), ticket, [&](BackendReply r) { got = std::move(r); }, {});
    EXPECT_TRUE(Pump([&] { return got.has_value(); }));
    return got.value_or(Fail(BackendErrorCode::ServiceUnavailable));
  }
  std::string RawLogin(const std::string& title, const std::string& customId, bool create) {
    auto r = Raw("/login", {{"titleId", title}, {"customId", customId}, {"createAccount", create}});
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
    return r.ok() ? r.data["ticket"].get<std::string>() : std::string{};
  }
  // The account of this device's id on a title, as the operator sees it.
  json ShowAccount(const std::string& title, const std::string& customId) {
    auto r = server->Admin({"show-account", "--custom-id", customId, "--title", title});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
  }
  static std::int64_t Coins(const json& account) { return account["virtualCurrency"].value("CN", std::int64_t{0}); }
  // An operator's grant, the one way coins come without a game event.
  void Grant(const std::string& accountId, int amount) {
    auto r = server->Admin({"grant-coins", accountId, std::to_string(amount)});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  // Offline games told to the backend the way the game scene and the game-over screen do.
  void PlayGames(int count, bool won) {
    for (int i = 0; i < count; ++i) {
      PlayerProfile::ReportGameStart(5, false, false);
      PlayerProfile::ReportGameEnd(won, false);
    }
    Settle();
  }
  static std::string Data(const json& account, const std::string& key) {
    auto& d = account["playerData"];
    return d.contains(key) ? d[key]["value"].get<std::string>() + "/" + d[key]["permission"].get<std::string>() : "";
  }
};

TEST_F(ServerIntegrationTest, FirstLoginCreatesTheAccountAndTheNextRunFindsIt) {
  UseDevice("first");
  PlayerPreference::playerName("Grace Hopper");
  auto& b = LogIn();
  EXPECT_TRUE(b.isNewAccount());
  EXPECT_TRUE(b.loggedInToCurrentSession());
  const auto id = PlayerProfile::backendID();
  EXPECT_EQ(id.size(), 16u);
  Settle();
  auto account = ShowAccount("NEW", CustomId());
  EXPECT_EQ(account["accountId"], id);
  EXPECT_EQ(account["displayName"], "Grace Hopper");
  EXPECT_EQ(Data(account, "playerXP"), "");  // the server writes it once there is a game
  EXPECT_NE(Data(account, "achievements"), "");
  EXPECT_EQ(PlayerPreference::playerName(), "Grace");

  NewRun();
  auto& again = LogIn();
  EXPECT_FALSE(again.isNewAccount());
  EXPECT_EQ(PlayerProfile::backendID(), id);

  UseDevice("second");
  LogIn();
  EXPECT_NE(PlayerProfile::backendID(), id);
}

TEST_F(ServerIntegrationTest, TheOldTitlesAccountIsCopiedExactlyOnce) {
  UseDevice("upgrader");
  const auto customId = CustomId();
  // The account as the earlier version of the app left it on the old title.
  const auto oldTicket = RawLogin("OLD", customId, true);
  auto oldLogin = Raw("/login", {{"titleId", "OLD"}, {"customId", customId}});
  ASSERT_TRUE(oldLogin.ok());
  Grant(oldLogin.data["accountId"], 120);
  const std::string achievements =
      R"({"achievements":[{"achievementID":"play1game","completedSteps":1,"stepsToComplete":1,"completed":true}]})";
  ASSERT_TRUE(Raw("/player/data/update", {{"data", {{"achievements", achievements}}}}, oldTicket).ok());
  // 12 games, 4 of them won: 12 * 100 + 4 * 200 + 8 * 50 XP.
  for (int i = 0; i < 12; ++i) {
    auto started = Raw("/game/start", {{"stockSize", 5}}, oldTicket);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(Raw("/game/end", {{"gameId", started.data["gameId"]}, {"won", i < 4}}, oldTicket).ok());
  }
  ASSERT_TRUE(Raw("/account/avatar-url", {{"avatarUrl", "3"}}, oldTicket).ok());
  PlayerPreference::isLoggedIn(true);
  PlayerPreference::didMigrate(false);
  PlayerPreference::loginType(LoginType::Guest);
  PlayerPreference::coins(10);

  auto& b = LogIn();
  EXPECT_EQ(ui.Count("dialog ALERT/MIGRATEMSG/OK"), 1u);
  EXPECT_TRUE(PlayerPreference::didMigrate());
  EXPECT_EQ(PlayerProfile::totalCoins(), 120);
  EXPECT_EQ(PlayerProfile::playerXP(), 2400);
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 12);
  EXPECT_EQ(PlayerProfile::winCount(), 4);
  EXPECT_EQ(PlayerPreference::avatarIndex(), 3);
  EXPECT_TRUE(b.achievements().achievementsData().achievements.at(0).completed);
  Settle();
  auto account = ShowAccount("NEW", customId);
  EXPECT_EQ(Coins(account), 120);
  EXPECT_EQ(account["avatarUrl"], "3");
  EXPECT_EQ(Data(account, "playerXP"), "2400/public");
  EXPECT_EQ(Data(account, "gamesPlayed"), "12/public");
  EXPECT_EQ(Data(account, "winCount"), "4/public");

  // Spend some, then let a device that lost its flag try again: nothing is copied twice.
  for (int i = 0; i < 4; ++i) PlayerProfile::SpendOnUndo(5);
  Settle();
  EXPECT_EQ(Coins(ShowAccount("NEW", customId)), 100);
  NewRun();
  PlayerPreference::didMigrate(false);
  ui.log.clear();
  LogIn();
  Settle();
  EXPECT_EQ(ui.Count("dialog ALERT/MIGRATEMSG/OK"), 0u);
  EXPECT_EQ(PlayerProfile::totalCoins(), 100);
  EXPECT_EQ(Coins(ShowAccount("NEW", customId)), 100);
  EXPECT_TRUE(PlayerPreference::didMigrate());
}

TEST_F(ServerIntegrationTest, CoinsMoveOnlyForAReasonTheServerChecks) {
  UseDevice("spender");
  LogIn();
  Grant(PlayerProfile::backendID(), 50);
  NewRun();
  LogIn();
  EXPECT_EQ(PlayerProfile::totalCoins(), 50);
  PlayerProfile::SpendOnUndo(5);
  PlayerProfile::SpendOnUndo(5);
  EXPECT_EQ(PlayerProfile::totalCoins(), 40);  // shown at once
  Settle();
  EXPECT_EQ(PlayerProfile::totalCoins(), 40);
  EXPECT_EQ(Coins(ShowAccount("NEW", CustomId())), 40);

  // A local change is only shown: the next answer brings the server's balance back.
  PlayerProfile::AddCoins(1'000'000);
  PlayerProfile::SpendOnUndo(5);
  Settle();
  EXPECT_EQ(PlayerProfile::totalCoins(), 35);

  // Spent while offline: the undo is noted and the next login tells the server, which takes it.
  Game::reachabilityProbe = [] { return false; };
  PlayerProfile::SpendOnUndo(5);
  Game::reachabilityProbe = {};
  EXPECT_EQ(PlayerPreference::coins(), 30);
  NewRun();
  LogIn();
  Settle();
  EXPECT_EQ(PlayerProfile::totalCoins(), 30);
  EXPECT_EQ(Coins(ShowAccount("NEW", CustomId())), 30);

  // What the service refuses, as a cheating client would see it.
  const auto ticket = RawLogin("NEW", CustomId(), false);
  auto asked = Raw("/currency/add", {{"currency", "CN"}, {"amount", 1'000'000}}, ticket);
  ASSERT_FALSE(asked.ok());
  EXPECT_EQ(asked.error->error, "UnknownOperation");
  auto early = Raw("/wheel/spin", {{"kind", "paid"}}, ticket);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error->error, "InsufficientFunds");
  EXPECT_EQ(Coins(ShowAccount("NEW", CustomId())), 30);
  auto forged = Raw("/coins/undo", json::object(), ticket + "x");
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error->code, BackendErrorCode::NotAuthorized);
}

TEST_F(ServerIntegrationTest, TheWheelAndVideosPayWhatTheServerDecides) {
  UseDevice("lucky");
  auto& b = LogIn();
  ASSERT_TRUE(b.nextFreeSpinAt().has_value());  // a new player's first free spin is due at once
  std::optional<BackendLink::SpinAnswer> spin;
  b.SpinWheel("free", [&](BackendLink::SpinAnswer a) { spin = a; });
  ASSERT_TRUE(Pump([&] { return spin.has_value(); }));
  ASSERT_TRUE(spin->ok) << spin->error;
  EXPECT_GT(spin->reward, 0);
  EXPECT_EQ(PlayerProfile::totalCoins(), spin->reward);
  const int afterSpin = spin->reward;

  spin.reset();
  b.SpinWheel("free", [&](BackendLink::SpinAnswer a) { spin = a; });
  ASSERT_TRUE(Pump([&] { return spin.has_value(); }));
  EXPECT_FALSE(spin->ok);
  EXPECT_EQ(spin->error, "FreeSpinNotReady");
  EXPECT_GT(*b.nextFreeSpinAt(), 0);

  // A rewarded video: the grant opens as it starts and pays once.
  b.StartRewardGrant("coins");
  std::vector<std::pair<bool, int>> claims;
  b.ClaimRewardGrant([&](bool ok, int reward) { claims.emplace_back(ok, reward); });
  b.ClaimRewardGrant([&](bool ok, int reward) { claims.emplace_back(ok, reward); });
  ASSERT_TRUE(Pump([&] { return claims.size() == 2; }));
  EXPECT_EQ(claims[0], std::make_pair(true, 10));
  EXPECT_FALSE(claims[1].first);
  Settle();
  EXPECT_EQ(PlayerProfile::totalCoins(), afterSpin + 10);
  EXPECT_EQ(Coins(ShowAccount("NEW", CustomId())), afterSpin + 10);
}

TEST_F(ServerIntegrationTest, LeaderboardsListWinsWithTiesInTheOrderReached) {
  std::vector<std::string> ids;
  for (const auto& [name, wins] : std::vector<std::pair<std::string, int>>{{"lb-a", 5}, {"lb-b", 9}, {"lb-c", 9}}) {
    UseDevice(name);
    PlayerPreference::playerName(name);
    LogIn();
    PlayGames(wins, true);
    ids.push_back(PlayerProfile::backendID());
  }
  for (const char* board : {"HighScoreLeaderboard", "WeeklyLeaderboard"}) {
    SCOPED_TRACE(board);
    std::optional<std::vector<LeaderboardItem>> top;
    backend->GetTopPlayersLeaderboard(board, 100, [&](bool ok, std::vector<LeaderboardItem> items) {
      EXPECT_TRUE(ok);
      top = std::move(items);
    });
    ASSERT_TRUE(Pump([&] { return top.has_value(); }));
    std::vector<std::string> ours;
    int lastPosition = 0;
    for (const auto& item : *top) {
      EXPECT_GT(item.position, lastPosition);
      lastPosition = item.position;
      if (std::find(ids.begin(), ids.end(), item.backendID) != ids.end()) ours.push_back(item.name + ":" + std::to_string(item.score));
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"lb-b:9", "lb-c:9", "lb-a:5"}));
    EXPECT_EQ(top->front().position, 1);

    std::optional<std::vector<LeaderboardItem>> around;
    backend->GetLeaderboardAroundCurrentUser(board, 3, [&](bool ok, std::vector<LeaderboardItem> items) {
      EXPECT_TRUE(ok);
      around = std::move(items);
    });
    ASSERT_TRUE(Pump([&] { return around.has_value(); }));
    EXPECT_LE(around->size(), 3u);
    EXPECT_TRUE(std::any_of(around->begin(), around->end(), [&](const LeaderboardItem& i) { return i.backendID == ids[2]; }));
  }
  std::optional<int> stat;
  backend->GetPlayerStatistic("WeeklyLeaderboard", [&](bool ok, int v) { stat = ok ? v : -1; });
  ASSERT_TRUE(Pump([&] { return stat.has_value(); }));
  EXPECT_EQ(*stat, 9);
}

TEST_F(ServerIntegrationTest, AnAchievementIsRewardedOnceAndKeptOnTheServer) {
  UseDevice("achiever");
  auto& b = LogIn();
  Settle();
  // Completed on the device before the server saw a win: the claim is refused.
  b.AdvanceAchievement("win1game", 1);
  Settle();
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);
  PlayGames(1, true);
  NewRun();
  auto& b2 = LogIn();  // the login claims the completed, unpaid reward again, and the server pays it
  Settle();
  const int reward = b2.achievements().FindAsset("win1game")->completionReward;
  EXPECT_EQ(PlayerProfile::totalCoins(), reward);
  EXPECT_EQ(Coins(ShowAccount("NEW", CustomId())), reward);
  const int start = 0;
  b2.AdvanceAchievement("win1game", 1);
  Settle();
  auto account = ShowAccount("NEW", CustomId());
  EXPECT_EQ(Coins(account), start + reward);
  auto stored = AchievementsData::FromJson(account["playerData"]["achievements"]["value"].get<std::string>());
  ASSERT_TRUE(stored);
  auto win = std::find_if(stored->achievements.begin(), stored->achievements.end(),
                          [](const AchievementData& a) { return a.achievementID == "win1game"; });
  ASSERT_NE(win, stored->achievements.end());
  EXPECT_TRUE(win->completed);

  NewRun();
  auto& again = LogIn();
  again.AdvanceAchievement("win1game", 1);
  Settle();
  EXPECT_EQ(PlayerProfile::totalCoins(), start + reward);
  EXPECT_EQ(Coins(ShowAccount("NEW", CustomId())), start + reward);
}

TEST_F(ServerIntegrationTest, RemoteConfigurationAndNewsComeFromTheTitle) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"photongameversion", R"({"and":"7"})"}, {"showinterstitial", "yes"}, {"admobpriority", "abc"},
      {"admobbannerpriority", "3"},           {"usevivoxchat", "true"},     {"synsoldstats", "{broken"},
      {"shareurl", R"([{"androidshareurl":"https://a.example/zindle","iosshareurl":"https://i.example/zindle"}])"}};
  for (const auto& [k, v] : values) ASSERT_EQ(server->Admin({"set-title-data", "--title", "NEW", k, v}).exitCode, 0);
  ASSERT_EQ(server->Admin({"add-news", "--title", "NEW", "Weekend event", "Double coins"}).exitCode, 0);

  UseDevice("configured");
  auto& b = LogIn();
  ASSERT_TRUE(Pump([&] { return !b.titleNewsTitle().empty(); }));
  EXPECT_EQ(Game::remoteGameVersion, 7);
  EXPECT_FALSE(Game::showInterstial);
  EXPECT_EQ(Game::adNetworkPriority, 0);
  EXPECT_EQ(Game::bannerAdNetworkPriority, 3);
  EXPECT_TRUE(b.useVoiceChat());
  EXPECT_FALSE(b.useSyncData());
  EXPECT_EQ(b.shareUrlAvailablePlatformsMessage(), "Android: https://a.example/zindle \n iOS: https://i.example/zindle");
  EXPECT_EQ(b.titleNewsTitle(), "Weekend event");
  EXPECT_EQ(b.titleNewsBody(), "Double coins");

  for (const auto& [k, v] : values) EXPECT_EQ(server->Admin({"delete-title-data", "--title", "NEW", k}).exitCode, 0);
}

TEST_F(ServerIntegrationTest, AStoppedServerLeavesALoggedInDeviceOnItsOwnData) {
  // A server of its own, so that stopping it leaves the others alone.
  ServerHarness own(root / "own-server");
  ASSERT_TRUE(own.Start({"--login-rate-per-address", "0"}));
  transport.emplace(*http, own.Url());
  UseDevice("traveller");
  LogIn();
  PlayerProfile::AddCoins(15);
  Settle();
  own.Stop();

  NewRun();
  BackendManager::Options o;
  o.dataFolder = device;
  backend.emplace(*transport, ui, scheduler, std::move(o));
  events.clear();
  backend->Login(LoginType::Guest);
  ASSERT_TRUE(Pump([&] { return !events.empty(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"setup failed"}));
  EXPECT_FALSE(backend->loggedInToCurrentSession());
  EXPECT_EQ(PlayerProfile::totalCoins(), 15);  // the device's balance carries on
  EXPECT_TRUE(ui.log.empty() || ui.log.back() == "status LOGGINGIN");  // no error dialog for a returning player
}

}  // namespace
}  // namespace zindle::testing
