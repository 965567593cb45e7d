/*
 * Fills the achievements window with one row per achievement. Open discards the old rows, has
 * BuildItems join the asset list with the player's stored progress, and gives each resulting item
 * to a new row, whose UpdateContent turns it into text, icon and bar. The rows hold no link back
 * to the handler, so progress made while the window is open appears at the next Open. With nothing
 * to show, a dialog takes the place of the list and closes the window when answered.
 */
#include "app/UIAchievementsPanel.h"

#include "engine/styles/ResetScrollView.h"

#include <algorithm>

#include "app/AppDialogs.h"
#include "backend/AchievementsHandler.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "engine/DrawnArt.h"
#include "engine/styles/UISprites.h"

namespace zindle {

UIAchievementItem::UIAchievementItem() : Node("AchievementRow") {
  SetSize({760, 100});
  auto* bg = AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::RoundedRect(14));
  bg->SetColor(Color::RGBA8(44, 60, 96));
  auto* frame = AddChild<Image>("IconFrame");
  frame->SetArt(DrawnArt::Ring(0.12f));
  frame->SetColor(Color::RGBA8(250, 210, 90));
  frame->Place({0, 0.5f}, {60, 0}, {80, 80});
  frame_ = frame;
  icon_ = AddChild<Image>("Icon");
  icon_->Place({0, 0.5f}, {60, 0}, {56, 56});
  icon_->SetPreserveAspect(true);
  // The tick shares its centre with the ring and the icon; UpdateContent shows either the tick or
  // the other two.
  auto* tick = AddChild<Image>("Tick");
  tick->SetArt(DrawnArt::Checkmark());
  tick->SetColor(Color::RGBA8(90, 220, 120));
  tick->Place({0, 0.5f}, {60, 0}, {70, 70});
  tick_ = tick;
  title_ = AddChild<Text>("Title", "", 28);
  title_->Place({0, 0.5f}, {330, 18}, {420, 44});
  title_->SetAlignment(HAlign::Left);
  auto* track = AddChild<Image>("Track");
  track->SetArt(DrawnArt::RoundedRect(8));
  track->SetColor(Color::RGBA8(20, 30, 52));
  track->Place({0, 0.5f}, {330, -22}, {420, 18});
  // A child stretched over the track, so the bar follows the track's size and progress changes
  // just the fill amount.
  fill_ = track->AddChild<Image>("Fill");
  fill_->Stretch();
  fill_->SetArt(DrawnArt::RoundedRect(8));
  fill_->SetColor(Color::RGBA8(250, 210, 90));
  fill_->SetFill(FillMethod::Horizontal, 0);
  steps_ = AddChild<Text>("Steps", "", 24);
  steps_->Place({1, 0.5f}, {-190, -22}, {160, 40});
  auto* coin = AddChild<Image>("Coin");
  coin->SetArt(DrawnArt::Coin());
  coin->Place({1, 0.5f}, {-120, 18}, {36, 36});
  reward_ = AddChild<Text>("Reward", "", 28);
  reward_->Place({1, 0.5f}, {-55, 18}, {90, 44});
}

void UIAchievementItem::UpdateContent(const AchievementItem& item) {
  const AchievementData& d = item.achievementData;
  title_->SetText(item.achievementTitle);
  reward_->SetText(std::to_string(item.reward));
  if (ArtPtr art = UISprites::Find(item.icon)) {
    icon_->SetArt(std::move(art));
  } else {
    icon_->SetArt(DrawnArt::Star());
    icon_->SetColor(Color::RGBA8(250, 210, 90));
  }
  tick_->SetActive(d.completed);
  frame_->SetActive(!d.completed);
  icon_->SetActive(!d.completed);
  // A target of 0 steps gives an empty bar instead of a division by zero. 3 of 25 steps fill 0.12,
  // and 30 of 25 are held at 1.
  const float fraction = d.stepsToComplete > 0
                             ? std::clamp(static_cast<float>(d.completedSteps) / static_cast<float>(d.stepsToComplete), 0.0f, 1.0f)
                             : 0.0f;
  // The completed flag outranks the count, so a finished achievement has a full bar even if its
  // stored steps fall short of the target.
  fill_->SetFillAmount(d.completed ? 1.0f : fraction);
  steps_->SetText(d.completed ? Game::GetLocTxt(LKeys::COMPLETED)
                              : std::to_string(d.completedSteps) + "/" + std::to_string(d.stepsToComplete));
}

UIAchievementsPanel::UIAchievementsPanel(AppDialogs& dialogs, Vec2 size) : Node("AchievementsPanel"), dialogs_(dialogs) {
  Place({0.5f, 0.5f}, {0, 0}, size);
  list_ = AddChild<ResetScrollView>("List");  // a reopened window starts at the top
  // Moved down by 30, the list leaves 75 + 30 = 105 above it, 75 - 30 = 45 below it and 40 on
  // either side.
  list_->Place({0.5f, 0.5f}, {0, -30}, {size.x - 80, size.y - 150});
  list_->SetColor(Color::RGBA8(20, 30, 52));
}

std::vector<AchievementItem> UIAchievementsPanel::BuildItems(const std::vector<Achievement>& assets,
                                                             const AchievementsData& data) {
  std::vector<AchievementItem> items;
  // Entries and assets are paired by position; the handler keeps the entries in the assets'
  // order, and an asset without an entry shows as not started.
  for (std::size_t i = 0; i < assets.size(); ++i) {
    AchievementItem item;
    // The assets set the length of the result: stored entries beyond the last asset are ignored.
    if (i < data.achievements.size()) {
      item.achievementData = data.achievements[i];
    } else {
      // Carries the asset's own target, so a 25-step achievement without an entry reads "0/25".
      item.achievementData = {assets[i].achievementID, 0, assets[i].stepsToComplete, false};
    }
    item.reward = assets[i].completionReward;
    item.icon = assets[i].icon;
    item.achievementTitle = assets[i].LocalizedTitle();
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<UIAchievementItem*> UIAchievementsPanel::rows() const {
  std::vector<UIAchievementItem*> out;
  // The cast leaves out children that are not rows, and the result keeps the order in which Open
  // added them.
  for (Node* n : list_->Content()->Children())
    if (auto* row = dynamic_cast<UIAchievementItem*>(n)) out.push_back(row);
  return out;
}

// A null handler is treated like an empty list and ends in the dialog. The old rows are discarded
// before that check, so they do not stay behind it.
void UIAchievementsPanel::Open(const AchievementsHandler* handler) {
  for (Node* n : list_->Content()->Children()) n->Destroy();
  const std::vector<AchievementItem> items =
      handler ? BuildItems(handler->achievements(), handler->achievementsData()) : std::vector<AchievementItem>{};
  if (items.empty()) {
    // The callback ignores both of its flags: whatever the answer, the window closes, provided its
    // owner has set closeWindow.
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::GETFRIENDLISTFAILED),
                         Game::GetLocTxt(LKeys::OK), {}, false, false, false, [this](bool, bool) {
                           if (closeWindow) closeWindow();
                         }});
    return;
  }
  for (const AchievementItem& item : items) {
    auto* row = list_->Content()->AddChild<UIAchievementItem>();
    row->UpdateContent(item);
  }
  list_->SetScrollOffset(0);
}

}  // namespace zindle
