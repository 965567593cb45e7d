#pragma once
// Join tokens: what a room node hands a client it redirects to the node that hosts the room. A
// token names one account, one room (its space and name) and when it stops being valid, under an
// HMAC-SHA256 with the nodes' shared backend secret (kept apart from session tickets by a prefix
// of its own), so any node of the cluster checks it without a lookup.
// The text is "j1.<account>.<room in hex>.<expires, Unix ms>.<mac in hex>".
#include <cstdint>
#include <string>
#include <string_view>

namespace zindle::server {

struct JoinTokenClaims {
  std::string accountId;
  std::string space;
  std::string room;
  std::int64_t expiresAtMs = 0;
};

class JoinTokenSigner {
 public:
  // The secret must hold at least 32 bytes; std::invalid_argument otherwise.
  explicit JoinTokenSigner(std::string secret);
  std::string Issue(const JoinTokenClaims& claims) const;
  // True when `token` is well formed, signed with the secret, not expired at `nowMs` and names
  // exactly this account and room.
  bool Valid(std::string_view token, const JoinTokenClaims& expected, std::int64_t nowMs) const;

 private:
  std::string Mac(const std::string& body) const;
  std::string secret_;
};

}  // namespace zindle::server
