// The lucky-draw wheel in virtual time: the free-spin timer, paid spins, spins after a video,
// the weighted draw and a payout of exactly one sector per spin.
#include <gtest/gtest.h>

#include "app/FortuneWheelManager.h"
#include "core/PlayerProfile.h"
#include "core/GameData.h"
#include "core/BackendLink.h"
#include "core/LKeys.h"
#include "game/DialogLink.h"
#include "platform/Random.h"
#include "app/AppFixture.h"

namespace zindle::testing {
namespace {

// Keeps each callback instead of running it, so a test decides when a video ends and how, by
// calling shows[i](watched, amount). Both vectors grow in the same call, so one index names one
// request in both.
struct FakeVideos : AdsLink {
  bool ready = false;
  std::vector<std::function<void(bool, int)>> shows;
  std::vector<RewardPurpose> purposes;
  bool rewardVideoReady() const override { return ready; }
  void ShowRewardVideo(std::function<void(bool, int)> cb, RewardPurpose purpose) override {
    shows.push_back(std::move(cb));
    purposes.push_back(purpose);
  }
};

// Wheel, scheduler and wall clock all run on the fixture's virtual time, so a 4 s spin costs no
// real waiting. The wheel is optional because Make builds it after the settings are known and may
// replace it within a test.
struct WheelTest : AppFixture {
  FakeVideos videos;
  std::optional<FortuneWheelManager> wheel;
  std::vector<int> stops;
  // Declared after wheel and stops, so it is destroyed before them when the fixture ends.
  Subscription stopSub;

