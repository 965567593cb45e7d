/*
 * Checks the formats of ids, keys, text and avatar addresses, and takes typed fields out of JSON
 * bodies. The format checks answer true or false and leave the reaction to the caller, while the
 * body readers throw through BadRequest. A handler parses with ParseBody first and then takes
 * fields from the object. All field readers look a value up through Field, so a JSON null counts
 * as a missing field for each of them.
 */
#include "server/backend/Validation.h"

#include <algorithm>
#include <optional>

namespace zindle::server {

namespace {

// Compares against fixed ASCII ranges, so the locale has no influence and a byte of a multi-byte
// character is refused. Empty text is refused as well.
bool AllOf(std::string_view s, std::size_t maxLen, std::string_view extra) {
  if (s.empty() || s.size() > maxLen) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

// The pointer refers into `body` and is good only while that object lives unchanged.
const nlohmann::json* Field(const nlohmann::json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

// Does not return, and the readers below rely on it: they use the value straight after a failed
// check would have thrown.
void BadRequest(const std::string& message) { throw ApiError(http::status::bad_request, "InvalidRequest", message); }

bool IsTitleId(std::string_view s) { return AllOf(s, 32, "_-"); }

bool IsAccountId(std::string_view s) {
  return s.size() == 16 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool IsCustomId(std::string_view s) {
  // Bytes from 128 up fail either way: as negative numbers where char is signed, as numbers past
  // 126 where it is not.
  return !s.empty() && s.size() <= 100 && std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127; });
}

bool IsDataKey(std::string_view s) { return AllOf(s, 64, "_-."); }

bool IsIdempotencyKey(std::string_view s) { return AllOf(s, 64, "_-.:"); }

namespace {

// The next code point of UTF-8 text at `i`, or nothing when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and miss the lead
  // ranges below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  char32_t cp;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms, and
    // 0xF5 and up would exceed U+10FFFF.
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC, the
    // euro sign.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest value that needs each length, indexed by length. E0 80 80 decodes to 0, which is
  // below 0x800, and so is refused as overlong.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += length;
  return cp;
}

bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "host[:port]" of a host name (labels of letters, digits and inner hyphens) and a port 1-65535.
bool IsHostAndPort(std::string_view authority) {
  // Expects lower-case input, as UrlOrigin gives it; a capital letter in a label is refused.
  std::string_view host = authority;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const auto port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    // Five digits at most, so the conversion cannot overflow.
    const long value = std::stol(std::string(port));
    if (value < 1 || value > 65535) return false;
  }
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  // `<=` gives a host with a trailing dot one more round, with an empty label that is refused.
  while (start <= host.size()) {
    auto end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const auto label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; })) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// A host written as an IPv4 address (every label a number), which no named picture host is.
bool IsAddressLiteral(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

// Empty text passes, so a caller that needs some text must check for that itself.
bool IsPlainText(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto cp = NextCodePoint(s, i);
    if (!cp || IsControl(*cp)) return false;
  }
  return true;
}

std::string UrlOrigin(std::string_view url) {
  const std::string lower = Lower(url.substr(0, 8));
  std::size_t skip = 0;
  if (lower.rfind("https://", 0) == 0) {
    skip = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    skip = 7;
  } else {
    return {};
  }
  const auto rest = url.substr(skip);
  return Lower(rest.substr(0, rest.find_first_of("/?#")));
}

bool IsAvatarUrl(std::string_view url, std::string_view httpOrigin) {
  if (url.empty()) return true;
  const auto number = url.substr(url.front() == '-' ? 1 : 0);  // -1: no guest avatar chosen
  if (!number.empty() && number.size() <= 9 &&
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  if (url.size() > 512) return false;
  // Without a colon the whole text is compared as the scheme and refused below.
  const std::string scheme = Lower(url.substr(0, url.find(':')));
  if (scheme != "https" && scheme != "http") return false;
  const std::string origin = UrlOrigin(url);
  if (!IsHostAndPort(origin)) return false;  // user info, IPv6 literals, odd characters
  // The port is cut off so that "localhost:8443" is recognised as localhost too.
  const std::string host = origin.substr(0, origin.find(':'));
  if (scheme == "https" && (IsAddressLiteral(host) || host == "localhost" || host.ends_with(".localhost"))) return false;
  // The port must be written alike on both sides: "host" and "host:80" do not match.
  if (scheme == "http" && (httpOrigin.empty() || origin != Lower(httpOrigin))) return false;
  const auto path = url.substr(url.find("//") + 2 + origin.size());
  // The origin ends at '/', '?', '#' or the end of the text, so this turns away a fragment that
  // follows the host directly.
  if (!path.empty() && path.front() != '/' && path.front() != '?') return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && std::string_view("\"<>\\^`{|}#").find(c) == std::string_view::npos;
  });
}

