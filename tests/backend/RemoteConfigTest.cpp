/*
 * Checks how RemoteConfig turns the title's key and value texts into settings. Apply takes the
 * texts and a skin index and writes partly into its own fields, partly into the static Game values
 * and the stored player preferences. Tests therefore reset the shared state around each run and
 * inspect all three places. What matters most is the difference between a key that is absent and
 * one whose value is malformed.
 */
#include "backend/RemoteConfig.h"

#include <gtest/gtest.h>

#include "core/Game.h"
#include "core/PlayerPreference.h"
#include "platform/PreferenceStore.h"

namespace zindle {
namespace {

// Provides the preferences that Apply writes to, on a store that starts anew for each test. The
// store is declared before prefs, because prefs is built on it and has to be destroyed first.
struct RemoteConfigTest : ::testing::Test {
  PreferenceStore store;
  std::optional<PlayerPreference> prefs;
  void SetUp() override {
    // Game's values are static and would carry over from a test that ran earlier in the same
    // process.
    Game::ResetState();
    prefs.emplace(store);
  }
  void TearDown() override {
    prefs.reset();
    Game::ResetState();
  }
};

TEST_F(RemoteConfigTest, MissingKeysKeepStartValues) {
  RemoteConfig config;
  config.Apply({}, 0);
  EXPECT_EQ(Game::remoteGameVersion, 0);  // the version gate reads 0 when the title has none
  EXPECT_EQ(Game::adNetworkPriority, -1);
  EXPECT_EQ(Game::bannerAdNetworkPriority, 1);
  EXPECT_TRUE(Game::showInterstial);
  EXPECT_TRUE(Game::showBanner);
  EXPECT_FALSE(Game::useAdaptiveBanner);
  EXPECT_FALSE(PlayerPreference::showInterstitialOnLaunch());
  EXPECT_EQ(config.interstitialLaunchFrequncy, 1);
  EXPECT_EQ(config.crossPromotionDataJSON, "");
  EXPECT_EQ(config.gameRedirectConfig, "");
  EXPECT_FALSE(config.useVoiceChat);
  EXPECT_EQ(config.removedGameBundleID, "");
  EXPECT_FALSE(config.useSyncData);
  // With both links empty the text keeps its fixed parts, hence the two spaces after "Android:".
  EXPECT_EQ(config.shareUrlAvailablePlatformsMessage(), "Android:  \n iOS: ");
}

TEST_F(RemoteConfigTest, EveryKeyIsReadWithItsFallbackForMalformedValues) {
  struct Case {
    const char* key;
    const char* value;
    std::function<bool(RemoteConfig&)> holds;
  };
  // A malformed number becomes 0, not the start value: "abc", "2.5" and 99999999999, which exceeds
  // an int, all give 0, while spaces around a number are accepted. For switches only the word true
  // counts, in any letter case, so "yes", "1" and "on" turn a setting off even if it starts as on.
  // The version is read from "and", as a number or as text.
  const std::vector<Case> cases = {
      {"photongameversion", R"({"and":"7"})", [](RemoteConfig&) { return Game::remoteGameVersion == 7; }},
      {"photongameversion", R"({"and":8,"ios":"9"})", [](RemoteConfig&) { return Game::remoteGameVersion == 8; }},
      {"photongameversion", R"({"ios":"9"})", [](RemoteConfig&) { return Game::remoteGameVersion == 0; }},
      {"photongameversion", R"({"and":"seven"})", [](RemoteConfig&) { return Game::remoteGameVersion == 0; }},
      {"photongameversion", "{broken", [](RemoteConfig&) { return Game::remoteGameVersion == 0; }},
      {"photongameversion", "[7]", [](RemoteConfig&) { return Game::remoteGameVersion == 0; }},
      {"crosspromotiondata", R"({"apps":[]})", [](RemoteConfig& c) { return c.crossPromotionDataJSON == R"({"apps":[]})"; }},
      {"admobpriority", " 3 ", [](RemoteConfig&) { return Game::adNetworkPriority == 3; }},
      {"admobpriority", "-2", [](RemoteConfig&) { return Game::adNetworkPriority == -2; }},
      {"admobpriority", "abc", [](RemoteConfig&) { return Game::adNetworkPriority == 0; }},
      {"admobpriority", "99999999999", [](RemoteConfig&) { return Game::adNetworkPriority == 0; }},
      {"admobbannerpriority", "2", [](RemoteConfig&) { return Game::bannerAdNetworkPriority == 2; }},
      {"admobbannerpriority", "2.5", [](RemoteConfig&) { return Game::bannerAdNetworkPriority == 0; }},
      {"showinterstitial", "yes", [](RemoteConfig&) { return !Game::showInterstial; }},
      {"showinterstitial", "TRUE", [](RemoteConfig&) { return Game::showInterstial; }},
      {"showinterstitialonlaunch", "True", [](RemoteConfig&) { return PlayerPreference::showInterstitialOnLaunch(); }},
      {"showinterstitialonlaunch", "1", [](RemoteConfig&) { return !PlayerPreference::showInterstitialOnLaunch(); }},
      {"interstitialonlaunchfrequency", "3", [](RemoteConfig& c) { return c.interstitialLaunchFrequncy == 3; }},
      {"interstitialonlaunchfrequency", "", [](RemoteConfig& c) { return c.interstitialLaunchFrequncy == 0; }},
      {"showbanner", "false", [](RemoteConfig&) { return !Game::showBanner; }},
      {"showbanner", "nope", [](RemoteConfig&) { return !Game::showBanner; }},
      {"useadaptiveBanner", "true", [](RemoteConfig&) { return Game::useAdaptiveBanner; }},
      {"gameredirectconfig", "[{}]", [](RemoteConfig& c) { return c.gameRedirectConfig == "[{}]"; }},
      {"usevivoxchat", "true", [](RemoteConfig& c) { return c.useVoiceChat; }},
      {"usevivoxchat", "on", [](RemoteConfig& c) { return !c.useVoiceChat; }},
      {"synsoldstats", R"({"remid":"com.old.app","remindex":"2","safeindex":1,"syncdata":true})",
       [](RemoteConfig& c) {
         // The two indexes arrive in different forms, "2" as text and 1 as a number, and both are
         // read.
         return c.removedGameBundleID == "com.old.app" && c.removedGameIndex == 2 && c.safeGameIndex == 1 && c.useSyncData;
       }},
      {"synsoldstats", "not json", [](RemoteConfig& c) { return c.removedGameBundleID == "kept" && c.useSyncData; }},
  };
  for (const auto& c : cases) {
    // Without this, a value set by one case could satisfy the next one.
    Game::ResetState();
    RemoteConfig config;
    // Differs from the start values, so the last case can tell that broken JSON leaves the fields
    // alone instead of resetting them.
    config.removedGameBundleID = "kept";
    config.useSyncData = true;
    config.Apply({{c.key, c.value}}, 0);
    EXPECT_TRUE(c.holds(config)) << c.key << " = " << c.value;
  }
}

TEST_F(RemoteConfigTest, ShareLinksComeFromTheCurrentSkinsElement) {
  const TitleData data = {
      {"shareurl", R"([{"androidshareurl":"a0","iosshareurl":"i0","message":"m0"},
                      {"androidshareurl":"a1","iosshareurl":"i1","message":""}])"}};
  RemoteConfig second;
  second.Apply(data, 1);
  EXPECT_EQ(second.androidShareURL, "a1");
  EXPECT_EQ(second.iosShareURL, "i1");
  EXPECT_EQ(second.appShareCurPlatformURL(), "a1");
  // The second element's message is empty, so the text is put together from its two links; the
  // first element below has a message, which is used as it stands.
  EXPECT_EQ(second.shareUrlAvailablePlatformsMessage(), "Android: a1 \n iOS: i1");

  RemoteConfig first;
  first.Apply(data, 0);
  EXPECT_EQ(first.shareUrlAvailablePlatformsMessage(), "m0");

  // A skin without an element, or a broken value, leaves what was there.
  RemoteConfig kept;
  kept.androidShareURL = "before";
  // The list has two elements, so index 5 finds none and must not fall back to another skin's
  // links.
  kept.Apply(data, 5);
  kept.Apply({{"shareurl", "[{"}}, 0);
  EXPECT_EQ(kept.androidShareURL, "before");

  // Read by position also when the operators wrote an object.
  RemoteConfig byPosition;
  // The keys are written as z, then a, so index 1 means a. A parser that sorted the keys would put
  // a at 0 and return "first".
  byPosition.Apply({{"shareurl", R"({"z":{"androidshareurl":"first"},"a":{"androidshareurl":"second"}})"}}, 1);
  EXPECT_EQ(byPosition.androidShareURL, "second");
}

}  // namespace
}  // namespace zindle
