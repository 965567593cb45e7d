/*
 * Announces completed achievements with a banner that drops in from above the screen and leaves
 * again. While enabled it listens to AchievementsHandler's completion event; each event fills the
 * same heading, name and icon nodes, starts the slide in and schedules the slide out. Both slides
 * move achievementsRoot, and its vertical position is also what Shown reads, so no separate
 * visible flag exists.
 */
#include "app/UIAchievementsNotification.h"

#include "backend/AchievementsHandler.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/Tween.h"
#include "engine/styles/UISprites.h"

namespace zindle {

namespace {
constexpr const char* kHideInvoke = "HideAchievementsPanel";
}

UIAchievementsNotification::UIAchievementsNotification() : Node("AchievementsNotification") {
  Stretch();
  SetRaycastTarget(false);
  achievementsRoot = AddChild<Node>("AchievementsRoot");
  // Hung from its top edge, the 104 high frame at y 150 ends 46 above the screen; y 0 is the shown
  // position. A taller frame needs a larger hideYPosition.
  achievementsRoot->Place({0.5f, 1}, {0, hideYPosition}, {620, 104}, {0.5f, 1});
  achievementsRoot->SetBlocksRaycasts(false);
  auto* bg = achievementsRoot->AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(32, 46, 80), Color::RGBA8(250, 210, 90), 3, 20}));
  auto* frame = achievementsRoot->AddChild<Image>("IconFrame");
  frame->Place({0, 0.5f}, {60, 0}, {80, 80});
  frame->SetArt(DrawnArt::Ring(0.12f));
  frame->SetColor(Color::RGBA8(250, 210, 90));
  icon = achievementsRoot->AddChild<Image>("Icon");
  icon->Place({0, 0.5f}, {60, 0}, {56, 56});
  icon->SetPreserveAspect(true);
  auto* heading = achievementsRoot->AddChild<Text>("Heading", Game::GetLocTxt(LKeys::ACHIEVEMENTUNLOCKED), 22);
  heading->Place({0, 1}, {340, -26}, {480, 32});
  heading->SetColor(Color::RGBA8(250, 210, 90));
  heading->SetWrap(false);
  heading->SetBestFit(true, 12);
  achievementsNameLabel = achievementsRoot->AddChild<Text>("AchievementName", "", 30);
  achievementsNameLabel->Place({0, 0}, {340, 36}, {480, 44});
  achievementsNameLabel->SetWrap(false);
  achievementsNameLabel->SetBestFit(true, 14);
}

void UIAchievementsNotification::OnEnable() {
  achievementsRoot->SetAnchoredPosition({0, hideYPosition});
  completed_ = AchievementsHandler::onAchievementComplete.Subscribe(
      [this](const Achievement& asset) { OnAchievementCompleteEvent(asset); });
}

// The callback captures this, so the subscription ends here; completions that arrive while
// disabled are not announced later.
void UIAchievementsNotification::OnDisable() { completed_.Reset(); }

void UIAchievementsNotification::OnAchievementCompleteEvent(const Achievement& asset) {
  SoundManager::PlayOneShot(AudioClips::LevelWin, 1.0f);
  SetAsLastSibling();
  // Looked up again for each banner, because the text set in the constructor would keep the
  // language of that moment.
  if (Node* heading = achievementsRoot->FindChild("Heading"))
    if (auto* t = dynamic_cast<Text*>(heading)) t->SetText(Game::GetLocTxt(LKeys::ACHIEVEMENTUNLOCKED));
  achievementsNameLabel->SetText(asset.LocalizedTitle());
  if (ArtPtr art = UISprites::Find(asset.icon)) {
    icon->SetArt(std::move(art));
    // The star branch tints this shared icon gold, so a real picture needs white set again.
    icon->SetColor(Color::White());
  } else {  // as the achievements window draws an achievement without a picture of its own
    icon->SetArt(DrawnArt::Star());
    icon->SetColor(Color::RGBA8(250, 210, 90));
  }
  // An earlier slide may still be running and would pull the same position the other way.
  achievementsRoot->KillTweens();
  Tweens::AnchoredPosition(achievementsRoot, {0, hideYPosition}, {0, 0}, 1.0).SetDelay(0.2).SetEase(Ease::OutBounce);
  // Each completion schedules its own hide.
  Invoke(kHideInvoke, hideDelay, [this] { HideAchievementsPanel(); });
}

void UIAchievementsNotification::HideAchievementsPanel() {
  achievementsRoot->KillTweens();
  Tweens::AnchoredPosition(achievementsRoot, {0, 0}, {0, hideYPosition}, 1.0).SetDelay(0.2).SetEase(Ease::OutBounce);
}

// Smaller y is lower, so anything below 149.5 counts as shown; the half unit absorbs rounding at
// rest.
bool UIAchievementsNotification::Shown() const { return achievementsRoot->AnchoredPosition().y < hideYPosition - 0.5f; }

}  // namespace zindle
