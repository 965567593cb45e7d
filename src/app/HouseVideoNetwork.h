#pragma once
// HouseVideoNetwork: our own video network. Its "ads" are the game's house promotions, drawn by
// code (HouseAdView): a full-screen video with a countdown and a bottom banner. It behaves as a
// real network does towards the game — it initialises a moment after start, each placement
// becomes ready a load time after it is asked for, a show that cannot happen is reported as a
// failure, and each show ends exactly once as completed or skipped. A house creative is local,
// so a placement stays loaded after it was shown.
//
// The drawing is left to a HouseAdPresenter; without one a show fails (nothing can be seen).
#include <functional>
#include <set>
#include <string>

#include "app/AdNetwork.h"
#include "platform/Cancellation.h"
#include "platform/Scheduler.h"

namespace zindle {

struct HouseAdSettings {
  double initSeconds = 0.2;
  double loadSeconds = 2.0;           // from Load to ready
  double interstitialSeconds = 5.0;   // length of the full-screen "video"
  double interstitialSkipAfter = 3.0; // the skip button of an interstitial appears after this
  double rewardedSeconds = 8.0;       // a rewarded video can be skipped, but pays only at its end
};

// One show as the presenter draws it.
struct HouseAdShow {
  std::string placementId;
  bool rewarded = false;
  double seconds = 0;         // the countdown
  double skipAfterSeconds = 0; // the skip button appears after this (rewarded: at once)
};

class HouseAdPresenter {
 public:
  virtual ~HouseAdPresenter() = default;
  // Draws the show; calls `done` once when it has ended (countdown run out: Completed; closed
  // early: Skipped).
  virtual void PresentVideo(const HouseAdShow& show, std::function<void(AdShowCompletion)> done) = 0;
  virtual void SetBannerVisible(bool visible, BannerPosition position) = 0;
};

class HouseVideoNetwork final : public AdNetwork {
 public:
  static constexpr const char* kBanner = "banner";
  static constexpr const char* kVideo = "video";
  static constexpr const char* kRewardedVideo = "rewardedVideo";

  HouseVideoNetwork(Scheduler& scheduler, HouseAdSettings settings = {});
  ~HouseVideoNetwork() override;

  void SetPresenter(HouseAdPresenter* presenter) { presenter_ = presenter; }
  const HouseAdSettings& settings() const { return settings_; }

  void Initialize(const std::string& gameId, bool testMode, AdNetworkListener* listener) override;
  bool IsInitialized() const override { return initialized_; }
  void Shutdown() override;
  void Load(const std::string& placementId) override;
  void Show(const std::string& placementId) override;
  void SetBannerPosition(BannerPosition position) override { bannerPosition_ = position; }
  void ShowBanner(const std::string& placementId) override;
  void HideBanner() override;

  bool IsLoaded(const std::string& placementId) const { return loaded_.count(placementId) != 0; }
  bool IsShowing() const { return showing_; }
  bool bannerVisible() const { return bannerVisible_; }
  bool testMode() const { return testMode_; }

 private:
  static bool Known(const std::string& placementId);

  Scheduler& scheduler_;
  HouseAdSettings settings_;
  HouseAdPresenter* presenter_ = nullptr;
  AdNetworkListener* listener_ = nullptr;
  CancellationSource lifetime_;
  bool initialized_ = false;
  bool initializing_ = false;
  bool testMode_ = false;
  std::set<std::string> loaded_;
  std::set<std::string> loading_;
  bool showing_ = false;
  bool bannerVisible_ = false;
  BannerPosition bannerPosition_ = BannerPosition::BottomCenter;
};

}  // namespace zindle
