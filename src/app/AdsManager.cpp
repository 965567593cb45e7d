/*
 * Decides when ads may show and turns the network's reports into readiness flags and callbacks.
 * Start initialises the network; its load reports pass through OnMainThread to SetReady, and the
 * Show methods test the flags set there. A full-screen or rewarded show parks its caller's
 * callback in a member, and the later completion or failure report takes it out and runs it.
 * Timers carry the token of lifetime_ and posted work checks alive_, since both capture a bare
 * pointer to the manager.
 */
#include "app/AdsManager.h"

#include "core/BackendLink.h"

#include <cmath>
#include <cstdlib>

#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "engine/screens/UIServices.h"

namespace zindle {

AdsManager::AdsManager(AdNetwork& network, Scheduler& scheduler, MainLoop& mainLoop)
    : network_(network), scheduler_(scheduler), mainLoop_(mainLoop) {
  if (!instance) instance = this;
}

// alive_ goes false first, so work already posted to the main loop does nothing when its turn
// comes. The timers and the network are stopped next, as both hold a pointer to this object.
AdsManager::~AdsManager() {
  *alive_ = false;
  lifetime_.Cancel();
  network_.Shutdown();
  // The hooks belong to the persistent instance; a duplicate that goes away must leave them in
  // place.
  if (instance == this) {
    instance = nullptr;
    UIServices::showBanner = nullptr;
    UIServices::hideBanner = nullptr;
    if (AdsLink::Instance() == this) AdsLink::SetInstance(nullptr);
  }
}

void AdsManager::Start() {
  if (IsDuplicate()) return;
  const GameData& data = GameData::Current();
  // Read before the early return below, so a repeated Start picks up changed switches without
  // initialising the network again.
  _adsEnabled = data.useAds;
  _useTestAds = data.useTestAds;
  if (_didInitializeAdsManager) return;
  UIServices::showBanner = [this] { ShowBanner(); };
  UIServices::hideBanner = [this] { HideBanner(); };
  AdsLink::SetInstance(this);
  // With ads switched off nothing is loaded, so no offer of a video that could never play.
  if (!_adsEnabled) return;
  // Set only once ads are known to be on: a Start with ads off leaves it false, and a later Start
  // can still bring the network up.
  _didInitializeAdsManager = true;
  network_.Initialize(data.videoAdGameIDAndroid, _useTestAds, this);
  scheduler_.After(kFirstRewardCheck, [this] { CheckForRewardAd(); }, lifetime_.Token());
  WaitForBannerNetwork();
}

// Raises the current readiness, false as well as true, and then schedules itself again: about 1, 6
// and 11 seconds after Start, and so on.
void AdsManager::CheckForRewardAd() {
  onRewardAdLoadedEvent.Raise(_videoRewardReady);
  scheduler_.After(kRewardCheckInterval, [this] { CheckForRewardAd(); }, lifetime_.Token());
}

// Polls every half second until the network says it is initialised; bannerRequested_ keeps this
// path to one load.
void AdsManager::WaitForBannerNetwork() {
  if (!network_.IsInitialized()) {
    scheduler_.After(kBannerWait, [this] { WaitForBannerNetwork(); }, lifetime_.Token());
    return;
  }
  if (bannerRequested_) return;
  bannerRequested_ = true;
  network_.SetBannerPosition(BannerPosition::BottomCenter);
  network_.Load(kBannerPlacement);
}

// ---- banner ----

void AdsManager::ShowBanner() {
  if (!_adsEnabled || !Game::showBanner) return;
  // Records the wish even when no banner is loaded yet; SetReady looks at it and calls back here
  // once the banner arrives.
  _showingBannerAd = true;
  if (Game::bannerAdNetworkPriority == 1) {
    if (_primaryBannerLoaded) {
      HideVideoBanner();
    } else {
      ShowVideoBanner();
    }
  } else if (_videoBannerReady) {
    ShowVideoBanner();
  } else {
    HideVideoBanner();
  }
}

void AdsManager::HideBanner() {
  if (!_adsEnabled) return;
  HideVideoBanner();
  // Without this, a banner that finishes loading later would appear on a panel that had hidden it.
  _showingBannerAd = false;
}

void AdsManager::ShowVideoBanner() {
  network_.SetBannerPosition(BannerPosition::BottomCenter);
  if (_videoBannerReady) network_.ShowBanner(kBannerPlacement);
}

void AdsManager::HideVideoBanner() { network_.HideBanner(); }

// ---- full-screen ads ----

void AdsManager::ShowInterstitial(bool /*forceLoadVideoAd*/, std::function<void()> onClosed) {
  if (!_adsEnabled || !Game::showInterstial || !_videoInterstitialReady) {
    if (onClosed) onClosed();
    return;
  }
  FinishFullScreen();  // one full-screen ad at a time
  fullScreenClosed_ = std::move(onClosed);
  network_.Show(kVideoPlacement);
}

// Unlike ShowInterstitial, this does not look at Game::showInterstial, so that switch does not
// hold back the exit ad.
void AdsManager::ShowAndroidExitInterstitial(std::function<void()> onClosed) {
  if (!_adsEnabled || !_videoInterstitialReady) {
    if (onClosed) onClosed();
    return;
  }
  FinishFullScreen();
  fullScreenClosed_ = std::move(onClosed);
  network_.Show(kVideoPlacement);
}

// The member is emptied before the call, so a callback may start another ad and store its own
// onClosed, and a repeated report finds nothing to run.
void AdsManager::FinishFullScreen() {
  std::function<void()> closed = std::exchange(fullScreenClosed_, {});
  if (closed) closed();
}

// The flag is set even when no ad is ready or the preference is off, so the chance is used up and
// not retried in this run.
void AdsManager::ShowInterstitialOnLaunch(int frequency) {
  if (Game::showedInterstitialAdOnlaunch || !PlayerPreference::showInterstitialOnLaunch() ||
      !interstitialAdReady()) {
    Game::showedInterstitialAdOnlaunch = true;
    return;
  }
  Game::showedInterstitialAdOnlaunch = true;
  const int launchCount = PlayerPreference::launchCount();
  if (launchCount < 2) return;
  const int every = std::abs(frequency);
  if (every == 0) return;
  // With a frequency of 3 the ad is due on launches 3, 6 and 9; with 1, on each launch from the
  // second, as the first was ruled out above. A negative frequency counts as its positive value.
  if (Game::isConnectedToInternet() && launchCount % every == 0) ShowInterstitial(true);
}

// ---- rewarded video ----

void AdsManager::ShowRewardVideo(RewardAdCallback callback, RewardPurpose purpose) {
  if (!_adsEnabled) return;
  if (!_videoRewardReady) {
    onRewardAdLoadedEvent.Raise(false);
    return;
  }
  // Stored before Show, so the report that ends the video finds it.
  _rewardAdCallback = std::move(callback);
  // The backend opens a grant as the video starts and pays it once the video has run its length.
  if (purpose != RewardPurpose::None) {
    if (BackendLink* link = GetBackendLink(); link && link->loggedInToCurrentSession() && Game::isConnectedToInternet()) {
      link->StartRewardGrant(purpose == RewardPurpose::WheelSpin ? "spin" : "coins");
    }
  }
  network_.Show(kRewardedPlacement);
}

void AdsManager::FinishRewardShow(bool completed) {
  // Taken before the call: the callback may start the next video.
  RewardAdCallback callback = std::exchange(_rewardAdCallback, {});
  // Nobody is waiting, for example when a second report arrives for a show already answered.
  if (!callback) return;
  callback(completed, completed ? GameData::Current().rewardAdCoins : 0);
}

// ---- network reports ----

void AdsManager::OnMainThread(std::function<void()> fn) {
  // Posted work holds a weak pointer, so it neither keeps the flag alive nor touches a destroyed
  // manager. The test and the call are not locked together, so the manager must be destroyed on
  // the main thread.
  std::weak_ptr<bool> alive = alive_;
  mainLoop_.Post([alive, fn = std::move(fn)] {
    auto flag = alive.lock();
    if (flag && *flag) fn();
  });
}

void AdsManager::SetReady(const std::string& placementId, bool ready) {
  if (placementId == kBannerPlacement) {
    _videoBannerReady = ready;
    // Goes through ShowBanner again so that the switches are checked afresh.
    if (ready && _showingBannerAd) ShowBanner();
  } else if (placementId == kVideoPlacement) {
    _videoInterstitialReady = ready;
  } else if (placementId == kRewardedPlacement) {
    _videoRewardReady = ready;
  }
}

void AdsManager::OnInitializationComplete() {
  OnMainThread([this] {
    network_.Load(kBannerPlacement);
    network_.Load(kVideoPlacement);
    network_.Load(kRewardedPlacement);
  });
}

// The readiness flags stay as they are, false at first, so full-screen and rewarded shows are
// still refused.
void AdsManager::OnInitializationFailed(const std::string& error) {
  OnMainThread([error] { Game::LogWarning("Video ads initialisation failed: " + error); });
}

void AdsManager::OnAdLoaded(const std::string& placementId) {
  // The id is captured by value because the lambda runs after this call has returned.
  OnMainThread([this, placementId] { SetReady(placementId, true); });
}

void AdsManager::OnAdFailedToLoad(const std::string& placementId, const std::string& error) {
  OnMainThread([this, placementId, error] {
    Game::LogWarning("Ad placement " + placementId + " failed to load: " + error);
    SetReady(placementId, false);
  });
}

void AdsManager::OnShowFailure(const std::string& placementId, const std::string& error) {
  OnMainThread([this, placementId, error] {
    Game::LogWarning("Ad placement " + placementId + " failed to show: " + error);
    // No further show of this placement is tried until OnAdLoaded reports it again.
    SetReady(placementId, false);
    // The caller is told the video did not play, rather than waiting forever.
    if (placementId == kRewardedPlacement) FinishRewardShow(false);
    if (placementId == kVideoPlacement) FinishFullScreen();
  });
}

void AdsManager::OnShowStart(const std::string& /*placementId*/) {}
void AdsManager::OnShowClick(const std::string& /*placementId*/) {}

// Skipped and Unknown both count as not completed, so the reward callback gets (false, 0).
void AdsManager::OnShowComplete(const std::string& placementId, AdShowCompletion completion) {
  OnMainThread([this, placementId, completion] {
    // Only the rewarded placement answers the reward callback: an interstitial that ends while
    // a reward is awaited pays nothing.
    if (placementId == kRewardedPlacement) FinishRewardShow(completion == AdShowCompletion::Completed);
    if (placementId == kVideoPlacement) FinishFullScreen();
  });
}

// Pythagoras on the sides in inches: 1200 by 1600 pixels at 400 dpi is 3 by 4 inches, so 5. The
// negated test also catches a NaN dpi, which gives 0 as zero and negative values do.
double AdsManager::DeviceDiagonalSizeInInches(double widthPixels, double heightPixels, double dpi) {
  if (!(dpi > 0)) return 0;
  return std::sqrt(std::pow(widthPixels / dpi, 2) + std::pow(heightPixels / dpi, 2));
}

}  // namespace zindle
