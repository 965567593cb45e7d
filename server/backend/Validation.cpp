#include "server/backend/Validation.h"

#include <algorithm>

namespace zindle::server {

namespace {

bool AllOf(std::string_view s, std::size_t maxLen, std::string_view extra) {
  if (s.empty() || s.size() > maxLen) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

const nlohmann::json* Field(const nlohmann::json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

void BadRequest(const std::string& message) { throw ApiError(http::status::bad_request, "InvalidRequest", message); }

bool IsTitleId(std::string_view s) { return AllOf(s, 32, "_-"); }

bool IsAccountId(std::string_view s) {
  return s.size() == 16 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool IsCustomId(std::string_view s) {
  return !s.empty() && s.size() <= 100 && std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127; });
}

bool IsDataKey(std::string_view s) { return AllOf(s, 64, "_-."); }

bool IsIdempotencyKey(std::string_view s) { return AllOf(s, 64, "_-.:"); }

bool IsPlainText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F;
  });
}

std::size_t CodePoints(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

nlohmann::json ParseBody(std::string_view body) {
  if (body.empty()) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) BadRequest("the request body is not valid JSON");
  if (!parsed.is_object()) BadRequest("the request body must be a JSON object");
  return parsed;
}

std::optional<std::string> OptionalString(const nlohmann::json& body, const char* field, std::size_t maxBytes) {
  const auto* v = Field(body, field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) BadRequest(std::string(field) + " must be a string");
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() > maxBytes) BadRequest(std::string(field) + " is longer than " + std::to_string(maxBytes) + " bytes");
  return s;
}

std::string RequireString(const nlohmann::json& body, const char* field, std::size_t maxBytes) {
  auto s = OptionalString(body, field, maxBytes);
  if (!s) BadRequest(std::string(field) + " is required");
  return *s;
}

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
  return OptionalInt(body, field, min, max, 0);
}

bool OptionalBool(const nlohmann::json& body, const char* field, bool fallback) {
  const auto* v = Field(body, field);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) BadRequest(std::string(field) + " must be true or false");
  return v->get<bool>();
}

std::optional<std::vector<std::string>> OptionalStringList(const nlohmann::json& body, const char* field,
                                                           std::size_t maxItems, bool (*valid)(std::string_view)) {
  const auto* v = Field(body, field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_array()) BadRequest(std::string(field) + " must be a list of strings");
  if (v->size() > maxItems) BadRequest(std::string(field) + " has more than " + std::to_string(maxItems) + " items");
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (!item.is_string() || !valid(item.get_ref<const std::string&>())) {
      BadRequest(std::string(field) + " holds an invalid item");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace zindle::server
