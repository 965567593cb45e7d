#include "core/PlayerProfile.h"

#include <gtest/gtest.h>

#include <vector>

#include "CoreStateFixture.h"
#include "core/SoundManager.h"

namespace zindle {
namespace {

using Calls = std::vector<std::string>;
using PlayerProfileTest = testing::CoreStateFixture;

TEST_F(PlayerProfileTest, InitCurrencyLetsTheDeviceBalanceWin) {
  struct Case {
    int device, finalBalance;
    Calls sent;
  };
  const Case cases[] = {{130, 130, {"add CN 30"}}, {70, 70, {"subtract CN 30"}}, {-1, 100, {}}, {100, 100, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    PlayerProfile::Reset();
    backend.calls.clear();
    UseBuild(GameMode::Offline);
    if (c.device >= 0) {
      PlayerPreference::coins(c.device);
    } else {
      store.DeleteKey("coins");
    }
    UseBuild(GameMode::Online);
    std::vector<std::pair<int, int>> events;
    auto sub = Currency::OnPlayerCoinsUpdatedEvent.Subscribe([&](int p, int n) { events.emplace_back(p, n); });

    PlayerProfile::InitCurrency(100);
    ASSERT_TRUE(PlayerProfile::currency);
    EXPECT_EQ(PlayerProfile::currency->totalCoins(), c.finalBalance);
    EXPECT_EQ(PlayerProfile::totalCoins(), c.finalBalance);
    EXPECT_EQ(PlayerPreference::coins(), c.finalBalance);
    EXPECT_EQ(backend.calls, c.sent);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), std::make_pair(0, 100));
  }
}

TEST_F(PlayerProfileTest, OfflineCoinsLiveOnTheDevice) {
  PlayerPreference::coins(3);
  PlayerProfile::SubtractCoins(5);
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);
  PlayerProfile::AddCoins(7);
  EXPECT_EQ(PlayerProfile::totalCoins(), 7);
  EXPECT_TRUE(backend.calls.empty());

  // A device that never stored coins starts from none, not from the -1 marker.
  store.DeleteKey("coins");
  EXPECT_EQ(PlayerProfile::totalCoins(), -1);
  PlayerProfile::AddCoins(10);
  EXPECT_EQ(PlayerProfile::totalCoins(), 10);
}

TEST_F(PlayerProfileTest, CoinChangesPlayTheCoinSound) {
  testing::RecordingAudioOutput audio;
  SoundManager sound(&audio);
  PlayerPreference::coins(3);
  audio.calls.clear();
  PlayerProfile::AddCoins(1);
  PlayerProfile::SubtractCoins(1);
  EXPECT_EQ(audio.calls, (Calls{"oneshot FX/CoinJingle 1.00", "oneshot FX/CoinJingle 1.00"}));
}

TEST_F(PlayerProfileTest, OnlineCoinsGoThroughTheBackendOnceItExists) {
  UseBuild(GameMode::Online);
  PlayerPreference::coins(20);
  PlayerProfile::AddCoins(5);  // signed in soon: nothing happens yet
  EXPECT_EQ(PlayerPreference::coins(), 20);
  EXPECT_TRUE(backend.calls.empty());

  PlayerProfile::InitCurrency(20);
  PlayerProfile::AddCoins(5);
  PlayerProfile::SubtractCoins(2);
  EXPECT_EQ(PlayerProfile::totalCoins(), 23);
  EXPECT_EQ(backend.calls, (Calls{"add CN 5", "subtract CN 2"}));

  // Network gone: the device's mirror is used and changed.
  reachable = false;
  PlayerProfile::AddCoins(1);
  EXPECT_EQ(PlayerProfile::totalCoins(), 24);
  EXPECT_EQ(PlayerProfile::currency->totalCoins(), 23);
  EXPECT_EQ(backend.calls.size(), 2u);
}

TEST_F(PlayerProfileTest, XpDecreaseStopsAtZeroAndAdvancesNothing) {
  PlayerProfile::playerXP(4);
  backend.calls.clear();
  PlayerProfile::UpdatePlayerXP(10, false);
  EXPECT_EQ(PlayerProfile::playerXP(), 0);
  EXPECT_EQ(PlayerPreference::playerXP(), 0);
  EXPECT_TRUE(backend.calls.empty());
}

