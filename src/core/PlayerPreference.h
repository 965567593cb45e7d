#pragma once
// PlayerPreference: typed access to the device preferences, one key per setting. Booleans are
// stored as the integers 1/0 and read as true only for exactly 1; enumerations are stored as
// their member names. Every property reads or writes the store directly.
//
// One PlayerPreference object exists per run: creating it installs its store and runs the
// first-launch setup (a store without the format marker "1" is wiped once, and sound and music
// are switched on). Before that, and in tests that install none, a store in memory is used.
#include <optional>
#include <string>
#include <string_view>

#include "core/Game.h"
#include "platform/Event.h"

namespace zindle {

class PreferenceStore;
enum class LanguageCode : int;  // core/Localization.h

class PlayerPreference {
 public:
  // Installs `store` for the run and runs the first-launch setup. The store must outlive this.
  explicit PlayerPreference(PreferenceStore& store);
  ~PlayerPreference();
  PlayerPreference(const PlayerPreference&) = delete;
  PlayerPreference& operator=(const PlayerPreference&) = delete;

  // The store in use: the installed one, else the process's memory store.
  static PreferenceStore& Store();
  // Saves the store (the app calls this when paused, resumed and quitting).
  static void Save();

  // (previous, current): raised by a coins write while the balance is not backend-backed.
  static inline Event<int, int> OnPlayerOfflineCoinsUpdatedEvent;

  static void SetupGamePreferenceOnFirstLaunch();

  static std::string playerName();
  static void playerName(std::string_view v);
  static std::string backendID();  // key "playfabID"
  static void backendID(std::string_view v);
  static int avatarIndex();
  static void avatarIndex(int v);
  static int coins();  // -1 = never stored
  static void coins(int v);  // stores max(v, 0)
  static int playerXP();
  static void playerXP(int v);
  static int gamesPlayed();
  static void gamesPlayed(int v);
  static int winCount();
  static void winCount(int v);
  static int launchCount();
  static void launchCount(int v);
  static bool didRate();
  static void didRate(bool v);
  static bool didShowTutorial();
  static void didShowTutorial(bool v);
  static bool showInterstitialOnLaunch();
  static void showInterstitialOnLaunch(bool v);
  static bool defaultLangSelected();
  static void defaultLangSelected(bool v);
  static LanguageCode defaultSelectedLangCode();  // an unknown stored name reads as en
  static void defaultSelectedLangCode(LanguageCode v);
  static bool isSFXEnabled();
  static void isSFXEnabled(bool v);
  static bool isMusicEnabled();
  static void isMusicEnabled(bool v);
  static bool isLoggedIn();
  static void isLoggedIn(bool v);
  static LoginType loginType();  // an unknown stored name reads as None
  static void loginType(LoginType v);
  static bool didMigrate();
  static void didMigrate(bool v);
  static std::string syncedRemovedAppID();
  static void syncedRemovedAppID(std::string_view v);
  static bool didSyncRemovedApp();
  static void didSyncRemovedApp(bool v);
  // Desktops: the window fills the screen (F11 or the settings' switch).
  static bool fullscreen();
  static void fullscreen(bool v);

  // Keys without a property.
  static constexpr std::string_view kLastFreeTurnTimeTicks = "LastFreeTurnTimeTicks";
  static constexpr std::string_view kFormatMarker = "1";

 private:
  PreferenceStore* previous_;
};

}  // namespace zindle
