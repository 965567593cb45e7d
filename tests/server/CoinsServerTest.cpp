// Coins, XP and wins move only for reasons the server checks: a client acting as a cheat would
// (asking for coins, spinning before its time, reporting a video early or twice, claiming an
// achievement not reached, inflating or lowering its score, forging an online result) is refused
// and changes nothing. The real zindle-server on loopback, its clock a file the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/backend/Economy.h"
#include "server/backend/StoreFactory.h"
#include "server/net/WallClock.h"
#include "tests/server/BackendServerFixture.h"

namespace zindle::server {
namespace {

class CoinsServerTest : public BackendServerFixture {
 protected:
  // A refused call: its status and error word, and the balance it left.
  void ExpectRefused(const Session& s, const std::string& path, const json& body, int status, const char* error) {
    const std::int64_t before = Coins(s);
    auto r = Call(path, body, s.ticket);
    EXPECT_EQ(r.status, status) << path << " " << body.dump() << ": " << r.raw.body();
    if (error) {
      EXPECT_EQ(r.body.value("error", ""), error) << path << " " << body.dump();
    }
    EXPECT_EQ(Coins(s), before) << path;
  }
  json Status(const Session& s) { return Ok("/economy/status", json::object(), s); }
  int SectorReward(const Session& s, int sector) { return Status(s)["wheel"]["sectors"][sector]["reward"]; }
};

INSTANTIATE_TEST_SUITE_P(Stores, CoinsServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& p) { return p.param; });

TEST_P(CoinsServerTest, NoOperationHandsOutCoinsOrScoresOnRequest) {
  Session s = Login("cheat");
  for (const char* path : {"/currency/add", "/currency/subtract"}) {
    ExpectRefused(s, path, {{"currency", "CN"}, {"amount", 1'000'000}}, 404, "UnknownOperation");
  }
  for (const char* key : {"playerXP", "gamesPlayed", "winCount"}) {
    ExpectRefused(s, "/player/data/update", {{"data", {{key, "999999"}}}}, 403, "ServerOwnedKey");
  }
  PlayGames(s, 2, true);
  for (const char* board : {"HighScoreLeaderboard", "WeeklyLeaderboard"}) {
    const auto update = [&](std::int64_t v) { return json{{"statistics", {{{"name", board}, {"value", v}}}}}; };
    ExpectRefused(s, "/statistics/update", update(2147483647), 409, "StatisticNotEarned");
    ExpectRefused(s, "/statistics/update", update(3), 409, "StatisticNotEarned");  // a win without a game
    ExpectRefused(s, "/statistics/update", update(1), 409, "StatisticDecrease");
    EXPECT_EQ(Ok("/statistics/update", update(2), s)["statistics"][0]["value"], 2);  // what the server holds
    EXPECT_EQ(Ok("/leaderboard/top", {{"statistic", board}}, s)["entries"][0]["value"], 2);
  }
  EXPECT_EQ(Coins(s), 0);
}

TEST_P(CoinsServerTest, FreeSpinsComeOncePerIntervalAndPaidSpinsCostTheirPrice) {
  Session s = Login("spinner");
  json status = Status(s);
  EXPECT_TRUE(status["wheel"]["freeSpinAvailable"]);  // a new player's first free spin is there at once
  EXPECT_EQ(status["wheel"]["turnCost"], 300);

  json first = Ok("/wheel/spin", {{"kind", "free"}}, s);
  const int reward = first["reward"];
  EXPECT_EQ(reward, SectorReward(s, first["sector"]));
  EXPECT_EQ(first["balance"], reward);
  EXPECT_EQ(first["nextFreeSpinAt"], kStart + 24 * 3600);

  ExpectRefused(s, "/wheel/spin", {{"kind", "free"}}, 409, "FreeSpinNotReady");  // replayed
  SetClock(kStart + 24 * 3600 - 1);
  ExpectRefused(s, "/wheel/spin", {{"kind", "free"}}, 409, "FreeSpinNotReady");  // a second early
  SetClock(kStart + 24 * 3600);
  s = Login("spinner");  // the first ticket has run out
  json second = Ok("/wheel/spin", {{"kind", "free"}}, s);
  EXPECT_EQ(second["balance"], reward + second["reward"].get<int>());

  // Paid: refused without the price, and otherwise the price goes and the sector's coins come.
  Session poor = Login("poor");
  Grant(poor, 299);
  ExpectRefused(poor, "/wheel/spin", {{"kind", "paid"}}, 409, "InsufficientFunds");
  Grant(poor, 1);
  json paid = Ok("/wheel/spin", {{"kind", "paid"}}, poor);
  EXPECT_EQ(paid["cost"], 300);
  EXPECT_EQ(paid["balance"], paid["reward"].get<int>());
  EXPECT_EQ(Call("/wheel/spin", {{"kind", "lucky"}}, poor.ticket).status, 400);
}

TEST_P(CoinsServerTest, AVideoPaysOnceAndOnlyAfterItsLength) {
  Session s = Login("viewer");
  json grant = Ok("/ads/video/start", {{"purpose", "coins"}}, s);
  const std::string id = grant["grantId"];
  EXPECT_EQ(grant["earliestCompletionAt"].get<double>(), kStart + 8.0);

  SetClock(kStart + 7);
  ExpectRefused(s, "/ads/video/complete", {{"grantId", id}}, 409, "VideoNotFinished");
  SetClock(kStart + 8);
  EXPECT_EQ(Ok("/ads/video/complete", {{"grantId", id}}, s)["balance"], 10);
  ExpectRefused(s, "/ads/video/complete", {{"grantId", id}}, 409, "UnknownGrant");
  ExpectRefused(s, "/ads/video/complete", {{"grantId", "v999"}}, 409, "UnknownGrant");

  // A video watched for a spin opens one spin, also after its length only, and never pays coins itself.
  Ok("/wheel/spin", {{"kind", "free"}}, s);
  const std::string spinGrant = Ok("/ads/video/start", {{"purpose", "spin"}}, s)["grantId"];
  ExpectRefused(s, "/ads/video/complete", {{"grantId", spinGrant}}, 409, "UnknownGrant");
  ExpectRefused(s, "/wheel/spin", {{"kind", "video"}, {"videoGrantId", spinGrant}}, 409, "VideoNotFinished");
  SetClock(kStart + 20);
  const std::int64_t before = Coins(s);
  json spun = Ok("/wheel/spin", {{"kind", "video"}, {"videoGrantId", spinGrant}}, s);
  EXPECT_EQ(spun["balance"], before + spun["reward"].get<int>());
  ExpectRefused(s, "/wheel/spin", {{"kind", "video"}, {"videoGrantId", spinGrant}}, 409, "UnknownGrant");
}

TEST_P(CoinsServerTest, AnAchievementPaysOnceWhenTheServersProgressReachesItsTarget) {
  Session s = Login("achiever");
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "play1game"}}, 409, "NotReached");
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "win1game"}}, 409, "NotReached");
  PlayGames(s, 1, false);
  EXPECT_EQ(Ok("/achievements/claim", {{"achievementId", "play1game"}}, s)["balance"], 10);
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "play1game"}}, 409, "AlreadyPaid");
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "win1game"}}, 409, "NotReached");
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "loginwithfacebook"}}, 409, "NotReached");
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "getrich"}}, 400, "UnknownAchievement");

  // Friends are counted by the server; a menu action is paid once on the player's word.
  Session other = Login("friend");
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "add1friend"}}, 409, "NotReached");
  Ok("/friends/add", {{"friendAccountId", other.accountId}}, s);
  EXPECT_EQ(Ok("/achievements/claim", {{"achievementId", "add1friend"}}, s)["balance"], 20);
  EXPECT_EQ(Ok("/achievements/claim", {{"achievementId", "rateus"}}, s)["balance"], 30);
  ExpectRefused(s, "/achievements/claim", {{"achievementId", "rateus"}}, 409, "AlreadyPaid");
  EXPECT_EQ(Status(s)["achievementsPaid"], json({"play1game", "add1friend", "rateus"}));
}

