/*
 * Checks how player settings are encoded in a key/value store and read back, from a first launch
 * to a restart from disk. The static accessors act on the store of the PlayerPreference object
 * currently in charge, so a test that builds its own object redirects them until that object is
 * destroyed. Building one also runs the first-launch setup, which wipes a store that has no marker
 * and leaves a marked one alone. Coin writes additionally raise an event, depending on the build,
 * the backend link, the sign-in and the network.
 */
#include "core/PlayerPreference.h"

#include <gtest/gtest.h>

#include <vector>

#include "CoreStateFixture.h"
#include "core/Localization.h"
#include "platform/TempFolder.h"

namespace zindle {
namespace {

using PlayerPreferenceTest = testing::CoreStateFixture;

TEST_F(PlayerPreferenceTest, FreshInstallDefaults) {
  // -1 means no balance was ever stored. It cannot be confused with a written balance, because
  // writes below zero are stored as 0.
  EXPECT_EQ(PlayerPreference::coins(), -1);
  EXPECT_EQ(PlayerPreference::avatarIndex(), -1);
  EXPECT_EQ(PlayerPreference::playerName(), "Player");
  EXPECT_EQ(PlayerPreference::backendID(), "");
  EXPECT_EQ(PlayerPreference::playerXP(), 0);
  EXPECT_EQ(PlayerPreference::gamesPlayed(), 0);
  EXPECT_EQ(PlayerPreference::winCount(), 0);
  EXPECT_EQ(PlayerPreference::launchCount(), 0);
  EXPECT_FALSE(PlayerPreference::didRate());
  EXPECT_FALSE(PlayerPreference::didShowTutorial());
  EXPECT_FALSE(PlayerPreference::showInterstitialOnLaunch());
  EXPECT_FALSE(PlayerPreference::defaultLangSelected());
  EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), LanguageCode::en);
  EXPECT_TRUE(PlayerPreference::isSFXEnabled());    // set by the first-launch setup
  EXPECT_TRUE(PlayerPreference::isMusicEnabled());  // set by the first-launch setup
  EXPECT_FALSE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::None);
  EXPECT_TRUE(PlayerPreference::didMigrate());
  EXPECT_EQ(PlayerPreference::syncedRemovedAppID(), "");
  EXPECT_FALSE(PlayerPreference::didSyncRemovedApp());
  EXPECT_FALSE(store.HasKey(PlayerPreference::kLastFreeTurnTimeTicks));
  EXPECT_EQ(store.GetInt("1"), 1);
}

TEST_F(PlayerPreferenceTest, BooleansAreOneOrZeroAndOnlyOneIsTrue) {
  PlayerPreference::didRate(true);
  // The fallback of -5 tells a missing key from a stored 0, so the didMigrate check below proves
  // that false is really written.
  EXPECT_EQ(store.GetInt("didRate", -5), 1);
  PlayerPreference::didMigrate(false);
  EXPECT_EQ(store.GetInt("didMigrate", -5), 0);
  // Reading compares with exactly 1 instead of testing for non-zero, so 2 and -1 both count as
  // false.
  for (int stored : {2, -1, 0}) {
    store.SetInt("didMigrate", stored);
    EXPECT_FALSE(PlayerPreference::didMigrate()) << stored;
  }
  // Effects are on after a fresh install only because the setup stores a 1. Once text replaces it,
  // the accessor falls back to false.
  store.SetString("isSFXEnabled", "1");  // text, not the integer 1
  EXPECT_FALSE(PlayerPreference::isSFXEnabled());
}

