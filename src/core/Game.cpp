/*
 * Applies the shared state's own rules: screen changes, XP levels, ad-unit id encryption and log
 * output. Decrypting an id runs base64, AES-256-CBC and UTF-16LE to UTF-8 in that order;
 * encrypting runs the inverse steps backwards. Both directions derive key and IV through one
 * function, so a change to it affects ids that are already encrypted. Cipher helpers signal
 * failure with an empty optional, which travels up until DecryptAdID turns it into an empty
 * string. State lives in static fields that others read directly, so methods update them before
 * raising an event or running a callback.
 */
#include "core/Game.h"

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/GameData.h"
#include "core/Localization.h"
#include "core/PlayerProfile.h"
#include "platform/AtomicFile.h"
#include "platform/LogFile.h"

namespace zindle {
namespace {

// Looks a name up by the enumerator's numeric value, so each table below must list its names in
// enum order. A value outside the table gives an empty view; a negative one becomes a huge size_t
// in the cast and fails the same bound check.
template <class E, std::size_t N>
std::string_view NameOf(E v, const std::array<std::string_view, N>& names) {
  auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view{};
}

constexpr std::array<std::string_view, 3> kPlayModes = {"Offline", "OnlineRandom", "OnlinePrivate"};
// ParseLoginType searches this table too, and the index it finds becomes the enum value.
// Reordering the names would change what a stored name parses to.
constexpr std::array<std::string_view, 4> kLoginTypes = {"None", "Facebook", "Guest", "Apple"};
constexpr std::array<std::string_view, 7> kScreens = {"SplashScreen",  "LoginScreen",    "MainMenuScreen",
                                                      "SettingsScreen", "PauseScreen",    "GameplayScreen",
                                                      "GameOverScreen"};
constexpr std::array<std::string_view, 17> kWindows = {
    "GuestLoginWindow",   "ProfileWindow",       "AchievementsWindow",         "LeaderboardWindow",
    "UpdateProfileWindow", "InviteFacebookFriendsWindow", "FriendsWindow",     "HowToPlayWindow",
    "DailyRewardWindow",  "GameRulesWindow",     "MoreGamesWindow",            "ChatWindow",
    "TitleNewsWindow",    "HouseAdsWindow",      "CardsCountSelectorWindow",   "SharePrivateRoomCodeWindow",
    "EnterPrivateRoomCodeWindow"};
// The spelling follows the enumerators exactly, "Frinds" included. Correcting it here would change
// the text that EnumName returns for the same event.
constexpr std::array<std::string_view, 25> kGameEvents = {"None",
                                                          "ButtonClick",
                                                          "LaunchGame",
                                                          "Login",
                                                          "InviteFrindsFromMainMenu",
                                                          "InviteFrindsFromGame",
                                                          "PlayGameMode",
                                                          "WonGame",
                                                          "OpenDailyReward",
                                                          "GameError",
                                                          "GameCompleted",
                                                          "RateUs",
                                                          "ChangeLanguage",
                                                          "LocalNotificationFired",
                                                          "LocalNotificationTapped",
                                                          "ShareGame",
                                                          "FBShareGame",
                                                          "VisitHouseAdLink",
                                                          "ADABTEST_True",
                                                          "ADABTEST_False",
                                                          "DisconnectReasonServerTimeout",
                                                          "DisconnectReasonClientTimeout",
                                                          "DisconnectReasonMaxCcuReached",
                                                          "DisconnectReasonDisconnectByClientLogic",
                                                          "DisconnectReasonExceptionOnConnect"};

// Cumulative XP at which `level` begins, summed step by step as the level rule does.
int LevelStart(int level) {
  // Level l takes 50 + 25 * l XP to complete, so the levels begin at 0, 50, 125, 225 and so on.
  // FindMyLevel subtracts the same steps; the two formulas must stay equal or the bounds no longer
  // fit the level.
  int total = 0;
  for (int l = 0; l < level; ++l) total += 50 + 25 * l;
  return total;
}

// ---- ad-unit id cipher ----

constexpr int kPbkdf2Iterations = 1000;
// AES-256 takes a 32-byte key and CBC a 16-byte IV. Both are cut from one 48-byte PBKDF2 result,
// key first, so these sizes also fix where the IV begins.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kSaltBytes = 12;

// Lets unique_ptr release the OpenSSL context on each early return of the functions below.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct EncodeCtxFree {
  void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};

std::optional<std::string> Base64Decode(std::string_view text) {
  std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxFree> ctx(EVP_ENCODE_CTX_new());
  if (!ctx) return std::nullopt;
  // Four characters yield at most three bytes, and the extra 3 leave room for a group that is not
  // full. A 16-byte cipher block arrives as 24 characters ending in "==": the buffer is 21 bytes
  // and the resize below cuts it to 16.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int len = 0, tail = 0;
  EVP_DecodeInit(ctx.get());
  if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0)
    return std::nullopt;
  // Fails when characters are left over that do not form a full group of four, so a truncated id
  // is refused here. The streaming calls also leave padding out of the length, which matters
  // because the cipher needs a multiple of 16 bytes.
  if (EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // The extra byte holds the terminating NUL that EVP_EncodeBlock writes. Its return value leaves
  // the NUL out, so 16 bytes need a buffer of 25 and end up as 24 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Fills the array with 32 key bytes followed by 16 IV bytes, using PBKDF2 with HMAC-SHA1. The
// parameter is a reference to an array so that sizeof gives 48 and not the size of a pointer. The
// result depends on nothing but pass phrase and salt, which is why no IV has to be stored beside
// an encrypted id.
bool DeriveKeyAndIv(const AdIdKey& key, unsigned char (&material)[kKeyBytes + kIvBytes]) {
  if (key.salt.size() != kSaltBytes || key.passPhrase.empty()) return false;
  return PKCS5_PBKDF2_HMAC(key.passPhrase.data(), static_cast<int>(key.passPhrase.size()),
                           reinterpret_cast<const unsigned char*>(key.salt.data()), static_cast<int>(key.salt.size()),
                           kPbkdf2Iterations, EVP_sha1(), static_cast<int>(sizeof material), material) == 1;
}

// Serves both directions, so they cannot drift apart in algorithm, key or padding. The result is
// raw bytes: cipher text when encrypting, UTF-16LE when decrypting with the right key.
std::optional<std::string> RunCipher(std::string_view input, const AdIdKey& key, bool encrypt) {
  unsigned char material[kKeyBytes + kIvBytes];
  if (!DeriveKeyAndIv(key, material)) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, material, material + kKeyBytes, encrypt ? 1 : 0) != 1)
    return std::nullopt;  // PKCS#7 padding is the default
  // Padding adds between 1 and 16 bytes, so one extra block is enough: 32 bytes of input become 48
  // when encrypted. When decrypting, the output is shorter than the input and the resize below
  // trims it.
  std::string out(input.size() + 16, '\0');
  int len = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1)
    return std::nullopt;
  // The last block and its padding are settled here. When decrypting, input that is not a multiple
  // of 16 bytes fails at this point, and a wrong key usually does too, as its padding comes out
  // malformed.
  if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