TEST_P(CoinsServerTest, AGameGivesAtMostWhatOneGameOfItsStockSizeCan) {
  Session s = Login("player");
  json started = Ok("/game/start", {{"stockSize", 30}}, s);
  EXPECT_EQ(started["xp"], 100);
  EXPECT_EQ(started["gamesPlayed"], 1);
  const std::string id = started["gameId"];
  SetClock(kStart + 59);  // 30 cards cannot be played out in under a minute
  ExpectRefused(s, "/game/end", {{"gameId", id}, {"won", true}}, 409, "TooEarly");
  SetClock(kStart + 60);
  json ended = Ok("/game/end", {{"gameId", id}, {"won", true}}, s);
  EXPECT_EQ(ended["xp"], 300);
  EXPECT_EQ(ended["winCount"], 1);
  ExpectRefused(s, "/game/end", {{"gameId", id}, {"won", true}}, 409, "UnknownGame");  // reported twice
  for (const json& bad : {json{{"stockSize", 4}}, json{{"stockSize", 31}}, json{{"stockSize", "5"}}}) {
    EXPECT_EQ(Call("/game/start", bad, s.ticket).status, 400) << bad.dump();
  }
  EXPECT_EQ(Ok("/statistics/get", json::object(), s)["statistics"][0]["value"], 1);
}

