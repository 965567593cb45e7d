#pragma once
// The friends window of the game scene's HUD (UIWindows::FriendsWindow): the same friends list as
// at the menus, where online friends can be challenged into the room being played.
#include "engine/screens/UIWindow.h"
#include "table/HudFriends.h"

namespace zindle {

class AppDialogs;
class GameSceneUIController;
class UIFriendsPanel;

class UIFriendsWindow final : public UIWindow, public HudFriends {
 public:
  UIFriendsWindow(GameSceneUIController* hud, AppDialogs& dialogs);

  // Builds the window into the HUD and hands it the window (the HUD owns it).
  static UIFriendsWindow* AttachTo(GameSceneUIController& hud, AppDialogs& dialogs);

  void OnFriendsWindowOpened() override;
  void OnFriendsWindowClosed() override;
  void DetachFromHud() override { hud_ = nullptr; }

  UIFriendsPanel* panel() const { return panel_; }

 private:
  GameSceneUIController* hud_;
  UIFriendsPanel* panel_ = nullptr;
};

}  // namespace zindle
