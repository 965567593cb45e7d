/*
 * Checks the game's static state and the helpers around it: levels from XP, screen changes, play
 * mode, logging, localized texts and the ad id cipher. Because the state is static, calls within a
 * test build on each other; the level report, for instance, compares with the level stored by the
 * call before. Outside conditions such as reachability, the camera and the log output are replaced
 * through probes and sinks. The cipher is checked against fixed vectors first, then through the
 * settings and the shipped data.
 */
#include "core/Game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "CoreStateFixture.h"
#include "core/LKeys.h"
#include "core/Localization.h"
#include "platform/AtomicFile.h"
#include "platform/LogFile.h"
#include "platform/TempFolder.h"

namespace zindle {
namespace {

using GameTest = testing::CoreStateFixture;

TEST_F(GameTest, StartValues) {
  EXPECT_EQ(Game::uiScreen, UIScreens::SplashScreen);
  EXPECT_EQ(Game::playMode(), PlayModes::Offline);
  EXPECT_EQ(Game::stockPileCardsCount, 5);
  EXPECT_EQ(Game::totalPlayers, 2);
  EXPECT_TRUE(Game::useMultiplayerTimer);
  EXPECT_EQ(Game::localPlayerID, -1);
  EXPECT_EQ(Game::remoteGameVersion, -1);
  EXPECT_EQ(Game::adNetworkPriority, -1);
  EXPECT_EQ(Game::bannerAdNetworkPriority, 1);
  EXPECT_TRUE(Game::showInterstial);
  EXPECT_TRUE(Game::showBanner);
  EXPECT_EQ(Game::UNDOCOST, 5);
  // The numbers are pinned as well as the names, so an enumerator inserted ahead of these two
  // shows up here.
  EXPECT_EQ(static_cast<int>(UIWindows::EnterPrivateRoomCodeWindow), 16);
  EXPECT_EQ(static_cast<int>(GameEvents::DisconnectReasonExceptionOnConnect), 24);
  EXPECT_EQ(EnumName(GameEvents::DisconnectReasonExceptionOnConnect), "DisconnectReasonExceptionOnConnect");
  EXPECT_EQ(EnumName(UIWindows::EnterPrivateRoomCodeWindow), "EnterPrivateRoomCodeWindow");
}

// The lower bound belongs to a level and the upper one to the next: 49 is level 0 and 50 is level
// 1. In these rows level n is 50 + 25n wide, so level 5 runs from 500 to 675. Negative XP is
// treated as level 0 with the bounds 0 and 50.
TEST_F(GameTest, LevelTable) {
  struct Case {
    int xp, level, min, max;
  };
  const Case cases[] = {{0, 0, 0, 50},       {49, 0, 0, 50},        {50, 1, 50, 125},   {124, 1, 50, 125},
                        {125, 2, 125, 225},  {224, 2, 125, 225},    {225, 3, 225, 350}, {500, 5, 500, 675},
                        {1624, 9, 1350, 1625}, {1625, 10, 1625, 1925}, {-1, 0, 0, 50},   {-100000, 0, 0, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xp);
    // -1 is no expected bound, so the call must write both outputs to pass.
    int min = -1, max = -1;
    EXPECT_EQ(Game::FindMyLevel(c.xp, min, max), c.level);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
  }
}

struct LevelReport {
  int level;
  float normalized;
  bool up;
  float xp, next;
};

// Relies on the callback running before GetPlayerLevel returns, since it fills a local by
// reference. This is not a plain read: the call also stores the level as the previous one, so a
// second Report with the same XP no longer shows a rise.
LevelReport Report() {
  LevelReport r{};
  Game::GetPlayerLevel([&](int l, float n, bool up, float xp, float next) { r = {l, n, up, xp, next}; });
  return r;
}

TEST_F(GameTest, FirstCallOfARunNeverCountsAsALevelUp) {
  PlayerProfile::playerXP(560);  // level 5
  auto r = Report();
  EXPECT_EQ(r.level, 5);
  EXPECT_FALSE(r.up);
  // Level 5 spans 500 to 675, so 560 is 60 points into a width of 175, about 0.34.
  EXPECT_FLOAT_EQ(r.normalized, 60.0f / 175.0f);
  EXPECT_EQ(r.xp, 560.0f);
  EXPECT_EQ(r.next, 675.0f);
  EXPECT_FLOAT_EQ(Game::normalizedXP, r.normalized);

  PlayerProfile::playerXP(675);  // 5 -> 6
  // 675 is the first value of level 6. This report compares 6 with the stored 5 and then stores 6,
  // so the next one finds no difference.
  EXPECT_TRUE(Report().up);
  EXPECT_EQ(Game::prevLevel, 6);
  EXPECT_FALSE(Report().up);
  Game::GetPlayerLevel();  // the callback may be absent
  EXPECT_EQ(Game::curLevel, 6);
}

TEST_F(GameTest, LevelZeroToOneIsNotReportedLaterRisesAre) {
  PlayerProfile::playerXP(10);
  auto r = Report();
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.normalized, 10.0f / 50.0f);
  PlayerProfile::playerXP(50);
  EXPECT_FALSE(Report().up);  // a stored previous level of 0 counts as not yet seen
  // The call before stored level 1 without reporting it, so reaching level 2 at 125 is the first
  // rise seen. 1625 then jumps from 2 to 10 in a single report.
  PlayerProfile::playerXP(125);
  EXPECT_TRUE(Report().up);
  PlayerProfile::playerXP(1625);  // several levels at once: one report
  EXPECT_TRUE(Report().up);
  EXPECT_FALSE(Report().up);
}

// There is no check for an unchanged screen: the second call raises the event again and moves the
// current screen into prevUIScreen, so both then hold MainMenuScreen.
TEST_F(GameTest, SetUIStateRaisesEvenForTheSameScreen) {
  std::vector<UIScreens> seen;
  auto sub = Game::onUIStateChangedEvent.Subscribe([&](UIScreens s) { seen.push_back(s); });
  Game::SetUIState(UIScreens::MainMenuScreen);
  EXPECT_EQ(Game::prevUIScreen, UIScreens::SplashScreen);
  Game::SetUIState(UIScreens::MainMenuScreen);
  EXPECT_EQ(Game::prevUIScreen, UIScreens::MainMenuScreen);
  EXPECT_EQ(Game::uiScreen, UIScreens::MainMenuScreen);
  EXPECT_EQ(seen, (std::vector<UIScreens>{UIScreens::MainMenuScreen, UIScreens::MainMenuScreen}));
}

TEST_F(GameTest, ModeReachabilityAndOrientation) {
  EXPECT_FALSE(Game::isOnlineGame());
  Game::SetGameMode(PlayModes::OnlineRandom);
  EXPECT_TRUE(Game::isOnlineGame());
  Game::SetGameMode(PlayModes::OnlinePrivate);
  EXPECT_TRUE(Game::isOnlineGame());
  EXPECT_EQ(Game::playMode(), PlayModes::OnlinePrivate);

  EXPECT_TRUE(Game::isConnectedToInternet());
  reachable = false;
  EXPECT_FALSE(Game::isConnectedToInternet());
  Game::reachabilityProbe = {};
  EXPECT_TRUE(Game::isConnectedToInternet());  // nothing told us otherwise

  std::vector<std::string> lines;
  Game::logSink = [&](std::string_view l) { lines.emplace_back(l); };
  // The aspect is width over height, so 0.5 is taller than wide and 16/9 is wider than tall.
  Game::mainCameraAspectProbe = [] { return std::optional<float>(0.5f); };
  EXPECT_TRUE(Game::isPortrait());
  Game::mainCameraAspectProbe = [] { return std::optional<float>(16.0f / 9.0f); };
  EXPECT_FALSE(Game::isPortrait());
  // With no camera to ask, the answer is landscape and a hint is logged. It is the one line
  // collected, so the two calls with a probe logged nothing.
  Game::mainCameraAspectProbe = {};
  EXPECT_FALSE(Game::isPortrait());
#ifndef NDEBUG
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Set at least one camera tag as main camera in every scene"), std::string::npos);
#endif
}

// The stored number must be that of the Log call, so the two statements have to stay on adjacent
// lines. The function's name is part of the expected text too.
void LogFromHere(int& line) {
  line = __LINE__ + 1;
  Game::Log("card moved", 1, "yellow");
}

TEST_F(GameTest, LogWritesTheFixedFormatAndCanBeSwitchedOff) {
  EXPECT_EQ(Game::FormatLogLine("msg", "Deal", 42), "\n\nmsg : => member name: Deal : => source line number: 42\n");
  std::vector<std::string> lines;
  Game::logSink = [&](std::string_view l) { lines.emplace_back(l); };
  int line = 0;
  LogFromHere(line);
#ifndef NDEBUG
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Game::FormatLogLine("card moved", "LogFromHere", line));
#else
  EXPECT_TRUE(lines.empty());
#endif
  // The second call must add nothing: a debug build keeps its one line from before, a release
  // build stays at none.
  Game::logEnabled = false;
  LogFromHere(line);
  EXPECT_LE(lines.size(), 1u);
}

