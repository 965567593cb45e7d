#include <gtest/gtest.h>

#include <map>

#include "BackendFixture.h"
#include "backend/AchievementsHandler.h"
#include "backend/DeviceIdentity.h"

namespace zindle::testing {
namespace {

struct AchievementsTest : BackendFixture {
  std::vector<std::string> completed;
  const std::vector<Achievement> assets = {
      {"play1game", "Play a game", 1, 10, "i/p1"},
      {"win1game", "Win a game", 1, 20, "i/w1"},
      {"win5games", "Win 5", 5, 50, "i/w5"},
      {"score2000xp", "2000 XP", 2000, 70, "i/x"},
      {"loginwithfacebook", "Social", 1, 40, "i/f"},
  };

  BackendManager& Ready() {
    BackendManager::Options o;
    o.achievements = assets;
    auto& b = LoggedIn(std::move(o));
    subscriptions += AchievementsHandler::onAchievementComplete.Subscribe(
        [this](const Achievement& a) { completed.push_back(a.achievementID); });
    return b;
  }
  const AchievementData& Entry(BackendManager& b, const std::string& id) {
    for (const auto& e : b.achievements().achievementsData().achievements)
      if (e.achievementID == id) return e;
    throw std::runtime_error("no entry " + id);
  }
  std::size_t Saves() const { return transport.DataWrites("achievements").size(); }
};

TEST_F(AchievementsTest, ABurstOfChangesIsWrittenOnceHalfASecondAfterTheLast) {
  auto& b = Ready();
  auto& h = b.achievements();
  h.IncrementAchievement("win5games", 1);
  scheduler.AdvanceBy(0.25);
  h.IncrementAchievement("win5games", 1);
  scheduler.AdvanceBy(0.25);
  h.IncrementAchievement("win5games", 1);
  EXPECT_EQ(Saves(), 0u);
  scheduler.AdvanceBy(0.375);
  EXPECT_EQ(Saves(), 0u);
  scheduler.AdvanceBy(0.125);
  ASSERT_EQ(Saves(), 1u);
  EXPECT_EQ(transport.DataWrites("achievements")[0],
            R"({"achievements":[{"achievementID":"play1game","completedSteps":0,"stepsToComplete":1,"completed":false},)"
            R"({"achievementID":"win1game","completedSteps":0,"stepsToComplete":1,"completed":false},)"
            R"({"achievementID":"win5games","completedSteps":3,"stepsToComplete":5,"completed":false},)"
            R"({"achievementID":"score2000xp","completedSteps":0,"stepsToComplete":2000,"completed":false},)"
            R"({"achievementID":"loginwithfacebook","completedSteps":0,"stepsToComplete":1,"completed":false}]}/private)");
  scheduler.AdvanceBy(5.0);
  EXPECT_EQ(Saves(), 1u);

  // An unknown id changes nothing and schedules nothing.
  h.IncrementAchievement("nosuch", 1);
  EXPECT_FALSE(h.SavePending());
}

TEST_F(AchievementsTest, ACompletionIsAnnouncedAndRewardedOnce) {
  auto& b = Ready();
  const int coins = PlayerProfile::totalCoins();
  // The backend pays each reward once its own count says so, and answers the balance.
  int balance = coins;
  const std::map<std::string, int> rewards = {{"win1game", 20}, {"loginwithfacebook", 40}, {"score2000xp", 70}};
  std::vector<std::string> claims;
  transport.handlers["/achievements/claim"] = [&](const FakeCall& c) {
    claims.push_back(c.body["achievementId"]);
    balance += rewards.at(claims.back());
    return Ok({{"balance", balance}});
  };
  for (int win = 0; win < 3; ++win) b.AdvanceAchievement("win1game", 1);
  EXPECT_EQ(completed, (std::vector<std::string>{"win1game"}));
  transport.Flush();
  EXPECT_EQ(PlayerProfile::totalCoins(), coins + 20);
  EXPECT_EQ(Entry(b, "win1game").completedSteps, 1);
  EXPECT_TRUE(Entry(b, "win1game").completed);

  b.achievements().MarkAchievementAsCompleted("loginwithfacebook");
  b.achievements().MarkAchievementAsCompleted("loginwithfacebook");
  EXPECT_EQ(completed, (std::vector<std::string>{"win1game", "loginwithfacebook"}));
  transport.Flush();
  EXPECT_EQ(PlayerProfile::totalCoins(), coins + 60);
  EXPECT_TRUE(b.achievements().SavePending());  // marking schedules a save even when nothing changed

  // XP arrives in amounts; passing the target completes it (and it stays at the target).
  PlayerProfile::UpdatePlayerXP(1950, true);
  PlayerProfile::UpdatePlayerXP(100, true);
  EXPECT_TRUE(Entry(b, "score2000xp").completed);
  EXPECT_EQ(Entry(b, "score2000xp").completedSteps, 2000);
  EXPECT_EQ(completed.back(), "score2000xp");
  scheduler.AdvanceBy(0.5);
  transport.Flush();
  // Each reward was claimed once.
  EXPECT_EQ(claims, (std::vector<std::string>{"win1game", "loginwithfacebook", "score2000xp"}));
  EXPECT_EQ(PlayerProfile::totalCoins(), coins + 130);
}

TEST_F(AchievementsTest, OfflineOrBeforeLoginNothingChanges) {
  auto& b = Ready();
  reachable = false;
  b.AdvanceAchievement("play1game", 1);
  b.achievements().MarkAchievementAsCompleted("win1game");
  reachable = true;  // the step is lost, not queued
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(Entry(b, "play1game").completedSteps, 0);
  EXPECT_FALSE(Entry(b, "win1game").completed);
  EXPECT_EQ(Saves(), 0u);
  EXPECT_TRUE(completed.empty());

  // A manager that never logged in has no progress to change.
  backend.reset();
  BackendManager::Options o;
  o.achievements = assets;
  auto& fresh = Make(std::move(o));
  fresh.AdvanceAchievement("play1game", 1);
  EXPECT_TRUE(fresh.achievements().achievementsData().achievements.empty());
  EXPECT_FALSE(fresh.achievements().SavePending());
}

TEST_F(AchievementsTest, StoredProgressLoadsAlignedWithTheAssets) {
  auto& b = Ready();
  auto& h = b.achievements();
  transport.calls.clear();

  // An empty list is replaced by a fresh set, written back at once.
  h.LoadAchievementsData(R"({"achievements":[]})");
  EXPECT_EQ(h.achievementsData().achievements.size(), assets.size());
  EXPECT_EQ(Saves(), 1u);
  transport.Flush();
  h.LoadAchievementsData("garbage");
  transport.Flush();
  EXPECT_EQ(Saves(), 2u);

  // A list from older assets: known entries keep their progress, new ones are added in the
  // assets' order, and an entry no asset knows is kept at the end.
  h.LoadAchievementsData(
      R"({"achievements":[{"achievementID":"retired","completedSteps":2,"stepsToComplete":3,"completed":false},)"
      R"({"achievementID":"win5games","completedSteps":4,"stepsToComplete":5,"completed":false}]})");
  std::vector<std::string> order;
  for (const auto& e : h.achievementsData().achievements) order.push_back(e.achievementID);
  EXPECT_EQ(order, (std::vector<std::string>{"play1game", "win1game", "win5games", "score2000xp", "loginwithfacebook",
                                             "retired"}));
  EXPECT_EQ(Entry(b, "win5games").completedSteps, 4);
  EXPECT_EQ(Saves(), 2u);  // loading a list does not write it
  b.AdvanceAchievement("win5games", 1);
  EXPECT_EQ(completed, (std::vector<std::string>{"win5games"}));

  // Going to the background writes a pending change at once.
  ASSERT_TRUE(h.SavePending());
  b.OnApplicationPause(true);
  transport.Flush();
  EXPECT_EQ(Saves(), 3u);
  EXPECT_FALSE(h.SavePending());
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(Saves(), 3u);
}

TEST_F(AchievementsTest, TheLoginPicksStoredProgressElseAFreshSet) {
  auto& seed = Seed("NEW", "ACC5");
  seed.data["achievements"] = {
      R"({"achievements":[{"achievementID":"play1game","completedSteps":1,"stepsToComplete":1,"completed":true}]})", false};
  BackendManager::Options o;
  o.achievements = assets;
  auto& b = Make(std::move(o));
  b.Login(LoginType::Guest);
  transport.Flush();
  EXPECT_TRUE(Entry(b, "play1game").completed);
  EXPECT_EQ(b.achievements().achievementsData().achievements.size(), assets.size());
  EXPECT_TRUE(transport.DataWrites("achievements").empty());  // a stored list is not written back

  seed.data.erase("achievements");
  backend.reset();
  BackendManager::Options o2;
  o2.achievements = assets;
  auto& again = Make(std::move(o2));
  again.Login(LoginType::Guest);
  transport.Flush();
  EXPECT_FALSE(Entry(again, "play1game").completed);
  EXPECT_EQ(transport.DataWrites("achievements").size(), 1u);
}

}  // namespace
}  // namespace zindle::testing
