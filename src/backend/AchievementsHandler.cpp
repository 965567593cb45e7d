/*
 * Keeps the player's achievement progress in memory and writes it to the backend as one JSON text.
 * A login fills the list through LoadAchievementsData or CreateNewAchievementsData; after that,
 * steps are added by id and Complete announces and claims a reward when a target is reached.
 * Changes go through ScheduleSave, whose single timer pendingSave_ is shared by saving, pausing
 * and clearing. Changes asked for before a list is loaded find no entry and have no effect.
 */
#include "backend/AchievementsHandler.h"

#include <algorithm>
#include <set>

#include "backend/BackendManager.h"
#include "core/Game.h"
#include "core/PlayerProfile.h"

namespace zindle {

AchievementsHandler::AchievementsHandler(BackendManager& owner, Scheduler& scheduler, std::vector<Achievement> assets)
    : owner_(owner), scheduler_(scheduler), assets_(std::move(assets)) {}

AchievementsHandler::~AchievementsHandler() {
  // The timer's callback captures this, so it must not outlive the handler.
  if (pendingSave_) scheduler_.Cancel(pendingSave_);
}

const Achievement* AchievementsHandler::FindAsset(std::string_view id) const {
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](const Achievement& a) { return a.achievementID == id; });
  return it == assets_.end() ? nullptr : &*it;
}

AchievementData* AchievementsHandler::FindEntry(std::string_view id) {
  auto& list = achievementsData_.achievements;
  auto it = std::find_if(list.begin(), list.end(), [&](const AchievementData& a) { return a.achievementID == id; });
  return it == list.end() ? nullptr : &*it;
}

bool AchievementsHandler::CanChange() const {
  return Game::isConnectedToInternet() && owner_.loggedInToCurrentSession();
}

void AchievementsHandler::LoadAchievementsData(std::string_view json) {
  auto stored = AchievementsData::FromJson(json);
  if (!stored || stored->achievements.empty()) {
    CreateNewAchievementsData();
    return;
  }
  // Bring the list into the assets' order, so that the window can pair entries with assets by
  // position even when the list was made by an older set of assets.
  AchievementsData aligned;
  // Holds the ids already placed, so the second loop adds just ids without an asset, and each of
  // those once. With assets A, B and stored X, B, X the result is a fresh A, the stored B, then
  // one X.
  std::set<std::string, std::less<>> used;
  for (const auto& asset : assets_) {
    auto it = std::find_if(stored->achievements.begin(), stored->achievements.end(),
                           [&](const AchievementData& a) { return a.achievementID == asset.achievementID; });
    if (it != stored->achievements.end()) {
      aligned.achievements.push_back(*it);
    } else {
      aligned.achievements.push_back({asset.achievementID, 0, asset.stepsToComplete, false});
    }
    used.insert(asset.achievementID);
  }
  for (const auto& entry : stored->achievements) {
    if (used.insert(entry.achievementID).second) aligned.achievements.push_back(entry);
  }
  achievementsData_ = std::move(aligned);
}

void AchievementsHandler::CreateNewAchievementsData() {
  achievementsData_.achievements.clear();
  for (const auto& asset : assets_) {
    achievementsData_.achievements.push_back({asset.achievementID, 0, asset.stepsToComplete, false});
  }
  SaveAchievementsData();
}

void AchievementsHandler::Complete(AchievementData& entry) {
  entry.completed = true;
  // Sets the count to exactly the target: 1990 + 50 XP against a target of 2000 is stored as 2000,
  // not 2040.
  entry.completedSteps = entry.stepsToComplete;
  if (const Achievement* asset = FindAsset(entry.achievementID)) {
    // Copied: a handler may reload the list while the event runs.
    const Achievement completed = *asset;
    // `entry` must not be used from here on, since a handler that reloads the list would leave the
    // reference dangling.
    onAchievementComplete.Raise(completed);
    // The backend pays the reward once its own count of the player's progress has reached it.
    PlayerProfile::ClaimAchievementReward(completed.achievementID, completed.completionReward);
  }
}

void AchievementsHandler::IncrementAchievement(std::string_view achievementName, int count) {
  if (!CanChange() || count <= 0) return;
  AchievementData* entry = FindEntry(achievementName);
  if (!entry || entry->completed) return;
  // Steps can come in amounts (XP) that jump past the target: reaching or passing it completes.
  const long long steps = static_cast<long long>(entry->completedSteps) + count;
  // The sum is made in 64 bits and capped, so a large amount cannot overflow int and turn progress
  // negative.
  entry->completedSteps = static_cast<int>(std::min<long long>(steps, INT32_MAX));
  if (entry->completedSteps >= entry->stepsToComplete) Complete(*entry);
  ScheduleSave();
}

void AchievementsHandler::MarkAchievementAsCompleted(std::string_view achievementName) {
  if (!CanChange()) return;
  if (AchievementData* entry = FindEntry(achievementName); entry && !entry->completed) Complete(*entry);
  ScheduleSave();
}

void AchievementsHandler::ScheduleSave() {
  // Each change restarts the delay, so a burst of changes ends in one write.
  if (pendingSave_) scheduler_.Cancel(pendingSave_);
  pendingSave_ = scheduler_.After(kSaveDelaySeconds, [this] {
    // Reset first, because the timer has fired and its id must no longer be cancelled or reported
    // as pending.
    pendingSave_ = 0;
    SaveAchievementsData();
  });
}

void AchievementsHandler::SaveAchievementsData() {
  if (!owner_.loggedInToCurrentSession()) return;
  const std::string text = achievementsData_.ToJson();
  if (!text.empty()) owner_.UpdateUserData(Game::PLAYERDATA_ACHIEVEMENTS, text, /*isPrivate=*/true);
}

void AchievementsHandler::OnApplicationPause(bool paused) {
  // Returning to the foreground needs no write. On the way out the list is saved even when no
  // timer was pending.
  if (!paused) return;
  if (pendingSave_) {
    scheduler_.Cancel(pendingSave_);
    pendingSave_ = 0;
  }
  SaveAchievementsData();
}

void AchievementsHandler::Clear() {
  // A timer left running would write the emptied list over the player's stored progress.
  if (pendingSave_) scheduler_.Cancel(pendingSave_);
  pendingSave_ = 0;
  achievementsData_.achievements.clear();
}

}  // namespace zindle
