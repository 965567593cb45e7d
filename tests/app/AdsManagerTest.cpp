// The ads front against our house network in virtual time: readiness after the load time, the
// remote switches, the launch-ad rule, and a rewarded video that pays once.
#include <gtest/gtest.h>

#include <thread>

#include "app/AdsManager.h"
#include "app/FreeCoinsOffer.h"
#include "app/HouseVideoNetwork.h"
#include "core/LKeys.h"
#include "engine/screens/UIServices.h"
#include "app/AppFixture.h"

namespace zindle::testing {
namespace {

// Drives the ads manager through a fake display and virtual time, so that a test decides when a
// video ends and when the report is handled. Showing a video stores its completion callback in the
// presenter; the test calls that callback, then runs a frame of the main loop, and the answer
// reaches the caller. Every fixture test starts from fresh app state, and those that need loaded
// ads run StartAndLoad first. One test swaps the house network for a scripted one, and the
// free-coins tests put the offer button and its dialogs on top of the same manager.
struct FakePresenter : HouseAdPresenter {
  std::vector<HouseAdShow> shows;
  std::function<void(AdShowCompletion)> done;
  bool banner = false;
  void PresentVideo(const HouseAdShow& show, std::function<void(AdShowCompletion)> d) override {
    shows.push_back(show);
    // Keeps the callback of the latest show and does not clear it when called, which lets a test
    // report the same show twice.
    done = std::move(d);
  }
  void SetBannerVisible(bool visible, BannerPosition) override { banner = visible; }
};

struct AdsTest : AppFixture {
  HouseAdSettings settings;  // init 0.2 s, load 2 s
  // Optional, so that both are built after the base fixture has reset the app state, and so that a
  // test can destroy the manager midway.
  std::optional<HouseVideoNetwork> network;
  std::optional<AdsManager> ads;
  FakePresenter presenter;
  std::vector<bool> readiness;
  Subscription readinessSub;

  void SetUp() override {
    AppFixture::SetUp();
    UIServices::Reset();
    network.emplace(scheduler, settings);
    network->SetPresenter(&presenter);
    ads.emplace(*network, scheduler, loop);
    // The event belongs to the class rather than to one manager, so this handler also hears a
    // manager that a test builds itself.
    readinessSub = AdsManager::onRewardAdLoadedEvent.Subscribe([this](bool r) { readiness.push_back(r); });
  }
  void TearDown() override {
    // The manager was built on a reference to the network, so it goes first.
    ads.reset();
    network.reset();
    UIServices::Reset();
    AppFixture::TearDown();
  }
  void StartAndLoad() {
    ads->Start();
    // With the default settings this is 0.2 + 2 + 0.1 = 2.3 s, just past the load time.
    Run(settings.initSeconds + settings.loadSeconds + 0.1);
  }
};

TEST_F(AdsTest, PlacementsBecomeReadyAfterTheirLoadTimeAndReadinessIsReported) {
  ads->Start();
  // Stops at 2.1 s, 0.1 s before loading ends; the next run goes to 2.3 s.
  Run(settings.initSeconds + settings.loadSeconds - 0.1);
  EXPECT_FALSE(ads->rewardVideoReady());
  EXPECT_FALSE(ads->interstitialAdReady());
  ASSERT_EQ(readiness.size(), 1u);  // at 1 s, nothing loaded yet
  EXPECT_FALSE(readiness[0]);

  Run(0.2);
  EXPECT_TRUE(ads->rewardVideoReady());
  EXPECT_TRUE(ads->interstitialAdReady());
  EXPECT_TRUE(ads->videoBannerReady());

  // Reaches 6.3 s, past the check at 6 s. Placements were ready from about 2.2 s, yet the event
  // reports it at the check.
  Run(4.0);  // the next check, 5 s after the first
  ASSERT_EQ(readiness.size(), 2u);
  EXPECT_TRUE(readiness[1]);
}

TEST_F(AdsTest, RewardedVideoWatchedToTheEndAnswersOnceWithTheReward) {
  StartAndLoad();
  std::vector<std::pair<bool, int>> answers;
  ads->ShowRewardVideo([&](bool completed, int reward) { answers.emplace_back(completed, reward); });
  ASSERT_EQ(presenter.shows.size(), 1u);
  EXPECT_TRUE(presenter.shows[0].rewarded);
  EXPECT_TRUE(ads->rewardShowPending());

  // The network's report arrives on its own thread; nothing happens before the next frame.
  std::thread([&] { presenter.done(AdShowCompletion::Completed); }).join();
  // The thread has been joined, so the report is already in; an empty list shows it waits for the
  // frame rather than being merely late.
  EXPECT_TRUE(answers.empty());
  loop.RunFrame();
  ASSERT_EQ(answers.size(), 1u);
  // The 10 is the rewardAdCoins value set by AppFixture.
  EXPECT_EQ(answers[0], std::make_pair(true, 10));

  // A second report of the same show, or a stray completion report, pays nothing more.
  presenter.done(AdShowCompletion::Completed);
  // Without this frame a wrongly queued second answer would go unnoticed.
  loop.RunFrame();
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_FALSE(ads->rewardShowPending());
  // The house creative stays loaded: the next video can follow.
  EXPECT_TRUE(ads->rewardVideoReady());
}

TEST_F(AdsTest, SkippedOrUnshowableVideosAnswerWithoutReward) {
  StartAndLoad();
  std::vector<std::pair<bool, int>> answers;
  auto record = [&](bool completed, int reward) { answers.emplace_back(completed, reward); };

  ads->ShowRewardVideo(record);
  presenter.done(AdShowCompletion::Skipped);
  loop.RunFrame();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::make_pair(false, 0));

