#pragma once
// What the rules need from the dialog layer and the ad network: modal dialogs, the loading
// overlay, toasts and the rewarded video. Texts arrive already localised. The screen layer
// installs an implementation; with none installed nothing is shown and no callback is made
// (a dialog nobody can answer never answers).
#include <functional>
#include <string>

namespace zindle {

class DialogLink {
 public:
  virtual ~DialogLink() = default;
  static DialogLink* Instance() { return instance_; }
  static void SetInstance(DialogLink* link) { instance_ = link; }

  // (ok, didCancel)
  using Callback = std::function<void(bool, bool)>;
  virtual void Show(const std::string& /*title*/, const std::string& /*body*/, const std::string& /*ok*/,
                    Callback /*callback*/) {}
  virtual void Show(const std::string& /*title*/, const std::string& /*body*/, const std::string& /*yes*/,
                    const std::string& /*no*/, Callback /*callback*/) {}
  virtual void ShowLoadingScreen(const std::string& /*status*/) {}
  virtual void HideLoadingScreen(bool /*quickHide*/) {}
  virtual void ShowToastMessage(const std::string& /*message*/, float /*showDuration*/) {}

 private:
  inline static DialogLink* instance_ = nullptr;
};

class AdsLink {
 public:
  virtual ~AdsLink() = default;
  static AdsLink* Instance() { return instance_; }
  static void SetInstance(AdsLink* link) { instance_ = link; }

  // What a rewarded video is watched for: its coins, a spin of the wheel, or nothing.
  enum class RewardPurpose { Coins, WheelSpin, None };

  virtual bool rewardVideoReady() const { return false; }
  // (completed, reward)
  virtual void ShowRewardVideo(std::function<void(bool, int)> /*callback*/,
                               RewardPurpose /*purpose*/ = RewardPurpose::Coins) {}
  // A full-screen ad between games; `onClosed` runs when it has gone (at once when none shows).
  virtual bool interstitialAdReady() const { return false; }
  virtual void ShowInterstitial(std::function<void()> onClosed) {
    if (onClosed) onClosed();
  }

 private:
  inline static AdsLink* instance_ = nullptr;
};

}  // namespace zindle