// Picks one to four bytes by the size of the code point: U+00E9 becomes C3 A9 and U+20AC becomes
// E2 82 AC. It does not check for surrogates or values above U+10FFFF; Utf16LeToUtf8 has already
// ruled them out.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE bytes to UTF-8; none for an odd length or a broken surrogate pair.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  auto unit = [&](std::size_t i) {
    // The casts to unsigned char stop a byte of 0x80 or more from being sign-extended, which would
    // set all the upper bits of the unit.
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each surrogate carries ten bits of the value above 0x10000. For D83D DE00 that is 0x10000
      // + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then skips the low half, which would
      // otherwise be refused as a lone surrogate on the next pass.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// UTF-8 to UTF-16LE bytes; none for invalid UTF-8.
std::optional<std::string> Utf8ToUtf16Le(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  auto push = [&](char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t n;
    // The lead byte gives the sequence length n and the first bits of the code point. A
    // continuation byte in this place, or a lead byte of F8 and above, matches no pattern and ends
    // the conversion.
    if (c < 0x80) {
      cp = c, n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, n = 4;
    } else {
      return std::nullopt;
    }
    if (i + n > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point that needs a sequence of n bytes, indexed by n. It rejects overlong
    // forms: C0 80 decodes to 0 with n = 2, which is below 0x80. Surrogates and values above
    // U+10FFFF are refused as well, so the subtraction below leaves at most 20 bits for the pair.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp >= 0x10000) {
      push(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      push(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      push(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// Accepts both letter cases and no separators: "0aFF" gives the bytes 0A FF. An empty text gives
// an empty result rather than a failure, so the caller has to check the length itself.
std::optional<std::string> HexToBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// The member name of a function signature: "void zindle::Foo::Bar(int)" -> "Bar".
std::string_view MemberName(std::string_view signature) {
  // The parameter list is cut off first because it can hold spaces and colons of its own, which
  // the backward search would otherwise find. The result is a view into the signature and lives
  // only as long as that text.
  auto paren = signature.find('(');
  if (paren != std::string_view::npos) signature = signature.substr(0, paren);
  auto space = signature.find_last_of(" :");
  if (space != std::string_view::npos) signature = signature.substr(space + 1);
  return signature;
}

}  // namespace

std::string_view EnumName(PlayModes v) { return NameOf(v, kPlayModes); }
std::string_view EnumName(LoginType v) { return NameOf(v, kLoginTypes); }
std::string_view EnumName(UIScreens v) { return NameOf(v, kScreens); }
std::string_view EnumName(UIWindows v) { return NameOf(v, kWindows); }
std::string_view EnumName(GameEvents v) { return NameOf(v, kGameEvents); }

// Inverse of EnumName for login types. The match is exact and case-sensitive, and an unknown or
// empty name gives no value rather than None, so callers can tell the two apart.
std::optional<LoginType> ParseLoginType(std::string_view name) {
  for (std::size_t i = 0; i < kLoginTypes.size(); ++i)
    if (kLoginTypes[i] == name) return static_cast<LoginType>(i);
  return std::nullopt;
}

void Game::SetUIState(UIScreens state) {
  // Both fields are set before the event goes out, so listeners can already read the new screen
  // and the one before it. Setting the current screen again still raises the event and makes both
  // fields equal.
  prevUIScreen = uiScreen;
  uiScreen = state;
  onUIStateChangedEvent.Raise(state);
}

std::string Game::GetLocTxt(LKeys key) { return Localization::Instance().Get(key); }

void Game::SetGameMode(PlayModes mode) { playMode_ = mode; }

bool Game::isOnlineGame() { return playMode_ == PlayModes::OnlineRandom || playMode_ == PlayModes::OnlinePrivate; }

bool Game::isConnectedToInternet() { return reachabilityProbe ? reachabilityProbe() : true; }

bool Game::isPortrait() {
  std::optional<float> aspect = mainCameraAspectProbe ? mainCameraAspectProbe() : std::nullopt;
  if (!aspect) {
    Log("Set at least one camera tag as main camera in every scene");
    return false;
  }
  // A square view, with an aspect of exactly 1, counts as landscape, as does a scene without a
  // main camera.
  return *aspect < 1.0f;
}

int Game::FindMyLevel(int xp, int& levelMin, int& nextLevelMax) {
  int level = 0;
  long long remaining = xp;
  // Pays for one level after another until the XP runs out, and counts a level only when it is
  // fully paid. With 130 XP, 50 leaves 80 and 75 leaves 5, then 100 is too much: level 2, from 125
  // to 225. Exactly 125 XP also gives level 2. Zero or negative XP skips the loop and gives level
  // 0, from 0 to 50.
  while (remaining > 0) {
    remaining -= 50 + 25LL * level;
    if (remaining >= 0) ++level;
  }
  levelMin = LevelStart(level);
  nextLevelMax = LevelStart(level + 1);
  return level;
}

void Game::GetPlayerLevel(const OnPlayerXPUpdated& callback) {
  const int xp = PlayerProfile::playerXP();
  int levelMin = 0, nextLevelMax = 0;
  curLevel = FindMyLevel(xp, levelMin, nextLevelMax);
  // A prevLevel of 0 takes on the current level before the comparison, so the first call after
  // start reports no level-up however much XP the profile holds. Later calls raise prevLevel along
  // with the level, so a level-up is reported once.
  if (prevLevel == 0) prevLevel = curLevel;
  const bool didLevelup = curLevel > prevLevel;
  if (didLevelup) prevLevel = curLevel;
  // Share of the current level already earned: 130 XP gives (130 - 125) / (225 - 125) = 0.05. The
  // divisor is the cost of one level, at least 50, so it cannot be zero.
  normalizedXP = static_cast<float>(xp - levelMin) / static_cast<float>(nextLevelMax - levelMin);
  if (callback) callback(curLevel, normalizedXP, didLevelup, static_cast<float>(xp), static_cast<float>(nextLevelMax));
}

std::optional<std::string> Game::DecryptAdIDWith(std::string_view base64, const AdIdKey& key) {
  auto cipher = Base64Decode(base64);
  // Padding makes an encrypted id at least one 16-byte block long, so an empty decode cannot be
  // one.
  if (!cipher || cipher->empty()) return std::nullopt;
  auto plain = RunCipher(*cipher, key, /*encrypt=*/false);
  if (!plain) return std::nullopt;
  return Utf16LeToUtf8(*plain);
}

// Inverse of DecryptAdIDWith under the same key. "abcd" becomes 8 bytes of UTF-16LE, one padded
// block of 16 bytes and then 24 base64 characters. Invalid UTF-8 or an unusable key gives no
// value.
std::optional<std::string> Game::EncryptAdIDWith(std::string_view plainUtf8, const AdIdKey& key) {
  auto utf16 = Utf8ToUtf16Le(plainUtf8);
  if (!utf16) return std::nullopt;
  auto cipher = RunCipher(*utf16, key, /*encrypt=*/true);
  if (!cipher) return std::nullopt;
  return Base64Encode(*cipher);
}

std::optional<AdIdKey> Game::AdsDecryptKey() { return AdsDecryptKeyFrom(GameData::BuildSettingsFile()); }

std::optional<AdIdKey> Game::AdsDecryptKeyFrom(const std::filesystem::path& buildSettingsFile) {
  const char* envKey = std::getenv("ZINDLE_ADS_DECRYPT_KEY");
  const char* envSalt = std::getenv("ZINDLE_ADS_DECRYPT_SALT");
  std::string pass = envKey ? envKey : "";
  std::string saltHex = envSalt ? envSalt : "";
  // Each half falls back to the file on its own, so the pass phrase can come from the environment
  // and the salt from the file. An empty variable counts as unset. A value that is set but
  // malformed is not replaced from the file; the check at the end then gives no key.
  if (pass.empty() || saltHex.empty()) {
    if (auto text = AtomicFile::Read(buildSettingsFile)) {
      // With exceptions off, broken JSON comes back as a discarded value, which is not an object.
      // The file is then passed over like a missing one.
      auto json = nlohmann::json::parse(*text, nullptr, false);
      if (json.is_object()) {
        if (pass.empty() && json.contains("adsDecryptKey") && json["adsDecryptKey"].is_string())
          pass = json["adsDecryptKey"].get<std::string>();
        if (saltHex.empty() && json.contains("adsDecryptSalt") && json["adsDecryptSalt"].is_string())
          saltHex = json["adsDecryptSalt"].get<std::string>();
      }
    }
  }
  auto salt = HexToBytes(saltHex);
  // The salt must be exactly 24 hex digits, which make 12 bytes. Checking here means a key that is
  // returned also meets the conditions of DeriveKeyAndIv.
  if (pass.empty() || !salt || salt->size() != kSaltBytes) return std::nullopt;
  return AdIdKey{std::move(pass), std::move(*salt)};
}

std::string Game::DecryptAdID(const std::string& id) {
  // Ids pass through unchanged when the settings do not mark them as encrypted. Once they are
  // marked, a failure gives an empty string, so cipher text is not handed on as if it were an
  // ad-unit id.
  if (id.empty() || !GameData::Current().didEncryptAdIDs) return id;
  const std::optional<AdIdKey> key = AdsDecryptKey();
  if (!key) return {};
  return DecryptAdIDWith(id, *key).value_or(std::string{});
}

std::string Game::FormatLogLine(std::string_view message, std::string_view memberName, int line) {
  std::string out = "\n\n";
  out += message;
  out += " : => member name: ";
  out += memberName;
  out += " : => source line number: ";
  out += std::to_string(line);
  out += "\n";
  return out;
}

std::string Game::FormatWarningLine(std::string_view message, std::string_view memberName, int line) {
  std::string out = "warning: ";
  out += message;
  out += " (";
  out += memberName;
  out += ":";
  out += std::to_string(line);
  out += ")";
  return out;
}

void Game::LogWarning(std::string_view message, std::source_location where) {
  const std::string line = FormatWarningLine(message, MemberName(where.function_name()), static_cast<int>(where.line()));
  // The sink takes the place of standard error alone; an open log file gets the line either way.
  if (warningSink) {
    warningSink(line);
  } else {
    std::fprintf(stderr, "zindle: %s\n", line.c_str());
  }
  LogFile& file = LogFile::Default();
  if (!file.isOpen()) return;
  // The file's lines carry the time, in UTC, to line them up with a server's log.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
  file.Write(std::string(stamp) + line);
}

#ifndef NDEBUG
void Game::Log(std::string_view message, int /*type*/, std::string_view /*colour*/, const void* /*context*/,
               std::source_location where) {
  // Tested before the line is built, so a disabled log costs no formatting.
  if (!logEnabled) return;
  std::string line = FormatLogLine(message, MemberName(where.function_name()), static_cast<int>(where.line()));
  if (logSink) {
    logSink(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}
#endif

// Repeats the initial values from the class definition, so a new field needs its start value in
// both places. Fields are assigned directly and no screen event is raised. The probes, the sinks,
// logEnabled and the event subscriptions stay as they are.
void Game::ResetState() {
  uiScreen = prevUIScreen = UIScreens::SplashScreen;
  playMode_ = PlayModes::Offline;
  stockPileCardsCount = 5;
  totalPlayers = 2;
  isNewGame = saveLoadedGame = loadingNextGame = showingTutorial = false;
  tutorialStep = 0;
  showTutFromSettings = false;
  useMultiplayerTimer = true;
  roomName.clear();
  privateGameCreate = false;
  localPlayerID = -1;
  rejoinedGameAfterDisconnection = false;
  remaingTimeWhenDisconnected = 0;
  disconnectedInMyTurn = handlingDisconnectedPlayerSync = reOpenedRoomAndWaitingForMorePlayers = false;
  remoteGameVersion = -1;
  adNetworkPriority = -1;
  bannerAdNetworkPriority = 1;
  showInterstial = showBanner = true;
  useAdaptiveBanner = false;
  showedInterstitialAdOnlaunch = showedTitleNewsOnlaunch = didShowRateUsDialog = false;
  didInitializeNotification = didCheckForNotification = false;
  tweeningUI = false;
  activeScreen = nullptr;
  activeWindow = nullptr;
  curLevel = prevLevel = 0;
  normalizedXP = 0.0f;
  testingGame = showDebugUI = useGameSkinCleaner = modifyUIWhilePlaying = false;
}

}  // namespace zindle
