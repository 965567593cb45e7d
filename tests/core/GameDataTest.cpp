/*
 * Checks how skin settings are read from JSON and how the process-wide current game data is
 * replaced and restored. The loading tests write small files into a temporary folder and read them
 * back, so each case runs the real parser on real files. Skins name their data files, and a
 * selected index picks one of them unless the cleaner flag overrides it. Tests that expect the
 * shipped values clear the cache first, since an override set earlier would otherwise still
 * answer.
 */
#include "core/GameData.h"

#include <gtest/gtest.h>

#include "CoreStateFixture.h"
#include "platform/AtomicFile.h"
#include "platform/TempFolder.h"

namespace zindle {
namespace {

struct GameDataTest : testing::CoreStateFixture {
  testing::TempFolder tmp;
  // The write result tests false on success, hence ASSERT_FALSE. A failed assertion leaves only
  // this helper, so the calling test still runs on.
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((tmp / name).parent_path());
    ASSERT_FALSE(AtomicFile::Write(tmp / name, text));
  }
  GameSettingsLoadResult Load() { return GameData::LoadSettings(tmp / "skins.json"); }
};

TEST_F(GameDataTest, ShippedSettingsLoad) {
  GameData::ClearCache();
  const GameData& g = GameData::Current();
  EXPECT_EQ(g.gameTitle, "Zindle");
  EXPECT_EQ(g.gameMode, GameMode::Online);
  EXPECT_GT(g.rewardAdCoins, 0);
  EXPECT_GE(g.guestAvatars.size(), 8u);
  EXPECT_FALSE(g.chatPresets.empty());
  EXPECT_FALSE(g.onlineFakePlayerAvatars.empty());
  EXPECT_EQ(g.backgroundMusicClip, "Music/Background");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ZINDLE_ASSETS_DIR) / "Music" / "Background.ogg"));
}

TEST_F(GameDataTest, SkinIndexIsClampedAndTheCleanerForcesSkinZero) {
  Write("a.json", R"({"gameTitle": "A", "gameMode": "Offline", "guestAvatars": ["x"]})");
  Write("sub/b.json", R"({"gameTitle": "B", "rewardAdCoins": 15})");
  // With two skins the valid indexes are 0 and 1: 7 is pulled down to 1 and gives "B", -3 is
  // pulled up to 0 and gives "A".
  for (auto [index, expected] : std::vector<std::pair<int, std::string>>{{0, "A"}, {1, "B"}, {7, "B"}, {-3, "A"}}) {
    SCOPED_TRACE(index);
    Write("skins.json", R"({"skinIndex": )" + std::to_string(index) +
                            R"(, "skins": [{"name": "a", "gameData": "a.json"}, {"name": "b", "gameData": "sub/b.json", "uiData": "b-ui.json"}]})");
    auto r = Load();
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->CurrentSkin()->gameData.gameTitle, expected);
    // The flag is read when CurrentSkin is called, not when the file is loaded, so the same result
    // object switches to "A". It must be off again before the next index is tried.
    Game::useGameSkinCleaner = true;
    EXPECT_EQ(r.settings->CurrentSkin()->gameData.gameTitle, "A");
    Game::useGameSkinCleaner = false;
  }
  auto r = Load();
  const GameData& a = r.settings->skins[0].gameData;
  EXPECT_EQ(a.gameMode, GameMode::Offline);
  EXPECT_EQ(a.guestAvatars, std::vector<std::string>{"x"});
  EXPECT_EQ(a.rewardAdCoins, 0);  // absent fields keep their defaults
  EXPECT_EQ(r.settings->skins[1].gameData.rewardAdCoins, 15);
  EXPECT_EQ(r.settings->skins[1].uiData, "b-ui.json");
}

TEST_F(GameDataTest, BadSettingsGiveAClearError) {
  Write("ok.json", "{}");
  struct Case {
    std::string skins, data, mustMention;
  };
  // Rows with "{}" as data put the fault in the settings file; the later ones keep the settings
  // valid and break d.json.
  const Case cases[] = {
      {"{", "{}", "not valid JSON"},
      {R"({"skins": []})", "{}", "\"skins\""},
      {R"({"skinIndex": "1", "skins": [{"gameData": "d.json"}]})", "{}", "\"skinIndex\""},
      {R"({"skins": [{"name": "n"}]})", "{}", "gameData"},
      {R"({"skins": [{"gameData": "missing.json"}]})", "{}", "missing.json"},
      {R"({"skins": [{"gameData": "d.json"}]})", R"({"rewardAdCoins": "ten"})", "\"rewardAdCoins\" must be an integer"},
      {R"({"skins": [{"gameData": "d.json"}]})", R"({"gameMode": 1})", "\"gameMode\""},
      {R"({"skins": [{"gameData": "d.json"}]})", R"({"guestAvatars": ["a", 2]})", "\"guestAvatars\""},
      {R"({"skins": [{"gameData": "d.json"}]})", R"({"useAds": "yes"})", "\"useAds\" must be true or false"},
      {R"({"skins": [{"gameData": "d.json"}]})", R"([1])", "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skins + " / " + c.data);
    Write("skins.json", c.skins);
    Write("d.json", c.data);
    auto r = Load();
    EXPECT_FALSE(r.settings);
    EXPECT_NE(r.error.find(c.mustMention), std::string::npos) << r.error;
  }
}

TEST_F(GameDataTest, SetCurrentOverridesUntilCleared) {
  GameData d;
  d.gameTitle = "Test";
  GameData::SetCurrent(d);
  EXPECT_EQ(GameData::Current().gameTitle, "Test");
  GameData::ClearCache();
  EXPECT_EQ(GameData::Current().gameTitle, "Zindle");
}

}  // namespace
}  // namespace zindle
