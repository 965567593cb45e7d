#pragma once
// Reading request bodies: every field a handler uses is taken through these, which check its
// type, size and format and turn a bad field into a 400 answer naming it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/net/Http.h"

namespace zindle::server {

// A request the service refuses, with the HTTP status and the error word of the answer.
class ApiError : public std::runtime_error {
 public:
  ApiError(http::status status, std::string code, const std::string& message, nlohmann::json extra = {})
      : std::runtime_error(message), status_(status), code_(std::move(code)), extra_(std::move(extra)) {}
  http::status Status() const { return status_; }
  const std::string& Code() const { return code_; }
  const nlohmann::json& Extra() const { return extra_; }

 private:
  http::status status_;
  std::string code_;
  nlohmann::json extra_;
};

[[noreturn]] void BadRequest(const std::string& message);

// Title ids: 1 to 32 of A-Z a-z 0-9 _ -.
bool IsTitleId(std::string_view s);
// Account ids: 16 upper-case hex digits.
bool IsAccountId(std::string_view s);
// Custom (device) ids: 1 to 100 printable ASCII characters without blanks.
bool IsCustomId(std::string_view s);
// Player-data and title-data keys: 1 to 64 of A-Z a-z 0-9 _ - .
bool IsDataKey(std::string_view s);
// Idempotency keys: 1 to 64 of A-Z a-z 0-9 _ - . :
bool IsIdempotencyKey(std::string_view s);
// UTF-8 text without control characters: none of C0, DEL or C1, no line or paragraph separator
// (U+2028, U+2029) and no bidirectional embedding, override or isolate (U+202A-U+202E,
// U+2066-U+2069), which could make a name read differently from what it is. Text that is not
// valid UTF-8 is refused too.
bool IsPlainText(std::string_view s);
// An avatar: empty (none), a guest avatar's index (1 to 9 digits, or -1 for none chosen), or the address of a picture
// of at most 512 bytes: https on a named host (not an IP address, not localhost), or http on
// `httpOrigin` ("host[:port]" of this server as clients reach it; empty: no http at all). No
// user name or password in it, no fragment, no blanks or quotes.
bool IsAvatarUrl(std::string_view url, std::string_view httpOrigin);
// The "host[:port]" of an http:// or https:// address, in lower case; empty when it has none.
std::string UrlOrigin(std::string_view url);
// The number of Unicode code points of UTF-8 text.
std::size_t CodePoints(std::string_view s);

// The request body as a JSON object; an empty body is an empty object.
nlohmann::json ParseBody(std::string_view body);

std::string RequireString(const nlohmann::json& body, const char* field, std::size_t maxBytes);
std::optional<std::string> OptionalString(const nlohmann::json& body, const char* field, std::size_t maxBytes);
std::int64_t RequireInt(const nlohmann::json& body, const char* field, std::int64_t min, std::int64_t max);
std::int64_t OptionalInt(const nlohmann::json& body, const char* field, std::int64_t min, std::int64_t max,
                         std::int64_t fallback);
bool OptionalBool(const nlohmann::json& body, const char* field, bool fallback);
// An optional array of strings, each checked by `valid`; at most maxItems.
std::optional<std::vector<std::string>> OptionalStringList(const nlohmann::json& body, const char* field,
                                                           std::size_t maxItems, bool (*valid)(std::string_view));

}  // namespace zindle::server
