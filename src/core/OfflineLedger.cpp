/*
 * Keeps the ledger as JSON text in the preference store: the event list under one key, the game in
 * progress under another. Nothing is held in memory, so each record reads the list, adds to it and
 * writes it back whole. A game's start waits under its own key until its end joins the two into
 * one event.
 */
#include "core/OfflineLedger.h"

#include <chrono>

#include "core/PlayerPreference.h"
#include "platform/PreferenceStore.h"

namespace zindle {

using nlohmann::json;

namespace {

// The fallback also sets the expected type. Text that does not parse, or an object where the list
// should be, reads as the fallback instead of throwing.
json Read(const char* key, json fallback) {
  PreferenceStore& store = PlayerPreference::Store();
  if (!store.HasKey(key)) return fallback;
  json parsed = json::parse(store.GetString(key), nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() || parsed.type() != fallback.type() ? fallback : parsed;
}

}  // namespace

std::int64_t OfflineLedger::Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void OfflineLedger::Append(json event) {
  json events = Events();
  // New events go last and trimming takes from the front, so the 501st event pushes out the
  // oldest.
  events.push_back(std::move(event));
  while (events.size() > kMaxEvents) events.erase(events.begin());
  PlayerPreference::Store().SetString(KEY, events.dump());
}

void OfflineLedger::RecordSpin(bool paid, std::int64_t at) { Append({{"kind", "spin"}, {"at", at}, {"paid", paid}}); }

void OfflineLedger::RecordUndo(std::int64_t at) { Append({{"kind", "undo"}, {"at", at}}); }

void OfflineLedger::RecordGameStart(int stockSize, bool restored, std::int64_t at) {
  PlayerPreference::Store().SetString(OPEN_GAME_KEY,
                                      json{{"startedAt", at}, {"stockSize", stockSize}, {"restored", restored}}.dump());
}

void OfflineLedger::RecordGameEnd(bool won, std::int64_t at) {
  json open = Read(OPEN_GAME_KEY, json::object());
  // Removed before the check, so an incomplete record does not linger and a second end call finds
  // no start and adds nothing.
  PlayerPreference::Store().DeleteKey(OPEN_GAME_KEY);
  if (!open.contains("startedAt") || !open.contains("stockSize")) return;  // its start was not seen offline
  Append({{"kind", "game"},
          {"startedAt", open["startedAt"]},
          {"endedAt", at},
          {"stockSize", open["stockSize"]},
          {"restored", open.value("restored", false)},
          {"won", won}});
}

json OfflineLedger::Events() { return Read(KEY, json::array()); }

bool OfflineLedger::Empty() { return Events().empty(); }

void OfflineLedger::Clear() {
  PlayerPreference::Store().DeleteKey(KEY);
  PlayerPreference::Store().DeleteKey(OPEN_GAME_KEY);
}

}  // namespace zindle
