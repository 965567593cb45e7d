#pragma once
// AdsManager: the one front of the game to advertising. It starts the video network, keeps the
// readiness of its three placements ("banner", "video", "rewardedVideo"), shows the bottom banner
// on the panels that allow one, the full-screen ad at launch, on quitting a game and on leaving
// the app, and the rewarded video that earns coins. The remote switches (Game::showBanner,
// Game::showInterstial, Game::bannerAdNetworkPriority, the launch-ad preference and frequency)
// decide what shows.
//
// Reports of the network may come from any thread; each is handed to the main loop and handled
// at its next frame, so readiness and the reward callback only ever change on the main thread.
// A rewarded show answers its caller exactly once: (true, GameData::rewardAdCoins) when it was
// watched to the end, (false, 0) when it was skipped or could not be shown. The caller grants
// the reward.
//
// The primary network of the designer settings is not used in this build: its requests are
// accepted and do nothing.
#include <functional>
#include <memory>
#include <string>

#include "app/AdNetwork.h"
#include "game/DialogLink.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

namespace zindle {

class AdsManager final : public AdsLink, private AdNetworkListener {
 public:
  static constexpr const char* kBannerPlacement = "banner";
  static constexpr const char* kVideoPlacement = "video";
  static constexpr const char* kRewardedPlacement = "rewardedVideo";
  static constexpr double kBannerWait = 0.5;
  static constexpr double kFirstRewardCheck = 1.0;
  static constexpr double kRewardCheckInterval = 5.0;

  using RewardAdCallback = std::function<void(bool completed, int reward)>;

  // The persistent instance (the first one created), or null.
  static inline AdsManager* instance = nullptr;
  // Readiness of the rewarded video, raised every few seconds and when a show is refused.
  static inline Event<bool> onRewardAdLoadedEvent;

  AdsManager(AdNetwork& network, Scheduler& scheduler, MainLoop& mainLoop);
  ~AdsManager() override;
  AdsManager(const AdsManager&) = delete;
  AdsManager& operator=(const AdsManager&) = delete;
  bool IsDuplicate() const { return instance != this; }

  // Reads the ad switches of the designer settings and starts the network (once). Installs the
  // banner hooks of the screen framework and the game's rewarded-video link.
  void Start();

  void ShowBanner();
  void HideBanner();
  // Full-screen ads. `onClosed` runs once the ad has gone (watched, skipped or failed to show),
  // or at once when none is shown.
  void ShowInterstitial(bool forceLoadVideoAd, std::function<void()> onClosed = {});
  void ShowInterstitial(std::function<void()> onClosed) override { ShowInterstitial(false, std::move(onClosed)); }
  void ShowAndroidExitInterstitial(std::function<void()> onClosed = {});
  // Also the game's AdsLink: the undo offer of the table uses the rewarded video too.
  void ShowRewardVideo(RewardAdCallback callback, RewardPurpose purpose = RewardPurpose::Coins) override;
  // The launch full-screen ad, run once per run by the main menu; `frequency` is the remote
  // "interstitialonlaunchfrequency" (every Nth launch; 0 never).
  void ShowInterstitialOnLaunch(int frequency);

  // Accepted and without effect (the primary network is not used).
  void ShowNativeAd() {}
  void HideNativeAd() {}
  void RequestAppOpen() {}
  void RequestBanner() {}
  void RequestInterstitial() {}
  void RequestRewardBasedVideo() {}
  void RequestAndroidExitInterstitial() {}

  bool rewardVideoReady() const override { return _videoRewardReady; }
  bool interstitialAdReady() const override { return _videoInterstitialReady; }
  bool androidExitInterstitialAdReady() const { return _videoInterstitialReady; }
  bool videoBannerReady() const { return _videoBannerReady; }
  bool showingBannerAd() const { return _showingBannerAd; }
  bool adsEnabled() const { return _adsEnabled; }
  bool initialized() const { return _didInitializeAdsManager; }
  bool rewardShowPending() const { return static_cast<bool>(_rewardAdCallback); }

  static double DeviceDiagonalSizeInInches(double widthPixels, double heightPixels, double dpi);

 private:
  void CheckForRewardAd();
  void WaitForBannerNetwork();
  void ShowVideoBanner();
  void HideVideoBanner();
  // Runs `fn` on the main thread at the next frame, unless this manager is gone by then.
  void OnMainThread(std::function<void()> fn);

  // AdNetworkListener (any thread)
  void OnInitializationComplete() override;
  void OnInitializationFailed(const std::string& error) override;
  void OnAdLoaded(const std::string& placementId) override;
  void OnAdFailedToLoad(const std::string& placementId, const std::string& error) override;
  void OnShowFailure(const std::string& placementId, const std::string& error) override;
  void OnShowStart(const std::string& placementId) override;
  void OnShowClick(const std::string& placementId) override;
  void OnShowComplete(const std::string& placementId, AdShowCompletion completion) override;

  void SetReady(const std::string& placementId, bool ready);
  void FinishRewardShow(bool completed);
  void FinishFullScreen();

  AdNetwork& network_;
  Scheduler& scheduler_;
  MainLoop& mainLoop_;
  CancellationSource lifetime_;
  // Shared with the work posted to the main loop, which checks it before touching this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  RewardAdCallback _rewardAdCallback;
  bool _didInitializeAdsManager = false;
  bool _primaryBannerLoaded = false;
  bool _showingBannerAd = false;
  bool _adsEnabled = true;
  bool _useTestAds = false;
  bool _videoBannerReady = false;
  bool _videoInterstitialReady = false;
  std::function<void()> fullScreenClosed_;
  bool _videoRewardReady = false;
  bool bannerRequested_ = false;
};

}  // namespace zindle
