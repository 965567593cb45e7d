/*
 * Issues and checks signed voice tokens that carry their claims in the text, so checking one needs
 * only the key and the current time. The constructor derives that key from the ticket secret.
 * Issue and Verify both sign through Mac, so the fields and their order must stay the same for
 * both. A token has seven parts joined by dots: version, account, title, room in hex, expiry,
 * nonce and signature. SessionKeyOf derives a further key from the token's text.
 */
#include "server/backend/VoiceToken.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "server/backend/Validation.h"

namespace zindle::server {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0xF]);
  }
  return out;
}

// Both digits of a pair must be consumed: "4g" parses as 4 but stops one character early and is
// refused.
std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    const auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    if (ec != std::errc() || p != hex.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<char>(v));
  }
  return out;
}

std::array<unsigned char, 32> Hmac(const void* key, std::size_t keyLen, std::string_view message) {
  std::array<unsigned char, 32> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key, static_cast<int>(keyLen), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), mac.data(), &length) == nullptr)
    throw std::runtime_error("HMAC-SHA256 failed");
  return mac;
}

// Empty pieces are kept, so "a..b" gives three parts and a stray dot changes the count. The views
// point into `text` and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Lower-case digits only, as Hex writes them. Empty text passes, so callers check the length
// themselves.
bool IsHex(std::string_view s) { return s.find_first_not_of(kHex) == std::string_view::npos; }

}  // namespace

VoiceTokenSigner::VoiceTokenSigner(std::string_view ticketSecret) {
  if (ticketSecret.size() < 32) throw std::invalid_argument("the ticket secret must hold at least 32 bytes");
  // A key of its own, so that no voice token can ever pass for a session ticket or back.
  const auto derived = Hmac(ticketSecret.data(), ticketSecret.size(), "zindle voice tokens v1");
  std::copy(derived.begin(), derived.end(), key_.begin());
}

// Signs the room as raw text, not in its hex form. The newlines keep neighbouring fields apart, so
// "ab" + "c" and "a" + "bc" sign differently.
std::string VoiceTokenSigner::Mac(const VoiceClaims& c, std::string_view nonce) const {
  const std::string message = "v1\n" + c.accountId + "\n" + c.title + "\n" + c.room + "\n" +
                              std::to_string(c.expiresAt) + "\n" + std::string(nonce);
  const auto mac = Hmac(key_.data(), key_.size(), message);
  return Hex(mac.data(), mac.size());
}

std::string VoiceTokenSigner::Issue(const VoiceClaims& c) const {
  std::array<unsigned char, 8> nonceBytes{};
  if (RAND_bytes(nonceBytes.data(), static_cast<int>(nonceBytes.size())) != 1)
    throw std::runtime_error("no random bytes for a voice token");
  const std::string nonce = Hex(nonceBytes.data(), nonceBytes.size());
  // Hex keeps a dot in the room name from being read as a separator by Verify.
  const std::string room = Hex(reinterpret_cast<const unsigned char*>(c.room.data()), c.room.size());
  return "v1." + c.accountId + "." + c.title + "." + room + "." + std::to_string(c.expiresAt) + "." + nonce + "." +
         Mac(c, nonce);
}

VoiceTokenStatus VoiceTokenSigner::Verify(std::string_view token, std::int64_t now, VoiceClaims& out) const {
  if (token.size() > voice::kMaxToken) return VoiceTokenStatus::Malformed;
  const auto parts = Split(token, '.');
  if (parts.size() != 7 || parts[0] != "v1") return VoiceTokenStatus::Malformed;
  VoiceClaims c;
  c.accountId = std::string(parts[1]);
  c.title = std::string(parts[2]);
  // The 8 nonce bytes make 16 digits and the 32 signature bytes make 64. The fixed signature
  // length also keeps the comparison below within the token.
  if (!IsAccountId(c.accountId) || !IsTitleId(c.title) || !IsHex(parts[3]) || parts[3].empty() ||
      parts[3].size() > 2 * kMaxVoiceRoomBytes || parts[5].size() != 16 || !IsHex(parts[5]) || parts[6].size() != 64 ||
      !IsHex(parts[6]))
    return VoiceTokenStatus::Malformed;
  auto room = Unhex(parts[3]);
  if (!room) return VoiceTokenStatus::Malformed;
  c.room = std::move(*room);
  const auto [p, ec] = std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), c.expiresAt);
  if (ec != std::errc() || p != parts[4].data() + parts[4].size()) return VoiceTokenStatus::Malformed;
  const std::string expected = Mac(c, parts[5]);
  // CRYPTO_memcmp takes the same time wherever the first difference lies. The signature comes
  // before the expiry, so Expired is reported only for claims signed with this key.
  if (CRYPTO_memcmp(expected.data(), parts[6].data(), expected.size()) != 0) return VoiceTokenStatus::BadSignature;
  // The expiry moment itself is already too late: with expiresAt 1000, 999 is valid and 1000 is
  // not.
  if (now >= c.expiresAt) return VoiceTokenStatus::Expired;
  // `out` is written only on success; after any other status it holds what the caller had in it.
  out = std::move(c);
  return VoiceTokenStatus::Valid;
}

// The same token text gives the same key each time, so both uses need the identical string. The
// "session" prefix keeps this input distinct from Mac's, which starts with "v1". The token is not
// verified here.
voice::SessionKey VoiceTokenSigner::SessionKeyOf(std::string_view token) const {
  const auto mac = Hmac(key_.data(), key_.size(), "session\n" + std::string(token));
  voice::SessionKey key{};
  std::copy(mac.begin(), mac.end(), key.begin());
  return key;
}

}  // namespace zindle::server
