/*
 * Turns the stored voice settings into addresses to connect to. FromSettings copies the four
 * values, serverURI splits the relay's host and port out of one of them, and WebSocketUrlFor joins
 * the backend's address with a path. Unusable input gives no value or an empty string, which
 * callers have to test.
 */
#include "chat/VoiceChatConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/GameData.h"

namespace zindle {

VoiceChatConfig VoiceChatConfig::FromSettings() {
  const GameData& data = GameData::Current();
  // Filled by position, so the order here must match the order of the struct's members.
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
  // The port must be digits to the very end and lie in 1 to 65535, so the cast below loses
  // nothing.
  if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

std::string VoiceChatConfig::WebSocketUrlFor(const std::string& backendUrl, const std::string& path) {
  // The path comes from the server's answer: plain path characters only.
  const bool plain = path.size() > 1 && path.size() <= 64 && path[0] == '/' &&
                     std::all_of(path.begin(), path.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '/' || c == '_' || c == '-' || c == '.';
                     });
  if (!plain) return {};
  std::string_view url = backendUrl;
  std::string scheme;
  if (url.starts_with("https://")) {
    scheme = "wss://";
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    scheme = "ws://";
    url.remove_prefix(7);
  } else {
    return {};
  }
  // The server's own address: what comes before its path.
  url = url.substr(0, url.find_first_of("/?#"));
  if (url.empty()) return {};
  return scheme + std::string(url) + path;
}

}  // namespace zindle