  // Without a display the show fails: the caller hears (false, 0) and the offer switches off.
  network->SetPresenter(nullptr);
  ads->ShowRewardVideo(record);
  loop.RunFrame();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], std::make_pair(false, 0));
  // The failed show leaves the placement not ready, which is the state the next step needs.
  EXPECT_FALSE(ads->rewardVideoReady());

  // Not ready: the readiness event says so and the caller is never called.
  readiness.clear();
  ads->ShowRewardVideo(record);
  loop.RunFrame();
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(readiness, std::vector<bool>{false});
}

// A network that reports whatever the test tells it to.
struct ScriptedNetwork : AdNetwork {
  // Doubles as the initialized flag: set by Initialize, cleared by Shutdown.
  AdNetworkListener* listener = nullptr;
  std::vector<std::string> shows;
  void Initialize(const std::string&, bool, AdNetworkListener* l) override { listener = l; }
  bool IsInitialized() const override { return listener != nullptr; }
  void Shutdown() override { listener = nullptr; }
  // Loads nothing, so a placement becomes ready when the test calls OnAdLoaded.
  void Load(const std::string&) override {}
  void Show(const std::string& p) override { shows.push_back(p); }
  void SetBannerPosition(BannerPosition) override {}
  void ShowBanner(const std::string&) override {}
  void HideBanner() override {}
};

TEST_F(AdsTest, OnlyTheRewardedPlacementAnswersTheRewardCallback) {
  // Removes the fixture's manager so that the one built here is alone.
  ads.reset();
  ScriptedNetwork scripted;
  AdsManager manager(scripted, scheduler, loop);
  manager.Start();
  // Start must hand over the listener at once, because the following lines call through it.
  ASSERT_NE(scripted.listener, nullptr);
  scripted.listener->OnAdLoaded(AdsManager::kRewardedPlacement);
  scripted.listener->OnAdLoaded(AdsManager::kVideoPlacement);
  loop.RunFrame();
  std::vector<std::pair<bool, int>> answers;
  manager.ShowRewardVideo([&](bool c, int r) { answers.emplace_back(c, r); });
  scripted.listener->OnShowComplete(AdsManager::kVideoPlacement, AdShowCompletion::Completed);
  loop.RunFrame();
  EXPECT_TRUE(answers.empty());
  // Both reports are queued before one frame runs, so the second must be dropped even though no
  // frame separates them.
  scripted.listener->OnShowComplete(AdsManager::kRewardedPlacement, AdShowCompletion::Completed);
  scripted.listener->OnShowComplete(AdsManager::kRewardedPlacement, AdShowCompletion::Completed);
  loop.RunFrame();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::make_pair(true, 10));
  // Loading or showing failures switch a placement off.
  scripted.listener->OnAdFailedToLoad(AdsManager::kVideoPlacement, "no fill");
  loop.RunFrame();
  EXPECT_FALSE(manager.interstitialAdReady());
  EXPECT_TRUE(manager.rewardVideoReady());
}

