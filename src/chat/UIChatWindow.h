#pragma once
// The chat window of the game scene's HUD (UIWindows::ChatWindow): the panel of preset lines or
// of typed chat, with the typed chat's log kept beside it so that lines arriving while the window
// is closed still enter the log and mark the chat button.
#include "chat/UIChatPanel.h"
#include "chat/UIChatPopup.h"
#include "engine/Button.h"
#include "engine/screens/UIWindow.h"
#include "table/HudChat.h"

namespace zindle {

class GameSceneUIController;

class UIChatWindow final : public UIWindow, public HudChat {
 public:
  explicit UIChatWindow(GameSceneUIController* hud);
  ~UIChatWindow() override;

  // Builds the window into the HUD and hands it the window (the HUD owns both).
  static UIChatWindow* AttachTo(GameSceneUIController& hud);

  void OnChatWindowOpened() override;
  void CloseChatBNotification() override;
  void DetachFromHud() override { hud_ = nullptr; }

  UIChatPanel* chatPanel() const { return chatPanel_; }
  UIChatPopup* chatPopUp() const { return chatPopUp_; }
  Button* sendButton() const { return sendButton_; }
  Button* closeButton() const { return closeButton_; }

 private:
  GameSceneUIController* hud_;
  UIChatPanel* chatPanel_ = nullptr;
  UIChatPopup* chatPopUp_ = nullptr;
  Button* sendButton_ = nullptr;
  Button* closeButton_ = nullptr;
};

}  // namespace zindle
