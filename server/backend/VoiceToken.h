#pragma once
// Voice tokens: what the backend hands a signed-in member of a room so that it may speak in the
// room's voice channel on the relay. A token names the account, its title, the room and when it
// stops being valid (90 s after it was made), with a random nonce, under an HMAC-SHA256 made with
// a key derived from the ticket secret; the relay checks it with the same secret and no lookup.
// Each token also stands for a session key (HMAC of the token under the derived key), which the
// backend gives the client beside the token and with which the client seals its datagrams.
// The text is "v1.<account>.<title>.<room in hex>.<expires>.<nonce>.<mac in hex>".
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/voicewire/VoiceWire.h"

namespace zindle::server {

struct VoiceClaims {
  std::string accountId;
  std::string title;
  std::string room;
  std::int64_t expiresAt = 0;  // Unix seconds
};

enum class VoiceTokenStatus { Valid, Malformed, BadSignature, Expired };

inline constexpr std::int64_t kVoiceTokenSeconds = 90;
inline constexpr std::size_t kMaxVoiceRoomBytes = 64;

class VoiceTokenSigner {
 public:
  // `ticketSecret` is the server's ticket secret (at least 32 bytes); std::invalid_argument
  // otherwise.
  explicit VoiceTokenSigner(std::string_view ticketSecret);

  std::string Issue(const VoiceClaims& claims) const;
  // Fills `out` only when the token is valid at `now`; the MAC is compared in constant time.
  VoiceTokenStatus Verify(std::string_view token, std::int64_t now, VoiceClaims& out) const;
  voice::SessionKey SessionKeyOf(std::string_view token) const;

 private:
  std::string Mac(const VoiceClaims& claims, std::string_view nonce) const;
  voice::SessionKey key_{};
};

}  // namespace zindle::server
