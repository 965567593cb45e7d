/*
 * Issues and checks session tickets that carry their own claims, so checking one needs the secret
 * but no lookup. A ticket is five parts joined by dots: "v1", account, title, expiry and an
 * HMAC-SHA256 in hex. Issue and Verify both get the last part from Mac, so a change to its message
 * makes tickets already issued fail.
 */
#include "server/backend/SessionTicket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "server/backend/Validation.h"

namespace zindle::server {

namespace {

std::string Hex(const unsigned char* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0xF]);
  }
  return out;
}

// Empty parts are kept: "a..b" gives three, and an empty text gives one. The views point into
// `text`, which must outlive them.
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

}  // namespace

TicketSigner::TicketSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.size() < 32) throw std::invalid_argument("the ticket secret must hold at least 32 bytes");
}

std::string TicketSigner::Mac(const TicketClaims& claims) const {
  // The line breaks keep fields apart: account "ab" with title "c" signs differently from "a" with
  // "bc".
  const std::string message = "v1\n" + claims.accountId + "\n" + claims.title + "\n" + std::to_string(claims.expiresAt);
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return Hex(mac.data(), length);
}

std::string TicketSigner::Issue(const TicketClaims& claims) const {
  return "v1." + claims.accountId + "." + claims.title + "." + std::to_string(claims.expiresAt) + "." + Mac(claims);
}

// `out` is written only when the result is Valid.
TicketStatus TicketSigner::Verify(std::string_view ticket, std::int64_t now, TicketClaims& out) const {
  if (ticket.size() > 256) return TicketStatus::Malformed;
  auto parts = Split(ticket, '.');
  if (parts.size() != 5 || parts[0] != "v1") return TicketStatus::Malformed;
  TicketClaims claims{std::string(parts[1]), std::string(parts[2]), 0};
  if (!IsAccountId(claims.accountId) || !IsTitleId(claims.title)) return TicketStatus::Malformed;
  const auto expires = parts[3];
  auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(), claims.expiresAt);
  // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only `end`
  // shows the rest.
  if (ec != std::errc() || end != expires.data() + expires.size() || claims.expiresAt < 0) return TicketStatus::Malformed;
  // One way to write each expiry (no leading zeros, no "-0"), so a ticket has one text only.
  if (std::to_string(claims.expiresAt) != expires) return TicketStatus::Malformed;
  const std::string expected = Mac(claims);
  // CRYPTO_memcmp needs equal lengths, and its time does not depend on where the bytes differ.
  if (parts[4].size() != expected.size() || CRYPTO_memcmp(parts[4].data(), expected.data(), expected.size()) != 0) {
    return TicketStatus::BadSignature;
  }
  // An expiry of 1000 is valid at 999 and expired at 1000.
  if (now >= claims.expiresAt) return TicketStatus::Expired;
  out = std::move(claims);
  return TicketStatus::Valid;
}

}  // namespace zindle::server
