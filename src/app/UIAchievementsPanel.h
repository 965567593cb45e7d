#pragma once
// UIAchievementsPanel: the achievements window's content — one row per achievement in the game's
// order, with its icon, title, coin reward, a progress bar and "3/25" (or the completed text and
// tick). Rebuilt from the player's progress each time the window opens. UIAchievementItem is
// one row.
#include <functional>
#include <string>
#include <vector>

#include "backend/Achievement.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/Slider.h"
#include "engine/Text.h"

namespace zindle {

class AppDialogs;
class AchievementsHandler;

struct AchievementItem {
  AchievementData achievementData;
  int reward = 0;
  std::string icon;
  std::string achievementTitle;
};

class UIAchievementItem final : public Node {
 public:
  UIAchievementItem();
  void UpdateContent(const AchievementItem& item);

  Text* titleLabel() const { return title_; }
  Text* rewardLabel() const { return reward_; }
  Text* stepsLabel() const { return steps_; }
  Image* progressFill() const { return fill_; }
  Node* completedTick() const { return tick_; }
  Node* iconFrame() const { return frame_; }

 private:
  Text* title_ = nullptr;
  Text* reward_ = nullptr;
  Text* steps_ = nullptr;
  Image* icon_ = nullptr;
  Image* fill_ = nullptr;
  Node* tick_ = nullptr;
  Node* frame_ = nullptr;
};

class UIAchievementsPanel final : public Node {
 public:
  UIAchievementsPanel(AppDialogs& dialogs, Vec2 size);

  std::function<void()> closeWindow;

  // Builds the rows from the assets and the player's progress (the handler of the backend).
  void Open(const AchievementsHandler* handler);
  std::vector<UIAchievementItem*> rows() const;
  ScrollList* list() const { return list_; }

  // The rows' data: stored entry i with asset i's reward, icon and title.
  static std::vector<AchievementItem> BuildItems(const std::vector<Achievement>& assets, const AchievementsData& data);

 private:
  AppDialogs& dialogs_;
  ScrollList* list_ = nullptr;
};

}  // namespace zindle
