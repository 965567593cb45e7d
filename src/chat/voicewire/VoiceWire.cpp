/*
 * Builds and reads the datagrams of the voice relay, keeping no state between calls. Seal puts a
 * header before a body from one of the encoders and a MAC after it. A receiver goes the other way:
 * Peek checks the shape and splits the datagram, Verify checks the MAC, and a decoder reads the
 * body, so nothing from Peek is to be acted on before Verify. Numbers are big-endian.
 */
#include "chat/voicewire/VoiceWire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace zindle::voice {

namespace {

constexpr std::size_t kHeaderBytes = 4 + 8 + 4;

void Put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void Put64(Bytes& out, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Does not check the length, so callers have to. Bytes 01 02 give 1 * 256 + 2 = 258.
std::uint64_t Get(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}

std::array<std::uint8_t, 32> Mac(std::span<const std::uint8_t> data, const SessionKey& key) {
  std::array<std::uint8_t, 32> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(), &length) ==
      nullptr)
    throw std::runtime_error("HMAC-SHA256 failed");
  return mac;
}

// Peek turns the byte into a PacketType after this check, so a new sealed type above 8 needs the
// range widened.
bool KnownSealedType(std::uint8_t t) { return t >= 1 && t <= 8; }

}  // namespace

// The first 8 bytes of the token's SHA-256: the same token gives the same id, so it can be worked
// out from the token alone.
std::uint64_t SessionIdOf(std::string_view token) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  return Get(std::span<const std::uint8_t>(digest.data(), 8), 0, 8);
}

std::string KeyToHex(const SessionKey& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : key) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// Takes 64 digits of either case, two a byte with the high half first: a7 gives 10 * 16 + 7 = 167.
std::optional<SessionKey> KeyFromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  SessionKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

Bytes Seal(PacketType type, std::uint64_t session, std::uint32_t seq, std::span<const std::uint8_t> body,
           const SessionKey& key) {
  Bytes out{'Z', 'V', kVersion, static_cast<std::uint8_t>(type)};
  out.reserve(kHeaderBytes + body.size() + kMacBytes);
  Put64(out, session);
  Put32(out, seq);
  out.insert(out.end(), body.begin(), body.end());
  // Taken over header and body, so a changed type, session or number fails Verify as a changed
  // body does. Only the first kMacBytes of the 32 are sent.
  const auto mac = Mac(out, key);
  out.insert(out.end(), mac.begin(), mac.begin() + kMacBytes);
  return out;
}

std::optional<Header> Peek(std::span<const std::uint8_t> d) {
  if (d.size() < kHeaderBytes + kMacBytes || d.size() > kMaxDatagram) return std::nullopt;
  if (d[0] != 'Z' || d[1] != 'V' || d[2] != kVersion || !KnownSealedType(d[3])) return std::nullopt;
  Header h;
  h.type = static_cast<PacketType>(d[3]);
  h.session = Get(d, 4, 8);
  h.seq = static_cast<std::uint32_t>(Get(d, 12, 4));
  h.body = d.subspan(kHeaderBytes, d.size() - kHeaderBytes - kMacBytes);
  return h;
}

bool Verify(std::span<const std::uint8_t> d, const SessionKey& key) {
  // Checked here as well, so that Verify does not depend on Peek; with a shorter datagram the
  // subtraction could wrap.
  if (d.size() < kHeaderBytes + kMacBytes) return false;
  const auto mac = Mac(d.first(d.size() - kMacBytes), key);
  return CRYPTO_memcmp(mac.data(), d.data() + d.size() - kMacBytes, kMacBytes) == 0;
}

// Five bytes without session or MAC, too short for Peek, so a refusal cannot be taken for a sealed
// datagram.
Bytes MakeRefused(RefusedReason reason) {
  return Bytes{'Z', 'V', kVersion, static_cast<std::uint8_t>(PacketType::Refused), static_cast<std::uint8_t>(reason)};
}