  FortuneWheelSettings Settings() {
    FortuneWheelSettings s;  // free spin every 10 s, cost 300, 4 s spin
    // Each pair is a reward and its weight. The weights add up to 100, and the rewards differ, so
    // a balance tells which sector paid.
    s.Sectors = {{100, 50}, {200, 30}, {500, 20}};
    return s;
  }
  void Make(FortuneWheelSettings s) {
    wheel.emplace(std::move(s), scheduler, dialogs, &videos, [this] { return WallNow(); });
    stopSub = wheel->onSpinStoppedEvent.Subscribe([this](int sector) { stops.push_back(sector); });
  }
  void SetUp() override {
    AppFixture::SetUp();
    // A fixed seed repeats the same draws on each run, so the statistical test below cannot pass
    // one day and fail the next.
    Random::Instance().Seed(7);
    // A device whose last free spin was just now (a device that never spun has one at once).
    store.SetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME, std::to_string(FortuneWheelManager::ToTicks(WallNow())));
    Make(Settings());
  }
  // Frames while the window is shown.
  void Frames(double seconds) {
    // The end is fixed first and the last step is cut to fit, so the frames add up to the time
    // asked for. The 1e-9 keeps rounding error from adding one more tiny frame.
    const double end = clock.Now() + seconds;
    while (clock.Now() + 1e-9 < end) {
      const double step = std::min(1.0 / 30, end - clock.Now());
      scheduler.AdvanceBy(step);
      wheel->Update(step);
    }
  }
  int SectorValue(int i) const { return wheel->settings().Sectors[static_cast<std::size_t>(i)].RewardValue; }
};

TEST(WheelDraw, WeightsSplitTheDrawRange) {
  const std::vector<FortuneWheelSector> sectors = {{10, 50}, {20, 30}, {30, 20}};
  // Weights 50, 30 and 20 split the draws into 1-50, 51-80 and 81-100, so the cases sit on both
  // sides of each border. 101 lies past the sum and falls back to sector 0.
  const std::pair<int, int> cases[] = {{1, 0}, {50, 0}, {51, 1}, {80, 1}, {81, 2}, {99, 2}, {100, 2}, {101, 0}};
  for (auto [r, sector] : cases) EXPECT_EQ(FortuneWheelManager::SectorForDraw(sectors, r), sector) << "r=" << r;
  EXPECT_EQ(FortuneWheelManager::SectorAngle(8, 1), 45);
  EXPECT_EQ(FortuneWheelManager::SectorAngle(7, 7), 357);  // 360 / 7 is taken as 51
}

TEST(WheelDraw, TicksRoundTrip) {
  using namespace std::chrono;
  const system_clock::time_point unixEpoch{};
  EXPECT_EQ(FortuneWheelManager::ToTicks(unixEpoch), 621355968000000000LL);
  // The part below a second makes the round trip fail if either conversion drops to whole seconds.
  const auto t = system_clock::time_point(seconds(1'700'000'000) + microseconds(123456));
  EXPECT_EQ(FortuneWheelManager::FromTicks(FortuneWheelManager::ToTicks(t)), t);
}

TEST_F(WheelTest, FreeSpinIsRefusedBeforeItsTimeAndPaysOnceAfterIt) {
  PlayerPreference::coins(0);
  wheel->Init();
  EXPECT_TRUE(store.HasKey(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME));
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "00:00:10");
  EXPECT_FALSE(wheel->freeButtonVisible());

  Frames(9.9);
  // 0.1 s is left of the 10 s interval; the text rounds up, so it does not show zero while the
  // spin is still refused.
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "00:00:01");
  EXPECT_FALSE(wheel->freeTurnAvailable());
  wheel->TurnWheelButtonClick();  // no free spin, no coins, no video
  EXPECT_FALSE(wheel->isSpinning());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.last().body, Game::GetLocTxt(LKeys::NOTENOUGHCOINS));
  dialogs.Answer(true);
  EXPECT_EQ(dialogs.shown.size(), 1u);  // no video to offer
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);

  // 9.9 + 0.2 = 10.1 s, just past the interval.
  Frames(0.2);
  EXPECT_TRUE(wheel->freeTurnAvailable());
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), Game::GetLocTxt(LKeys::READY));
  EXPECT_TRUE(wheel->freeButtonVisible());
  EXPECT_TRUE(wheel->freeButtonEnabled());

  wheel->TurnWheelButtonClick();
  ASSERT_TRUE(wheel->isSpinning());
  // The sector is settled when the spin starts, so it can be read here and compared with what the
  // stop reports and pays.
  const int sector = *wheel->finalSector();
  // The spin takes the full interval again from now.
  EXPECT_FALSE(wheel->freeTurnAvailable());
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "00:00:10");
  wheel->TurnWheelButtonClick();  // a second click while it turns does nothing
  Frames(4.2);
  EXPECT_FALSE(wheel->isSpinning());
  EXPECT_EQ(stops, std::vector<int>{sector});
  EXPECT_EQ(PlayerProfile::totalCoins(), SectorValue(sector));
  // Three sectors are 120 degrees wide and 1800 is five full turns: sector 0 ends at 120 + 1800 =
  // 1920.
  EXPECT_FLOAT_EQ(wheel->wheelAngle(), FortuneWheelManager::SectorAngle(3, sector + 1) + 1800);
  // More frames after the stop would show a second payout, and they outlast the pause before the
  // wheel is ready again.
  Frames(3.0);
  EXPECT_EQ(PlayerProfile::totalCoins(), SectorValue(sector));
  EXPECT_EQ(wheel->shownCoins(), SectorValue(sector));
  EXPECT_TRUE(wheel->isReady());
}

