#pragma once
// The datagrams between the voice client and the voice relay. Every datagram starts with "ZV",
// the version and its type. All but the relay's refusals are sealed: after the header come the
// session id, a sequence number, the body and 16 bytes of HMAC-SHA256 over all that under the
// session's key. The session key is derived from the voice token the backend hands a signed-in
// member of a room, and the session id from the token itself, so only the holder of a token's
// key can speak in its channel and a datagram cannot be altered or replayed. Numbers are
// big-endian. Both sides use this codec; everything it reads is checked against its bounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zindle::voice {

inline constexpr std::uint8_t kVersion = 1;
// The relay's WebSocket on the server's HTTP port, for clients whose UDP does not get through:
// each binary message is one datagram as below, in both directions.
inline constexpr const char* kWebSocketPath = "/voice/ws";
inline constexpr std::size_t kMacBytes = 16;
inline constexpr std::size_t kMaxDatagram = 1200;
inline constexpr std::size_t kMaxOpusFrame = 400;
inline constexpr std::size_t kMaxToken = 512;
inline constexpr std::size_t kMaxAccount = 64;
inline constexpr std::size_t kMaxParticipants = 8;

enum class PacketType : std::uint8_t {
  Join = 1,          // client: body = the voice token
  Joined = 2,        // relay: body = [u16 own participant id]
  Roster = 3,        // relay: the channel's participants
  Audio = 4,         // client: [u32 frame seq][u8 flags][u8 energy][opus frame]
  AudioForward = 5,  // relay: [u16 sender id][u32 frame seq][u8 flags][u8 energy][opus frame]
  Ping = 6,          // client: [u8 flags] (keeps the session, tells the own mute and speech)
  Leave = 7,         // client: empty
  MutePeer = 8,      // client: [u16 participant id][u8 muted] (stop or resume hearing them)
  Refused = 9,       // relay, not sealed: [u8 reason]
};

enum class RefusedReason : std::uint8_t { Malformed = 1, Forged = 2, Expired = 3, NotMember = 4, Full = 5 };

// Flags of audio and participants.
inline constexpr std::uint8_t kFlagSpeaking = 1;
inline constexpr std::uint8_t kFlagSelfMuted = 2;

using SessionKey = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

// The session id a token stands for: the first 8 bytes of its SHA-256.
std::uint64_t SessionIdOf(std::string_view token);
// "0123ab..." <-> bytes; none for text that is not 64 hex digits.
std::string KeyToHex(const SessionKey& key);
std::optional<SessionKey> KeyFromHex(std::string_view hex);

struct Header {
  PacketType type{};
  std::uint64_t session = 0;
  std::uint32_t seq = 0;
  std::span<const std::uint8_t> body;
};

// A sealed datagram.
Bytes Seal(PacketType type, std::uint64_t session, std::uint32_t seq, std::span<const std::uint8_t> body,
           const SessionKey& key);
// The header and body of a sealed datagram, not yet checked against a key; none when it is not
// one (too short, too long, wrong magic or version, unknown type).
std::optional<Header> Peek(std::span<const std::uint8_t> datagram);
// Whether the datagram's MAC is the key's (compared in constant time).
bool Verify(std::span<const std::uint8_t> datagram, const SessionKey& key);

Bytes MakeRefused(RefusedReason reason);
std::optional<RefusedReason> ReadRefused(std::span<const std::uint8_t> datagram);

// ---- bodies ----
struct AudioBody {
  std::uint16_t sender = 0;  // AudioForward only
  std::uint32_t frameSeq = 0;
  std::uint8_t flags = 0;
  std::uint8_t energy = 0;  // 0..255, the frame's level
  std::span<const std::uint8_t> opus;
};
Bytes EncodeAudio(const AudioBody& a, bool forward);
std::optional<AudioBody> DecodeAudio(std::span<const std::uint8_t> body, bool forward);

struct RosterEntry {
  std::uint16_t id = 0;
  std::uint8_t flags = 0;
  std::uint8_t energy = 0;
  std::string account;
};
Bytes EncodeRoster(const std::vector<RosterEntry>& entries);
std::optional<std::vector<RosterEntry>> DecodeRoster(std::span<const std::uint8_t> body);

Bytes EncodeU16(std::uint16_t v);
std::optional<std::uint16_t> DecodeU16(std::span<const std::uint8_t> body);
Bytes EncodeMutePeer(std::uint16_t id, bool muted);
std::optional<std::pair<std::uint16_t, bool>> DecodeMutePeer(std::span<const std::uint8_t> body);

}  // namespace zindle::voice
