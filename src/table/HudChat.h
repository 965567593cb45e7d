#pragma once
// What the game scene's HUD needs of the chat window that the chat layer puts into it: to be told
// that the window has opened, and to clear the unseen-message mark when the window closes.
namespace zindle {

class HudChat {
 public:
  virtual ~HudChat() = default;
  // The chat window has opened (the panel shows the typed or the preset lines).
  virtual void OnChatWindowOpened() {}
  // The window closed: the messages have been seen.
  virtual void CloseChatBNotification() {}
  // The HUD is being destroyed: the chat must not call back into it from here on.
  virtual void DetachFromHud() {}
};

}  // namespace zindle
