#pragma once
// HouseAdView: what the house video network shows, drawn by code over every scene — a
// full-screen "video" (a fan of cards sweeping over the game's colours, the game's name and a
// countdown) and a bottom banner. A rewarded video ends by itself when its countdown has run out
// (completed) or when the player skips it (skipped); an interstitial can be skipped after a few
// seconds and closed once its countdown is over. While a video shows it takes every touch.
#include <functional>
#include <string>

#include "app/HouseVideoNetwork.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/screens/UIServices.h"
#include "engine/Text.h"
#include "engine/styles/UIButton.h"

namespace zindle {

class HouseAdView final : public Node, public HouseAdPresenter {
 public:
  static constexpr float kBannerHeight = UIServices::kBannerHeight;

  HouseAdView();
  ~HouseAdView() override;

  void PresentVideo(const HouseAdShow& show, std::function<void(AdShowCompletion)> done) override;
  void SetBannerVisible(bool visible, BannerPosition position) override;

  bool videoShowing() const { return static_cast<bool>(done_); }
  bool bannerShowing() const;
  // Seconds left on the countdown (0 when none runs).
  double remaining() const;
  UIButton* skipButton() const { return skip_; }
  UIButton* closeButton() const { return close_; }
  Node* videoLayer() const { return video_; }
  Node* bannerLayer() const { return banner_; }

 protected:
  void Update(double dt) override;

 private:
  void Finish(AdShowCompletion completion);
  double Now() const;

  Node* video_ = nullptr;
  Image* sweep_ = nullptr;
  Text* countdown_ = nullptr;
  Text* caption_ = nullptr;
  UIButton* skip_ = nullptr;
  UIButton* close_ = nullptr;
  Node* banner_ = nullptr;
  HouseAdShow show_;
  double start_ = 0;
  std::function<void(AdShowCompletion)> done_;
};

}  // namespace zindle
