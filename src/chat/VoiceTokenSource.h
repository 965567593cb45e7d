#pragma once
// Where the voice chat gets its voice token for a room: the backend, for a signed-in member of
// that room. `done` runs on the main thread with none when there is no token to be had.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "chat/voicewire/VoiceWire.h"

namespace zindle {

struct VoiceToken {
  std::string token;
  voice::SessionKey sessionKey{};
  std::optional<std::uint16_t> relayPort;  // the relay's port, when the backend knows it
  std::string webSocketUrl;  // the relay's WebSocket (ws:// or wss://), when the backend names one
};

class VoiceTokenSource {
 public:
  virtual ~VoiceTokenSource() = default;
  virtual void RequestVoiceToken(const std::string& room, std::function<void(std::optional<VoiceToken>)> done) = 0;
};

}  // namespace zindle
