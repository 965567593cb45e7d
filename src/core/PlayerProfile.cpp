/*
 * Decides, for the local player's values and events, whether the backend or the device handles
 * them. The choice is made anew in each call from the build's game mode, the network state and,
 * for coins, the presence of a Currency, so the same call can take another path once InitCurrency
 * has run or the network drops. Coin changes go to the Currency or to PlayerPreference; game
 * reports go to a signed-in BackendLink, or to OfflineLedger while an online build has no network.
 * Setters that raise an event store the new value first.
 */
#include "core/PlayerProfile.h"

#include <algorithm>
#include <string>

#include "core/AudioClips.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/OfflineLedger.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"

namespace zindle {
namespace {

bool OnlineBuild() { return GameData::Current().gameMode == GameMode::Online; }

// An online build without network notes what the backend would have been told.
bool NotesOfflineEvents() { return OnlineBuild() && !Game::isConnectedToInternet(); }

// Null unless the link is logged in to the current session, so callers test the result before they
// send anything.
BackendLink* SignedInLink() {
  BackendLink* link = GetBackendLink();
  return link && link->loggedInToCurrentSession() ? link : nullptr;
}

// The device's balance for arithmetic: "never stored" (-1) counts as none.
int DeviceCoins() { return std::max(PlayerPreference::coins(), 0); }

}  // namespace

bool PlayerProfile::OnlineAndReachable() { return OnlineBuild() && Game::isConnectedToInternet(); }

// A Currency can still be held after the network is lost, so its presence alone does not decide;
// without network the device's balance is used again.
bool PlayerProfile::CoinsBackendBacked() {
  return OnlineBuild() && Game::isConnectedToInternet() && PlayerProfile::currency != nullptr;
}

// The device path returns the stored number as it is, so callers can see -1 here. The arithmetic
// below uses DeviceCoins to keep that -1 out of sums.
int PlayerProfile::totalCoins() {
  if (CoinsBackendBacked()) return currency->totalCoins();
  return PlayerPreference::coins();
}

void PlayerProfile::AddCoins(int amount) {
  if (CoinsBackendBacked()) {
    currency->AddCoins(amount);
    return;
  }
  if (OnlineAndReachable()) return;  // signed in soon: the backend balance is not there yet
  // With nothing stored yet, adding 50 gives 0 + 50 = 50, not 49.
  PlayerPreference::coins(DeviceCoins() + amount);
  SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
}

void PlayerProfile::SubtractCoins(int amount) {
  if (CoinsBackendBacked()) {
    currency->SubtractCoins(amount);
    return;
  }
  if (OnlineAndReachable()) return;
  // With 30 coins and 50 to take, the setter gets -20 and the balance ends at 0.
  PlayerPreference::coins(DeviceCoins() - amount);  // stored at least 0
  SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
}

// Replaces a Currency held before, so pointers to the old one end here. With network, an online
// build takes the backend path for coins from now on.
void PlayerProfile::InitCurrency(int initialBalace) {
  currency = std::make_unique<Currency>(initialBalace);
  // The server's balance wins; what the device did offline goes to it as events.
  PlayerPreference::coins(currency->totalCoins());
}

void PlayerProfile::SpendOnUndo(int cost) {
  if (CoinsBackendBacked()) {
    currency->SubtractCoins(cost);  // shown at once; the answer brings the server's balance
    if (BackendLink* link = SignedInLink()) link->SpendOnUndo();
    return;
  }
  SubtractCoins(cost);
  // The ledger gets the time of the undo, not its cost: the entry is an event and carries no
  // balance.
  if (NotesOfflineEvents()) OfflineLedger::RecordUndo(OfflineLedger::Now());
}

// On the backend path `reward` is not used: the grant is asked of the link and no coins are added
// here.
void PlayerProfile::ClaimVideoReward(int reward) {
  if (CoinsBackendBacked()) {
    if (BackendLink* link = SignedInLink()) link->ClaimRewardGrant({});
    return;
  }
  // Without network a video has not been seen by the backend, so nothing is noted.
  AddCoins(reward);
}

// Only the achievement's id goes to the backend, not the amount; the shown balance is left alone
// on that path.
void PlayerProfile::ClaimAchievementReward(const std::string& achievementId, int reward) {
  if (CoinsBackendBacked()) {
    if (BackendLink* link = SignedInLink()) link->ClaimAchievementReward(achievementId);
    return;
  }
  AddCoins(reward);
}

void PlayerProfile::ReportGameStart(int stockSize, bool restored, bool online) {
  if (!OnlineBuild()) return;
  // The network is tested besides the login, so that a link still counting as logged in after a
  // loss does not take a start that belongs in the ledger.
  if (BackendLink* link = SignedInLink(); link && Game::isConnectedToInternet()) {
    if (!online) link->ReportGameStart(stockSize, restored, online);
    return;
  }
  if (NotesOfflineEvents() && !online) OfflineLedger::RecordGameStart(stockSize, restored, OfflineLedger::Now());
}

void PlayerProfile::ReportGameEnd(bool won, bool online) {
  if (!OnlineBuild() || online) return;  // online results come from the room service
  if (BackendLink* link = SignedInLink(); link && Game::isConnectedToInternet()) {
    link->ReportGameEnd(won);
    return;
  }
  // Reached when the report could not be sent; the entry is made only if the cause is a missing
  // network.
  if (NotesOfflineEvents()) OfflineLedger::RecordGameEnd(won, OfflineLedger::Now());
}

std::string PlayerProfile::playerName() { return PlayerPreference::playerName(); }
void PlayerProfile::playerName(const std::string& name) {
  PlayerPreference::playerName(name);
  onPlayerNameUpdatedEvent.Raise(name);
}

// The id set during this run wins; if it is unset or empty, the one stored on the device is
// returned.
std::string PlayerProfile::backendID() {
  if (_backendID && !_backendID->empty()) return *_backendID;
  return PlayerPreference::backendID();
}
void PlayerProfile::backendID(const std::string& id) {
  _backendID = id;
  PlayerPreference::backendID(id);
}

// Returns one of two forms: the link's profile URL for a Facebook login (empty without a link),
// else the avatar index as text, such as "3".
std::string PlayerProfile::avatarURL() {
  if (PlayerPreference::loginType() == LoginType::Facebook) {
    BackendLink* link = GetBackendLink();
    return link ? link->profileURL() : std::string{};
  }
  return std::to_string(PlayerPreference::avatarIndex());
}

void PlayerProfile::facebookProfilePic(Picture picture) {
  _facebookProfilePic = std::move(picture);
  onPlayerFBImageUpdatedEvent.Raise(_facebookProfilePic);
}

int PlayerProfile::playerXP() { return OnlineAndReachable() ? _xp : PlayerPreference::playerXP(); }

// The value is raised to at least 0 before memory, device and listeners get it, so they agree.
void PlayerProfile::playerXP(int xp) {
  // The backend counts XP itself from the games it is told of.
  _xp = std::max(xp, 0);
  PlayerPreference::playerXP(_xp);
  onPlayerXPModifiedEvent.Raise(_xp);
}

// The network plays no part here, unlike for XP: an online build returns the count in memory,
// which is -1 until it is set.
int PlayerProfile::gamesPlayed() { return OnlineBuild() ? _gamesPlayed : PlayerPreference::gamesPlayed(); }

void PlayerProfile::gamesPlayed(int count) {
  _gamesPlayed = count;
  PlayerPreference::gamesPlayed(count);
}

int PlayerProfile::winCount() { return OnlineBuild() ? _winCount : PlayerPreference::winCount(); }

void PlayerProfile::winCount(int count) {
  // The backend counts wins and writes both leaderboards from the games it is told of.
  _winCount = count;
  PlayerPreference::winCount(count);
}

void PlayerProfile::UpdatePlayerXP(int amount, bool increase) {
  // The setter stops a loss at 0: 30 XP less 50 gives -20, stored as 0.
  playerXP(increase ? playerXP() + amount : playerXP() - amount);
  // The score achievements advance by gains only; a loss or an amount of 0 or less leaves them as
  // they are.
  if (!increase || amount <= 0) return;
  if (BackendLink* link = GetBackendLink()) {
    for (std::string_view id : {"score2000xp", "score5000xp", "score10000xp"}) link->AdvanceAchievement(id, amount);
  }
}

void PlayerProfile::GetProfileImage(const std::string& backendID, const std::string& avatarURL,
                                    std::function<void(Picture)> callback) {
  if (BackendLink* link = GetBackendLink()) {
    link->GetProfileImage(backendID, avatarURL, std::move(callback));
  } else if (callback) {
    // Without a link the caller is still answered, at once, with a default Picture.
    callback(Picture{});
  }
}

void PlayerProfile::GetLocalPlayerProfileImage(std::function<void(Picture)> callback) {
  if (!callback) return;
  if (!OnlineBuild()) {
    const auto& avatars = GameData::Current().guestAvatars;
    const int index = PlayerPreference::avatarIndex();
    Picture picture;
    // An index outside the list, negative or too large, leaves the picture without a resource; the
    // callback runs all the same.
    if (index >= 0 && static_cast<std::size_t>(index) < avatars.size())
      picture.resource = avatars[static_cast<std::size_t>(index)];
    callback(std::move(picture));
    return;
  }
  GetProfileImage(backendID(), avatarURL(), std::move(callback));
}

// Clears only what is held in memory. The device's stored values stay, and getters that read them
// still return them.
void PlayerProfile::Reset() {
  currency.reset();
  _backendID.reset();
  _facebookProfilePic = {};
  _xp = 0;
  _gamesPlayed = -1;
  _winCount = -1;
}

}  // namespace zindle
