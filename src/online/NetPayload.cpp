/*
 * Converts game objects to and from the tagged values that travel through a room, and those values
 * to and from bytes. A sender builds a value with a From method and passes it to Encode; a
 * receiver runs Decode and then the matching To method. The event code alone picks the byte form,
 * so both ends must use the same code for a payload. Records nest, and one bad inner record fails
 * the whole outer value.
 */
#include "online/NetPayload.h"

#include <limits>

#include "online/NetEvents.h"

namespace zindle {

Bytes NetPayload::Encode(std::uint8_t eventCode, const Value& content) {
  if (content.IsNone()) return {};
  // Code 8 (ON_VALID_DROP) is zipped, code 9 (ON_MY_TURN_END) is not; Decode makes the same choice
  // from the same code.
  return IsCustomHeavyData(eventCode) ? Compression::Zip(content) : Compression::ObjectToByteArray(content);
}

Decoded<Value> NetPayload::Decode(std::uint8_t eventCode, ByteView bytes) {
  if (bytes.empty()) return Decoded<Value>::Success(Value());
  return IsCustomHeavyData(eventCode) ? Compression::Unzip(bytes) : Compression::ByteArrayToObject(bytes);
}

Value NetPayload::FromProfile(const PlayerProfileCC& p) {
  Record r("PlayerProfileCC");
  r.Add("_playerName", Value(p.fullName()))
      .Add("_backendID", Value(p.backendID()))
      .Add("_avatarID", Value(static_cast<std::int32_t>(p.avatarID())))
      .Add("_avatarURL", Value(p.avatarURL()))
      .Add("_totalCoins", Value(static_cast<std::int32_t>(p.totalCoins())));
  return Value(std::move(r));
}

namespace {
// A text field of at most `maxLength` bytes; an absent field keeps `out`.
bool TextField(const Record& r, const char* name, std::string& out, std::size_t maxLength) {
  const Value* v = r.Find(name);
  if (!v || v->IsNone()) return true;
  const std::string* t = v->AsText();
  if (!t || t->size() > maxLength) return false;
  out = *t;
  return true;
}
// Follows the rule of TextField: an absent field succeeds and keeps `out`, a wrong kind or a
// number below `min` fails without touching it.
bool IntField(const Record& r, const char* name, int& out, int min) {
  const Value* v = r.Find(name);
  if (!v || v->IsNone()) return true;
  auto n = v->AsInt32();
  if (!n || *n < min) return false;
  out = *n;
  return true;
}
}  // namespace

std::optional<PlayerProfileCC> NetPayload::ToProfile(const Value& value) {
  const Record* r = value.AsRecord();
  if (!r || r->typeName != "PlayerProfileCC") return std::nullopt;
  std::string name, id, url;
  int avatar = 0, coins = 0;
  // Missing fields keep the empty texts and zeros set above. Coins accept the whole int range, so
  // only their kind is checked.
  if (!TextField(*r, "_playerName", name, 256) || !TextField(*r, "_backendID", id, 256) ||
      !TextField(*r, "_avatarURL", url, 2048) || !IntField(*r, "_avatarID", avatar, -1) ||
      !IntField(*r, "_totalCoins", coins, std::numeric_limits<int>::min()))
    return std::nullopt;
  return PlayerProfileCC(name, id, avatar, url, coins);
}

Value NetPayload::FromJoin(const NetJoinGameMessage& join) {
  Record r("NetJoinGameMessage");
  r.Add("playerID", Value(static_cast<std::int32_t>(join.playerID))).Add("PlayerProfileCC", FromProfile(join.profile));
  return Value(std::move(r));
}

std::optional<NetJoinGameMessage> NetPayload::ToJoin(const Value& value) {
  const Record* r = value.AsRecord();
  if (!r || r->typeName != "NetJoinGameMessage") return std::nullopt;
  NetJoinGameMessage m;
  if (!IntField(*r, "playerID", m.playerID, -1)) return std::nullopt;
  // A missing profile leaves the default one, but a damaged one rejects the join.
  if (const Value* p = r->Find("PlayerProfileCC"); p && !p->IsNone()) {
    auto profile = ToProfile(*p);
    if (!profile) return std::nullopt;
    m.profile = *profile;
  }
  return m;
}

Value NetPayload::FromJoins(const std::vector<NetJoinGameMessage>& joins) {
  Value::Array items;
  for (const auto& j : joins) items.push_back(FromJoin(j));
  return Value(std::move(items));
}

std::optional<std::vector<NetJoinGameMessage>> NetPayload::ToJoins(const Value& value) {
  const Value::Array* items = value.AsArray();
  // Checked before any item is converted, so an oversized array costs no work per item.
  if (!items || items->size() > 16) return std::nullopt;
  std::vector<NetJoinGameMessage> out;
  for (const auto& item : *items) {
    auto j = ToJoin(item);
    if (!j) return std::nullopt;
    out.push_back(std::move(*j));
  }
  return out;
}

Value NetPayload::FromState(NetGameStates state) {
  return Value(EnumValue{std::string(EnumName(state)), static_cast<std::int32_t>(state)});
}

std::optional<NetGameStates> NetPayload::ToState(const Value& value) {
  // ToText rather than AsText, because FromState writes an enumeration value and not a plain text.
  // The number beside the name is not compared.
  auto text = value.ToText();
  if (!text) return std::nullopt;
  return ParseNetGameStates(*text);
}

std::optional<ordered_json> NetPayload::ToJson(const Value& value) {
  const std::string* text = value.AsText();
  if (!text) return std::nullopt;
  try {
    return gamejson::Parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zindle
