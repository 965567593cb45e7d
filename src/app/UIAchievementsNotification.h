#pragma once
// UIAchievementsNotification: the banner that slides in from the top edge when an achievement is
// completed, with the achievement's title and icon and the win sound, and slides out again after
// hideDelay seconds. It lives over every scene, so a completion in a game and one in the menus
// are announced alike.
#include <string>

#include "backend/Achievement.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class UIAchievementsNotification final : public Node {
 public:
  UIAchievementsNotification();

  // Designer settings.
  double hideDelay = 3.0;
  float hideYPosition = 150;  // above the top edge

  Node* achievementsRoot = nullptr;
  Text* achievementsNameLabel = nullptr;
  Image* icon = nullptr;

  void OnAchievementCompleteEvent(const Achievement& asset);
  void HideAchievementsPanel();
  // True while the frame is on screen or on its way.
  bool Shown() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  Subscription completed_;
};

}  // namespace zindle
