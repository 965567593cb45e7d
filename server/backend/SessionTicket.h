#pragma once
// Session tickets: what login hands out and every other call must carry. A ticket names one
// account of one title and when it stops being valid, and carries an HMAC-SHA256 of those three
// under the server's secret, so it cannot be made or altered without the secret and is checked
// without a lookup. The text is "v1.<account>.<title>.<expires>.<mac in hex>".
#include <cstdint>
#include <string>
#include <string_view>

namespace zindle::server {

struct TicketClaims {
  std::string accountId;
  std::string title;
  std::int64_t expiresAt = 0;  // Unix seconds
};

enum class TicketStatus { Valid, Malformed, BadSignature, Expired };

class TicketSigner {
 public:
  // The secret must hold at least 32 bytes; std::invalid_argument otherwise.
  explicit TicketSigner(std::string secret);

  std::string Issue(const TicketClaims& claims) const;
  // Fills `out` only when the ticket is valid at `now`. The MAC is compared in constant time.
  TicketStatus Verify(std::string_view ticket, std::int64_t now, TicketClaims& out) const;

 private:
  std::string Mac(const TicketClaims& claims) const;
  std::string secret_;
};

}  // namespace zindle::server