TEST_F(WheelTest, PaidSpinTakesTheCostAtOnceAndPaysTheSectorWhenItStops) {
  PlayerPreference::coins(1000);
  wheel->Init();
  EXPECT_TRUE(wheel->paidButtonVisible());
  EXPECT_TRUE(wheel->paidButtonEnabled());
  EXPECT_EQ(wheel->paidTurnText(), "300");
  wheel->TurnWheelButtonClick();
  ASSERT_TRUE(wheel->isSpinning());
  EXPECT_EQ(PlayerProfile::totalCoins(), 700);
  EXPECT_EQ(wheel->deltaCoinsText(), "-300");
  EXPECT_FALSE(wheel->paidButtonEnabled());
  // Long enough for the shown number to count down from 1000 to the real balance, which had
  // dropped at the click.
  Frames(0.6);
  EXPECT_EQ(wheel->shownCoins(), 700);
  Frames(1.0);
  EXPECT_FALSE(wheel->deltaCoinsVisible());
  Frames(3.0);
  ASSERT_EQ(stops.size(), 1u);
  const int value = SectorValue(stops[0]);
  EXPECT_EQ(PlayerProfile::totalCoins(), 700 + value);
  EXPECT_EQ(wheel->deltaCoinsText(), "+" + std::to_string(value));
  // The paid spin leaves the free-spin timer alone.
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "00:00:06");
}

TEST_F(WheelTest, PaidButtonIsDisabledBelowTheCost) {
  // One coin short of the cost of 300, the nearest balance that must be refused.
  PlayerPreference::coins(299);
  wheel->Init();
  wheel->Update(0);
  EXPECT_TRUE(wheel->paidButtonVisible());
  EXPECT_FALSE(wheel->paidButtonEnabled());
  wheel->TurnWheelForCoins();  // even called directly, no spin on credit
  EXPECT_FALSE(wheel->isSpinning());
  EXPECT_EQ(PlayerProfile::totalCoins(), 299);
}

TEST_F(WheelTest, ReadyVideoReplacesThePaidSpinAndSpinsForFreeWhenWatched) {
  PlayerPreference::coins(1000);
  videos.ready = true;
  wheel->Init();
  wheel->Update(0);
  EXPECT_TRUE(wheel->paidButtonShowsVideo());
  EXPECT_EQ(wheel->paidTurnText(), Game::GetLocTxt(LKeys::VIDEO));
  wheel->TurnWheelButtonClick();
  ASSERT_EQ(videos.shows.size(), 1u);
  EXPECT_FALSE(wheel->isSpinning());
  videos.shows[0](false, 0);  // skipped
  EXPECT_FALSE(wheel->isSpinning());

  wheel->TurnWheelButtonClick();
  // The second click made a second request, so its callback is at index 1; index 0 belongs to the
  // skipped video.
  videos.shows[1](true, 10);
  ASSERT_TRUE(wheel->isSpinning());
  Frames(4.2);
  ASSERT_EQ(stops.size(), 1u);
  // No cost and not the video's own reward: only the sector.
  EXPECT_EQ(PlayerProfile::totalCoins(), 1000 + SectorValue(stops[0]));
}

TEST_F(WheelTest, NotEnoughCoinsOffersAVideoThatPaysNothingByItself) {
  PlayerPreference::coins(10);
  wheel->Init();
  // No video is ready yet and 10 coins do not cover 300, so the click leads to a dialog instead of
  // a spin.
  wheel->TurnWheelButtonClick();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  videos.ready = true;  // a video has loaded meanwhile
  AdsLink::SetInstance(&videos);
  dialogs.Answer(true);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.last().body, Game::GetLocTxt(LKeys::CHANCETOEARNCOINS));
  dialogs.Answer(true);  // GET
  ASSERT_EQ(videos.shows.size(), 1u);
  // The callback may be empty, and calling an empty std::function throws.
  if (videos.shows[0]) videos.shows[0](true, 10);
  EXPECT_EQ(PlayerProfile::totalCoins(), 10);
  EXPECT_FALSE(wheel->isSpinning());
  // The fake belongs to this fixture, so the shared pointer must not outlive the test.
  AdsLink::SetInstance(nullptr);
}

