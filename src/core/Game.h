#pragma once
// Game: the application's shared state. Every layer reads and writes these fields: the mode and
// screen, the settings of the game being set up, tutorial and reconnection flags, values from
// remote configuration, the player's level, and the global events that carry notifications and
// chat messages between layers. It holds only a few small rules of its own: the screen change,
// the level rule and the ad-unit id decryption. Main thread only; nothing here is persisted.
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"

namespace zindle {

enum class LKeys : int;  // core/LKeys.h
class UIScreen;    // engine layer
class UIWindow;    // engine layer

enum class PlayModes : int { Offline = 0, OnlineRandom = 1, OnlinePrivate = 2 };
enum class LoginType : int { None = 0, Facebook = 1, Guest = 2, Apple = 3 };

enum class UIScreens : int {
  SplashScreen = 0,
  LoginScreen = 1,
  MainMenuScreen = 2,
  SettingsScreen = 3,
  PauseScreen = 4,
  GameplayScreen = 5,
  GameOverScreen = 6,
};

enum class UIWindows : int {
  GuestLoginWindow,
  ProfileWindow,
  AchievementsWindow,
  LeaderboardWindow,
  UpdateProfileWindow,
  InviteFacebookFriendsWindow,
  FriendsWindow,
  HowToPlayWindow,
  DailyRewardWindow,
  GameRulesWindow,
  MoreGamesWindow,
  ChatWindow,
  TitleNewsWindow,
  HouseAdsWindow,
  CardsCountSelectorWindow,
  SharePrivateRoomCodeWindow,
  EnterPrivateRoomCodeWindow,
};

// Analytics event names.
enum class GameEvents : int {
  None,
  ButtonClick,
  LaunchGame,
  Login,
  InviteFrindsFromMainMenu,
  InviteFrindsFromGame,
  PlayGameMode,
  WonGame,
  OpenDailyReward,
  GameError,
  GameCompleted,
  RateUs,
  ChangeLanguage,
  LocalNotificationFired,
  LocalNotificationTapped,
  ShareGame,
  FBShareGame,
  VisitHouseAdLink,
  ADABTEST_True,
  ADABTEST_False,
  DisconnectReasonServerTimeout,
  DisconnectReasonClientTimeout,
  DisconnectReasonMaxCcuReached,
  DisconnectReasonDisconnectByClientLogic,
  DisconnectReasonExceptionOnConnect,
};

// Member names, for storage by name and for logs.
std::string_view EnumName(PlayModes v);
std::string_view EnumName(LoginType v);
std::string_view EnumName(UIScreens v);
std::string_view EnumName(UIWindows v);
std::string_view EnumName(GameEvents v);
std::optional<LoginType> ParseLoginType(std::string_view name);

// (curLevel, normalizedXP, didLevelup, curXp, xpForNextlevel)
using OnPlayerXPUpdated = std::function<void(int, float, bool, float, float)>;

// The pass phrase and 12-byte salt of the ad-unit id cipher.
struct AdIdKey {
  std::string passPhrase;
  std::string salt;  // raw bytes
};

class Game {
 public:
  // ---- state (start values as at app start) ----
  static inline UIScreens uiScreen = UIScreens::SplashScreen;
  static inline UIScreens prevUIScreen = UIScreens::SplashScreen;
  static inline int stockPileCardsCount = 5;
  static inline int totalPlayers = 2;
  static inline bool isNewGame = false;
  static inline bool saveLoadedGame = false;
  static inline bool loadingNextGame = false;
  static inline bool showingTutorial = false;
  static inline int tutorialStep = 0;
  static inline bool showTutFromSettings = false;
  static inline bool useMultiplayerTimer = true;
  static inline std::string roomName;
  static inline bool privateGameCreate = false;
  static inline int localPlayerID = -1;
  static inline bool rejoinedGameAfterDisconnection = false;
  static inline int remaingTimeWhenDisconnected = 0;
  static inline bool disconnectedInMyTurn = false;
  static inline bool handlingDisconnectedPlayerSync = false;
  static inline bool reOpenedRoomAndWaitingForMorePlayers = false;
  static inline int remoteGameVersion = -1;
  static inline int adNetworkPriority = -1;
  static inline int bannerAdNetworkPriority = 1;
  static inline bool showInterstial = true;
  static inline bool showBanner = true;
  static inline bool useAdaptiveBanner = false;
  static inline bool showedInterstitialAdOnlaunch = false;
  static inline bool showedTitleNewsOnlaunch = false;
  static inline bool didShowRateUsDialog = false;
  static inline bool didInitializeNotification = false;
  static inline bool didCheckForNotification = false;
  static inline bool tweeningUI = false;
  static inline UIScreen* activeScreen = nullptr;
  static inline UIWindow* activeWindow = nullptr;
  static inline int curLevel = 0;
  static inline int prevLevel = 0;
  static inline float normalizedXP = 0.0f;
  static inline bool testingGame = false;
  static inline bool showDebugUI = false;
  static inline bool useGameSkinCleaner = false;
  static inline bool modifyUIWhilePlaying = false;

