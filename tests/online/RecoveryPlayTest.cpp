// Online games that lose a member for a while: a real zindle-server, zindle-bot processes and a
// zindle-netfault proxy in front of the server for the member whose network fails. A member cut
// off for a few seconds rejoins its own seat, loads the current game and the room plays on to
// the same end on every process; one cut off past the seat's time-to-live is replaced by the
// computer; a master going to the background hands the role to a member in the foreground.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BotGameJudge.h"
#include "BotHarness.h"
#include "NetFaultHarness.h"
#include "backend/ServerHarness.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "online/RoomRules.h"

namespace zindle::testing {
namespace {

constexpr double kWall = 100.0;  // the longest any bot of these tests may take

class RecoveryPlay : public ::testing::Test {
 protected:
  std::filesystem::path root;
  std::unique_ptr<ServerHarness> server;
  std::unique_ptr<NetFaultProcess> proxy;
  int nextBot = 0;

  void SetUp() override {
    if (!std::filesystem::exists(BotBinary())) GTEST_SKIP() << "no zindle-bot at " << BotBinary();
    if (!std::filesystem::exists(NetFaultBinary())) GTEST_SKIP() << "no zindle-netfault at " << NetFaultBinary();
    // One folder per test (a parameterised test's name holds a '/').
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root = std::filesystem::temp_directory_path() / ("zindle-recovery-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    server = std::make_unique<ServerHarness>(root / "server");
    ASSERT_TRUE(server->Start({"--title", "zindle-main", "--account-rate", "0", "--login-rate-per-address", "0",
                               "--login-rate-per-id", "0", "--rate-per-address", "0"}));
    proxy = std::make_unique<NetFaultProcess>(server->Port());
  }
  void TearDown() override {
    proxy.reset();
    server.reset();
    if (!HasFailure()) std::filesystem::remove_all(root);
  }

  // A bot; `faulty` ones reach the rooms through the proxy.
  std::unique_ptr<BotProcess> Bot(std::vector<std::string> args, bool faulty, double speed) {
    const std::string name = "bot" + std::to_string(++nextBot);
    std::vector<std::string> all = {"--server", server->Url(), "--title", "zindle-main", "--data-dir",
                                    (root / name).string(), "--name", name + " Tester", "--speed",
                                    std::to_string(speed), "--timeout", std::to_string(kWall), "--countdown", "2",
                                    "--seed", std::to_string(nextBot), "--json"};
    if (faulty) {
      all.push_back("--rooms");
      all.push_back("ws://127.0.0.1:" + std::to_string(proxy->port()) + "/rooms");
    }
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<BotProcess>(all, root / (name + ".log"));
  }
  std::string Log(int bot) const {
    std::ifstream in(root / ("bot" + std::to_string(bot) + ".log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string WaitForCode(const std::filesystem::path& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(file);
      std::string code;
      if (in >> code && code.size() == 4) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  // Every process ended the game the same way.
  static void ExpectOneEnd(const std::vector<nlohmann::json>& games) {
    for (std::size_t i = 1; i < games.size(); ++i) {
      EXPECT_EQ(games[i]["hash"], games[0]["hash"]);
      EXPECT_EQ(games[i]["standings"], games[0]["standings"]);
    }
  }
  static void ExpectNoMoveLostOrDoubled(const std::vector<nlohmann::json>& games) {
    EXPECT_EQ(botjudge::MovesLost(games), 0);
    for (const auto& g : games) EXPECT_EQ(botjudge::MovesAppliedTwice(g), std::vector<std::string>{});
  }
  static int ComputerSeats(const nlohmann::json& game) {
    int n = 0;
    for (const auto& s : game["standings"]) n += s["ai"].get<bool>() ? 1 : 0;
    return n;
  }
};

// The joiner's connection is cut (and new connections refused) in the middle of the game, for a
// moment, for a while and for nearly the seat's whole time-to-live (20 s): it rejoins its seat,
// loads the master's game and both play on to the same end.
class RecoveryCut : public RecoveryPlay, public ::testing::WithParamInterface<int> {};

TEST_P(RecoveryCut, AMemberCutRejoinsItsSeatAndTheGameEndsTheSame) {
  const int cut = GetParam();
  const auto codeFile = root / "code";
  auto master = Bot({"--create-private", "2", "--stock", "6", "--code-file", codeFile.string()}, false, 4.0);
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  auto joiner = Bot({"--join", code}, true, 4.0);
  ASSERT_TRUE(joiner->WaitFor("joined room", 20)) << joiner->Output() << Log(2);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the game is under way
  ASSERT_EQ(proxy->Command("cut all " + std::to_string(cut)).rfind("ok", 0), 0u);
  EXPECT_TRUE(joiner->WaitFor("rejoined and loaded the game", cut + 20.0)) << Log(2);
  ASSERT_EQ(joiner->Wait(kWall), 0) << joiner->Output() << Log(2);
  ASSERT_EQ(master->Wait(kWall), 0) << master->Output() << Log(1);
  const auto a = master->Summary()["games"];
  const auto b = joiner->Summary()["games"];
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0]["hash"], b[0]["hash"]);
  EXPECT_EQ(a[0]["standings"], b[0]["standings"]);
  EXPECT_EQ(ComputerSeats(a[0]), 0) << "the joiner kept its seat";
  EXPECT_GE(b[0]["rejoins"].get<int>(), 1);
  for (const auto& g : {a[0], b[0]}) EXPECT_EQ(botjudge::MovesAppliedTwice(g), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Seconds, RecoveryCut, ::testing::Values(2, 8, 18),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "s"; });

// The joiner is cut the moment its first game ends (on the game-over screen) while the room
// goes on to its next game: it rejoins, loads that game into a fresh game scene and plays its
// own turns in it (before, it kept the last game's end as its state and only its turn timer
// moved for it), to the same end as the master.
TEST_F(RecoveryPlay, AMemberCutOnTheGameOverScreenPlaysTheNextGameItself) {
  const auto codeFile = root / "code";
  auto master = Bot({"--create-private", "2", "--stock", "6", "--games", "2", "--code-file", codeFile.string()},
                    false, 4.0);
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  auto joiner = Bot({"--join", code, "--games", "2"}, true, 4.0);
  ASSERT_TRUE(joiner->WaitFor("game 1 hash", 60)) << joiner->Output() << Log(2);
  ASSERT_EQ(proxy->Command("cut all 3").rfind("ok", 0), 0u);
  EXPECT_TRUE(joiner->WaitFor("rejoined and loaded the game", 30)) << Log(2);
  ASSERT_EQ(joiner->Wait(kWall), 0) << joiner->Output() << Log(2);
  ASSERT_EQ(master->Wait(kWall), 0) << master->Output() << Log(1);
  const auto a = master->Summary()["games"];
  const auto b = joiner->Summary()["games"];
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  ExpectOneEnd(std::vector<nlohmann::json>{a[1], b[1]});
  EXPECT_EQ(ComputerSeats(a[1]), 0) << "the joiner kept its seat";
  // The joiner's seat (1) played onto the build piles itself: a turn left to the timer only
  // discards.
  int builds = 0;
  for (const auto& m : b[1]["moves"]) {
    const botjudge::Move move = botjudge::ParseMove(m.get<std::string>());
    if (move.text.rfind("1:", 0) == 0 && move.cell == 1) ++builds;
  }
  EXPECT_GT(builds, 0) << b[1]["moves"];
}

// Cut past the seat's time-to-live (3 s here): the master's computer takes the seat over and
// finishes the game; the member that lost it is sent back to the menu.
TEST_F(RecoveryPlay, AMemberCutPastTheTimeToLiveIsReplacedByTheComputer) {
  const auto codeFile = root / "code";
  auto master = Bot({"--create-private", "2", "--stock", "6", "--player-ttl", "3000", "--code-file",
                     codeFile.string()}, false, 4.0);
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  auto joiner = Bot({"--join", code, "--player-ttl", "3000"}, true, 4.0);
  ASSERT_TRUE(joiner->WaitFor("joined room", 20)) << joiner->Output() << Log(2);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(proxy->Command("cut all 12").rfind("ok", 0), 0u);
  EXPECT_EQ(joiner->Wait(kWall), 2) << joiner->Output() << Log(2);
  ASSERT_EQ(master->Wait(kWall), 0) << master->Output() << Log(1);
  const auto games = master->Summary()["games"];
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(ComputerSeats(games[0]), 1);
  EXPECT_TRUE(joiner->Summary()["games"].empty());
}

// The master is killed (SIGKILL) in the middle of the game: another member takes the role over,
// the master's seat goes to the computer once its time-to-live (3 s) is over, and the survivors
// play on to the same end, having seen the same moves, none twice.
TEST_F(RecoveryPlay, TheMasterKilledMidGameIsTakenOverAndNoMoveIsLostOrDoubled) {
  const auto codeFile = root / "code";
  auto master = Bot({"--create-private", "3", "--stock", "6", "--player-ttl", "3000", "--code-file",
                     codeFile.string()}, false, 4.0);
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  std::vector<std::unique_ptr<BotProcess>> survivors;
  survivors.push_back(Bot({"--join", code}, false, 4.0));
  survivors.push_back(Bot({"--join", code}, false, 4.0));
  for (auto& b : survivors) ASSERT_TRUE(b->WaitFor("joined room", 20)) << b->Output();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  master->Kill();
  std::vector<nlohmann::json> games;
  for (std::size_t i = 0; i < survivors.size(); ++i) {
    ASSERT_EQ(survivors[i]->Wait(kWall), 0) << survivors[i]->Output() << Log(int(i) + 2);
    // The lowest remaining member (actor 2) became the master.
    EXPECT_NE(survivors[i]->Output().find("master is actor 2"), std::string::npos) << survivors[i]->Output();
    const auto g = survivors[i]->Summary()["games"];
    ASSERT_EQ(g.size(), 1u);
    games.push_back(g[0]);
  }
  ExpectOneEnd(games);
  EXPECT_EQ(ComputerSeats(games[0]), 1) << "the killed master's seat";
  // Each survivor saw the others' moves; the moves of the third seat (the master's, then the
  // computer's) were seen by both in the same order, and no move came twice.
  auto movesOf = [](const nlohmann::json& game, const std::string& seat) {
    std::vector<std::string> out;
    for (const auto& m : game["moves"]) {
      const std::string s = m.get<std::string>();
      if (s.rfind(seat + ":", 0) == 0) out.push_back(s);
    }
    return out;
  };
  EXPECT_EQ(movesOf(games[0], "0"), movesOf(games[1], "0"));
  // A move applied twice shows as a card making the same move twice in a row (a card dealt again
  // after its build pile went back into the deck may repeat a move, but not without one between).
  for (const auto& g : games) {
    std::map<std::string, std::string> lastOfCard;
    for (const auto& m : g["moves"]) {
      const std::string move = m.get<std::string>();
      const std::string card = move.substr(move.find(':') + 1, move.find(':', move.find(':') + 1) - move.find(':') - 1);
      EXPECT_NE(lastOfCard[card], move) << "twice: " << move;
      lastOfCard[card] = move;
    }
  }
}

// The master goes to the background in the middle of the game: it hands the role to a member in
// the foreground, the others are told it is minimised, and the game ends the same everywhere.
TEST_F(RecoveryPlay, TheMasterGoingToTheBackgroundHandsTheRoleToAMemberInTheForeground) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "3", "--stock", "5", "--background", "4:16", "--code-file",
                      codeFile.string()}, false, 4.0));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  bots.push_back(Bot({"--join", code}, false, 4.0));
  bots.push_back(Bot({"--join", code}, false, 4.0));
  ASSERT_TRUE(bots[0]->WaitFor("to the background", 40)) << bots[0]->Output() << Log(1);
  for (auto& b : bots) EXPECT_TRUE(b->WaitFor("master is actor 2", 10)) << b->Output();
  EXPECT_TRUE(bots[0]->WaitFor("back in the foreground", 20)) << bots[0]->Output();
  std::vector<nlohmann::json> games;
  for (std::size_t i = 0; i < bots.size(); ++i) {
    ASSERT_EQ(bots[i]->Wait(kWall), 0) << bots[i]->Output() << Log(int(i) + 1);
    games.push_back(bots[i]->Summary()["games"][0]);
  }
  ExpectOneEnd(games);
  EXPECT_EQ(ComputerSeats(games[0]), 0);
  EXPECT_NE(Log(2).find(Game::GetLocTxt(LKeys::MINIMISED)), std::string::npos) << Log(2);
}