TEST_P(CoinsServerTest, TheOfflineCatchUpKeepsWhatTheElapsedTimeAllows) {
  Session s = Login("traveller");  // created at kStart; then 50 hours without network
  SetClock(kStart + 50 * 3600);
  s = Login("traveller");  // logging in tells the server nothing about the time offline
  const std::int64_t h = 3600;
  json events = json::array({
      {{"kind", "spin"}, {"at", kStart + 1 * h}},                                                    // 0: first free spin
      {{"kind", "spin"}, {"at", kStart + 2 * h}},                                                    // 1: too soon
      {{"kind", "spin"}, {"at", kStart + 26 * h}},                                                   // 2: a day later
      {{"kind", "spin"}, {"at", kStart + 30 * h}},                                                   // 3: too soon
      {{"kind", "game"}, {"startedAt", kStart + 3 * h}, {"endedAt", kStart + 3 * h + 5}, {"stockSize", 10}, {"won", true}},  // 4: too short
      {{"kind", "game"}, {"startedAt", kStart + 4 * h}, {"endedAt", kStart + 5 * h}, {"stockSize", 10}, {"won", true}},      // 5
      {{"kind", "undo"}, {"at", kStart + 27 * h}},                                                   // 6
      {{"kind", "spin"}, {"at", kStart + 60 * h}},                                                   // 7: in the future
      {{"kind", "coins"}, {"at", kStart + 28 * h}},                                                  // 8: no such event
  });
  json r = Ok("/offline/reconcile", {{"events", events}}, s);
  EXPECT_EQ(r["accepted"], json({0, 5, 2, 6}));
  EXPECT_EQ(r["refused"], json({1, 4, 8, 3, 7}));
  EXPECT_EQ(r["winCount"], 1);
  EXPECT_EQ(r["xp"], 300);
  EXPECT_EQ(r["nextFreeSpinAt"], kStart + 50 * h);
  const std::int64_t balance = r["balance"];
  EXPECT_GE(balance, 2 * 50 - 5);
  EXPECT_LE(balance, 2 * 1000 - 5);

  // The same events again are before the server's last word from the account: nothing more.
  json again = Ok("/offline/reconcile", {{"events", events}}, s);
  EXPECT_TRUE(again["accepted"].empty());
  EXPECT_EQ(again["balance"], balance);
}

