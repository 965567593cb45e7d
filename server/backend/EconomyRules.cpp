/*
 * Supplies the built-in achievement table, the lookup of an achievement by its id and the
 * arithmetic that turns XP into a level.
 */
#include "server/backend/EconomyRules.h"

#include <algorithm>

namespace zindle::server {

std::vector<AchievementRule> EconomyRules::DefaultAchievements() {
  using P = AchievementProgress;
  return {
      {"play1game", 1, 10, P::GamesPlayed},       {"play25games", 25, 50, P::GamesPlayed},
      {"play50games", 50, 100, P::GamesPlayed},   {"win1game", 1, 20, P::Wins},
      {"win5games", 5, 50, P::Wins},              {"win10games", 10, 100, P::Wins},
      {"win20games", 20, 200, P::Wins},           {"completelevel2", 1, 20, P::LevelUps},
      {"completelevel5", 4, 50, P::LevelUps},     {"completelevel10", 9, 100, P::LevelUps},
      {"score2000xp", 2000, 50, P::Xp},           {"score5000xp", 5000, 100, P::Xp},
      {"score10000xp", 10000, 200, P::Xp},        {"add1friend", 1, 10, P::Friends},
      {"add10friends", 10, 50, P::Friends},       {"add25friends", 25, 100, P::Friends},
      {"likefacebookpage", 1, 10, P::MenuAction}, {"rateus", 1, 10, P::MenuAction},
      {"loginwithfacebook", 1, 50, P::Unreachable},
  };
}

// Searches the list from the front. The pointer refers into achievements, so changing that vector
// can leave it dangling; an unknown id gives null.
const AchievementRule* EconomyRules::FindAchievement(std::string_view id) const {
  auto it = std::find_if(achievements.begin(), achievements.end(), [&](const AchievementRule& a) { return a.id == id; });
  return it == achievements.end() ? nullptr : &*it;
}

// Pays each level's price out of the XP until it runs short; zero or less gives 0. With 130 XP, 50
// and then 75 are paid, the 5 left cannot meet the next price of 100, and the level is 2.
int LevelOfXp(std::int64_t xp) {
  int level = 0;
  std::int64_t remaining = xp;
  while (remaining > 0 && level < 100'000) {
    remaining -= 50 + 25LL * level;
    if (remaining >= 0) ++level;
  }
  return level;
}

}  // namespace zindle::server
