/*
 * Builds and checks the signed text that admits one account to one room. Issue and Valid both put
 * the claims into text through Body and sign it through Mac, so a token passes only when the
 * checking node rebuilds the same bytes from its own expectations. The signer holds nothing but
 * the secret.
 */
#include "server/rooms/JoinToken.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <stdexcept>

namespace zindle::server {

namespace {

std::string Hex(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The NUL keeps space and room name apart: space "a" with room "bc" gives other bytes than "ab"
// with "c". Hex then keeps dots and NULs of the names out of the token's text.
std::string Body(const JoinTokenClaims& c) {
  std::string room = c.space;
  room.push_back('\0');
  room += c.room;
  return "j1." + c.accountId + "." + Hex(room) + "." + std::to_string(c.expiresAtMs);
}

}  // namespace

JoinTokenSigner::JoinTokenSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.size() < 32) throw std::invalid_argument("the join token secret must hold at least 32 bytes");
}

std::string JoinTokenSigner::Mac(const std::string& body) const {
  const std::string data = "zindle join token\n" + body;
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), mac.data(), &size) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return Hex(std::string_view(reinterpret_cast<const char*>(mac.data()), size));
}

std::string JoinTokenSigner::Issue(const JoinTokenClaims& claims) const {
  const std::string body = Body(claims);
  return body + "." + Mac(body);
}

bool JoinTokenSigner::Valid(std::string_view token, const JoinTokenClaims& expected, std::int64_t nowMs) const {
  // The mac is hex and holds no dot, so the last dot is where the body ends.
  const auto dot = token.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view body = token.substr(0, dot);
  const std::string_view mac = token.substr(dot + 1);
  // The expiry is read from the token, everything else must be what the caller expects.
  const auto expiryDot = body.rfind('.');
  if (expiryDot == std::string_view::npos) return false;
  std::int64_t expires = 0;
  const std::string_view e = body.substr(expiryDot + 1);
  auto [p, ec] = std::from_chars(e.data(), e.data() + e.size(), expires);
  // The number must fill the whole field: "12x" parses as 12 but leaves p short of the end.
  if (ec != std::errc{} || p != e.data() + e.size()) return false;
  JoinTokenClaims claims = expected;
  claims.expiresAtMs = expires;
  const std::string wanted = Body(claims);
  // Comparing text also refuses another spelling of the same expiry, such as "007" for 7.
  if (body != wanted) return false;
  const std::string good = Mac(wanted);
  // The sizes are compared first because CRYPTO_memcmp reads good.size() bytes from both sides.
  // Its time does not depend on where they differ.
  if (mac.size() != good.size() || CRYPTO_memcmp(mac.data(), good.data(), good.size()) != 0) return false;
  return nowMs < expires;
}

}  // namespace zindle::server
