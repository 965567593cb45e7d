#pragma once
// The numbers behind every coin, XP and win the server hands out: the lucky-draw wheel as the
// designer set it, the rewarded video, the price of an undo, what one game can give, the
// achievements with their targets and rewards, and the daily ceilings per account. The game's
// client ships with the same wheel, video reward and achievements; the server's copy decides.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zindle::server {

struct WheelSector {
  int reward = 0;  // coins
  int weight = 1;  // chance, relative to the other sectors
};

// Where the server reads an achievement's progress from.
enum class AchievementProgress {
  GamesPlayed,  // games started (restored games not counted again)
  Wins,
  Xp,
  LevelUps,     // levels above level 1, by the game's level rule
  Friends,      // friends the account holds
  MenuAction,   // a menu action only the device sees: reached when the player claims it
  Unreachable,  // needs a sign-in this system does not offer
};

struct AchievementRule {
  std::string id;
  int target = 1;
  int reward = 0;
  AchievementProgress progress = AchievementProgress::Unreachable;
};

struct EconomyRules {
  // The wheel.
  int spinCost = 300;
  std::vector<WheelSector> sectors = {{50, 25}, {100, 20}, {150, 15}, {200, 12},
                                      {300, 10}, {500, 8},  {750, 6},  {1000, 4}};
  std::int64_t freeSpinIntervalSeconds = 24 * 3600;

  // Rewarded videos: the reward, the shortest time from the start of a video to its end, and how
  // long a started video's grant stays open.
  int rewardAdCoins = 10;
  double videoSeconds = 8.0;
  std::int64_t videoGrantLifetimeSeconds = 3600;
  std::size_t maxOpenGrants = 3;

  int undoCost = 5;

  // One game: XP for starting it, for winning or losing it; its stock size; and the shortest time
  // a game of a given stock size can take (the winner plays every stock card onto a build pile,
  // one drag and flight each, with three timed opponents' turns in between).
  int gameStartXp = 100;
  int winXp = 200;
  int lossXp = 50;
  int minStockSize = 5;
  int maxStockSize = 30;
  double minSecondsPerStockCard = 2.0;

  // Ceilings per account and UTC day.
  int maxSpinsPerDay = 60;
  std::int64_t maxWheelCoinsPerDay = 40'000;
  int maxVideosPerDay = 30;
  int maxGamesPerDay = 300;
  std::int64_t maxAchievementCoinsPerDay = 5'000;
  std::int64_t maxOnlineCoinsPerDay = 50'000;

  std::vector<AchievementRule> achievements = DefaultAchievements();

  static std::vector<AchievementRule> DefaultAchievements();

  const AchievementRule* FindAchievement(std::string_view id) const;
  // The shortest game of `stockSize` cards, in seconds.
  double MinGameSeconds(int stockSize) const { return minSecondsPerStockCard * stockSize; }
  // The most XP one game can add: its start and a win.
  int MaxXpPerGame() const { return gameStartXp + winXp; }
};

// The game's level rule: level n is reached after 50 + 25 k XP for each k below n.
int LevelOfXp(std::int64_t xp);

}  // namespace zindle::server
