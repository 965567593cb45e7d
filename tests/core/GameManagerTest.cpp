/*
 * Checks what constructing a manager does to state shared by the whole process. The first live
 * instance registers itself, raises the stored launch count, prepares the run and picks the
 * language; one built while it lives is only marked as a duplicate. Destroying the first frees the
 * slot, so the next construction counts as a new launch.
 */
#include "core/GameManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "CoreStateFixture.h"
#include "core/Localization.h"
#include "platform/Clock.h"

namespace zindle {
namespace {

struct GameManagerTest : testing::CoreStateFixture {
  ManualClock clock;
  // Declaration order matters: the loop is built from the scheduler and the scheduler from the
  // clock.
  Scheduler scheduler{clock};
  MainLoop loop{scheduler};
};

TEST_F(GameManagerTest, FirstInstanceCountsTheLaunchAndSetsUpTheRun) {
  // Starts away from 30, so the later check proves that the constructor set the rate.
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
  // Both managers are gone here, the duplicate first, as locals die in reverse order.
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

// The player's pick of an earlier run wins over the system locale; before any pick the locale
// decides.
TEST_F(GameManagerTest, TheStoredLanguageIsShownFromTheStart) {
  struct Case {
    bool picked;
    LanguageCode stored;
    LanguageCode expected;
  };
  const char* lang = std::getenv("LANG");
  // Copied, because setenv may invalidate the text getenv pointed to.
  const std::string saved = lang ? lang : "";
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  for (const Case& c : {Case{true, LanguageCode::de, LanguageCode::de}, Case{true, LanguageCode::en, LanguageCode::en},
                        Case{false, LanguageCode::de, LanguageCode::fr}}) {
    // Italian is expected by no row, so a constructor that left the language alone would fail.
    Localization::Instance().SetLanguage(LanguageCode::it);
    PlayerPreference::defaultLangSelected(c.picked);
    PlayerPreference::defaultSelectedLangCode(c.stored);
    // Dies at the end of each pass; otherwise the next one would be a duplicate.
    GameManager manager(&loop);
    EXPECT_EQ(Localization::Instance().CurrentLanguage(), c.expected) << LanguageCodeName(c.stored);
  }
  if (lang)
    ::setenv("LANG", saved.c_str(), 1);
  else
    ::unsetenv("LANG");
  Localization::Instance().SetLanguage(LanguageCode::en);
}

}  // namespace
}  // namespace zindle
