// The program's table options: stock sizes, the standings line, and whole runs of the real
// `zindle` binary (the headless demo game to the end, quitting and resuming).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "TableTestSupport.h"
#include "platform/SaveFileStore.h"
#include "engine/Image.h"
#include "table/TableApp.h"

namespace zindle::testing {
namespace {

namespace fs = std::filesystem;

TEST(TableAppOptions, StockSizes) {
  for (int ok : {0, 5, 17, 30}) EXPECT_EQ(TableApp::CheckStock(ok), "") << ok;
  for (int bad : {-1, 1, 4, 31, 100}) EXPECT_NE(TableApp::CheckStock(bad), "") << bad;
}

TEST(TableAppOptions, StandingsLine) {
  auto a = std::make_shared<Player>(PlayerType::Opponent, 1, true);
  a->CreatePlayerProfile(PlayerProfileCC("Ava Long", "", 0, "", 0), false);
  a->UpdateWinnerStanding(0);
  auto b = std::make_shared<Player>(PlayerType::LocalPlayer, 0, false);
  b->CreatePlayerProfile(PlayerProfileCC("Robin", "", 0, "", 0), false);
  b->AddCardsToStockPile({std::make_shared<Card>(3, false, 0, 0, 1), std::make_shared<Card>(4, false, 0, 0, 2)}, false);
  b->UpdateWinnerStanding(1);
  EXPECT_EQ(TableApp::FormatStandings({a, b}), "standings: 1st Ava (0 left), 2nd Robin (2 left)");
}

// The felt is painted before the table opens: the game scene's felt is that painting, at its
// size, and painting it ahead drew nothing on the screen.
TEST_F(TableTest, TheFeltIsPaintedBeforeTheTableOpens) {
  TableApp::PaintFeltAhead(*engine);
  EXPECT_EQ(engine->Art().PaintCount(), 1u);
  EXPECT_EQ(engine->Stage().FindDescendant("FeltAhead"), nullptr) << "the stand-in is gone";
  OpenGame();
  auto* felt = dynamic_cast<Image*>(engine->Stage().FindDescendant("Felt"));
  ASSERT_NE(felt, nullptr);
  ASSERT_NE(felt->GetArt(), nullptr);
  const Window& window = engine->GetWindow();
  EXPECT_TRUE(engine->Art().Has(*felt->GetArt(), window.OutputWidth(), window.OutputHeight()));
  EXPECT_EQ(felt->WorldBounds().w, window.DesignSize().x);
}

// The real program, run with its output captured.
struct ProgramRun {
  int status = -1;
  std::string out;
};

ProgramRun RunZindle(const std::vector<std::string>& args) {
  const fs::path binary = fs::path(ZINDLE_BINARY_DIR) / "src" / "zindle";
  ProgramRun run;
  if (!fs::exists(binary)) return run;
  std::string command = binary.string();
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) run.out += buffer.data();
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ZindleBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(ZINDLE_BINARY_DIR) / "src" / "zindle")) << "build the zindle target first";
    dir = fs::temp_directory_path() / ("zindle-table-bin-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(ZindleBinaryTest, HeadlessDemoGamePlaysToTheEndAndReportsTheStandings) {
  const fs::path shot = dir / "gameover.png";
  const ProgramRun run = RunZindle({"--headless", "--autoplay", "--stock", "5", "--until-game-over", "--screenshot",
                             shot.string(), "--data-dir", (dir / "data").string(), "--seed", "11"});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto at = run.out.find("standings: 1st ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
  EXPECT_NE(line.find("(0 left)"), std::string::npos) << line;
  for (const char* place : {"2nd ", "3rd ", "4th "}) EXPECT_NE(line.find(place), std::string::npos) << line;
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
  // A finished game cannot be resumed.
  SaveFileStore saves(dir / "data" / "saves");
  EXPECT_FALSE(ZindleGameManager::HasSavedGame(saves));
}

TEST_F(ZindleBinaryTest, StoppedGameIsResumedByResume) {
  const std::string data = (dir / "data").string();
  // Stopped in the middle: the game was saved at the start of the last turn.
  ProgramRun first = RunZindle({"--headless", "--autoplay", "--stock", "8", "--frames", "900", "--data-dir", data, "--seed", "5"});
  ASSERT_EQ(first.status, 0) << first.out;
  SaveFileStore saves(dir / "data" / "saves");
  const auto saved = ZindleGameManager::ReadSavedGame(saves);
  ASSERT_NE(saved, nullptr);
  // The app waited for its last save at quit: the file is whole, with no write left half-done.
  for (const auto& entry : fs::directory_iterator(dir / "data" / "saves"))
    EXPECT_EQ(entry.path().filename(), "offlinesavedgame.save");
  std::vector<std::string> names;
  int savedCards = 0;
  for (const auto& p : saved->players()) {
    names.push_back(p->playerProfile().playerName());
    savedCards += static_cast<int>(p->StockPile().size());
  }
  EXPECT_LT(savedCards, 4 * 8) << "cards were played before the stop";

  ProgramRun second = RunZindle({"--headless", "--resume", "--autoplay", "--until-game-over", "--data-dir", data, "--seed", "6"});
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("no saved game"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("resuming the saved game"), std::string::npos) << second.out;
  for (const auto& name : names) EXPECT_NE(second.out.find(" " + name + " ("), std::string::npos) << name << second.out;
}

TEST_F(ZindleBinaryTest, BadStockSizeIsRefused) {
  const ProgramRun run = RunZindle({"--headless", "--frames", "2", "--stock", "3", "--data-dir", (dir / "d").string()});
  EXPECT_NE(run.status, 0);
}

}  // namespace
}  // namespace zindle::testing