// Every player goes to the background, the master last: there is nobody in the foreground to
// hand the role to, so it stays; the game waits for them and, once they are back, plays on to
// the same end on every process (all four reach the rooms through the proxy).
TEST_F(RecoveryPlay, WithEveryPlayerInTheBackgroundTheMasterRoleStaysAndTheGameGoesOnAfter) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  // Game seconds after the first game began (each process counts from its own start of the game,
  // a fraction of a wall second apart): the others are away from 4 to 30, the master from 12 to
  // 24, so all four are away together for twelve game seconds.
  bots.push_back(Bot({"--create-private", "4", "--stock", "5", "--background", "12:12", "--code-file",
                      codeFile.string()}, true, 4.0));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  for (int i = 0; i < 3; ++i) bots.push_back(Bot({"--join", code, "--background", "4:26"}, true, 4.0));
  for (std::size_t i = 0; i < bots.size(); ++i) {
    ASSERT_TRUE(bots[i]->WaitFor("back in the foreground", 60)) << bots[i]->Output() << Log(int(i) + 1);
  }
  std::vector<nlohmann::json> games;
  for (std::size_t i = 0; i < bots.size(); ++i) {
    ASSERT_EQ(bots[i]->Wait(kWall), 0) << bots[i]->Output() << Log(int(i) + 1);
    // The creator (actor 1) is the only master any process ever heard of.
    const std::string out = bots[i]->Output();
    for (auto at = out.find("master is actor "); at != std::string::npos; at = out.find("master is actor ", at + 1))
      EXPECT_EQ(out.substr(at, 18), "master is actor 1\n") << "the role moved: " << out;
    const auto g = bots[i]->Summary()["games"];
    ASSERT_EQ(g.size(), 1u) << bots[i]->Output();
    games.push_back(g[0]);
  }
  ExpectOneEnd(games);
  EXPECT_EQ(ComputerSeats(games[0]), 0) << "nobody lost a seat";
  ExpectNoMoveLostOrDoubled(games);
}


