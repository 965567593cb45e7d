#pragma once
// The achievements the game knows (designer data: id, title, target, reward, icon) and the
// player's progress on them, with the stored form kept in the player data "achievements".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

struct Achievement {
  std::string achievementID;
  std::string achievementTitle;
  int stepsToComplete = 1;
  int completionReward = 0;
  std::string icon;  // resource name of the icon picture

  // The title in the player's language (the localisation's "ACHIEVEMENT_" + id), or
  // achievementTitle for an achievement the table does not know.
  std::string LocalizedTitle() const;
};

struct AchievementData {
  std::string achievementID;
  int completedSteps = 0;
  int stepsToComplete = 0;  // copied from the asset when the entry is made, never updated
  bool completed = false;
  bool operator==(const AchievementData&) const = default;
};

struct AchievementsData {
  std::vector<AchievementData> achievements;

  // Compact JSON: {"achievements":[{"achievementID":..,"completedSteps":..,"stepsToComplete":..,
  // "completed":..}, ...]} with the keys in this order and no blanks.
  std::string ToJson() const;
  // No value when the text is not JSON or holds no "achievements" array. Entries without a
  // text id are dropped; missing numbers read as 0 and a missing flag as false.
  static std::optional<AchievementsData> FromJson(std::string_view text);
};

// The game's achievements in the order the window lists them.
const std::vector<Achievement>& DefaultAchievements();

// Reads a list of achievements from a JSON file: an array of objects with "achievementID",
// "achievementTitle", "stepsToComplete" (1 or more), "completionReward" (0 or more) and "icon".
// No value (with the reason in `error`) when the file is missing or any entry is bad.
std::optional<std::vector<Achievement>> LoadAchievements(const std::filesystem::path& file, std::string* error);

}  // namespace zindle
