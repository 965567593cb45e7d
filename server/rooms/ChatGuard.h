#pragma once
// The room service's own check of chat lines (the "ChatMessage" call on view 1): clients are not
// trusted to have filtered what they send. A typed line is cleaned as the game cleans it (no
// emoji or control characters, listed words starred) before it is relayed; a preset line (its
// marker) goes as it is; a line longer than the chat allows, or any line past a member's chat
// rate, is refused. Arguments the game cannot read as a chat line go unchanged (no game shows
// them). One guard per connection.
#include <optional>
#include <string>

#include "online/protocol/RoomProtocol.h"

namespace zindle::server {

class ChatGuard {
 public:
  struct Limits {
    double linesPerSecond = 1;
    double burst = 5;
  };
  ChatGuard() = default;
  explicit ChatGuard(Limits limits) : limits_(limits), tokens_(limits.burst) {}

  // Leaves every other call alone. For a chat line: none when it may go (its arguments possibly
  // rewritten), otherwise why not.
  std::optional<std::string> Check(online::RemoteCall& call, double now);

  static constexpr std::uint32_t kChatViewId = 1;

 private:
  Limits limits_;
  double tokens_ = 5;
  double refilled_ = -1;
};

}  // namespace zindle::server
