#pragma once
// What the game scene's HUD needs of the friends window that the application puts into it: to be
// told when the window opens and closes (the window fetches the list and follows the friends'
// presence only while it is open).
namespace zindle {

class HudFriends {
 public:
  virtual ~HudFriends() = default;
  virtual void OnFriendsWindowOpened() {}
  virtual void OnFriendsWindowClosed() {}
  // The HUD is being destroyed: the window must not call back into it from here on.
  virtual void DetachFromHud() {}
};

}  // namespace zindle