// A member leaves for good, and the computer plays its seat on the master; the master is killed
// (SIGKILL) while that computer seat's turn is under way. Another member takes the role over and
// the computer's turn goes on there; both survivors saw the same moves, none twice, none lost.
TEST_F(RecoveryPlay, TheMasterKilledDuringAComputerSeatsTurnIsTakenOverWithNoMoveLostOrDoubled) {
  const auto codeFile = root / "code";
  auto master = Bot({"--create-private", "4", "--stock", "6", "--player-ttl", "3000", "--code-file",
                     codeFile.string()}, false, 4.0);
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  std::vector<std::unique_ptr<BotProcess>> survivors;
  survivors.push_back(Bot({"--join", code}, false, 4.0));
  survivors.push_back(Bot({"--join", code}, false, 4.0));
  for (auto& b : survivors) ASSERT_TRUE(b->WaitFor("joined room", 20)) << b->Output();
  auto leaver = Bot({"--join", code, "--leave-after-moves", "1"}, false, 4.0);
  ASSERT_TRUE(leaver->WaitFor("left after", 40)) << leaver->Output() << Log(4);
  ASSERT_TRUE(master->WaitFor("by the computer of this process", 40)) << master->Output() << Log(1);
  master->Kill();
  std::vector<nlohmann::json> games;
  for (std::size_t i = 0; i < survivors.size(); ++i) {
    ASSERT_EQ(survivors[i]->Wait(kWall), 0) << survivors[i]->Output() << Log(int(i) + 2);
    EXPECT_NE(survivors[i]->Output().find("master is actor 2"), std::string::npos) << survivors[i]->Output();
    const auto g = survivors[i]->Summary()["games"];
    ASSERT_EQ(g.size(), 1u);
    games.push_back(g[0]);
  }
  ExpectOneEnd(games);
  EXPECT_EQ(ComputerSeats(games[0]), 2) << "the leaver's seat and the killed master's";
  EXPECT_EQ(games[0]["moves"], games[1]["moves"]);
  ExpectNoMoveLostOrDoubled(games);
}

