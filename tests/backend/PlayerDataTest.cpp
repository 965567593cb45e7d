/*
 * Covers what the backend client does with player data, statistics, coins, leaderboards and
 * friends when the service answers, refuses or is gone. Handlers scripted per path stand for the
 * service. A call waits in the transport until Flush delivers it, and repeats wait in the
 * scheduler until AdvanceBy moves the time, so a test has to alternate the two to see a retry. The
 * reachable flag plays the network's state, and the handlers' counters and lists show what was
 * really sent.
 */
#include <gtest/gtest.h>

#include "BackendFixture.h"

namespace zindle::testing {
namespace {

using PlayerDataTest = BackendFixture;

TEST_F(PlayerDataTest, AFailingWriteIsRetriedFiveTimesWhileTheNetworkIsReachable) {
  auto& b = LoggedIn();
  int attempts = 0;
  transport.handlers["/player/data/update"] = [&](const FakeCall&) {
    ++attempts;
    return Fail(BackendErrorCode::ServiceUnavailable, 503);
  };
  b.UpdateUserData("playerXP", "300", true);
  // Each round delivers what is waiting and then lets a second pass, so a repeat that falls due
  // goes out in the next round. Forty rounds leave room for a seventh attempt to show up if there
  // were one.
  for (int i = 0; i < 40; ++i) {
    transport.Flush();
    scheduler.AdvanceBy(1.0);
  }
  EXPECT_EQ(attempts, 6);  // the first and five repeats, then it is given up

  // Unreachable at the moment of failing: given up at once.
  attempts = 0;
  b.UpdateUserData("playerXP", "400", true);
  // Switched off between sending and delivery: earlier, the write would not have been sent at all;
  // later, the failure would already have scheduled a repeat.
  reachable = false;
  transport.Flush();
  // A full minute passes, so a repeat that was merely delayed would be counted too.
  scheduler.AdvanceBy(60.0);
  transport.Flush();
  EXPECT_EQ(attempts, 1);
  reachable = true;

  // A refusal of the request itself is not repeated.
  attempts = 0;
  transport.handlers["/player/data/update"] = [&](const FakeCall&) {
    ++attempts;
    return Fail(BackendErrorCode::Rejected, 400, "BadRequest");
  };
  b.UpdateUserData("playerXP", "500", true);
  transport.Flush();
  scheduler.AdvanceBy(60.0);
  transport.Flush();
  EXPECT_EQ(attempts, 1);

  // A write that succeeds on a repeat is done.
  attempts = 0;
  transport.handlers["/player/data/update"] = [&](const FakeCall&) {
    // The first two attempts fail and the third succeeds, so a count above 3 would mean that
    // success did not stop the repeats.
    return ++attempts < 3 ? Fail(BackendErrorCode::ServiceUnavailable) : Ok({{"written", 1}});
  };
  b.UpdateUserData("winCount", "2", true);
  for (int i = 0; i < 40; ++i) {
    transport.Flush();
    scheduler.AdvanceBy(1.0);
  }
  EXPECT_EQ(attempts, 3);
}

TEST_F(PlayerDataTest, AStatisticRefusedForTheMomentIsSentAgainAndANewerValueTakesOver) {
  auto& b = LoggedIn();
  std::vector<int> sent;
  int failures = 2;
  transport.handlers["/statistics/update"] = [&](const FakeCall& c) {
    sent.push_back(c.body["statistics"][0]["value"].get<int>());
    // Counts down 2, 1, 0: the first two sends are refused and the third is accepted, which gives
    // three sends of the same value.
    if (failures-- > 0) return Fail(BackendErrorCode::RateLimited, 429);
    return Ok();
  };
  b.SubmitStatistic("WeeklyLeaderboard", 3);
  for (int i = 0; i < 20; ++i) {
    transport.Flush();
    scheduler.AdvanceBy(1.0);
  }
  EXPECT_EQ(sent, (std::vector<int>{3, 3, 3}));  // a win is not lost to a busy server

  // A refusal of the value itself is not repeated.
  sent.clear();
  transport.handlers["/statistics/update"] = [&](const FakeCall& c) {
    sent.push_back(c.body["statistics"][0]["value"].get<int>());
    // Rejected is final, unlike RateLimited above, so twenty more seconds bring no second send.
    return Fail(BackendErrorCode::Rejected, 400, "BadRequest");
  };
  b.SubmitStatistic("WeeklyLeaderboard", 4);
  for (int i = 0; i < 20; ++i) {
    transport.Flush();
    scheduler.AdvanceBy(1.0);
  }
  EXPECT_EQ(sent, (std::vector<int>{4}));
}

TEST_F(PlayerDataTest, WritesOfOneKeyLandInOrderAndTheNewestWins) {
  auto& b = LoggedIn();
  std::vector<std::string> landed;
  transport.handlers["/player/data/update"] = [&](const FakeCall& c) {
    for (const auto& [k, v] : c.body["data"].items()) landed.push_back(k + "=" + v.get<std::string>());
    return Ok();
  };
  b.UpdateUserData("playerXP", "100", true);
  b.UpdateUserData("playerXP", "200", true);
  b.UpdateUserData("gamesPlayed", "1", true);  // another key goes at once
  // 100 is already under way and 200 waits behind it; 300 takes the place of 200, which therefore
  // never reaches the service.
  b.UpdateUserData("playerXP", "300", true);
  // The two waiting calls are playerXP=100 and gamesPlayed=1. The 300 is held back by the client
  // until the 100 is answered.
  EXPECT_EQ(transport.Waiting(), 2u);
  // One Flush is enough for all three, since the write released by the first answer is delivered
  // in the same run.
  transport.Flush();
  EXPECT_EQ(landed, (std::vector<std::string>{"playerXP=100", "gamesPlayed=1", "playerXP=300"}));

  // A newer value also replaces a failing one's repeats.
  landed.clear();
  // Fails the first write only. When 400 comes back refused, 500 is already waiting and goes out
  // in its place, and the 30 seconds below would reveal a late repeat of 400.
  bool failNext = true;
  transport.handlers["/player/data/update"] = [&](const FakeCall& c) {
    landed.push_back(c.body["data"]["playerXP"].get<std::string>());
    if (failNext) {
      failNext = false;
      return Fail(BackendErrorCode::ServiceUnavailable);
    }
    return Ok();
  };
  b.UpdateUserData("playerXP", "400", true);
  b.UpdateUserData("playerXP", "500", true);
  transport.Flush();
  scheduler.AdvanceBy(30.0);
  transport.Flush();
  EXPECT_EQ(landed, (std::vector<std::string>{"400", "500"}));
}

TEST_F(PlayerDataTest, NothingIsSentWithoutNetworkOrLogin) {
  // Made but not logged in, so each of the calls below has to stop before it reaches the
  // transport.
  auto& b = Make();
  b.UpdateUserData("playerXP", "1", true);
  b.SubmitStatistic("WeeklyLeaderboard", 3);
  b.SpendOnUndo();
  b.ClaimAchievementReward("play1game");
  bool called = false;
  b.GetTopPlayersLeaderboard("HighScoreLeaderboard", 100, [&](bool, std::vector<LeaderboardItem>) { called = true; });
  EXPECT_TRUE(transport.calls.empty());

  b.Login(LoginType::Guest);
  transport.Flush();
  // Drops the login's own calls, so that the next check sees only what is sent while offline.
  transport.calls.clear();
  reachable = false;
  b.UpdateUserData("playerXP", "1", true);
  b.FetchTitleNews([&](bool, std::string, std::string) { called = true; });
  EXPECT_TRUE(transport.calls.empty());
  // Neither callback has run by now, not even with a failure; a caller cannot count on an answer
  // here.
  EXPECT_FALSE(called);
}

TEST_F(PlayerDataTest, CoinAndGameEventsGoOutInOrderAndTheAnswersBalanceIsShown) {
  auto& b = LoggedIn();
  // Clears away whatever the login set off, so the counts below start from nothing.
  transport.Flush();
  transport.calls.clear();
  // Wins and XP are the backend's to count: setting them locally sends nothing.
  PlayerProfile::winCount(5);
  PlayerProfile::playerXP(700);
  transport.Flush();
  EXPECT_TRUE(transport.calls.empty());

  transport.handlers["/game/start"] = [](const FakeCall&) { return Ok({{"gameId", "o7"}, {"balance", 100}}); };
  transport.handlers["/coins/undo"] = [](const FakeCall&) { return Ok({{"balance", 95}}); };
  transport.handlers["/achievements/claim"] = [](const FakeCall&) {
    // A refusal can carry the balance too, and it is taken over like the one in a successful
    // answer.
    return BackendReply{BackendError{BackendErrorCode::Rejected, 409, "NotReached", "scripted", {{"balance", 95}}}, {}};
  };
  PlayerProfile::ReportGameStart(10, false, false);
  PlayerProfile::SpendOnUndo(5);
  PlayerProfile::ClaimAchievementReward("win1game", 20);
  PlayerProfile::ReportGameEnd(true, false);
  PlayerProfile::ReportGameStart(10, false, true);  // an online game is the room service's to report
  PlayerProfile::ReportGameEnd(true, true);
  // The end of the game has to name the gameId from the answer to its start, which works because
  // each event waits for the one before.
  EXPECT_EQ(transport.Waiting(), 1u);  // one at a time
  transport.Flush();
  std::vector<std::string> paths;
  for (const auto& c : transport.calls) paths.push_back(c.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/game/start", "/coins/undo", "/achievements/claim", "/game/end"}));
  EXPECT_EQ(transport.Calls("/game/start")[0].body, (json{{"mode", "offline"}, {"stockSize", 10}, {"restored", false}}));
  EXPECT_EQ(transport.Calls("/game/end")[0].body, (json{{"gameId", "o7"}, {"won", true}}));
  // The answers bring 100, then 95 for the undo, then 95 again with the refused claim.
  EXPECT_EQ(PlayerProfile::totalCoins(), 95);

  // A video's end told a moment before the service counts it as run is told once more, later.
  transport.calls.clear();
  int completions = 0;
  transport.handlers["/ads/video/start"] = [](const FakeCall&) { return Ok({{"grantId", "v1"}}); };
  transport.handlers["/ads/video/complete"] = [&](const FakeCall& c) {
    EXPECT_EQ(c.body["grantId"], "v1");
    // Refuses the first completion only. The grant id is checked on both, so the repeat must use
    // the same grant.
    if (++completions == 1) {
      return BackendReply{BackendError{BackendErrorCode::Rejected, 409, "VideoNotFinished", "scripted", {}}, {}};
    }
    return Ok({{"balance", 105}, {"reward", 10}});
  };
  // Optional, so that a claim not yet answered differs from one answered with false.
  std::optional<std::pair<bool, int>> claimed;
  b.StartRewardGrant("coins");
  b.ClaimRewardGrant([&](bool ok, int reward) { claimed.emplace(ok, reward); });
  PlayerProfile::SpendOnUndo(5);  // waits behind the claim
  transport.Flush();
  // The early refusal is kept from the caller, and the claim stays at the head of the queue while
  // it waits for its repeat, so the undo is held back as well.
  EXPECT_FALSE(claimed);
  EXPECT_EQ(transport.Count("/coins/undo"), 0u);
  // Long enough for the repeat to fall due; its success then releases the undo within the same
  // Flush.
  scheduler.AdvanceBy(1.5);
  transport.Flush();
  EXPECT_EQ(claimed, std::make_pair(true, 10));
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(transport.Count("/coins/undo"), 1u);
}

TEST_F(PlayerDataTest, LeaderboardsAndLookupsReadTheirAnswers) {
  auto& b = LoggedIn();
  transport.handlers["/leaderboard/top"] = [](const FakeCall& c) {
    EXPECT_EQ(c.body["statistic"], "HighScoreLeaderboard");
    // The caller below asks for 500 entries, but the request is capped at 100.
    EXPECT_EQ(c.body["maxResults"], 100);
    return Ok({{"entries", json::array({{{"position", 0}, {"accountId", "A"}, {"displayName", "Ann"}, {"avatarUrl", "2"}, {"value", 9}},
                                        {{"position", 1}, {"accountId", "B"}, {"displayName", ""}, {"avatarUrl", ""}, {"value", 9}}})}});
  };
  std::vector<LeaderboardItem> got;
  bool ok = false;
  b.GetTopPlayersLeaderboard("HighScoreLeaderboard", 500, [&](bool s, std::vector<LeaderboardItem> items) {
    ok = s;
    got = std::move(items);
  });
  transport.Flush();
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 2u);
  // The service counts positions from 0 and the items from 1, so 0 and 1 become 1 and 2. Equal
  // scores keep separate positions.
  EXPECT_EQ(got[0].position, 1);
  EXPECT_EQ(got[0].name, "Ann");
  EXPECT_EQ(got[0].backendID, "A");
  EXPECT_EQ(got[0].pictureURL, "2");
  EXPECT_EQ(got[1].position, 2);
  EXPECT_EQ(got[1].score, 9);

  transport.handlers["/leaderboard/around"] = [](const FakeCall&) { return Fail(BackendErrorCode::ServiceUnavailable); };
  // Set to true first, so that false can only come from the callback.
  ok = true;
  b.GetLeaderboardAroundCurrentUser("WeeklyLeaderboard", 10, [&](bool s, std::vector<LeaderboardItem>) { ok = s; });
  transport.Flush();
  EXPECT_FALSE(ok);

  int stat = 0;
  transport.handlers["/statistics/get"] = [](const FakeCall&) { return Ok({{"statistics", json::array()}}); };
  // Folds both arguments into one number: -100 comes out only for a failure with the value -1,
  // whereas a success with -1 would leave -1.
  b.GetPlayerStatistic("WeeklyLeaderboard", [&](bool s, int v) { stat = s ? v : v * 100; });
  transport.Flush();
  EXPECT_EQ(stat, -100);

  std::string value = "unset";
  transport.handlers["/player/data/get"] = [](const FakeCall& c) {
    EXPECT_EQ(c.body["accountId"], "B");
    return Ok({{"accountId", "B"}, {"data", {{"facebookID", {{"value", "42"}, {"permission", "public"}}}}}});
  };
  b.GetPlayerTitleData("B", "facebookID", [&](bool found, std::string v) { value = found ? v : "none"; });
  // Appends instead of assigning, so "42|none" also proves that the answers arrive in the order of
  // the calls. The service's answer lacks the key "other", which reads as not found.
  b.GetPlayerTitleData("B", "other", [&](bool found, std::string v) { value += found ? v : "|none"; });
  transport.Flush();
  EXPECT_EQ(value, "42|none");
}

TEST_F(PlayerDataTest, AddedFriendsAdvanceTheirAchievements) {
  auto& b = LoggedIn();
  transport.handlers["/friends/add"] = [](const FakeCall& c) {
    return c.body["friendAccountId"] == "F1" ? Ok({{"added", true}}) : Fail(BackendErrorCode::Rejected, 409, "AlreadyFriends");
  };
  b.AddFriend("F1");
  // F2 is refused as already a friend and must not count, so the longer achievements stand at 1
  // and not at 2.
  b.AddFriend("F2");
  transport.Flush();
  auto steps = [&](const std::string& id) {
    for (const auto& e : b.achievements().achievementsData().achievements)
      if (e.achievementID == id) return e.completedSteps;
    // An unknown id gives -1, so a missing achievement cannot pass for one without progress.
    return -1;
  };
  EXPECT_EQ(steps("add1friend"), 1);
  EXPECT_EQ(steps("add10friends"), 1);
  EXPECT_EQ(steps("add25friends"), 1);

  transport.handlers["/friends/list"] = [](const FakeCall&) {
    return Ok({{"friends", json::array({{{"accountId", "F1"}, {"displayName", "Bo"}, {"avatarUrl", "1"}}})}});
  };
  std::vector<FriendInfo> friends;
  b.GetFriendsList([&](bool ok, std::vector<FriendInfo> list) {
    EXPECT_TRUE(ok);
    friends = std::move(list);
  });
  transport.Flush();
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0].displayName, "Bo");
}

}  // namespace
}  // namespace zindle::testing
