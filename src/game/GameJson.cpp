/*
 * Gives checked access to the members of a parsed JSON tree. The typed readers look a member up
 * through one helper that treats null as absent, test its kind and limits, and assign the result
 * last, so a failed read leaves the caller's variable as it was. Syntax errors from the library
 * are turned into the same exception type as failed checks.
 */
#include "game/GameJson.h"

#include <limits>

#include "game/Card.h"

namespace zindle::gamejson {

namespace {
[[noreturn]] void Fail(const char* name, const char* problem) {
  throw GameJsonError(std::string("member \"") + name + "\" " + problem);
}
const ordered_json* Member(const ordered_json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}
template <class E>
void ReadEnumValue(const ordered_json& j, const char* name, E& out, int max) {
  // Starting from the current value lets an absent member hand that same value back.
  int v = static_cast<int>(out);
  ReadInt(j, name, v, 0, max);
  out = static_cast<E>(v);
}
}  // namespace

void RequireObject(const ordered_json& j, const char* what) {
  if (!j.is_object()) throw GameJsonError(std::string(what) + " is not a JSON object");
}

void ReadInt(const ordered_json& j, const char* name, int& out, int min, int max) {
  const auto* m = Member(j, name);
  if (!m) return;
  long long v = 0;
  if (m->is_number_integer()) {
    v = m->get<long long>();
  } else if (m->is_number_unsigned()) {
    auto u = m->get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<int>::max())) Fail(name, "is out of range");
    v = static_cast<long long>(u);
  } else {
    Fail(name, "is not an integer");
  }
  // Compared as long long before narrowing: 3000000000 is refused here, while a cast to int first
  // could have wrapped it into the range.
  if (v < min || v > max) Fail(name, "is out of range");
  out = static_cast<int>(v);
}

void ReadBool(const ordered_json& j, const char* name, bool& out) {
  const auto* m = Member(j, name);
  if (!m) return;
  if (!m->is_boolean()) Fail(name, "is not a boolean");
  out = m->get<bool>();
}

void ReadString(const ordered_json& j, const char* name, std::string& out, std::size_t maxLength) {
  const auto* m = Member(j, name);
  if (!m) return;
  if (!m->is_string()) Fail(name, "is not a string");
  const auto& s = m->get_ref<const std::string&>();
  // The limit counts bytes, so a letter outside ASCII uses two or more.
  if (s.size() > maxLength) Fail(name, "is too long");
  out = s;
}

// The last argument is the highest value accepted. It has to grow with the enum, or texts using a
// new value are refused.
void ReadEnum(const ordered_json& j, const char* name, CardDragSourceType& out) { ReadEnumValue(j, name, out, 3); }
void ReadEnum(const ordered_json& j, const char* name, CellType& out) { ReadEnumValue(j, name, out, 1); }
void ReadEnum(const ordered_json& j, const char* name, PlayerType& out) { ReadEnumValue(j, name, out, 1); }

// The pointer refers into j, so j has to outlive it. Exactly maxSize entries still pass.
const ordered_json* ArrayMember(const ordered_json& j, const char* name, std::size_t maxSize) {
  const auto* m = Member(j, name);
  if (!m) return nullptr;
  if (!m->is_array()) Fail(name, "is not an array");
  if (m->size() > maxSize) Fail(name, "has too many entries");
  return m;
}

const ordered_json* ObjectMember(const ordered_json& j, const char* name) {
  const auto* m = Member(j, name);
  if (!m) return nullptr;
  if (!m->is_object()) Fail(name, "is not an object");
  return m;
}

ordered_json WriteCards(const CardList& cards) {
  ordered_json a = ordered_json::array();
  for (const auto& c : cards) {
    // Empty slots are dropped, so the array can be shorter than the list.
    if (c) a.push_back(c->ToJson());
  }
  return a;
}

void ReadCards(const ordered_json& j, const char* name, CardList& out) {
  const auto* a = ArrayMember(j, name, 2 * 162);
  if (!a) return;
  // Filled aside, so a bad card halfway leaves out untouched. An empty array does clear it.
  CardList cards;
  cards.reserve(a->size());
  for (const auto& item : *a) cards.push_back(Card::FromJson(item));
  out = std::move(cards);
}

ordered_json Parse(const std::string& text) {
  try {
    return ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw GameJsonError(std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace zindle::gamejson