  // ---- constants ----
  static constexpr int UNDOCOST = 5;
  static constexpr std::string_view CURRENCY_COINS = "CN";
  static constexpr std::string_view WEEKLYLEADERBOARD = "WeeklyLeaderboard";
  static constexpr std::string_view HIGHSCORELEADERBOARD = "HighScoreLeaderboard";
  static constexpr std::string_view PLAYERDATA_PLAYERXP = "playerXP";
  static constexpr std::string_view PLAYERDATA_GAMESPLAYEDCOUNT = "gamesPlayed";
  static constexpr std::string_view PLAYERDATA_WINCOUNT = "winCount";
  static constexpr std::string_view PLAYERDATA_FACEBOOKID = "facebookID";
  static constexpr std::string_view PLAYERDATA_ACHIEVEMENTS = "achievements";
  static constexpr std::string_view GAME_REDIRECT_CONFIG = "gameredirectconfig";
  static constexpr std::string_view USE_VOICE_CHAT = "usevivoxchat";
  static constexpr std::string_view ROOMGAMEVERSION = "photongameversion";
  static constexpr std::string_view CROSSPROMOTIONDATA = "crosspromotiondata";
  static constexpr std::string_view APPSHAREURLS = "shareurl";
  static constexpr std::string_view ADNETWORKPRIORITY = "admobpriority";
  static constexpr std::string_view BANNERADNETWORKPRIORITY = "admobbannerpriority";
  static constexpr std::string_view SHOWINTERSTITIAL = "showinterstitial";
  static constexpr std::string_view SHOWINTERSTITIALONLAUNCH = "showinterstitialonlaunch";
  static constexpr std::string_view INTERSTITIALONLAUNCHFREQUNCY = "interstitialonlaunchfrequency";
  static constexpr std::string_view SHOWBANNER = "showbanner";
  static constexpr std::string_view USEADAPTIVEBANNER = "useadaptiveBanner";
  static constexpr std::string_view SYNC_OLD_DATA = "synsoldstats";
  static constexpr std::string_view NONBUTTONCHILDTAG = "NonButtonChild";
  static constexpr std::string_view INTROSCENENAME = "IntroScene";
  static constexpr std::string_view GAMESCENENAME = "GameScene";
  static constexpr std::string_view GAMESCENEHUDNAME = "GameSceneHUD";
  // ADSDECRYPTKEY is a build setting, not a constant: see AdsDecryptKey().

  // ---- global events ----
  static inline Event<UIScreens> onUIStateChangedEvent;
  static inline Event<std::string> onGameNotificationEvent;
  static inline Event<std::string, std::string> onMessageRecievedEvent;  // sender, message
  static inline Event<std::string> onFriendRequestEvent;
  static inline Event<std::string> onGameRequestEvent;

  // ---- rules ----
  static void SetUIState(UIScreens state);
  static void SetGameMode(PlayModes mode);
  static PlayModes playMode() { return playMode_; }
  static bool isOnlineGame();

  // Network reachability as the platform reports it (no host is contacted). The engine or app
  // sets the probe; without one the network counts as reachable.
  static bool isConnectedToInternet();
  static inline std::function<bool()> reachabilityProbe;

  // Main camera aspect (width / height) from the engine; none = the scene has no main camera.
  static bool isPortrait();
  static inline std::function<std::optional<float>()> mainCameraAspectProbe;

  static std::string GetLocTxt(LKeys key);

  // Level of `xp`, with the cumulative XP at which it began and the next one begins.
  static int FindMyLevel(int xp, int& levelMin, int& nextLevelMax);
  static void GetPlayerLevel(const OnPlayerXPUpdated& callback = {});

  // The plain ad-unit id for an id from the designer settings; "" when it cannot be decrypted.
  static std::string DecryptAdID(const std::string& id);
  // The cipher itself, with an explicit key (used by DecryptAdID and the encryption tool).
  static std::optional<std::string> DecryptAdIDWith(std::string_view base64, const AdIdKey& key);
  static std::optional<std::string> EncryptAdIDWith(std::string_view plainUtf8, const AdIdKey& key);
  // The key from the environment (ZINDLE_ADS_DECRYPT_KEY, ZINDLE_ADS_DECRYPT_SALT as hex) or,
  // failing that, from the build settings file; none when neither gives a complete key.
  static std::optional<AdIdKey> AdsDecryptKey();
  // The key from the environment or, failing that, from `buildSettingsFile`.
  static std::optional<AdIdKey> AdsDecryptKeyFrom(const std::filesystem::path& buildSettingsFile);

  static int GetIOSVersion() { return 0; }

  // Developer console commands.
  static void ToggleTestingMode() { testingGame = !testingGame; }
  static void ToggleShowDebugUI() { showDebugUI = !showDebugUI; }
  static void ToggleMultiplayerTimer() { useMultiplayerTimer = !useMultiplayerTimer; }
  static void ClearLogs() {}

  // Writes "\n\n{message} : => member name: {member} : => source line number: {line}\n" to the
  // log sink while the log is on. Release builds (NDEBUG) compile the call to nothing.
#ifndef NDEBUG
  static void Log(std::string_view message, int type = 0, std::string_view colour = {}, const void* context = nullptr,
                  std::source_location where = std::source_location::current());
#else
  static void Log(std::string_view, int = 0, std::string_view = {}, const void* = nullptr) {}
#endif
  static std::string FormatLogLine(std::string_view message, std::string_view memberName, int line);
  // A warning a player or an operator must be able to read (no audio device, a sound that did not
  // load, a network or file operation that failed): in every build and whatever `logEnabled`
  // says, one line "warning: {message} ({member}:{line})" to standard error (or `warningSink`)
  // and, with the time, to the log file in the data folder once it is open (LogFile::Default).
  // Developer chatter stays with Log.
  static void LogWarning(std::string_view message, std::source_location where = std::source_location::current());
  static std::string FormatWarningLine(std::string_view message, std::string_view memberName, int line);
  // Where warning lines go instead of standard error (tests).
  static inline std::function<void(std::string_view)> warningSink;
  static inline bool logEnabled = true;  // GameManager switches it off at start
  // Where log lines go; unset = standard error.
  static inline std::function<void(std::string_view)> logSink;

  // Back to the start values of every field (a new run; tests).
  static void ResetState();

 private:
  static inline PlayModes playMode_ = PlayModes::Offline;
};

}  // namespace zindle