// Reports that arrive after the manager is gone are dropped.
TEST_F(AdsTest, ReportsAfterTheManagerIsGoneAreDropped) {
  StartAndLoad();
  int calls = 0;
  ads->ShowRewardVideo([&](bool, int) { ++calls; });
  auto done = presenter.done;
  // The network stays alive, so the late report still travels through it towards a manager that no
  // longer exists.
  ads.reset();
  done(AdShowCompletion::Completed);
  loop.RunFrame();
  EXPECT_EQ(calls, 0);
}

TEST_F(AdsTest, WithAdsSwitchedOffNothingShowsAndVideosNeverAnswer) {
  // The manager already exists but has not started, so the switch is changed before Start.
  GameData d = GameData::Current();
  d.useAds = false;
  GameData::SetCurrent(d);
  StartAndLoad();
  EXPECT_FALSE(ads->rewardVideoReady());
  int calls = 0;
  ads->ShowRewardVideo([&](bool, int) { ++calls; });
  ads->ShowBanner();
  ads->ShowInterstitial(true);
  Run(1.0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(presenter.shows.empty());
  EXPECT_FALSE(presenter.banner);
  EXPECT_FALSE(ads->showingBannerAd());
}

TEST_F(AdsTest, BannerFollowsTheRemoteSwitchAndThePanelsHooks) {
  StartAndLoad();
  Game::showBanner = false;
  // The panel asks for a banner, but the remote switch is off and wins.
  UIServices::ApplyBannerRule(true);
  EXPECT_FALSE(ads->showingBannerAd());
  EXPECT_FALSE(presenter.banner);

  Game::showBanner = true;
  UIServices::ApplyBannerRule(true);  // priority 1, no primary banner: the video banner shows
  EXPECT_TRUE(ads->showingBannerAd());
  EXPECT_TRUE(presenter.banner);

  UIServices::ApplyBannerRule(false);
  EXPECT_FALSE(ads->showingBannerAd());
  EXPECT_FALSE(presenter.banner);
}

TEST_F(AdsTest, LaunchAdFollowsTheLaunchCountAndFrequency) {
  StartAndLoad();
  PlayerPreference::showInterstitialOnLaunch(true);
  struct Case {
    int launch;
    int frequency;
    bool reachable;
    bool shows;
  };
  // An ad shows when the launch is past the first, the frequency is not zero, it divides the
  // launch count, and the network is reachable. Launch 6 with -3 leaves remainder 0 and shows; 7
  // with -3 leaves 1 and does not. Launch 1 with 1 divides evenly but is still refused.
  const Case cases[] = {
      {1, 2, true, false}, {2, 2, true, true},  {3, 2, true, false}, {1, 1, true, false}, {2, 1, true, true},
      {6, 3, true, true},  {6, -3, true, true}, {7, -3, true, false}, {5, 0, true, false}, {4, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("launch " + std::to_string(c.launch) + " every " + std::to_string(c.frequency));
    // The flag allows one attempt per run, so each case has to clear it.
    Game::showedInterstitialAdOnlaunch = false;
    PlayerPreference::launchCount(c.launch);
    reachable = c.reachable;
    const auto before = presenter.shows.size();
    ads->ShowInterstitialOnLaunch(c.frequency);
    // The attempt counts as used even when no ad was shown.
    EXPECT_TRUE(Game::showedInterstitialAdOnlaunch);
    EXPECT_EQ(presenter.shows.size() - before, c.shows ? 1u : 0u);
    // Empty when this case showed nothing. Clearing it afterwards keeps the next case from
    // completing an old show.
    if (presenter.done) {
      presenter.done(AdShowCompletion::Completed);
      presenter.done = {};
      loop.RunFrame();
    }
  }
  // Once per run, and never when the preference is off.
  PlayerPreference::launchCount(2);
  reachable = true;
  const auto before = presenter.shows.size();
  // The flag is still set from the last case, so this is refused although launch 2 with frequency
  // 1 would show.
  ads->ShowInterstitialOnLaunch(1);
  Game::showedInterstitialAdOnlaunch = false;
  PlayerPreference::showInterstitialOnLaunch(false);
  ads->ShowInterstitialOnLaunch(1);
  EXPECT_TRUE(Game::showedInterstitialAdOnlaunch);
  EXPECT_EQ(presenter.shows.size(), before);
}

TEST_F(AdsTest, RemoteInterstitialSwitchGatesGameAdsButNotTheExitAd) {
  StartAndLoad();
  Game::showInterstial = false;
  ads->ShowInterstitial(true);
  EXPECT_TRUE(presenter.shows.empty());
  // Goes through with the switch still off.
  ads->ShowAndroidExitInterstitial();
  ASSERT_EQ(presenter.shows.size(), 1u);
  EXPECT_FALSE(presenter.shows[0].rewarded);
}

// The free-coins button of the main menu.
TEST_F(AdsTest, FreeCoinsVideoCreditsTheRewardOnceAfterTheConfirmation) {
  StartAndLoad();
  FreeCoinsOffer offer(dialogs, &*ads);
  std::vector<std::string> clips;
  offer.playButtonAnimation = [&](const std::string& c) { clips.push_back(c); };
  offer.Refresh();
  EXPECT_EQ(offer.currentClip(), "FreeChips");

  PlayerPreference::coins(100);
  offer.ShowRewardAd();
  ASSERT_TRUE(dialogs.open);
  EXPECT_TRUE(dialogs.last().twoButtons());
  EXPECT_EQ(dialogs.last().body, Game::GetLocTxt(LKeys::VIEWADTOGET) + " 10 " + Game::GetLocTxt(LKeys::COINS) + ".");
  dialogs.Answer(true);  // WATCH
  ASSERT_EQ(presenter.shows.size(), 1u);
  presenter.done(AdShowCompletion::Completed);
  presenter.done(AdShowCompletion::Completed);
  loop.RunFrame();
  loop.RunFrame();
  EXPECT_EQ(PlayerProfile::totalCoins(), 100);  // not before the confirmation
  ASSERT_TRUE(dialogs.open);
  // Copied before answering, because Answer fails the test when no dialog is open and so cannot
  // deliver a second reply.
  auto confirm = dialogs.last().callback;
  dialogs.Answer(true);
  confirm(true, false);  // a second answer of the same dialog
  // 100 + 10: paid once despite two completion reports and two confirmations.
  EXPECT_EQ(PlayerProfile::totalCoins(), 110);
  // The offer and one confirmation; the repeated report opened no third dialog.
  EXPECT_EQ(dialogs.shown.size(), 2u);

  // A skipped video offers nothing and pays nothing.
  offer.ShowRewardAd();
  dialogs.Answer(true);
  presenter.done(AdShowCompletion::Skipped);
  loop.RunFrame();
  EXPECT_FALSE(dialogs.open);
  EXPECT_EQ(PlayerProfile::totalCoins(), 110);
}

TEST_F(AdsTest, FreeCoinsButtonIsOffWithoutNetworkOrVideo) {
  StartAndLoad();
  FreeCoinsOffer offer(dialogs, &*ads);
  reachable = false;
  // The video is ready, but the missing connection alone disables the button; further down the
  // roles are swapped.
  offer.OnRewardAdLoaded(true);
  EXPECT_EQ(offer.currentClip(), "DisableFreeChips");
  offer.ShowRewardAd();
  EXPECT_EQ(dialogs.log.back(), "dialog " + Game::GetLocTxt(LKeys::NONET) + "/" +
                                    Game::GetLocTxt(LKeys::CHECKCONNECTION) + "/" + Game::GetLocTxt(LKeys::OK));
  reachable = true;
  offer.OnRewardAdLoaded(false);
  EXPECT_EQ(offer.currentClip(), "DisableFreeChips");
}

TEST(AdsGeometry, DiagonalInInches) {
  // The diagonal is sqrt(1080² + 1920²) ≈ 2202.9 pixels, and divided by 440 per inch gives about
  // 5.006.
  EXPECT_NEAR(AdsManager::DeviceDiagonalSizeInInches(1080, 1920, 440), 5.006, 0.001);
  // A density of zero yields 0 instead of a division by zero.
  EXPECT_EQ(AdsManager::DeviceDiagonalSizeInInches(1080, 1920, 0), 0);
}

}  // namespace
}  // namespace zindle::testing
