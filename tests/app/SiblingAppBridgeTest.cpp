// The bridge to a retired sibling app's preferences: what it reads, what it refuses, and that
// it answers on the main thread without touching the other app's files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/AppFixture.h"
#include "app/SiblingAppBridge.h"

namespace zindle::testing {
namespace {

namespace fs = std::filesystem;

// Runs SiblingAppBridge against a temporary folder that plays the part of the other apps' data.
// Write puts a preferences.json under a package's name, a bridge is built on that folder, and Sync
// asks it for the package and turns frames until the callback has run. The tests then compare the
// answer with PlayerPreference, which the bridge fills, and with the file on disk. The folder's
// name holds the process id and the test's name, so parallel runs do not share it.
struct Bridge : AppFixture {
  fs::path apps;
  void SetUp() override {
    AppFixture::SetUp();
    apps = fs::temp_directory_path() / ("zindle-bridge-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(apps);
    fs::create_directories(apps);
  }
  void TearDown() override {
    fs::remove_all(apps);
    AppFixture::TearDown();
  }
  void Write(const std::string& package, const std::string& text) {
    fs::create_directories(apps / package);
    std::ofstream(apps / package / "preferences.json") << text;
  }
  // Runs frames until the answer has come (the read runs on a thread of its own).
  std::optional<std::pair<bool, std::string>> Sync(SiblingAppBridge& bridge, const std::string& package) {
    std::optional<std::pair<bool, std::string>> answer;
    bridge.SyncData(package, [&](bool ok, std::string data) { answer.emplace(ok, std::move(data)); });
    // This holds for refused names too: even an answer that needs no file has to wait for a later
    // frame.
    EXPECT_FALSE(answer) << "answered inside the call";
    // At least two seconds of waiting in all. If no answer comes the result is empty, which the
    // callers' ASSERT_TRUE reports.
    for (int i = 0; i < 2000 && !answer; ++i) {
      loop.RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return answer;
  }
};

TEST_F(Bridge, CopiesTheFourValuesIntoThePreferences) {
  Write("org.zindle.classic", R"({"gamesPlayed": 12, "playerXP": 3400, "winCount": 7, "coins": 950, "other": "x"})");
  SiblingAppBridge bridge(loop, apps);
  auto answer = Sync(bridge, "org.zindle.classic");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->first);
  // The answer carries just the four known keys, without spaces; "other" is dropped.
  EXPECT_EQ(answer->second, R"({"gamesPlayed":12,"playerXP":3400,"winCount":7,"coins":950})");
  EXPECT_EQ(PlayerPreference::gamesPlayed(), 12);
  EXPECT_EQ(PlayerPreference::playerXP(), 3400);
  EXPECT_EQ(PlayerPreference::winCount(), 7);
  EXPECT_EQ(PlayerPreference::coins(), 950);
}

TEST_F(Bridge, RefusesNamesThatAreNotPackagesAndFilesItCannotUse) {
  Write("org.zindle.classic", R"({"coins": 5})");
  // The root is one level below the file written above, so "../org.zindle.classic" joined
  // unchecked would reach a real file and copy its 5 coins.
  SiblingAppBridge bridge(loop, apps / "sub");
  fs::create_directories(apps / "sub");
  // Among the refused: "org" has a single part, "org..x" an empty one and "a.b c" a space.
  for (const std::string bad : {"../org.zindle.classic", "org.zindle.classic/..", "/etc", "", "org", "org..x", "a.b c"}) {
    EXPECT_FALSE(SiblingAppBridge::IsValidPackageName(bad)) << bad;
    auto answer = Sync(bridge, bad);
    ASSERT_TRUE(answer) << bad;
    EXPECT_FALSE(answer->first) << bad;
  }
  EXPECT_EQ(PlayerPreference::coins(), -1);  // nothing copied
  EXPECT_TRUE(SiblingAppBridge::IsValidPackageName("org.zindle.classic"));
}

TEST_F(Bridge, ADamagedOrEmptyFileChangesNothingAndIsLeftAsItWas) {
  const std::string damaged = "{not json";
  Write("org.zindle.broken", damaged);
  // This one parses but offers nothing to copy: playerName is not one of the four keys, and -4
  // coins are not accepted.
  Write("org.zindle.empty", R"({"playerName": "Old", "coins": -4})");
  SiblingAppBridge bridge(loop, apps);
  for (const char* package : {"org.zindle.broken", "org.zindle.empty", "org.zindle.missing"}) {
    auto answer = Sync(bridge, package);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->first) << package;
  }
  std::ifstream in(apps / "org.zindle.broken" / "preferences.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), damaged);
  // Nor may the bridge set a damaged file aside under another name, since the folder belongs to
  // the other app.
  EXPECT_FALSE(fs::exists(apps / "org.zindle.broken" / "preferences.json.bad"));
  EXPECT_EQ(PlayerPreference::coins(), -1);
}

}  // namespace
}  // namespace zindle::testing
