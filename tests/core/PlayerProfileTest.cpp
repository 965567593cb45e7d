/*
 * Checks how player values are split between the device's stored copy and the backend. In an
 * offline build they live in PlayerPreference and the backend is not called. In an online build
 * coins need a currency object, made by InitCurrency, before they can be spent; spending and
 * claiming then become backend requests. When the network is gone the device copy is read and
 * changed instead, and undos and offline games are noted in OfflineLedger. The profile's state is
 * static, so Reset is called where a test needs to begin a new session.
 */
#include "core/PlayerProfile.h"

#include <gtest/gtest.h>

#include <vector>

#include "CoreStateFixture.h"
#include "core/OfflineLedger.h"
#include "core/SoundManager.h"

namespace zindle {
namespace {

using Calls = std::vector<std::string>;
using PlayerProfileTest = testing::CoreStateFixture;

TEST_F(PlayerProfileTest, InitCurrencyShowsTheServersBalance) {
  // What the device did offline reaches the server as events (OfflineLedger), never as a balance.
  for (int device : {130, 70, -1, 100}) {
    // The four cases are a device balance above, below, absent and equal to the server's 100. All
    // of them must end at 100.
    SCOPED_TRACE(device);
    PlayerProfile::Reset();
    backend.calls.clear();
    UseBuild(GameMode::Offline);
    if (device >= 0) {
      PlayerPreference::coins(device);
    } else {
      // Absence has to be made by deleting the key, since writing -1 through the accessor would
      // store 0.
      store.DeleteKey("coins");
    }
    UseBuild(GameMode::Online);
    std::vector<std::pair<int, int>> events;
    auto sub = Currency::OnPlayerCoinsUpdatedEvent.Subscribe([&](int p, int n) { events.emplace_back(p, n); });

    PlayerProfile::InitCurrency(100);
    ASSERT_TRUE(PlayerProfile::currency);
    EXPECT_EQ(PlayerProfile::totalCoins(), 100);
    EXPECT_EQ(PlayerPreference::coins(), 100);
    EXPECT_TRUE(backend.calls.empty());
    // The previous value is 0 whatever the device held: with 130 on the device, listeners see {0,
    // 100} and not {130, 100}.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 100}}));
  }
}

TEST_F(PlayerProfileTest, OfflineEventsOfAnOnlineBuildAreNotedForTheNextLogin) {
  UseBuild(GameMode::Online);
  reachable = false;
  PlayerPreference::coins(20);
  // The undo is paid from the device balance, 20 - 5 = 15, although the build is online.
  PlayerProfile::SpendOnUndo(5);
  PlayerProfile::ReportGameStart(10, false, false);
  PlayerProfile::ReportGameEnd(true, false);
  PlayerProfile::ReportGameStart(10, false, true);  // online games are never noted
  PlayerProfile::ReportGameEnd(false, true);
  EXPECT_EQ(PlayerPreference::coins(), 15);
  EXPECT_TRUE(backend.calls.empty());
  const auto events = OfflineLedger::Events();
  // Starting and ending a game make one entry between them, so the undo and the offline game give
  // two.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "undo");
  EXPECT_EQ(events[1]["kind"], "game");
  EXPECT_EQ(events[1]["stockSize"], 10);
  EXPECT_TRUE(events[1]["won"]);
  // Equality is allowed because both times may fall in the same clock tick.
  EXPECT_LE(events[1]["startedAt"].get<std::int64_t>(), events[1]["endedAt"].get<std::int64_t>());

  // An offline build has no backend to tell.
  OfflineLedger::Clear();
  UseBuild(GameMode::Offline);
  // The network is still unreachable here, so it is the build mode alone that keeps the ledger
  // empty.
  PlayerProfile::SpendOnUndo(5);
  EXPECT_TRUE(OfflineLedger::Empty());
}

TEST_F(PlayerProfileTest, OfflineCoinsLiveOnTheDevice) {
  PlayerPreference::coins(3);
  // Spending 5 from a balance of 3 stops at 0 instead of going to -2.
  PlayerProfile::SubtractCoins(5);
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);
  PlayerProfile::AddCoins(7);
  EXPECT_EQ(PlayerProfile::totalCoins(), 7);
  EXPECT_TRUE(backend.calls.empty());