// As in LogFromHere, the call has to stay directly below the line that records its number, and the
// function's name is expected in the warning.
void WarnFromHere(int& line) {
  line = __LINE__ + 1;
  Game::LogWarning("no audio device");
}

// Warnings are written in every build (this test runs in release builds too), with the log off,
// to standard error's sink and with the time to the log file once it is open.
TEST_F(GameTest, WarningsAreWrittenInEveryBuildAndReachTheLogFile) {
  std::vector<std::string> lines;
  Game::warningSink = [&](std::string_view l) { lines.emplace_back(l); };
  Game::logEnabled = false;
  // The process id keeps test processes running side by side out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("zindle-warn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(LogFile::Default().Open(folder / "zindle.log"));
  int line = 0;
  WarnFromHere(line);
  // Closed before the file is read back, and so that the shared log does not keep writing into a
  // folder about to be removed.
  LogFile::Default().Close();
  Game::warningSink = {};
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "warning: no audio device (WarnFromHere:" + std::to_string(line) + ")");
  std::ifstream in(folder / "zindle.log");
  std::string written;
  std::getline(in, written);
  std::filesystem::remove_all(folder);
  // "2026-12-25T04:50:01Z warning: ..."
  ASSERT_GT(written.size(), 21u);
  // The time takes 20 characters, with 'T' at index 10 and 'Z' at 19. A blank follows at 20, so
  // the warning itself starts at 21 and must equal what the sink received.
  EXPECT_EQ(written[10], 'T');
  EXPECT_EQ(written.substr(19, 2), "Z ");
  EXPECT_EQ(written.substr(21), lines[0]);
}

