#pragma once
// Where the chat sends its lines: the room manager's "ChatMessage" call to every member of the
// room, the sender included. The room manager installs itself; with none installed nothing is
// sent. Received lines arrive as Game::onMessageRecievedEvent(sender backend id, text).
#include <string>

namespace zindle {

class ChatRoomLink {
 public:
  virtual ~ChatRoomLink() = default;
  static ChatRoomLink* Instance() { return instance_; }
  static void SetInstance(ChatRoomLink* link) { instance_ = link; }

  virtual void SendMessageToRoomChat(const std::string& message) = 0;

 private:
  inline static ChatRoomLink* instance_ = nullptr;
};

}  // namespace zindle
