#pragma once
// Where the voice relay is and how the device names itself there, from the current skin's
// designer settings (voiceServer, voiceDomain, voiceTokenIssuer, voiceTokenKey). The token key
// stays empty: tokens are made by the backend, never by the device.
#include <cstdint>
#include <optional>
#include <string>

namespace zindle {

struct VoiceRelayAddress {
  std::string host;
  std::uint16_t port = 0;
};

struct VoiceChatConfig {
  std::string _server;
  std::string _domain;
  std::string _tokenIssuer;
  std::string _tokenKey;

  static VoiceChatConfig FromSettings();
  // "udp://host:port" or "host:port"; none for anything else.
  std::optional<VoiceRelayAddress> serverURI() const;
  // The relay's WebSocket beside the backend at `backendUrl` (http:// -> ws://, https:// ->
  // wss://) on `path`; empty when either is missing or the path is not one.
  static std::string WebSocketUrlFor(const std::string& backendUrl, const std::string& path);
};

}  // namespace zindle
