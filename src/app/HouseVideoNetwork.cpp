/*
 * Plays the part of an ad network with timers instead of downloads. Initialize and Load each
 * schedule a delayed step that changes the state and tells the listener; Show and ShowBanner need
 * a loaded placement and pass the drawing to the presenter. The delayed steps and the presenter's
 * answer are tied to the token of lifetime_, so Shutdown cuts them all off.
 */
#include "app/HouseVideoNetwork.h"

#include <memory>

namespace zindle {

HouseVideoNetwork::HouseVideoNetwork(Scheduler& scheduler, HouseAdSettings settings)
    : scheduler_(scheduler), settings_(settings) {}

HouseVideoNetwork::~HouseVideoNetwork() { Shutdown(); }

bool HouseVideoNetwork::Known(const std::string& placementId) {
  return placementId == kBanner || placementId == kVideo || placementId == kRewardedVideo;
}

void HouseVideoNetwork::Initialize(const std::string& /*gameId*/, bool testMode, AdNetworkListener* listener) {
  listener_ = listener;
  testMode_ = testMode;
  // A repeated call only swaps the listener and the test flag; a start still under way reports to
  // the new listener, since the timer reads listener_ when it fires.
  if (initialized_ || initializing_) return;
  initializing_ = true;
  scheduler_.After(
      settings_.initSeconds,
      [this] {
        initializing_ = false;
        initialized_ = true;
        if (listener_) listener_->OnInitializationComplete();
      },
      lifetime_.Token());
}

void HouseVideoNetwork::Shutdown() {
  lifetime_.Cancel();
  // A cancelled source stays cancelled, so later timers need a fresh one.
  lifetime_ = CancellationSource();
  listener_ = nullptr;
  initializing_ = false;
  // The cancelled timers can no longer remove their entries, and a leftover entry would make Load
  // ignore that placement.
  loading_.clear();
}

void HouseVideoNetwork::Load(const std::string& placementId) {
  if (!Known(placementId)) {
    if (listener_) listener_->OnAdFailedToLoad(placementId, "unknown placement");
    return;
  }
  if (!initialized_) {
    if (listener_) listener_->OnAdFailedToLoad(placementId, "not initialized");
    return;
  }
  if (loaded_.count(placementId)) {
    // Answers inside the call, so the listener must expect OnAdLoaded before Load returns.
    if (listener_) listener_->OnAdLoaded(placementId);
    return;
  }
  // Two requests made one second apart with a load time of 2 seconds give a single OnAdLoaded, 2
  // seconds after the first.
  if (!loading_.insert(placementId).second) return;  // already on its way
  scheduler_.After(
      settings_.loadSeconds,
      [this, placementId] {
        loading_.erase(placementId);
        loaded_.insert(placementId);
        if (listener_) listener_->OnAdLoaded(placementId);
      },
      lifetime_.Token());
}

void HouseVideoNetwork::Show(const std::string& placementId) {
  auto fail = [this, &placementId](const char* why) {
    if (listener_) listener_->OnShowFailure(placementId, why);
  };
  if (!initialized_) return fail("not initialized");
  if (placementId == kBanner || !Known(placementId)) return fail("not a video placement");
  if (!loaded_.count(placementId)) return fail("not loaded");
  if (showing_) return fail("another show is running");
  if (!presenter_) return fail("no display");

  HouseAdShow show;
  show.placementId = placementId;
  show.rewarded = placementId == kRewardedVideo;
  show.seconds = show.rewarded ? settings_.rewardedSeconds : settings_.interstitialSeconds;
  show.skipAfterSeconds = show.rewarded ? 0.0 : settings_.interstitialSkipAfter;
  // Set before the listener hears of the start, so a Show made from that callback is refused.
  showing_ = true;
  if (listener_) listener_->OnShowStart(placementId);
  // The presenter may answer after this network is gone, or answer twice: only the first
  // answer of a live network counts.
  auto answered = std::make_shared<bool>(false);
  CancellationToken alive = lifetime_.Token();
  presenter_->PresentVideo(show, [this, placementId, answered, alive](AdShowCompletion completion) {
    // Both values are held by the callback itself, so this test is done before any member is
    // touched.
    if (*answered || alive.IsCancelled()) return;
    *answered = true;
    showing_ = false;
    if (listener_) listener_->OnShowComplete(placementId, completion);
  });
}

void HouseVideoNetwork::ShowBanner(const std::string& placementId) {
  // Unlike Show, a banner that can't be shown is ignored without a report to the listener.
  if (!initialized_ || placementId != kBanner || !loaded_.count(placementId)) return;
  bannerVisible_ = true;
  if (presenter_) presenter_->SetBannerVisible(true, bannerPosition_);
}

void HouseVideoNetwork::HideBanner() {
  bannerVisible_ = false;
  if (presenter_) presenter_->SetBannerVisible(false, bannerPosition_);
}

}  // namespace zindle
