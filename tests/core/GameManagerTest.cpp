#include "core/GameManager.h"

#include <gtest/gtest.h>

#include <optional>

#include "CoreStateFixture.h"
#include "platform/Clock.h"

namespace zindle {
namespace {

struct GameManagerTest : testing::CoreStateFixture {
  ManualClock clock;
  Scheduler scheduler{clock};
  MainLoop loop{scheduler};
};

TEST_F(GameManagerTest, FirstInstanceCountsTheLaunchAndSetsUpTheRun) {
  loop.targetFrameRate = 60;
  int awake = 0;
  GameManagerOptions options;
  options.keepScreenAwake = [&] { ++awake; };
  {
    GameManager first(&loop, options);
    EXPECT_EQ(GameManager::instance, &first);
    EXPECT_FALSE(first.IsDuplicate());
    EXPECT_EQ(PlayerPreference::launchCount(), 1);
    EXPECT_EQ(loop.targetFrameRate, 30);
    EXPECT_FALSE(Game::logEnabled);
    EXPECT_EQ(awake, 1);

    // The intro scene loaded again after a game: the new root is a duplicate.
    GameManager second(&loop, options);
    EXPECT_TRUE(second.IsDuplicate());
    EXPECT_EQ(GameManager::instance, &first);
    EXPECT_EQ(PlayerPreference::launchCount(), 1);
    EXPECT_EQ(awake, 1);
  }
  EXPECT_EQ(GameManager::instance, nullptr);
  GameManager next(nullptr);  // a new run of the app
  EXPECT_EQ(PlayerPreference::launchCount(), 2);
}

TEST_F(GameManagerTest, DeveloperRunsMayKeepTheLog) {
  GameManagerOptions options;
  options.keepLog = true;
  GameManager manager(&loop, options);
  EXPECT_TRUE(Game::logEnabled);
}

}  // namespace
}  // namespace zindle
