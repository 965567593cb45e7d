#include "server/rooms/ProfileCheck.h"

#include <nlohmann/json.hpp>

#include "core/Compression.h"

namespace zindle::server {

bool ProfileNamesAccount(std::string_view value, std::string_view accountId) {
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  const Decoded<Value> decoded = Compression::ByteArrayToObject(bytes);
  if (!decoded) return false;
  if (const Record* record = decoded->AsRecord()) {
    if (record->typeName != "PlayerProfileCC") return false;
    const Value* id = record->Find("_backendID");
    const std::string* text = id ? id->AsText() : nullptr;
    return text != nullptr && *text == accountId;
  }
  if (const std::string* text = decoded->AsText()) {
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object()) return false;
    auto it = json.find("_backendID");
    return it != json.end() && it->is_string() && it->get_ref<const std::string&>() == accountId;
  }
  return false;
}

}  // namespace zindle::server