  // A device that never stored coins starts from none, not from the -1 marker.
  store.DeleteKey("coins");
  // Reading passes the -1 marker through, but adding counts it as 0, so 10 more coins give 10 and
  // not 9.
  EXPECT_EQ(PlayerProfile::totalCoins(), -1);
  PlayerProfile::AddCoins(10);
  EXPECT_EQ(PlayerProfile::totalCoins(), 10);
}

TEST_F(PlayerProfileTest, CoinChangesPlayTheCoinSound) {
  testing::RecordingAudioOutput audio;
  // The variable is not used again: constructing the manager registers it as the instance through
  // which the profile plays its sounds.
  SoundManager sound(&audio);
  PlayerPreference::coins(3);
  // Drops what was recorded while setting up, so that only the two coin changes below are
  // compared.
  audio.calls.clear();
  PlayerProfile::AddCoins(1);
  PlayerProfile::SubtractCoins(1);
  EXPECT_EQ(audio.calls, (Calls{"oneshot FX/CoinJingle 1.00", "oneshot FX/CoinJingle 1.00"}));
}

TEST_F(PlayerProfileTest, OnlineCoinsAreAskedOfTheBackendOnceItExists) {
  UseBuild(GameMode::Online);
  PlayerPreference::coins(20);
  PlayerProfile::SpendOnUndo(5);  // signed in soon: nothing happens yet
  EXPECT_EQ(PlayerPreference::coins(), 20);
  EXPECT_TRUE(backend.calls.empty());

  PlayerProfile::InitCurrency(20);
  PlayerProfile::SpendOnUndo(5);  // shown at once, asked of the backend
  // Spending is shown before the backend answers, 20 - 5 = 15. The two rewards below leave the
  // balance at 15, because they count only once the server's balance arrives.
  EXPECT_EQ(PlayerProfile::totalCoins(), 15);
  PlayerProfile::ClaimVideoReward(10);  // the backend pays it
  PlayerProfile::ClaimAchievementReward("win1game", 20);
  EXPECT_EQ(PlayerProfile::totalCoins(), 15);
  EXPECT_EQ(backend.calls, (Calls{"undo", "video claim", "claim win1game"}));
  // The server's balance replaces the shown one instead of being added to it: the result is 45,
  // not 15 + 45. It is copied to the device as well, which is what makes the offline reading below
  // start from 45.
  PlayerProfile::currency->ApplyServerBalance(45);
  EXPECT_EQ(PlayerProfile::totalCoins(), 45);
  EXPECT_EQ(PlayerPreference::coins(), 45);

  // Network gone: the device's mirror is used and changed.
  reachable = false;
  PlayerProfile::AddCoins(1);
  EXPECT_EQ(PlayerProfile::totalCoins(), 46);
  // The currency object keeps the server's last balance while the device copy moves on to 46, and
  // no fourth request is made.
  EXPECT_EQ(PlayerProfile::currency->totalCoins(), 45);
  EXPECT_EQ(backend.calls.size(), 3u);
}

TEST_F(PlayerProfileTest, XpDecreaseStopsAtZeroAndAdvancesNothing) {
  PlayerProfile::playerXP(4);
  backend.calls.clear();
  // With false the amount is taken away: 4 - 10 stops at 0, and no achievement progress is sent.
  PlayerProfile::UpdatePlayerXP(10, false);
  EXPECT_EQ(PlayerProfile::playerXP(), 0);
  EXPECT_EQ(PlayerPreference::playerXP(), 0);
  EXPECT_TRUE(backend.calls.empty());
}

TEST_F(PlayerProfileTest, XpIncreaseOnlineWritesTheDeviceAndAdvancesAchievements) {
  UseBuild(GameMode::Online);
  std::vector<int> modified;
  auto sub = PlayerProfile::onPlayerXPModifiedEvent.Subscribe([&](int xp) { modified.push_back(xp); });
  PlayerProfile::UpdatePlayerXP(200, true);
  EXPECT_EQ(PlayerProfile::playerXP(), 200);
  EXPECT_EQ(PlayerPreference::playerXP(), 200);
  EXPECT_EQ(modified, (std::vector<int>{200}));
  // The backend counts XP itself from the games it is told of.
  EXPECT_EQ(backend.calls, (Calls{"achievement score2000xp 200", "achievement score5000xp 200",
                                  "achievement score10000xp 200"}));
  // Offline spell: the device value is read; the next write reaches the backend again.
  reachable = false;
  PlayerPreference::playerXP(250);
  // The 250 was written straight to the device, so reading it shows that an unreachable network
  // makes the profile skip the 200 from its own session.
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
  // After Reset an online build reports -1 for an unknown count instead of the 3 and 9 set
  // earlier.
  EXPECT_EQ(PlayerProfile::winCount(), -1);  // not loaded from the backend yet
  EXPECT_EQ(PlayerProfile::gamesPlayed(), -1);
  PlayerProfile::winCount(4);
  EXPECT_TRUE(backend.calls.empty());  // the backend counts wins from the games it is told of
  // Online writes are also kept on the device, so there is a value to read when the network goes.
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

  // Written under the raw storage key, so this also pins the key: changing it would lose ids
  // already saved on devices. The stored id is used until one is set for the session, and setting
  // one updates both.
  store.SetString("playfabID", "stored-id");
  EXPECT_EQ(PlayerProfile::backendID(), "stored-id");
  PlayerProfile::backendID("run-id");
  EXPECT_EQ(PlayerProfile::backendID(), "run-id");
  EXPECT_EQ(PlayerPreference::backendID(), "run-id");

  PlayerPreference::avatarIndex(3);
  // Without a Facebook login the "URL" is just the avatar index as text. With one, the backend's
  // picture address takes its place.
  EXPECT_EQ(PlayerProfile::avatarURL(), "3");
  PlayerPreference::loginType(LoginType::Facebook);
  backend.url = "https://pictures.example/p/1";
  EXPECT_EQ(PlayerProfile::avatarURL(), "https://pictures.example/p/1");

  // The check inside the callback runs only if the event fires, so the count proves that it did.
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
  // An assertion that ends the test is needed here, because got[0] would be out of range if the
  // callback had not run before the call returned.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].resource, "Avatars/Guest1");
  PlayerPreference::avatarIndex(-1);  // none chosen yet: an empty picture, not a crash
  PlayerProfile::GetLocalPlayerProfileImage(collect);
  EXPECT_TRUE(got.at(1).empty());

  UseBuild(GameMode::Online);
  PlayerProfile::backendID("B1");
  PlayerPreference::avatarIndex(0);
  PlayerProfile::GetLocalPlayerProfileImage(collect);
  // Online, the picture is requested from the backend with the player's id and avatar index
  // instead of being taken from the local avatars.
  EXPECT_EQ(backend.calls.back(), "image B1 0");
}

}  // namespace
}  // namespace zindle