// Saved data depends on the spelling of the enumerators, not on their order. Renaming one makes
// values already saved under the old name read as the default.
TEST_F(PlayerPreferenceTest, EnumerationsAreStoredByName) {
  PlayerPreference::loginType(LoginType::Guest);
  EXPECT_EQ(store.GetString("loginType"), "Guest");
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);
  // A language other than the default en is needed here, or the fallback could make the round trip
  // pass.
  PlayerPreference::defaultSelectedLangCode(LanguageCode::pt);
  EXPECT_EQ(store.GetString("defaultSelectedLangCode"), "pt");
  EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), LanguageCode::pt);
  // Names we never write read as the defaults.
  store.SetString("loginType", "guest");
  // Matching is case-sensitive: "guest" is not "Guest".
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::None);
  store.SetString("defaultSelectedLangCode", "xx");
  EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), LanguageCode::en);
  store.SetInt("loginType", 2);  // a number is not a name
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::None);
}

TEST_F(PlayerPreferenceTest, FirstLaunchSetupWipesAnotherFormatOnce) {
  PreferenceStore other;
  other.SetString("playerName", "Old");
  other.SetInt("isSFXEnabled", 0);
  {
    // The store holds data but no marker, so the setup discards "Old" and the 0 and puts the
    // defaults in place.
    PlayerPreference p(other);
    EXPECT_EQ(PlayerPreference::playerName(), "Player");
    EXPECT_TRUE(PlayerPreference::isSFXEnabled());
    PlayerPreference::playerName("Kim");
    PlayerPreference::isSFXEnabled(false);
  }
  // The fixture's preference object is back in charge.
  EXPECT_EQ(&PlayerPreference::Store(), &store);
  PlayerPreference again(other);  // marker present: nothing is wiped
  EXPECT_EQ(PlayerPreference::playerName(), "Kim");
  EXPECT_FALSE(PlayerPreference::isSFXEnabled());
}

TEST_F(PlayerPreferenceTest, SurvivesARestartOnDisk) {
  // Declared first so that the folder outlives both stores that use a file in it.
  testing::TempFolder tmp;
  {
    PreferenceStore disk(tmp / "preferences.json");
    PlayerPreference p(disk);
    PlayerPreference::coins(42);
    PlayerPreference::loginType(LoginType::Apple);
  }
  // The first store object is gone by now, so 42 has to come from the file. The marker must have
  // been saved too, or the setup would wipe the balance back to -1.
  PreferenceStore disk(tmp / "preferences.json");
  PlayerPreference p(disk);
  EXPECT_EQ(PlayerPreference::coins(), 42);
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::Apple);
}

TEST_F(PlayerPreferenceTest, CoinsNeverGoBelowZeroAndRaiseTheOfflineEvent) {
  std::vector<std::pair<int, int>> events;
  auto sub = PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent.Subscribe(
      [&](int previous, int current) { events.emplace_back(previous, current); });
  PlayerPreference::coins(-10);  // absent reads as 0 for the event
  EXPECT_EQ(PlayerPreference::coins(), 0);
  PlayerPreference::coins(25);
  PlayerPreference::coins(-10);
  EXPECT_EQ(PlayerPreference::coins(), 0);
  // Each pair holds the previous and the new balance after clamping. The first write of -10 gives
  // {0, 0}, so the event is raised even when the balance seen by listeners does not change.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {0, 25}, {25, 0}}));
}

// The event stays silent only while the build is online, a backend is linked, the player is signed
// in and the network is reachable. The later steps break one of the last three at a time and
// restore the one before, so each extra event has a single cause.
TEST_F(PlayerPreferenceTest, OfflineCoinEventOnlyWhileNotBackendBacked) {
  int events = 0;
  auto sub = PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent.Subscribe([&](int, int) { ++events; });
  UseBuild(GameMode::Online);
  PlayerPreference::coins(5);  // online, signed in, reachable: the backend's balance speaks
  EXPECT_EQ(events, 0);
  EXPECT_EQ(PlayerPreference::coins(), 5);
  backend.loggedIn = false;
  PlayerPreference::coins(6);
  EXPECT_EQ(events, 1);
  backend.loggedIn = true;
  reachable = false;
  PlayerPreference::coins(7);
  EXPECT_EQ(events, 2);
  SetBackendLink(nullptr);
  reachable = true;
  PlayerPreference::coins(8);
  EXPECT_EQ(events, 3);
}

}  // namespace
}  // namespace zindle