TEST_F(GameTest, GetLocTxtUsesTheKeysName) {
  auto& texts = Localization::Instance();
  const auto before = texts.CurrentLanguage();
  texts.SetLanguage(LanguageCode::de);
  EXPECT_EQ(Game::GetLocTxt(LKeys::SETTINGS), texts.GetLocalizedString("SETTINGS"));
  // Without this the test could pass with no table loaded, as both lookups would then return the
  // key's name.
  EXPECT_NE(Game::GetLocTxt(LKeys::SETTINGS), "SETTINGS");
  texts.SetLanguage(before);
}

// ---- ad-unit ids ----
//
// Vectors made without our code: key and iv from Python's
//   m = hashlib.pbkdf2_hmac('sha1', b"TestPass", bytes.fromhex("0102030405060708090a0b0c"), 1000, 48)
//   key, iv = m[:32].hex(), m[32:].hex()
// then the plain text's UTF-16LE bytes (Python's plain.encode('utf-16-le')) piped through
//   openssl enc -aes-256-cbc -K <key> -iv <iv> -base64 -A
const AdIdKey kTestKey{"TestPass", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)};
// 18 characters are 36 bytes in UTF-16, padded to 48 for the cipher's 16-byte blocks, which gives
// 64 base64 characters.
constexpr const char* kVectorAscii = "ytIKQdxMGefiUvjHsyAWzjyoap4A4Fl6h/ECwVhD+vVnrXG8y4zNvehnflG1TSkb";
constexpr const char* kPlainAscii = "zindle.test.banner";
// Covers text beyond ASCII: the card symbol needs a surrogate pair, so the text is 10 UTF-16 units
// or 20 bytes, padded to 32.
constexpr const char* kVectorWide = "1mdh43qHOr8o/Q7bPp/tgBzik2Bs2ON8sGKwIw6fcZQ=";
constexpr const char* kPlainWide = "\xc3\xbcnit-\xf0\x9f\x82\xa1-id";  // "ünit-🂡-id"

// Key and iv both follow from the pass phrase and salt, so the same text encrypts to the same
// result and can be compared directly.
TEST_F(GameTest, AdIdCipherMatchesIndependentVectors) {
  EXPECT_EQ(Game::DecryptAdIDWith(kVectorAscii, kTestKey), kPlainAscii);
  EXPECT_EQ(Game::DecryptAdIDWith(kVectorWide, kTestKey), kPlainWide);
  EXPECT_EQ(Game::EncryptAdIDWith(kPlainAscii, kTestKey), kVectorAscii);
  EXPECT_EQ(Game::EncryptAdIDWith(kPlainWide, kTestKey), kVectorWide);
}

