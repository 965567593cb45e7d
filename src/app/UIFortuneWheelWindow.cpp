/*
 * Draws the lucky wheel and mirrors the state of FortuneWheelManager in its nodes. The constructor
 * builds the parts once from the sector settings; after that Update advances the manager and
 * Refresh copies its angle, button states, texts and coins to the nodes. Clicks go straight to the
 * manager, and their effect shows at the next Refresh. LayOut moves the parts independently of
 * this when the screen is tall or wide.
 */
#include "app/UIFortuneWheelWindow.h"

#include "core/Game.h"
#include "core/LKeys.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "app/MenuWidgets.h"
#include "core/LKeys.h"
#include "engine/DrawnArt.h"
#include "engine/styles/UILayout.h"
#include "engine/styles/UIStyleLibrary.h"

namespace zindle {

namespace {

// The wheel: n wedges in alternating colours, sector i (1-based) ending at 360/n * i degrees
// counter-clockwise from the pointer at the top, so that turning the wheel by that angle brings
// the sector under the pointer.
ArtPtr WheelArt(int sectors) {
  // The sector count is captured by value because the drawing function outlives this call.
  return std::make_shared<LambdaArt>("FortuneWheel" + std::to_string(sectors), Vec2{420, 420}, [sectors](Canvas& c) {
    const float w = static_cast<float>(c.Width());
    // On a 420 wide canvas r is 206, which leaves room for the gold disc of radius 208 that shows
    // as a rim of 2.
    const float cx = w / 2, cy = static_cast<float>(c.Height()) / 2, r = w / 2 - 4;
    const Color colors[] = {Color::RGBA8(220, 70, 70), Color::RGBA8(60, 120, 200), Color::RGBA8(70, 170, 90),
                            Color::RGBA8(240, 180, 50)};
    c.FillEllipse(cx, cy, r + 2, r + 2, Color::RGBA8(250, 210, 90));
    // At least one wedge, so that an empty sector list does not divide by zero.
    const int n = std::max(sectors, 1);
    const float step = 2 * std::numbers::pi_v<float> / static_cast<float>(n);
    // With 8 sectors the step is 45 degrees: i = 0 spans -45 to 0, which is the wedge of sector 8,
    // and i = 1 spans 0 to 45, sector 1.
    for (int i = 0; i < n; ++i) {
      // Each wedge is a fan: the centre, then 25 rim points for 24 segments, the last one shared
      // with the next wedge so that no gap opens.
      std::vector<float> poly = {cx, cy};
      const int segments = 24;
      for (int s = 0; s <= segments; ++s) {
        // Sector i covers the angles (i - 1) * step to i * step, measured from the top; the
        // canvas is y-down, so counter-clockwise on screen is a decreasing x at the top.
        const float a = step * (static_cast<float>(i) - 1) + step * static_cast<float>(s) / segments;
        poly.push_back(cx - std::sin(a) * r);
        poly.push_back(cy - std::cos(a) * r);
      }
      c.FillPolygon(poly.data(), static_cast<int>(poly.size() / 2), colors[i % 4]);
    }
    c.FillEllipse(cx, cy, r * 0.12f, r * 0.12f, Color::RGBA8(250, 210, 90));
  });
}

}  // namespace

UIFortuneWheelWindow::UIFortuneWheelWindow(FortuneWheelManager& manager, Vec2 size)
    : Node("FortuneWheel"), manager_(manager) {
  Place({0.5f, 0.5f}, {0, 0}, size);
  const auto& sectors = manager_.settings().Sectors;
  const int n = static_cast<int>(sectors.size());

  circle_ = AddChild<Node>("Circle");
  circle_->Place({0.5f, 0.5f}, {-200, -10}, {420, 420});
  auto* wheel = circle_->AddChild<Image>("Wheel");
  wheel->Stretch();
  wheel->SetArt(WheelArt(n));
  // With 8 sectors the first wedge ends at 45 degrees, so its label sits at 45 - 22.5 = 22.5
  // degrees: 53.6 left of the centre and 129.3 above it.
  for (int i = 0; i < n; ++i) {
    // The label sits in the middle of its wedge, read outwards.
    const float mid = (FortuneWheelManager::SectorAngle(n, i + 1) - 180.0f / static_cast<float>(n)) *
                      std::numbers::pi_v<float> / 180.0f;
    auto* label = circle_->AddChild<Text>("Sector" + std::to_string(i), std::to_string(sectors[static_cast<std::size_t>(i)].RewardValue), 26);
    label->Place({0.5f, 0.5f}, {-std::sin(mid) * 140.0f, std::cos(mid) * 140.0f}, {110, 40});
    label->SetRotation(mid * 180.0f / std::numbers::pi_v<float>);
    // Refresh rewrites the label's rotation each frame, so the angle on the unturned wheel is kept
    // here to start from.
    sectorLabels_.push_back({label, mid * 180.0f / std::numbers::pi_v<float>});
    label->SetStyle(FontStyle::Bold);
    label->SetOutline(2, Color::RGBA8(20, 20, 40));
  }
  // A child of the window and not of circle_, so it stays put while the wheel turns.
  auto* pointer = AddChild<Image>("Pointer");
  pointer->SetArt(DrawnArt::Star());
  pointer->SetColor(Color::White());
  pointer->Place({0.5f, 0.5f}, {-200, 215}, {48, 48});

  menu::KeyLabel(this, "Title", LKeys::LUCKYDRAW, {200, 190}, {420, 60}, "Subtitle", 40);
  coins_ = menu::Label(this, "CurrentCoins", "0", {230, 110}, {300, 56}, "Subtitle", 40);
  auto* coin = AddChild<Image>("Coin");
  coin->SetArt(DrawnArt::Coin());
  coin->Place({0.5f, 0.5f}, {70, 110}, {48, 48});
  delta_ = menu::Label(this, "DeltaCoins", "", {230, 60}, {300, 44}, "Body", 30);
  delta_->SetColor(Color::RGBA8(250, 210, 90));

  free_ = menu::KeyButton(this, "FreeTurnButton", LKeys::GET, {200, -40}, {320, 84},
                          [this] { manager_.TurnWheelButtonClick(); }, "Secondary");
  // Occupies the same place as the free button and calls the same manager method; the manager
  // decides which button is visible and what a click costs.
  paid_ = menu::TextButton(this, "PaidTurnButton", "", {200, -40}, {320, 84},
                           [this] { manager_.TurnWheelButtonClick(); });
  paidText_ = paid_->ButtonText();
  paidCoin_ = paid_->AddChild<Image>("CoinIcon");
  paidCoin_->SetArt(DrawnArt::Coin());
  paidCoin_->Place({0, 0.5f}, {40, 0}, {40, 40});
  paidVideo_ = paid_->AddChild<Image>("VideoIcon");
  paidVideo_->SetArt(DrawnArt::Star());
  paidVideo_->Place({0, 0.5f}, {40, 0}, {40, 40});
  paid_->TagNonButtonChild(paidCoin_);
  paid_->TagNonButtonChild(paidVideo_);

  timerWrapper_ = AddChild<Node>("NextTurnTimerWrapper");
  timerWrapper_->Place({0.5f, 0.5f}, {200, -150}, {420, 90});
  menu::KeyLabel(timerWrapper_, "NextFreeTurn", LKeys::NEXTFREETURN, {0, 22}, {420, 40}, "Body", 26);
  timer_ = menu::Label(timerWrapper_, "NextFreeTurnTimer", "", {0, -22}, {420, 44}, "Subtitle", 34);
  // The greyed buttons say why when tapped.
  free_->disabledReason = [this] {
    if (manager_.isSpinning()) return std::string();
    return Game::GetLocTxt(LKeys::NEXTFREETURN) + " " + manager_.nextFreeTurnTimerText();
  };
  paid_->disabledReason = [this] {
    if (manager_.isSpinning()) return std::string();
    return Game::GetLocTxt(LKeys::NOTENOUGHCOINS);
  };
  // Has to come last, since Refresh uses nodes created throughout the constructor.
  Refresh();
}

void UIFortuneWheelWindow::LayOut(bool portrait) {
  SetSizeDelta(PanelSize(portrait));
  const UIStyleLibrary& styles = UIStyleLibrary::Current();
  // Just the direct children are placed, so the sector labels move with the circle and the timer
  // texts with their wrapper. Node names are part of the lookup key: renaming a part detaches it
  // from its stored layout.
  for (Node* part : Children()) {
    const StylePtr<UILayoutSnapShot> layout = styles.LayoutSnapShot("FortuneWheel." + part->Name());
    const UILayoutSnapShot* entry = layout->GetEntry();
    if (!entry) continue;
    const std::string& text = portrait ? entry->verticalLayout : entry->HorizontalLayout;
    // A position that cannot be parsed is logged and the part keeps its present place, while the
    // remaining parts are still laid out.
    if (const auto at = UILayout::ParseVector(text)) {
      part->SetAnchoredPosition({at->x, at->y});
    } else {
      Game::LogWarning(layout->name + ": the position \"" + text + "\" cannot be read");
    }
  }
}

void UIFortuneWheelWindow::Update(double dt) {
  // The manager goes first, so that Refresh shows this frame's angle and not the previous one.
  manager_.Update(dt);
  Refresh();
}

void UIFortuneWheelWindow::Refresh() {
  circle_->SetRotation(manager_.wheelAngle());
  // A number on the lower half of the wheel would stand on its head: it turns half round so
  // that every number reads upright wherever the wheel stops.
  for (const auto& [label, angle] : sectorLabels_) {
    // The inner fmod can be negative, so 360 is added and the result wrapped again: 22.5 with the
    // wheel at -90 gives -67.5, then 292.5, which needs no flip.
    const float shown = std::fmod(std::fmod(angle + manager_.wheelAngle(), 360.0f) + 360.0f, 360.0f);
    // With the wheel at 180 the same label shows at 202.5, so it is set to 22.5 + 180 and,
    // together with the wheel's turn, appears at 22.5.
    label->SetRotation(shown > 90.0f && shown < 270.0f ? angle + 180.0f : angle);
  }
  free_->SetActive(manager_.freeButtonVisible());
  free_->ChangeButtonState(manager_.freeButtonEnabled() ? ButtonState::Enabled : ButtonState::Disabled);
  paid_->SetActive(manager_.paidButtonVisible());
  paid_->ChangeButtonState(manager_.paidButtonEnabled() ? ButtonState::Enabled : ButtonState::Disabled);
  if (paidText_) paidText_->SetText(manager_.paidTurnText());
  // Both icons sit on the same spot of the paid button, so exactly one of them is switched on.
  paidCoin_->SetActive(!manager_.paidButtonShowsVideo());
  paidVideo_->SetActive(manager_.paidButtonShowsVideo());
  timerWrapper_->SetActive(manager_.countdownVisible());
  timer_->SetText(manager_.nextFreeTurnTimerText());
  coins_->SetText(std::to_string(manager_.shownCoins()));
  delta_->SetActive(manager_.deltaCoinsVisible());
  delta_->SetText(manager_.deltaCoinsText());
}

}  // namespace zindle