// Counts the bytes that do not continue a character: C3 A9 counts as one. This is exact only for
// valid UTF-8, which IsPlainText can establish beforehand.
std::size_t CodePoints(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

nlohmann::json ParseBody(std::string_view body) {
  if (body.empty()) return nlohmann::json::object();
  // With exceptions off, bad syntax gives a discarded value, which becomes a 400 answer instead of
  // a parser exception.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) BadRequest("the request body is not valid JSON");
  if (!parsed.is_object()) BadRequest("the request body must be a JSON object");
  return parsed;
}

// The limit is in bytes, not characters, and an empty string is a valid value.
std::optional<std::string> OptionalString(const nlohmann::json& body, const char* field, std::size_t maxBytes) {
  const auto* v = Field(body, field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) BadRequest(std::string(field) + " must be a string");
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() > maxBytes) BadRequest(std::string(field) + " is longer than " + std::to_string(maxBytes) + " bytes");
  return s;
}

// Only a missing or null field is refused here; an empty string is returned as it is.
std::string RequireString(const nlohmann::json& body, const char* field, std::size_t maxBytes) {
  auto s = OptionalString(body, field, maxBytes);
  if (!s) BadRequest(std::string(field) + " is required");
  return *s;
}

// The fallback is returned without a range check. A number written as 5.0 is a floating-point
// value in JSON terms and is refused.
std::int64_t OptionalInt(const nlohmann::json& body, const char* field, std::int64_t min, std::int64_t max,
                         std::int64_t fallback) {
  const auto* v = Field(body, field);
  if (v == nullptr) return fallback;
  if (!v->is_number_integer()) BadRequest(std::string(field) + " must be a whole number");
  // Unsigned values past the signed range are out of range too.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    BadRequest(std::string(field) + " must be between " + std::to_string(min) + " and " + std::to_string(max));
  }
  const auto n = v->get<std::int64_t>();
  if (n < min || n > max) {
    BadRequest(std::string(field) + " must be between " + std::to_string(min) + " and " + std::to_string(max));
  }
  return n;
}

std::int64_t RequireInt(const nlohmann::json& body, const char* field, std::int64_t min, std::int64_t max) {
  if (Field(body, field) == nullptr) BadRequest(std::string(field) + " is required");
  // The field is known to be present here, so the fallback 0 is never returned.
  return OptionalInt(body, field, min, max, 0);
}

bool OptionalBool(const nlohmann::json& body, const char* field, bool fallback) {
  const auto* v = Field(body, field);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) BadRequest(std::string(field) + " must be true or false");
  return v->get<bool>();
}

// A missing list gives nullopt and [] gives an empty vector, so a caller can tell the two apart.
// Order and duplicates are kept, and one bad item refuses the whole list.
std::optional<std::vector<std::string>> OptionalStringList(const nlohmann::json& body, const char* field,
                                                           std::size_t maxItems, bool (*valid)(std::string_view)) {
  const auto* v = Field(body, field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_array()) BadRequest(std::string(field) + " must be a list of strings");
  if (v->size() > maxItems) BadRequest(std::string(field) + " has more than " + std::to_string(maxItems) + " items");
  std::vector<std::string> out;
  for (const auto& item : *v) {
    // The type test must come first, since get_ref throws the JSON library's own exception for a
    // value that is not a string.
    if (!item.is_string() || !valid(item.get_ref<const std::string&>())) {
      BadRequest(std::string(field) + " holds an invalid item");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace zindle::server
