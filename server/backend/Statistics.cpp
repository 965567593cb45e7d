/*
 * Turns a time in Unix seconds into a week number, and that number back into the moment the week
 * ends, by arithmetic on a fixed table of statistics.
 */
#include "server/backend/Statistics.h"

#include <algorithm>

namespace zindle::server {

namespace {

constexpr std::int64_t kFirstMonday = 4 * 86'400;  // 1970-01-01 was a Thursday
constexpr std::int64_t kWeek = 7 * 86'400;

// Plain division rounds toward zero, which would put times before the first Monday in week 0: at
// now = 0, -345600 / 604800 gives 0, and the correction makes it -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

const std::vector<StatisticDefinition>& KnownStatistics() {
  static const std::vector<StatisticDefinition> all = {
      {"WeeklyLeaderboard", ResetPeriod::Weekly},
      {"HighScoreLeaderboard", ResetPeriod::Never},
  };
  return all;
}

const StatisticDefinition* FindStatistic(std::string_view name) {
  const auto& all = KnownStatistics();
  auto it = std::find_if(all.begin(), all.end(), [&](const StatisticDefinition& d) { return d.name == name; });
  // The pointer stays valid because the table is static and const.
  return it == all.end() ? nullptr : &*it;
}

std::int64_t CurrentVersion(const StatisticDefinition& def, std::int64_t now) {
  if (def.reset == ResetPeriod::Never) return 0;
  return FloorDiv(now - kFirstMonday, kWeek);
}

std::optional<std::int64_t> NextReset(const StatisticDefinition& def, std::int64_t now) {
  if (def.reset == ResetPeriod::Never) return std::nullopt;
  return kFirstMonday + (CurrentVersion(def, now) + 1) * kWeek;
}

}  // namespace zindle::server
