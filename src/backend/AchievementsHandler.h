#pragma once
// AchievementsHandler: the player's achievement progress, a part of BackendManager. Progress
// lives on the backend only, so it changes only while the network is reachable and a login of
// this run has succeeded; every change is written 0.5 s after the last one of a burst, a
// completion is announced and rewarded exactly once, and a completed entry never changes again.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/Achievement.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

class BackendManager;

class AchievementsHandler {
 public:
  static constexpr double kSaveDelaySeconds = 0.5;

  // Raised once per completion with the completed achievement.
  static inline Event<const Achievement&> onAchievementComplete;

  AchievementsHandler(BackendManager& owner, Scheduler& scheduler, std::vector<Achievement> assets);
  ~AchievementsHandler();
  AchievementsHandler(const AchievementsHandler&) = delete;
  AchievementsHandler& operator=(const AchievementsHandler&) = delete;

  // The stored form. A text without entries (or unreadable) starts a fresh set, written at once.
  // A readable list is brought into the assets' order: missing entries are added fresh, and
  // entries of ids no asset has are kept at the end.
  void LoadAchievementsData(std::string_view json);
  void CreateNewAchievementsData();
  void IncrementAchievement(std::string_view achievementName, int count);
  void MarkAchievementAsCompleted(std::string_view achievementName);
  void SaveAchievementsData();
  // Going to the background writes a pending change at once.
  void OnApplicationPause(bool paused);
  // Forgets the progress (before the next login answer is processed).
  void Clear();

  const std::vector<Achievement>& achievements() const { return assets_; }
  const AchievementsData& achievementsData() const { return achievementsData_; }
  bool SavePending() const { return pendingSave_ != 0; }
  const Achievement* FindAsset(std::string_view id) const;

 private:
  bool CanChange() const;
  AchievementData* FindEntry(std::string_view id);
  void Complete(AchievementData& entry);
  void ScheduleSave();

  BackendManager& owner_;
  Scheduler& scheduler_;
  std::vector<Achievement> assets_;
  AchievementsData achievementsData_;
  TimerId pendingSave_ = 0;
};

}  // namespace zindle