TEST_P(CoinsServerTest, OnlineGamesCountOnlyFromTheRoomServicesRecord) {
  std::vector<Session> seats;
  for (int i = 0; i < 4; ++i) seats.push_back(Login("online-" + std::to_string(i)));

  // A device's own report of an online game is ignored.
  json forged = Ok("/game/start", {{"mode", "online"}, {"stockSize", 5}}, seats[0]);
  EXPECT_TRUE(forged["ignored"]);
  EXPECT_EQ(Status(seats[0])["gamesPlayed"], 0);

  // The room service in this process records the game for all four seats, once.
  auto store = OpenStore(StoreSettings{dir_.Path(), schema_ ? schema_->Url() : "", schema_ ? schema_->Name() : "zindle", 1});
  ManualWallClock clock(std::chrono::system_clock::from_time_t(kStart + 200));
  Economy economy(*store, clock, EconomyRules{}, 2'000'000'000);
  OnlineGameRecord record{"room-ABCD:1", "NEW", 5, kStart, kStart + 120, "hash", {}};
  for (int i = 0; i < 4; ++i) record.seats.push_back({seats[i].accountId, i == 2, 0});
  auto outcomes = economy.RecordOnlineGame(record);
  ASSERT_EQ(outcomes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(outcomes[i].recorded) << i;
    json st = Status(seats[i]);
    EXPECT_EQ(st["gamesPlayed"], 1) << i;
    EXPECT_EQ(st["winCount"], i == 2 ? 1 : 0) << i;
    EXPECT_EQ(st["xp"], i == 2 ? 300 : 150) << i;
  }
  EXPECT_EQ(Ok("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, seats[0])["entries"][0]["accountId"],
            seats[2].accountId);
  for (const auto& o : economy.RecordOnlineGame(record)) EXPECT_EQ(o.refusal, "AlreadyRecorded");
  EXPECT_EQ(Status(seats[2])["winCount"], 1);

  OnlineGameRecord twoWinners = record;
  twoWinners.gameId = "room-ABCD:2";
  twoWinners.seats[0].won = true;
  EXPECT_THROW(economy.RecordOnlineGame(twoWinners), std::invalid_argument);
  OnlineGameRecord tooShort = record;
  tooShort.gameId = "room-ABCD:3";
  tooShort.endedAt = tooShort.startedAt + 3;
  EXPECT_THROW(economy.RecordOnlineGame(tooShort), std::invalid_argument);
}

TEST_P(CoinsServerTest, DailyCeilingsRefuseAndTheOperatorSeesWhoHitThem) {
  Session s = Login("binge");
  for (int i = 0; i < 30; ++i) Ok("/ads/video/start", {{"purpose", "coins"}}, s);
  ExpectRefused(s, "/ads/video/start", {{"purpose", "coins"}}, 409, "DailyLimit");
  auto listed = Admin({"list-limit-hits"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.out.find(s.accountId + "\tvideos"), std::string::npos) << listed.out;

  SetClock(kStart + 86400);  // a new day
  s = Login("binge");
  EXPECT_EQ(Call("/ads/video/start", {{"purpose", "coins"}}, s.ticket).status, 200);
  auto shown = Admin({"show-account", s.accountId});
  EXPECT_EQ(shown.exitCode, 0);
}

TEST_P(CoinsServerTest, OfTwoSpendsTheBalanceCoversOnceExactlyOneSucceeds) {
  for (int round = 0; round < 6; ++round) {
    Session s = Login("racer-" + std::to_string(round));
    Grant(s, 5);
    std::atomic<int> ok{0}, refused{0};
    std::atomic<bool> go{false};
    auto spend = [&] {
      HttpClient own(server_->Port());
      own.Get("/health");  // connected before the start
      while (!go) std::this_thread::yield();
      auto r = own.Post("/coins/undo", json::object(), s.ticket);
      (r.status == 200 ? ok : refused)++;
    };
    std::thread t1(spend), t2(spend);
    go = true;
    t1.join();
    t2.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(Coins(s), 0);
  }
}

}  // namespace
}  // namespace zindle::server
