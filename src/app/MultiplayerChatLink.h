#pragma once
// The chat's way into the room: the room manager's "ChatMessage" call.
#include "chat/ChatRoomLink.h"
#include "online/MultiplayerManager.h"

namespace zindle {

class MultiplayerChatLink final : public ChatRoomLink {
 public:
  explicit MultiplayerChatLink(MultiplayerManager& manager) : manager_(manager) {}
  void SendMessageToRoomChat(const std::string& message) override { manager_.SendMessageToRoomChat(message); }

 private:
  MultiplayerManager& manager_;
};

}  // namespace zindle