TEST_F(WheelTest, ClosingTheWindowWhileItTurnsPaysTheSpinOnce) {
  PlayerPreference::coins(1000);
  wheel->Init();
  wheel->TurnWheelButtonClick();
  Frames(1.0);
  // One second into a 4 s spin: closing has to settle it at once, since the stop is expected
  // before any further frame.
  wheel->ClosePanel();
  ASSERT_EQ(stops.size(), 1u);
  const int value = SectorValue(stops[0]);
  EXPECT_EQ(PlayerProfile::totalCoins(), 700 + value);
  // Reopening does not pay it again.
  wheel->Init();
  // Longer than the 3 s the spin had left, so a spin still running would stop and pay again here.
  Frames(5.0);
  EXPECT_EQ(stops.size(), 1u);
  EXPECT_EQ(PlayerProfile::totalCoins(), 700 + value);
}

TEST_F(WheelTest, ManySpinsLandOnSectorsByTheirWeights) {
  FortuneWheelSettings s = Settings();
  // With no cost and no free turns, each click spins at a balance of 0 and no timer gets in the
  // way.
  s.TurnCost = 0;
  s.IsFreeTurnEnabled = false;
  Make(s);
  PlayerPreference::coins(0);
  wheel->Init();
  int count[3] = {};
  for (int i = 0; i < 600; ++i) {
    wheel->TurnWheelButtonClick();
    ASSERT_TRUE(wheel->isSpinning());
    Frames(4.1);
    Frames(2.0);  // the next spin is allowed 2 s after the stop
    ++count[*wheel->finalSector()];
  }
  // For 600 draws at one half the standard deviation is about 0.02, so 0.07 allows over three of
  // them.
  EXPECT_NEAR(count[0] / 600.0, 0.50, 0.07);
  EXPECT_NEAR(count[1] / 600.0, 0.30, 0.07);
  EXPECT_NEAR(count[2] / 600.0, 0.20, 0.07);
  // The exact sum shows that each of the 600 spins paid its own sector once.
  EXPECT_EQ(PlayerProfile::totalCoins(), count[0] * 100 + count[1] * 200 + count[2] * 500);
}

TEST_F(WheelTest, ADeviceThatNeverSpunHasItsFreeSpinAndADamagedTimeRestartsTheInterval) {
  store.DeleteKey(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME);
  wheel->Init();
  EXPECT_TRUE(wheel->freeTurnAvailable());
  EXPECT_TRUE(wheel->freeButtonVisible());

  // Text that is no number must not grant a free spin: the full interval starts over.
  store.SetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME, "not a time");
  wheel->Init();
  EXPECT_FALSE(wheel->freeTurnAvailable());
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "00:00:10");
  // An old spin long ago makes the free spin available at once.
  store.SetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME,
                  std::to_string(FortuneWheelManager::ToTicks(WallNow() - std::chrono::hours(30))));
  wheel->Init();
  EXPECT_TRUE(wheel->freeTurnAvailable());
  wheel->ResetTimer();
  EXPECT_FALSE(wheel->freeTurnAvailable());
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "00:00:10");
}

TEST_F(WheelTest, ShippedWheelCountsDownADay) {
  Make(FortuneWheelSettings::Shipped());
  wheel->Init();
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "24:00:00");
  // 24:00:00 less 61.5 s is 23:58:58.5, rounded up to 23:58:59.
  Frames(61.5);
  EXPECT_EQ(wheel->nextFreeTurnTimerText(), "23:58:59");
}

// The backend decides each spin; the wheel waits for its answer and turns to its sector.
struct DecidingBackend : BackendLink {
  // Holds the kinds asked for, in step with pending: spins[i] is answered through pending[i].
  std::vector<std::string> spins;
  std::vector<std::function<void(SpinAnswer)>> pending;
  std::optional<std::int64_t> next;
  bool loggedInToCurrentSession() const override { return true; }
  std::string profileURL() const override { return {}; }
  void UpdateUserData(std::string_view, std::string_view, bool) override {}
  void SubmitStatistic(std::string_view, int) override {}
  void AdvanceAchievement(std::string_view, int) override {}
  void GetProfileImage(std::string_view, std::string_view, std::function<void(Picture)>) override {}
  // Keeps the answer open, so a test can look at the wheel while it waits.
  void SpinWheel(std::string_view kind, std::function<void(SpinAnswer)> done) override {
    spins.emplace_back(kind);
    pending.push_back(std::move(done));
  }
  std::optional<std::int64_t> nextFreeSpinAt() const override { return next; }
};

