#pragma once
// What the room manager asks of the main menu and the platform: the menu's answers to a created
// private room, the scene loads that start a game, closing the share-code window and the store
// page of the update dialog. The intro scene's controller (or the headless bot) installs an
// implementation; with none installed the calls do nothing.
namespace zindle {

class OnlineMenuLink {
 public:
  virtual ~OnlineMenuLink() = default;
  static OnlineMenuLink* Instance() { return instance_; }
  static void SetInstance(OnlineMenuLink* link) { instance_ = link; }

  // A private room of ours exists: hide the loading screen, show the share-code window.
  virtual void OnCreatePrivateRoom() {}
  // Its name was taken: create it again under a new code.
  virtual void OnCreatePrivateRoomFailed() {}
  // Open (or open again) the game scene: after half a second, or at once.
  virtual void LoadLevelWithDelay() {}
  virtual void LoadLevelWithoutDelay() {}
  virtual void CloseShareCodeWindow() {}
  virtual void OpenAppStorePage() {}

 private:
  inline static OnlineMenuLink* instance_ = nullptr;
};

}  // namespace zindle
