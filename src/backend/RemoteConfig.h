#pragma once
// RemoteConfig: the title's remote configuration, read from the title data of every login
// answer. Operators change these values without a new release: the minimum version for online
// play, the advertising switches, the share links, cross-promotion, voice chat, the game redirect
// and the statistics sync. Some land in Game statics and one in the device preferences; the rest
// are kept here and read through BackendManager.
//
// Reading rules: a missing key leaves its target unchanged (except where a key is documented to
// reset); a malformed value gives a fixed fallback; a JSON value that does not parse counts as
// missing; reading never stops early.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

using TitleData = std::map<std::string, std::string, std::less<>>;

struct RemoteConfig {
  std::string crossPromotionDataJSON;
  int interstitialLaunchFrequncy = 1;
  std::string androidShareURL;
  std::string iosShareURL;
  std::string gameRedirectConfig;
  bool useVoiceChat = false;
  std::string removedGameBundleID;
  int removedGameIndex = 0;
  int safeGameIndex = 0;
  bool useSyncData = false;
  // Hosts ("host" or "host:port", lower case) whose https pictures may be downloaded as other
  // players' avatars, besides the game's own server. Key "picturehosts": a JSON array of texts;
  // a value that does not read as one empties the list.
  std::vector<std::string> pictureHosts;
  static constexpr const char* PICTUREHOSTS = "picturehosts";

  // The stored share message, or when it is empty the one built from the two links (kept).
  const std::string& shareUrlAvailablePlatformsMessage();
  const std::string& appShareCurPlatformURL() const { return androidShareURL; }

  // Reads every key in its fixed order into this object, the Game statics and the preference
  // "showInterstitialOnLaunch". skinIndex picks the element of per-skin arrays.
  void Apply(const TitleData& titleData, int skinIndex);

  std::string shareMessage;  // the "message" member as received

  // Value readers with the fallbacks described above, exposed for the redirect reader.
  static std::optional<int> ParseInt(std::string_view text);    // decimal, optional sign and blanks
  static std::optional<bool> ParseBool(std::string_view text);  // "true"/"false", any case, blanks
};

}  // namespace zindle