struct ServerWheelTest : WheelTest {
  DecidingBackend backend;
  void SetUp() override {
    // The base builds the wheel and its store first; the online mode, the link and the balance of
    // 400 are laid over that.
    WheelTest::SetUp();
    GameData d = GameData::Current();
    d.gameMode = GameMode::Online;
    GameData::SetCurrent(d);
    SetBackendLink(&backend);
    PlayerProfile::InitCurrency(400);
  }
  void TearDown() override {
    // Unlinked first, because the backend is a member of this fixture and goes away with it.
    SetBackendLink(nullptr);
    PlayerProfile::Reset();
    WheelTest::TearDown();
  }
  std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch()).count();
  }
};

TEST_F(ServerWheelTest, TheWheelTurnsToTheSectorTheBackendAnswersAndShowsItsBalance) {
  backend.next = UnixNow();  // a new player: the first free spin is there at once
  wheel->Init();
  wheel->Update(0);
  EXPECT_TRUE(wheel->freeTurnAvailable());
  wheel->TurnWheelButtonClick();
  ASSERT_EQ(backend.spins, std::vector<std::string>{"free"});
  EXPECT_FALSE(wheel->isSpinning());  // waiting for the decision
  wheel->TurnWheelButtonClick();      // a second tap while it waits asks nothing more
  EXPECT_EQ(backend.spins.size(), 1u);
  // Sector 2 pays 500, the next free spin is 10 s off, and the balance is 400 + 500 = 900. The
  // wheel must take these figures, not a draw of its own.
  backend.pending[0]({true, 2, 500, 0, UnixNow() + 10, 900, ""});
  ASSERT_TRUE(wheel->isSpinning());
  EXPECT_EQ(wheel->finalSector(), 2);
  EXPECT_FALSE(wheel->freeTurnAvailable());
  Frames(4.2);
  EXPECT_EQ(stops, std::vector<int>{2});
  EXPECT_EQ(PlayerProfile::totalCoins(), 900);
  EXPECT_EQ(wheel->deltaCoinsText(), "+500");
  EXPECT_FLOAT_EQ(wheel->wheelAngle(), FortuneWheelManager::SectorAngle(3, 3) + 1800);

  // A paid spin the backend refuses turns nothing and shows the balance it answered.
  Frames(2.1);
  // 6.3 s after the answer the pause is over but the 10 s are not, and 900 covers the cost, so
  // this click asks for a paid spin.
  wheel->TurnWheelButtonClick();
  ASSERT_EQ(backend.spins.size(), 2u);
  EXPECT_EQ(backend.spins[1], "paid");
  backend.pending[1]({false, 0, 0, 0, UnixNow() + 8, 250, "InsufficientFunds"});
  EXPECT_FALSE(wheel->isSpinning());
  EXPECT_EQ(PlayerProfile::totalCoins(), 250);
  EXPECT_TRUE(stops.size() == 1u);

  // A video watched for a spin asks for a "video" spin.
  PlayerProfile::currency->ApplyServerBalance(50);
  // With the free spin 100 s away and 50 coins below the cost, the video is the way left to spin.
  backend.next = UnixNow() + 100;
  wheel->Init();
  EXPECT_FALSE(wheel->freeTurnAvailable());
  videos.ready = true;
  Frames(0.1);
  wheel->TurnWheelButtonClick();
  ASSERT_EQ(videos.purposes.size(), 1u);
  EXPECT_EQ(videos.purposes.back(), AdsLink::RewardPurpose::WheelSpin);
  // The backend is asked once the video reports it was watched; the 10 is the video's own amount.
  videos.shows.back()(true, 10);
  EXPECT_EQ(backend.spins.back(), "video");
}

}  // namespace
}  // namespace zindle::testing