std::optional<RefusedReason> ReadRefused(std::span<const std::uint8_t> d) {
  if (d.size() != 5 || d[0] != 'Z' || d[1] != 'V' || d[2] != kVersion ||
      d[3] != static_cast<std::uint8_t>(PacketType::Refused) || d[4] < 1 || d[4] > 5)
    return std::nullopt;
  return static_cast<RefusedReason>(d[4]);
}

Bytes EncodeAudio(const AudioBody& a, bool forward) {
  Bytes out;
  if (forward) Put16(out, a.sender);
  Put32(out, a.frameSeq);
  out.push_back(a.flags);
  out.push_back(a.energy);
  out.insert(out.end(), a.opus.begin(), a.opus.end());
  return out;
}

std::optional<AudioBody> DecodeAudio(std::span<const std::uint8_t> body, bool forward) {
  // 6 bytes for frame number, flags and energy, 2 more for the sender when forwarded; the Opus
  // frame is the rest. A forwarded body of 68 bytes leaves 60 for Opus, and one of 8 is rejected
  // as empty.
  const std::size_t head = (forward ? 2 : 0) + 6;
  if (body.size() <= head || body.size() - head > kMaxOpusFrame) return std::nullopt;
  AudioBody a;
  std::size_t at = 0;
  if (forward) {
    a.sender = static_cast<std::uint16_t>(Get(body, 0, 2));
    at = 2;
  }
  a.frameSeq = static_cast<std::uint32_t>(Get(body, at, 4));
  a.flags = body[at + 4];
  a.energy = body[at + 5];
  a.opus = body.subspan(head);
  return a;
}

// The count and the loop stop at the same limit, so they agree. Accounts must not be empty:
// DecodeRoster rejects the whole roster for a length of 0.
Bytes EncodeRoster(const std::vector<RosterEntry>& entries) {
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(std::min(entries.size(), kMaxParticipants)));
  for (std::size_t i = 0; i < entries.size() && i < kMaxParticipants; ++i) {
    const RosterEntry& e = entries[i];
    Put16(out, e.id);
    out.push_back(e.flags);
    out.push_back(e.energy);
    const std::size_t n = std::min(e.account.size(), kMaxAccount);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), e.account.begin(), e.account.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// All or nothing: each entry must fit, and the last must end exactly where the body does. One
// entry with a 3-byte account takes 1 + 5 + 3 = 9 bytes; a count of 0 alone is an empty roster.
std::optional<std::vector<RosterEntry>> DecodeRoster(std::span<const std::uint8_t> body) {
  if (body.empty() || body[0] > kMaxParticipants) return std::nullopt;
  std::vector<RosterEntry> entries;
  std::size_t at = 1;
  for (std::uint8_t i = 0; i < body[0]; ++i) {
    if (at + 5 > body.size()) return std::nullopt;
    RosterEntry e;
    e.id = static_cast<std::uint16_t>(Get(body, at, 2));
    e.flags = body[at + 2];
    e.energy = body[at + 3];
    const std::size_t n = body[at + 4];
    at += 5;
    if (n == 0 || n > kMaxAccount || at + n > body.size()) return std::nullopt;
    e.account.assign(reinterpret_cast<const char*>(body.data() + at), n);
    at += n;
    entries.push_back(std::move(e));
  }
  if (at != body.size()) return std::nullopt;
  return entries;
}

Bytes EncodeU16(std::uint16_t v) {
  Bytes out;
  Put16(out, v);
  return out;
}

std::optional<std::uint16_t> DecodeU16(std::span<const std::uint8_t> body) {
  if (body.size() != 2) return std::nullopt;
  return static_cast<std::uint16_t>(Get(body, 0, 2));
}

Bytes EncodeMutePeer(std::uint16_t id, bool muted) {
  Bytes out;
  Put16(out, id);
  out.push_back(muted ? 1 : 0);
  return out;
}

// A last byte other than 0 or 1 is rejected, not read as true.
std::optional<std::pair<std::uint16_t, bool>> DecodeMutePeer(std::span<const std::uint8_t> body) {
  if (body.size() != 3 || body[2] > 1) return std::nullopt;
  return std::pair<std::uint16_t, bool>{static_cast<std::uint16_t>(Get(body, 0, 2)), body[2] == 1};
}

}  // namespace zindle::voice
