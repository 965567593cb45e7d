#pragma once
// FreeCoinsOffer: the main menu's free-coins button. Its animation follows the rewarded video's
// readiness ("FreeChips" when one is ready and the network is there, "DisableFreeChips"
// otherwise); tapping it offers the video, and a video watched to the end is confirmed in a
// dialog whose answer adds the reward (GameData::rewardAdCoins) to the balance — exactly once per
// video, however often the network or the dialog reports.
#include <functional>
#include <memory>
#include <string>

namespace zindle {

class AppDialogs;
class AdsLink;

class FreeCoinsOffer {
 public:
  static constexpr const char* kEnabledClip = "FreeChips";
  static constexpr const char* kDisabledClip = "DisableFreeChips";

  // `ads`: AdsLink::Instance() when null.
  explicit FreeCoinsOffer(AppDialogs& dialogs, AdsLink* ads = nullptr);
  ~FreeCoinsOffer();
  FreeCoinsOffer(const FreeCoinsOffer&) = delete;
  FreeCoinsOffer& operator=(const FreeCoinsOffer&) = delete;

  // Plays the button's clip in a loop (the view's part).
  std::function<void(const std::string& clip)> playButtonAnimation;

  // The readiness report of the ads front.
  void OnRewardAdLoaded(bool loaded);
  // The button.
  void ShowRewardAd();
  // The animation from the current readiness.
  void Refresh();

  const std::string& currentClip() const { return currentClip_; }

 private:
  void Play(const std::string& clip);
  void OnVideoDone(bool completed, int reward);
  AdsLink* Ads() const;

  AppDialogs& dialogs_;
  AdsLink* ads_;
  std::string currentClip_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zindle
