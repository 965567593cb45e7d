#pragma once
// The typed chat of private rooms and its log: cleans what is typed as it is typed, filters and
// sends a submitted line, appends every received line to the log (the device's own on the right
// in white, the others' on the left in yellow behind the sender's name), and marks the chat
// button when a line arrives while the window is closed. The log keeps every line of the game.
#include <string>

#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class UIChatPopup final : public Node {
 public:
  UIChatPopup();

  void RemoveEmojisAsYouType(const std::string& message);
  void SubmitMessage(const std::string& message);
  void OnMessageRecieved(const std::string& sender, const std::string& message);
  void RefreshUI();
  void CloseChatBNotification();
  bool showingChatWindow() const;

  // Text as the log shows it literally (no tag in it takes effect).
  static std::string EscapeRichText(const std::string& text);
  // The field whose changes and submits this chat handles.
  void SetInputField(InputField* field);

  Node* chatPopUpRoot = nullptr;
  Text* chatWindowMessageLabel = nullptr;
  InputField* inputField = nullptr;
  Node* messageNotificationIcon = nullptr;
  ScrollList* resetScroll = nullptr;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  SubscriptionBag events_;
  SubscriptionBag fieldEvents_;
};

}  // namespace zindle