// A private room of four loses a member (killed; its seat's time-to-live is 3 s) before it is
// full: the master reopens it, hidden from the lobby, everyone waits with the room's code on
// screen, and once two more have joined the game is played to the same end on every process.
TEST_F(RecoveryPlay, APrivateRoomLosingAPlayerBeforeTheStartReopensAndWaits) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> players;
  players.push_back(Bot({"--create-private", "4", "--stock", "3", "--player-ttl", "3000", "--code-file",
                         codeFile.string()}, false, 4.0));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  players.push_back(Bot({"--join", code}, false, 4.0));
  ASSERT_TRUE(players.back()->WaitFor("joined room", 20)) << Log(2);
  auto lost = Bot({"--join", code}, false, 4.0);
  ASSERT_TRUE(lost->WaitFor("joined room", 20)) << Log(3);
  lost->Kill();
  const std::string waiting = RoomRules::WaitingForPlayersNotice(2, code);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Log(2).find(waiting) == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(Log(2).find(waiting), std::string::npos) << Log(2);
  for (int i = 0; i < 2; ++i) {
    players.push_back(Bot({"--join", code}, false, 4.0));
    ASSERT_TRUE(players.back()->WaitFor("joined room", 20)) << Log(nextBot);
  }
  std::vector<nlohmann::json> games;
  for (std::size_t i = 0; i < players.size(); ++i) {
    ASSERT_EQ(players[i]->Wait(kWall), 0) << players[i]->Output() << Log(i == 0 ? 1 : int(i) + 2);
    const auto g = players[i]->Summary()["games"];
    ASSERT_EQ(g.size(), 1u);
    games.push_back(g[0]);
  }
  for (std::size_t i = 1; i < games.size(); ++i) EXPECT_EQ(games[i]["hash"], games[0]["hash"]);
  EXPECT_EQ(ComputerSeats(games[0]), 0) << "four people";
}

}  // namespace
}  // namespace zindle::testing
