#pragma once
// The statistics a title keeps and when each starts over. A statistic that resets keeps one
// version per period: the version is the number of whole periods since a fixed start, so the
// reset needs no job that runs at midnight, and last period's board stays readable as the
// previous version.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zindle::server {

enum class ResetPeriod { Never, Weekly };

struct StatisticDefinition {
  std::string_view name;
  ResetPeriod reset;
};

// "WeeklyLeaderboard" starts over every Monday 00:00 UTC; "HighScoreLeaderboard" never does.
const std::vector<StatisticDefinition>& KnownStatistics();
const StatisticDefinition* FindStatistic(std::string_view name);

// The version in force at `now` (Unix seconds): weeks since Monday 1970-01-05 for a weekly
// statistic, 0 for one that never resets.
std::int64_t CurrentVersion(const StatisticDefinition& def, std::int64_t now);
// When the current version ends, or none for a statistic that never resets.
std::optional<std::int64_t> NextReset(const StatisticDefinition& def, std::int64_t now);

}  // namespace zindle::server
