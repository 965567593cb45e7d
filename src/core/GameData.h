#pragma once
// GameData: the designer's settings of the current skin — service ids, ad settings, avatars,
// chat presets, links and rewards. They live in a data file under assets/settings/: one skin
// list with the designer's skin index, each skin naming its GameData file. They are read once
// and cached; the running game never changes them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zindle {

enum class GameMode : int { Online = 0, Offline = 1 };

struct GameSettingsLoadResult;

struct GameData {
  // Mode and version
  int gameVersion = 1;
  GameMode gameMode = GameMode::Online;
  bool useLogs = false;
  // Backend service
  bool useBackend = true;
  std::string backendTitleID;
  std::string newBackendTitleID;
  // Realtime room service
  bool useRoomService = true;
  std::string roomServiceAppID;
  std::string roomChatAppID;
  // Social network
  bool useFacebook = false;
  std::string facebookID;
  std::string facebookPageURL;
  // Voice service
  std::string voiceServer;
  std::string voiceDomain;
  std::string voiceTokenIssuer;
  std::string voiceTokenKey;
  // Ads
  bool useAds = true;
  bool useTestAds = true;
  std::string androidAdAppID;
  std::string iosAdAppID;
  std::string androidBannerID;
  std::string androidInterstitialID;
  std::string androidExitInterstitialID;
  std::string androidRewardID;
  std::string androidNativeAdID;
  std::string androidAppOpenAdID;
  std::string iosBannerID;
  std::string iosInterstitialID;
  std::string iosRewardID;
  std::string iosNativeAdID;
  std::string iosAppOpenAdID;
  bool useVideoAds = true;
  bool useMediatedVideoAds = false;
  std::string videoAdGameIDAndroid;
  std::string videoAdGameIDiOS;
  bool didEncryptAdIDs = false;
  // Rewards
  int rewardAdCoins = 0;
  // Content (resource names of sounds and pictures)
  std::string backgroundMusicClip;
  std::vector<std::string> guestAvatars;
  std::vector<std::string> chatPresets;
  std::vector<std::string> onlineFakePlayerAvatars;
  // Store and links
  std::string privacyPolicyURL;
  std::string androidDeveloperID;
  std::string iosAPPID;
  std::string macAPPID;
  std::string gameTitle;
  std::string publisherName;
  std::string bundleIdentifier;
  // Build only (not read by the running game)
  std::string bundleVersion;
  int bundleCode = 0;
  std::string appIcon;
  std::vector<std::string> icons;
  std::string androidAdaptiveIconBG;
  std::string androidAdaptiveIconForground;
  // Analytics
  bool useAnalytics = false;

  // The current skin's settings: loaded from DefaultSettingsFile() on first use and cached.
  // When the file cannot be read the defaults above are used and the reason goes to the log.
  static const GameData& Current();
  // Replaces the cached settings (tests, tools). Cleared by ClearCache().
  static void SetCurrent(GameData data);
  static void ClearCache();

  // Reads a skin list file (and the GameData file of every skin, relative to it).
  static GameSettingsLoadResult LoadSettings(const std::filesystem::path& skinListFile);
  static std::filesystem::path DefaultSettingsFile();  // <assets>/settings/skins.json
  static std::filesystem::path BuildSettingsFile();    // <assets>/settings/build.json
};

struct GameSkin {
  std::string name;
  GameData gameData;
  std::string uiData;  // the skin's UI style file, relative to the skin list (read by the UI layer)
};

struct GameSettings {
  int skinIndex = 0;
  std::vector<GameSkin> skins;
  // The skin at skinIndex, clamped to the last one; skin 0 when Game::useGameSkinCleaner.
  // Null when there are no skins.
  const GameSkin* CurrentSkin() const;
};

struct GameSettingsLoadResult {
  std::optional<GameSettings> settings;
  std::string error;  // set when settings is none
};

}  // namespace zindle
