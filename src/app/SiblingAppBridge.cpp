/*
 * Reads another app's preference file on a worker thread and brings the result back to the main
 * loop. SyncData checks the name and starts the worker, ReadPreferences turns the file into up to
 * four numbers, and a posted function stores them and answers. Workers and posted functions hold
 * the loop's pointer and a weak reference to alive_ rather than the bridge, so the loop must
 * outlive the bridge.
 */
#include "app/SiblingAppBridge.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/PlayerPreference.h"
#include "platform/DataFolder.h"
#include "platform/MainLoop.h"

namespace zindle {

SiblingAppBridge::SiblingAppBridge(MainLoop& loop, std::filesystem::path appsFolder)
    : loop_(loop), appsFolder_(std::move(appsFolder)) {}

SiblingAppBridge::~SiblingAppBridge() {
  *alive_ = false;
  // The flag is cleared first, so answers still queued do nothing. Joining then waits for reads in
  // progress; workers never take this mutex, so holding it meanwhile cannot deadlock.
  std::lock_guard lock(mutex_);
  for (auto& t : workers_)
    if (t.joinable()) t.join();
}

std::filesystem::path SiblingAppBridge::DefaultAppsFolder() { return DataFolder::Path().parent_path(); }

bool SiblingAppBridge::IsValidPackageName(const std::string& name) {
  static const std::regex pattern("^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$");
  // At least two parts are needed: "a.b1" passes, while "a", "a..b", "a.1b" and anything with a
  // slash fail. The length is tested first, which keeps long input away from the regex.
  return name.size() <= 200 && std::regex_match(name, pattern);
}

std::optional<SiblingAppData> SiblingAppBridge::ReadPreferences(const std::filesystem::path& file, std::string& json) {
  // Read only: the other app's file is never moved or rewritten, even when it is damaged.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  constexpr std::uintmax_t kMaxBytes = 4u << 20;
  // Files of up to 4 MiB (4,194,304 bytes) are accepted. The size is checked before reading
  // because the whole text is held in memory.
  if (std::filesystem::file_size(file, ec) > kMaxBytes || ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const auto prefs = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // Damaged JSON does not throw here: it parses to a discarded value, which is no object either.
  if (!prefs.is_object()) return std::nullopt;
  SiblingAppData data;
  auto read = [&](const char* key, std::optional<int>& out) {
    auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_number_integer()) return;
    const auto v = it->get<std::int64_t>();
    // An unusable number is left out by itself and the others still count: 3000000000 does not fit
    // an int and is dropped, not cut down.
    if (v >= 0 && v <= std::numeric_limits<int>::max()) out = static_cast<int>(v);
  };
  read("gamesPlayed", data.gamesPlayed);
  read("playerXP", data.playerXP);
  read("winCount", data.winCount);
  read("coins", data.coins);
  if (!data.gamesPlayed && !data.playerXP && !data.winCount && !data.coins) return std::nullopt;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (data.gamesPlayed) j["gamesPlayed"] = *data.gamesPlayed;
  if (data.playerXP) j["playerXP"] = *data.playerXP;
  if (data.winCount) j["winCount"] = *data.winCount;
  if (data.coins) j["coins"] = *data.coins;
  // The text holds just the accepted values, in this fixed order. It is written on success alone;
  // on the earlier returns json stays as the caller passed it.
  json = j.dump();
  return data;
}

void SiblingAppBridge::SyncData(const std::string& fromAppPkg, Callback callback) {
  std::weak_ptr<bool> alive = alive_;
  MainLoop* loop = &loop_;
  if (!IsValidPackageName(fromAppPkg)) {
    // Even a refused name is answered through the loop, so callers can rely on the callback never
    // running inside SyncData.
    loop->Post([alive, callback] {
      if (auto a = alive.lock(); a && *a && callback) callback(false, {});
    });
    return;
  }
  const std::filesystem::path file = appsFolder_ / fromAppPkg / "preferences.json";
  std::lock_guard lock(mutex_);
  workers_.emplace_back([alive, loop, file, callback] {
    std::string json;
    std::optional<SiblingAppData> data = ReadPreferences(file, json);
    // Preferences belong to the main thread: the copy happens there.
    loop->Post([alive, data, json, callback] {
      auto a = alive.lock();
      if (!a || !*a) return;
      if (data) {
        // A value missing in the file leaves this app's own untouched. Those present replace it,
        // they are not added, and all are stored before the callback runs.
        if (data->gamesPlayed) PlayerPreference::gamesPlayed(*data->gamesPlayed);
        if (data->playerXP) PlayerPreference::playerXP(*data->playerXP);
        if (data->winCount) PlayerPreference::winCount(*data->winCount);
        if (data->coins) PlayerPreference::coins(*data->coins);
      }
      if (callback) callback(data.has_value(), data ? json : std::string());
    });
  });
}

}  // namespace zindle
