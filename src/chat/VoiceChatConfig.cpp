#include "chat/VoiceChatConfig.h"

#include <charconv>

#include "core/GameData.h"

namespace zindle {

VoiceChatConfig VoiceChatConfig::FromSettings() {
  const GameData& data = GameData::Current();
  return VoiceChatConfig{data.voiceServer, data.voiceDomain, data.voiceTokenIssuer, data.voiceTokenKey};
}

std::optional<VoiceRelayAddress> VoiceChatConfig::serverURI() const {
  std::string_view text = _server;
  if (text.starts_with("udp://")) text.remove_prefix(6);
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  VoiceRelayAddress address;
  address.host = std::string(text.substr(0, colon));
  if (address.host.find('/') != std::string::npos) return std::nullopt;
  const std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  const auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

}  // namespace zindle
