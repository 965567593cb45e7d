/*
 * Draws the house promotions as two layers built once in the constructor, a full-screen video and
 * a banner strip, and afterwards only shown, hidden and updated. PresentVideo stores the show, its
 * start time and the callback; Update then derives everything on screen from the time elapsed
 * since that start. The stored callback doubles as the flag that a show is running, so Update and
 * Finish do nothing without it. Each show ends through Finish, reached from a button or, for a
 * rewarded one, from the countdown.
 */
#include "app/HouseAdView.h"

#include <cmath>

#include "app/MenuWidgets.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "engine/DrawnArt.h"
#include "engine/styles/UIOrientationLayout.h"
#include "platform/Scheduler.h"

namespace zindle {

namespace {
// The "video": a wash of the four card colours, moving as time passes.
ArtPtr SweepArt() {
  return std::make_shared<LambdaArt>("HouseAdSweep", Vec2{1280, 720}, [](Canvas& c) {
    const auto& colors = DrawnArt::CardColors();
    const float w = static_cast<float>(c.Width());
    const float h = static_cast<float>(c.Height());
    c.Clear(Color::RGBA8(14, 24, 44));
    for (int i = 0; i < 4; ++i) {
      Color band = colors[static_cast<std::size_t>(i)];
      band.a = 0.35f;
      const float x = w * (0.1f + 0.22f * static_cast<float>(i));
      // A slanted band whose foot lies further left than its head. At width 1280 the first has x =
      // 128: its top runs from 128 to 332.8 and its bottom from 0 to 204.8.
      const float poly[] = {x, 0, x + w * 0.16f, 0, x + w * 0.06f, h, x - w * 0.1f, h};
      c.FillPolygon(poly, 4, band);
    }
  });
}
}  // namespace

HouseAdView::HouseAdView() : Node("HouseAdView") {
  Stretch();
  // The root spans the whole area, so it must not catch touches itself; the video's cover and the
  // banner's strip do that while they are active.
  SetRaycastTarget(false);

  video_ = AddChild<Node>("Video");
  video_->Stretch();
  auto* cover = video_->AddChild<Image>("Cover");
  cover->Stretch();
  cover->SetColor(Color::RGBA8(8, 12, 24));
  cover->SetRaycastTarget(true);  // the video takes every touch
  sweep_ = video_->AddChild<Image>("Sweep");
  // Wider than 1280 by 160 on each side, the distance Update shifts it, so a 1280-wide view shows
  // no bare edge.
  sweep_->Place({0.5f, 0.5f}, {0, 0}, {1600, 720});
  sweep_->SetArt(SweepArt());
  const int faces[][2] = {{0, 1}, {1, 5}, {2, 12}, {3, 0}};
  for (int i = 0; i < 4; ++i) {
    auto* card = video_->AddChild<Image>("Card" + std::to_string(i));
    card->Place({0.5f, 0.5f}, {-240.0f + 160.0f * static_cast<float>(i), 60}, DrawnArt::kCardSize * 0.7f);
    card->SetRotation(18.0f - 12.0f * static_cast<float>(i));
    card->SetArt(DrawnArt::Card(faces[i][0], faces[i][1]));
  }
  auto* title = video_->AddChild<Text>("Title", GameData::Current().gameTitle.empty() ? "Zindle" : GameData::Current().gameTitle, 72);
  title->Place({0.5f, 0.5f}, {0, -170}, {900, 100});
  title->SetStyle(FontStyle::Bold);
  title->SetColor(Color::RGBA8(250, 210, 90));
  caption_ = video_->AddChild<Text>("Caption", "", 30);
  caption_->Place({0.5f, 0.5f}, {0, -240}, {1000, 50});
  // Shares the top right corner with the close button, which appears only once this text has
  // become empty.
  countdown_ = video_->AddChild<Text>("Countdown", "", 34);
  countdown_->Place({1, 1}, {-70, -50}, {100, 60});
  countdown_->SetStyle(FontStyle::Bold);
  skip_ = menu::KeyButton(video_, "Skip", LKeys::SKIP, {0, 0}, {180, 64}, [this] { Finish(AdShowCompletion::Skipped); },
                          "Secondary");
  skip_->Place({0, 1}, {120, -50}, {180, 64});
  close_ = menu::KeyButton(video_, "Close", LKeys::CLOSE, {0, 0}, {180, 64},
                           [this] { Finish(AdShowCompletion::Completed); });
  close_->Place({1, 1}, {-120, -50}, {180, 64});
  video_->SetActive(false);

  banner_ = AddChild<Node>("Banner");
  banner_->SetAnchors({0, 0}, {1, 0});
  banner_->SetPivot({0.5f, 0});
  banner_->SetSizeDelta({0, kBannerHeight});
  banner_->SetAnchoredPosition({0, 0});
  auto* strip = banner_->AddChild<Image>("Strip");
  strip->Stretch();
  strip->SetColor(Color::RGBA8(20, 30, 56));
  strip->SetRaycastTarget(true);
  auto* coin = banner_->AddChild<Image>("Coin");
  coin->SetArt(DrawnArt::Coin());
  coin->Place({0, 0.5f}, {40, 0}, {36, 36});
  auto* line = banner_->AddChild<LocalizedText>("Message", nullptr, LKeys::CHECKOUTNEWGAME, 22);
  line->Stretch({70, 4}, {20, 4});
  line->SetColor(Color::RGBA8(250, 210, 90));
  banner_->SetActive(false);
  // The video covers the banner: a full-screen show has nothing drawn over it.
  banner_->SetAsFirstSibling();
  // A portrait screen: the cards closer together, the texts in its width.
  video_->AddChild<UIOrientationLayout>([this, title](bool portrait) {
    for (int i = 0; i < 4; ++i) {
      // Finds the cards by the names given above, so both places must build them alike.
      if (Node* card = video_->FindChild("Card" + std::to_string(i)))
        card->SetAnchoredPosition({portrait ? -180.0f + 120.0f * static_cast<float>(i) : -240.0f + 160.0f * static_cast<float>(i), 60});
    }
    title->SetSizeDelta({portrait ? 680.0f : 900.0f, 100});
    caption_->SetSizeDelta({portrait ? 680.0f : 1000.0f, portrait ? 90.0f : 50.0f});
  });
}

HouseAdView::~HouseAdView() = default;

// Without a current scheduler the time reads 0, and a countdown started that way stands still.
double HouseAdView::Now() const {
  Scheduler* s = Scheduler::CurrentOrNull();
  return s ? s->Now() : 0.0;
}

void HouseAdView::PresentVideo(const HouseAdShow& show, std::function<void(AdShowCompletion)> done) {
  // The refused caller is answered at once, and the running show keeps its callback and clock.
  if (done_) {  // one show at a time; the network never asks for two
    done(AdShowCompletion::Unknown);
    return;
  }
  show_ = show;
  done_ = std::move(done);
  start_ = Now();
  caption_->SetText(Game::GetLocTxt(show.rewarded ? LKeys::WATCHVIDEO : LKeys::CHECKOUTNEWGAME));
  skip_->SetActive(show.skipAfterSeconds <= 0);
  close_->SetActive(false);
  video_->SetActive(true);
  SetAsLastSibling();
  // Sets the first picture without waiting for a frame. It must follow the assignments of done_
  // and start_, which Update reads; a rewarded show of zero seconds already finishes in here,
  // before PresentVideo returns.
  Update(0);
}

void HouseAdView::SetBannerVisible(bool visible, BannerPosition position) {
  banner_->SetAnchors(position == BannerPosition::TopCenter ? Vec2{0, 1} : Vec2{0, 0},
                      position == BannerPosition::TopCenter ? Vec2{1, 1} : Vec2{1, 0});
  // The pivot sits on the same edge as the anchors, so the strip extends from that edge into the
  // screen.
  banner_->SetPivot({0.5f, position == BannerPosition::TopCenter ? 1.0f : 0.0f});
  banner_->SetActive(visible);
}

bool HouseAdView::bannerShowing() const { return banner_->ActiveSelf(); }

double HouseAdView::remaining() const {
  if (!done_) return 0;
  return std::max(0.0, show_.seconds - (Now() - start_));
}

void HouseAdView::Update(double /*dt*/) {
  if (!done_) return;
  const double elapsed = Now() - start_;
  const double left = std::max(0.0, show_.seconds - elapsed);
  // Drifts from -160 to 160 at 80 units a second, then jumps back, a cycle of 4 seconds.
  sweep_->SetAnchoredPosition({static_cast<float>(std::fmod(elapsed * 80.0, 320.0) - 160.0), 0});
  // Rounded up, so 4.2 seconds left reads 5 and the last fraction of a second still reads 1.
  countdown_->SetText(left > 0 ? std::to_string(static_cast<int>(std::ceil(left))) : "");
  // With 5 seconds and a skip time of 3, an interstitial offers the skip button from second 3 to
  // 5, and the close button after that.
  if (!show_.rewarded && elapsed >= show_.skipAfterSeconds && left > 0) skip_->SetActive(true);
  if (left <= 0) {
    if (show_.rewarded) {
      Finish(AdShowCompletion::Completed);
      return;
    }
    skip_->SetActive(false);
    close_->SetActive(true);
  }
}

void HouseAdView::Finish(AdShowCompletion completion) {
  if (!done_) return;
  // The callback is taken out and the layer hidden before the call, so the callback can start
  // another show, and a second Finish finds nothing to end.
  auto done = std::exchange(done_, {});
  video_->SetActive(false);
  done(completion);
}

}  // namespace zindle