TEST_F(PlayerProfileTest, XpIncreaseOnlineWritesBackendDeviceAndAchievements) {
  UseBuild(GameMode::Online);
  std::vector<int> modified;
  auto sub = PlayerProfile::onPlayerXPModifiedEvent.Subscribe([&](int xp) { modified.push_back(xp); });
  PlayerProfile::UpdatePlayerXP(200, true);
  EXPECT_EQ(PlayerProfile::playerXP(), 200);
  EXPECT_EQ(PlayerPreference::playerXP(), 200);
  EXPECT_EQ(modified, (std::vector<int>{200}));
  EXPECT_EQ(backend.calls, (Calls{"data playerXP=200 private", "achievement score2000xp 200",
                                  "achievement score5000xp 200", "achievement score10000xp 200"}));
  // Offline spell: the device value is read; the next write reaches the backend again.
  reachable = false;
  PlayerPreference::playerXP(250);
  EXPECT_EQ(PlayerProfile::playerXP(), 250);
}

TEST_F(PlayerProfileTest, GamesAndWins) {
  PlayerProfile::winCount(3);
  PlayerProfile::gamesPlayed(9);
  EXPECT_EQ(PlayerProfile::winCount(), 3);
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 9);
  EXPECT_TRUE(backend.calls.empty());  // offline build

  PlayerProfile::Reset();
  UseBuild(GameMode::Online);
  EXPECT_EQ(PlayerProfile::winCount(), -1);  // not loaded from the backend yet
  EXPECT_EQ(PlayerProfile::gamesPlayed(), -1);
  PlayerProfile::winCount(4);
  EXPECT_EQ(backend.calls, (Calls{"data winCount=4 private", "stat WeeklyLeaderboard 4", "stat HighScoreLeaderboard 4"}));
  EXPECT_EQ(PlayerPreference::winCount(), 4);
  backend.calls.clear();
  reachable = false;
  PlayerProfile::gamesPlayed(10);
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_EQ(PlayerPreference::gamesPlayed(), 10);
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 10);
}

TEST_F(PlayerProfileTest, NameIdAndAvatar) {
  std::vector<std::string> names;
  auto sub = PlayerProfile::onPlayerNameUpdatedEvent.Subscribe([&](std::string n) { names.push_back(n); });
  PlayerProfile::playerName("Robin");
  EXPECT_EQ(PlayerPreference::playerName(), "Robin");
  EXPECT_EQ(names, (std::vector<std::string>{"Robin"}));

  store.SetString("playfabID", "stored-id");
  EXPECT_EQ(PlayerProfile::backendID(), "stored-id");
  PlayerProfile::backendID("run-id");
  EXPECT_EQ(PlayerProfile::backendID(), "run-id");
  EXPECT_EQ(PlayerPreference::backendID(), "run-id");

  PlayerPreference::avatarIndex(3);
  EXPECT_EQ(PlayerProfile::avatarURL(), "3");
  PlayerPreference::loginType(LoginType::Facebook);
  backend.url = "https://pictures.example/p/1";
  EXPECT_EQ(PlayerProfile::avatarURL(), "https://pictures.example/p/1");

  int pictures = 0;
  auto pic = PlayerProfile::onPlayerFBImageUpdatedEvent.Subscribe([&](const Picture& p) {
    EXPECT_EQ(p.url, "u");
    ++pictures;
  });
  PlayerProfile::facebookProfilePic(Picture{"", "u", {}});
  EXPECT_EQ(pictures, 1);
}

TEST_F(PlayerProfileTest, LocalPlayerPicture) {
  std::vector<Picture> got;
  auto collect = [&](Picture p) { got.push_back(std::move(p)); };
  PlayerPreference::avatarIndex(1);
  PlayerProfile::GetLocalPlayerProfileImage(collect);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].resource, "Avatars/Guest1");
  PlayerPreference::avatarIndex(-1);  // none chosen yet: an empty picture, not a crash
  PlayerProfile::GetLocalPlayerProfileImage(collect);
  EXPECT_TRUE(got.at(1).empty());

  UseBuild(GameMode::Online);
  PlayerProfile::backendID("B1");
  PlayerPreference::avatarIndex(0);
  PlayerProfile::GetLocalPlayerProfileImage(collect);
  EXPECT_EQ(backend.calls.back(), "image B1 0");
}

}  // namespace
}  // namespace zindle
