/*
 * Converts achievement progress to and from its stored JSON, and supplies the achievement
 * definitions from a built-in table or a JSON file. The two readers differ in strictness: FromJson
 * skips entries it cannot use and keeps the rest, since it reads a player's saved progress, while
 * LoadAchievements gives up on the first bad entry and reports why. Titles are looked up in the
 * localisation at the time of the call, so a language change needs no reload.
 */
#include "backend/Achievement.h"

#include "core/Localization.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"

namespace zindle {

std::string AchievementsData::ToJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& a : achievements) {
    nlohmann::ordered_json entry;
    entry["achievementID"] = a.achievementID;
    entry["completedSteps"] = a.completedSteps;
    entry["stepsToComplete"] = a.stepsToComplete;
    entry["completed"] = a.completed;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json root;
  root["achievements"] = std::move(list);
  // Indent -1 gives the compact form. The replace handler substitutes invalid UTF-8 bytes in an
  // id; the default handler would throw instead.
  return root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<AchievementsData> AchievementsData::FromJson(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which the next line tests.
  auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto it = root.find("achievements");
  if (it == root.end() || !it->is_array()) return std::nullopt;
  // Accepts fractions too and cuts them: 3.7 reads as 3. A value outside the int range, such as
  // 1e12, reads as 0.
  auto intOf = [](const nlohmann::json& e, const char* name) {
    auto m = e.find(name);
    if (m == e.end() || !m->is_number()) return 0;
    const double v = m->get<double>();
    // Tested before the cast, because converting an out-of-range double to int is undefined.
    if (!(v >= INT32_MIN && v <= INT32_MAX)) return 0;
    return static_cast<int>(v);
  };
  AchievementsData data;
  for (const auto& e : *it) {
    if (!e.is_object()) continue;
    auto id = e.find("achievementID");
    if (id == e.end() || !id->is_string()) continue;
    AchievementData entry;
    entry.achievementID = id->get<std::string>();
    entry.completedSteps = intOf(e, "completedSteps");
    entry.stepsToComplete = intOf(e, "stepsToComplete");
    auto done = e.find("completed");
    entry.completed = done != e.end() && done->is_boolean() && done->get<bool>();
    data.achievements.push_back(std::move(entry));
  }
  return data;
}

// Tries the current language, then English, then the title from the asset, so that a missing
// translation still shows readable text.
std::string Achievement::LocalizedTitle() const {
  const std::string key = "ACHIEVEMENT_" + achievementID;
  const Localization& store = Localization::Instance();
  if (auto text = store.FindText(key, store.CurrentLanguage())) return std::string(*text);
  if (auto text = store.FindText(key, LanguageCode::en)) return std::string(*text);
  return achievementTitle;
}

const std::vector<Achievement>& DefaultAchievements() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const std::vector<Achievement> list = {
      {"play1game", "Play your first game", 1, 10, "Achievements/play1game"},
      {"play25games", "Play 25 games", 25, 50, "Achievements/play25games"},
      {"play50games", "Play 50 games", 50, 100, "Achievements/play50games"},
      {"win1game", "Win your first game", 1, 20, "Achievements/win1game"},
      {"win5games", "Win 5 games", 5, 50, "Achievements/win5games"},
      {"win10games", "Win 10 games", 10, 100, "Achievements/win10games"},
      {"win20games", "Win 20 games", 20, 200, "Achievements/win20games"},
      // Levels count level-ups from level 1.
      {"completelevel2", "Reach level 2", 1, 20, "Achievements/completelevel2"},
      {"completelevel5", "Reach level 5", 4, 50, "Achievements/completelevel5"},
      {"completelevel10", "Reach level 10", 9, 100, "Achievements/completelevel10"},
      {"score2000xp", "Earn 2000 XP", 2000, 50, "Achievements/score2000xp"},
      {"score5000xp", "Earn 5000 XP", 5000, 100, "Achievements/score5000xp"},
      {"score10000xp", "Earn 10000 XP", 10000, 200, "Achievements/score10000xp"},
      {"add1friend", "Add a friend", 1, 10, "Achievements/add1friend"},
      {"add10friends", "Add 10 friends", 10, 50, "Achievements/add10friends"},
      {"add25friends", "Add 25 friends", 25, 100, "Achievements/add25friends"},
      {"likefacebookpage", "Visit our page", 1, 10, "Achievements/likefacebookpage"},
      {"rateus", "Host a private room", 1, 10, "Achievements/rateus"},
      {"loginwithfacebook", "Sign in with a social account", 1, 50, "Achievements/loginwithfacebook"},
  };
  return list;
}

std::optional<std::vector<Achievement>> LoadAchievements(const std::filesystem::path& file, std::string* error) {
  // Fills `error` when the caller passed one and gives the empty result, so each check below can
  // return in one step.
  auto fail = [&](std::string why) -> std::optional<std::vector<Achievement>> {
    if (error) *error = file.string() + ": " + why;
    return std::nullopt;
  };
  std::error_code ec;
  auto content = AtomicFile::Read(file, &ec);
  if (!content) return fail(ec.message());
  auto root = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_array()) return fail("not a JSON array");
  std::vector<Achievement> list;
  // Ids must be unique, because progress entries are matched to achievements by id and a search
  // finds just the first match.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < root.size(); ++i) {
    const auto& e = root[i];
    const std::string where = "entry " + std::to_string(i);
    if (!e.is_object()) return fail(where + " is not an object");
    Achievement a;
    // Leaves `out` as it was on failure. An empty text passes, which is why achievementID has its
    // own test for emptiness.
    auto text = [&](const char* name, std::string& out) {
      auto m = e.find(name);
      if (m == e.end() || !m->is_string()) return false;
      out = m->get<std::string>();
      return true;
    };
    // Wants a whole JSON number: 5 passes, while 5.0 and "5" are refused. The range is tested in
    // 64 bits, so 3000000000 is refused rather than wrapped by the cast to int.
    auto number = [&](const char* name, int min, int& out) {
      auto m = e.find(name);
      if (m == e.end() || !m->is_number_integer()) return false;
      const auto v = m->get<std::int64_t>();
      if (v < min || v > INT32_MAX) return false;
      out = static_cast<int>(v);
      return true;
    };
    if (!text("achievementID", a.achievementID) || a.achievementID.empty()) return fail(where + ": bad achievementID");
    if (!seen.insert(a.achievementID).second) return fail(where + ": repeated id " + a.achievementID);
    if (!text("achievementTitle", a.achievementTitle)) return fail(where + ": bad achievementTitle");
    // The minimum of 1 keeps a fresh entry with 0 steps below its target; a reward may be 0.
    if (!number("stepsToComplete", 1, a.stepsToComplete)) return fail(where + ": bad stepsToComplete");
    if (!number("completionReward", 0, a.completionReward)) return fail(where + ": bad completionReward");
    if (!text("icon", a.icon)) return fail(where + ": bad icon");
    list.push_back(std::move(a));
  }
  return list;
}

}  // namespace zindle