TEST_F(GameTest, AdIdCipherRefusesBadInput) {
  AdIdKey wrongPass = kTestKey;
  wrongPass.passPhrase = "TestPasz";
  AdIdKey shortSalt = kTestKey;
  shortSalt.salt.resize(8);
  // 40 base64 characters are 30 bytes, which is valid base64 but not a multiple of 16.
  const std::string truncated = std::string(kVectorAscii).substr(0, 40);
  // The last two rows pair an intact text with a changed key, so their refusal cannot come from
  // the base64 or the block length.
  for (const auto& [text, key] : std::vector<std::pair<std::string, AdIdKey>>{
           {"not base64 !!", kTestKey},
           {"", kTestKey},
           {"AAAA", kTestKey},  // 3 bytes: not whole blocks
           {truncated, kTestKey},
           {kVectorAscii, wrongPass},
           {kVectorAscii, shortSalt}}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Game::DecryptAdIDWith(text, key));
  }
  EXPECT_FALSE(Game::EncryptAdIDWith("\xff\xfe", kTestKey));  // not UTF-8
}

// The environment supplies the pass phrase and the salt as 24 hex digits, or 12 bytes. Unlike
// DecryptAdIDWith, which returns no value on failure, DecryptAdID answers with an empty string.
// With encryption switched off in the settings the id is passed through unchanged.
TEST_F(GameTest, DecryptAdIDFollowsTheSettings) {
  setenv("ZINDLE_ADS_DECRYPT_KEY", "TestPass", 1);
  setenv("ZINDLE_ADS_DECRYPT_SALT", "0102030405060708090a0b0c", 1);
  GameData d;
  d.didEncryptAdIDs = true;
  GameData::SetCurrent(d);
  EXPECT_EQ(Game::DecryptAdID(kVectorAscii), kPlainAscii);
  EXPECT_EQ(Game::DecryptAdID(""), "");
  EXPECT_EQ(Game::DecryptAdID("garbage-not-cipher"), "");

  d.didEncryptAdIDs = false;
  GameData::SetCurrent(d);
  EXPECT_EQ(Game::DecryptAdID("plain.id"), "plain.id");
  unsetenv("ZINDLE_ADS_DECRYPT_KEY");
  unsetenv("ZINDLE_ADS_DECRYPT_SALT");
}

TEST_F(GameTest, ShippedAdIdsDecryptWithTheShippedKey) {
  // The variables must be gone, or the key would come from them instead of the shipped one.
  unsetenv("ZINDLE_ADS_DECRYPT_KEY");
  unsetenv("ZINDLE_ADS_DECRYPT_SALT");
  auto key = Game::AdsDecryptKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->salt.size(), 12u);
  auto loaded = GameData::LoadSettings(GameData::DefaultSettingsFile());
  ASSERT_TRUE(loaded.settings) << loaded.error;
  for (const auto& skin : loaded.settings->skins) {
    const GameData& g = skin.gameData;
    ASSERT_TRUE(g.didEncryptAdIDs);
    for (const std::string* id : {&g.androidBannerID, &g.androidInterstitialID, &g.androidExitInterstitialID,
                                  &g.androidRewardID, &g.androidNativeAdID, &g.androidAppOpenAdID, &g.iosBannerID,
                                  &g.iosInterstitialID, &g.iosRewardID, &g.iosNativeAdID, &g.iosAppOpenAdID}) {
      // The optional result tells a failed decryption from an id that is empty, which DecryptAdID
      // would not.
      auto plain = Game::DecryptAdIDWith(*id, *key);
      ASSERT_TRUE(plain) << *id;
      EXPECT_TRUE(plain->starts_with("zindle.")) << *plain;
    }
  }
}

// The texts fail one stage after another: broken JSON, no salt, a salt of 2 bytes, and a salt of
// the right length that is not hex. A file that does not exist gives no key either.
TEST_F(GameTest, KeyFromABrokenSettingsFileIsRefused) {
  unsetenv("ZINDLE_ADS_DECRYPT_KEY");
  unsetenv("ZINDLE_ADS_DECRYPT_SALT");
  testing::TempFolder tmp;
  const auto file = tmp / "build.json";
  for (const char* text : {"{", R"({"adsDecryptKey": "k"})", R"({"adsDecryptKey": "k", "adsDecryptSalt": "0102"})",
                           R"({"adsDecryptKey": "k", "adsDecryptSalt": "zz02030405060708090a0b0c"})"}) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(AtomicFile::Write(file, text));
    EXPECT_FALSE(Game::AdsDecryptKeyFrom(file));
  }
  EXPECT_FALSE(Game::AdsDecryptKeyFrom(tmp / "missing.json"));
}

}  // namespace
}  // namespace zindle
