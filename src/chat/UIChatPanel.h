#pragma once
// The content of the chat window: in a random room a button per preset line, in a private room
// the typed chat (UIChatPopup's log and field). A preset pressed closes the window, shows
// "message sent" and goes to the room as its index.
#include <string>
#include <vector>

#include "chat/UIChatPreset.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class GameSceneUIController;

class UIChatPanel final : public Node {
 public:
  explicit UIChatPanel(GameSceneUIController* hud);

  // Each time the chat window has opened.
  void Init();
  void OnChatPresetButtonClick(const std::string& chatText);

  std::vector<std::string> chatPreset;
  Node* chatPanelParentRect = nullptr;
  UIChatPreset* chatButtonPreset = nullptr;  // the template, never shown
  Node* _presetChatPanel = nullptr;
  Node* _typedChatPanel = nullptr;
  Text* _typedChatLabel = nullptr;

  const std::vector<UIChatPreset*>& presetButtons() const { return presetButtons_; }

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  GameSceneUIController* hud_;
  std::vector<UIChatPreset*> presetButtons_;
  SubscriptionBag events_;
};

}  // namespace zindle
