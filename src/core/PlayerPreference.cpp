/*
 * Keeps the player's settings as keyed values in a PreferenceStore. A PlayerPreference object
 * installs a store for its lifetime and puts the previous one back when it goes; with none
 * installed, a process-wide default store serves. Each setting is a pair of overloads, a getter
 * without arguments and a setter, and both go straight to the store in force at that moment.
 */
#include "core/PlayerPreference.h"

#include <memory>

#include "core/BackendLink.h"
#include "core/GameData.h"
#include "core/Localization.h"
#include "platform/PreferenceStore.h"

namespace zindle {
namespace {

// Not owned: the store must outlive the PlayerPreference object that installed it.
PreferenceStore* installed = nullptr;

PreferenceStore& MemoryStore() {
  static PreferenceStore store;
  return store;
}

bool GetBool(std::string_view key, bool defaultValue) {
  auto& s = PlayerPreference::Store();
  if (!s.HasKey(key)) return defaultValue;
  // Just a stored 1 is true; another number reads as false, not as the default, which serves for
  // an absent key alone.
  return s.GetInt(key, 0) == 1;
}
void SetBool(std::string_view key, bool v) { PlayerPreference::Store().SetInt(key, v ? 1 : 0); }
int GetInt(std::string_view key, int defaultValue) { return PlayerPreference::Store().GetInt(key, defaultValue); }
void SetInt(std::string_view key, int v) { PlayerPreference::Store().SetInt(key, v); }
std::string GetText(std::string_view key, std::string_view defaultValue) {
  return PlayerPreference::Store().GetString(key, defaultValue);
}
void SetText(std::string_view key, std::string_view v) { PlayerPreference::Store().SetString(key, v); }

// Coins are backend-backed while an online build is signed in and the network is reachable;
// the backend's balance then announces itself through Currency's event.
bool CoinsBackendBacked() {
  if (GameData::Current().gameMode != GameMode::Online) return false;
  BackendLink* link = GetBackendLink();
  // A missing link counts as not backed, and the network is asked about only once a session is
  // logged in.
  return link && link->loggedInToCurrentSession() && Game::isConnectedToInternet();
}

}  // namespace

// The old pointer is saved before the body replaces it. Nested objects must go in reverse order of
// creation, or a store whose owner is gone could be installed again.
PlayerPreference::PlayerPreference(PreferenceStore& store) : previous_(installed) {
  installed = &store;
  SetupGamePreferenceOnFirstLaunch();
}

PlayerPreference::~PlayerPreference() {
  // Saves while this store is still installed; after the next line Save() would reach the previous
  // one.
  Save();
  installed = previous_;
}

PreferenceStore& PlayerPreference::Store() { return installed ? *installed : MemoryStore(); }

void PlayerPreference::Save() { Store().Save(); }

void PlayerPreference::SetupGamePreferenceOnFirstLaunch() {
  auto& s = Store();
  // The marker shows that this store was set up before. Without it everything in the store is
  // wiped, so the marker can be written only after DeleteAll().
  if (s.HasKey(kFormatMarker)) return;
  s.DeleteAll();
  s.Save();
  s.SetInt(kFormatMarker, 1);
  // Both sound getters answer false for an absent key, so a new player would start in silence
  // without these two writes.
  isSFXEnabled(true);
  isMusicEnabled(true);
  s.Save();
}

std::string PlayerPreference::playerName() { return GetText("playerName", "Player"); }
void PlayerPreference::playerName(std::string_view v) { SetText("playerName", v); }
// The key differs from the method's name; changing it would make an id already stored read as
// empty.
std::string PlayerPreference::backendID() { return GetText("playfabID", ""); }
void PlayerPreference::backendID(std::string_view v) { SetText("playfabID", v); }
int PlayerPreference::avatarIndex() { return GetInt("avatarIndex", -1); }
void PlayerPreference::avatarIndex(int v) { SetInt("avatarIndex", v); }

// The setter stores no negative amount, so -1 tells a balance never set from one of 0.
int PlayerPreference::coins() { return GetInt("coins", -1); }
void PlayerPreference::coins(int v) {
  // Reads with default 0, not the getter's -1, so a first coins(100) reports a change from 0 to
  // 100.
  const int previous = GetInt("coins", 0);
  const int current = v > 0 ? v : 0;
  SetInt("coins", current);
  // Raised after the write, so a handler that reads coins() gets the new amount. It is raised even
  // when the amount is unchanged; coins(-50) on a balance of 0 reports 0 to 0.
  if (!CoinsBackendBacked()) OnPlayerOfflineCoinsUpdatedEvent.Raise(previous, current);
}

int PlayerPreference::playerXP() { return GetInt("playerXP", 0); }
void PlayerPreference::playerXP(int v) { SetInt("playerXP", v); }
int PlayerPreference::gamesPlayed() { return GetInt("gamesPlayed", 0); }
void PlayerPreference::gamesPlayed(int v) { SetInt("gamesPlayed", v); }
int PlayerPreference::winCount() { return GetInt("winCount", 0); }
void PlayerPreference::winCount(int v) { SetInt("winCount", v); }
int PlayerPreference::launchCount() { return GetInt("launchCount", 0); }
void PlayerPreference::launchCount(int v) { SetInt("launchCount", v); }

bool PlayerPreference::didRate() { return GetBool("didRate", false); }
void PlayerPreference::didRate(bool v) { SetBool("didRate", v); }
bool PlayerPreference::didShowTutorial() { return GetBool("didShowTutorial", false); }
void PlayerPreference::didShowTutorial(bool v) { SetBool("didShowTutorial", v); }
bool PlayerPreference::showInterstitialOnLaunch() { return GetBool("showInterstitialOnLaunch", false); }
void PlayerPreference::showInterstitialOnLaunch(bool v) { SetBool("showInterstitialOnLaunch", v); }
// While this is false, RestoreLanguage ignores the stored code, so the "en" default below does not
// force English on a new player.
bool PlayerPreference::defaultLangSelected() { return GetBool("defaultLangSelected", false); }
void PlayerPreference::defaultLangSelected(bool v) { SetBool("defaultLangSelected", v); }

LanguageCode PlayerPreference::defaultSelectedLangCode() {
  return ParseLanguageCode(GetText("defaultSelectedLangCode", "en")).value_or(LanguageCode::en);
}
void PlayerPreference::defaultSelectedLangCode(LanguageCode v) {
  // A value outside the enumeration has an empty name; "en" is stored in its place, so the key
  // holds a code that parses.
  auto name = LanguageCodeName(v);
  SetText("defaultSelectedLangCode", name.empty() ? "en" : name);
}

bool PlayerPreference::isSFXEnabled() { return GetBool("isSFXEnabled", false); }
void PlayerPreference::isSFXEnabled(bool v) { SetBool("isSFXEnabled", v); }
bool PlayerPreference::fullscreen() { return GetBool("fullscreen", false); }
void PlayerPreference::fullscreen(bool v) { SetBool("fullscreen", v); }
bool PlayerPreference::isMusicEnabled() { return GetBool("isMusicEnabled", false); }
void PlayerPreference::isMusicEnabled(bool v) { SetBool("isMusicEnabled", v); }
bool PlayerPreference::isLoggedIn() { return GetBool("isLoggedIn", false); }
void PlayerPreference::isLoggedIn(bool v) { SetBool("isLoggedIn", v); }

LoginType PlayerPreference::loginType() {
  // Stored by name like the language; a name that does not parse reads as None.
  return ParseLoginType(GetText("loginType", "None")).value_or(LoginType::None);
}
void PlayerPreference::loginType(LoginType v) {
  auto name = EnumName(v);
  SetText("loginType", name.empty() ? "None" : name);
}

// Unlike the other flags this one defaults to true: a store without the key reads as already
// migrated.
bool PlayerPreference::didMigrate() { return GetBool("didMigrate", true); }
void PlayerPreference::didMigrate(bool v) { SetBool("didMigrate", v); }
std::string PlayerPreference::syncedRemovedAppID() { return GetText("syncedRemovedAppID", ""); }
void PlayerPreference::syncedRemovedAppID(std::string_view v) { SetText("syncedRemovedAppID", v); }
bool PlayerPreference::didSyncRemovedApp() { return GetBool("didSyncRemovedApp", false); }
void PlayerPreference::didSyncRemovedApp(bool v) { SetBool("didSyncRemovedApp", v); }

}  // namespace zindle
