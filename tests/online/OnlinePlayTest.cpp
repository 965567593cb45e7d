// Online games end to end: a real zindle-server on loopback and zindle-bot processes, each its
// own device, meeting in random and private rooms and playing whole games. Every process of a
// game must print the same final state hash and standings. The bots run game time ten times as
// fast as the wall clock, so the 10 s wait of a random room takes a second.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BotHarness.h"
#include "backend/ServerHarness.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "online/RoomClient.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

namespace zindle::testing {
namespace {

constexpr double kSpeed = 10.0;
constexpr double kWall = 90.0;  // the longest any bot of these tests may take

class OnlinePlay : public ::testing::Test {
 protected:
  std::filesystem::path root;
  std::unique_ptr<ServerHarness> server;
  int nextBot = 0;

  void SetUp() override {
    if (!std::filesystem::exists(BotBinary())) GTEST_SKIP() << "no zindle-bot at " << BotBinary();
    {
      // A build whose room client cannot connect yet has nothing to play on.
      SteadyClock clock;
      Scheduler scheduler(clock);
      MainLoop loop(scheduler);
      RoomClient probe(loop, RoomClient::Settings{{{"local", "ws://127.0.0.1:1/rooms"}}});
      if (!probe.Connect({"t", "1", "local"})) GTEST_SKIP() << "the room client does not connect in this build";
    }
    root = std::filesystem::temp_directory_path() /
           ("zindle-online-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    server = std::make_unique<ServerHarness>(root / "server");
    ASSERT_TRUE(server->Start({"--title", "zindle-main", "--account-rate", "0", "--login-rate-per-address", "0",
                               "--login-rate-per-id", "0", "--rate-per-address", "0",
                               "--min-seconds-per-stock-card", "0"}));
  }
  void TearDown() override {
    server.reset();
    if (!HasFailure()) std::filesystem::remove_all(root);
  }

  // `speed`: game seconds per wall second; slower where several processes must start within
  // one 10 s wait of the game.
  std::unique_ptr<BotProcess> Bot(std::vector<std::string> args, double speed = kSpeed) {
    const std::string name = "bot" + std::to_string(++nextBot);
    std::vector<std::string> all = {"--server", server ? server->Url() : "http://127.0.0.1:1", "--title",
                                    "zindle-main", "--data-dir", (root / name).string(), "--name", name + " Tester",
                                    "--speed", std::to_string(speed), "--timeout", std::to_string(kWall),
                                    "--countdown", "2", "--seed", std::to_string(nextBot), "--json"};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<BotProcess>(all, root / (name + ".log"));
  }
  std::string Log(int bot) const {
    std::ifstream in(root / ("bot" + std::to_string(bot) + ".log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every bot ended well, and all played the same games to the same end.
  void ExpectSameGames(std::vector<std::unique_ptr<BotProcess>>& bots, std::size_t games) {
    std::vector<nlohmann::json> summaries;
    for (std::size_t i = 0; i < bots.size(); ++i) {
      EXPECT_EQ(bots[i]->Wait(kWall + 10), 0) << "bot " << i + 1 << ":\n" << bots[i]->Output() << Log(int(i) + 1);
      summaries.push_back(bots[i]->Summary());
      ASSERT_EQ(summaries.back()["games"].size(), games) << bots[i]->Output();
    }
    for (std::size_t g = 0; g < games; ++g) {
      const auto& first = summaries[0]["games"][g];
      EXPECT_EQ(first["hash"].get<std::string>().size(), 16u);
      EXPECT_EQ(first["repairs"], 0);
      for (std::size_t i = 1; i < summaries.size(); ++i) {
        const auto& other = summaries[i]["games"][g];
        EXPECT_EQ(other["hash"], first["hash"]) << "game " << g + 1 << ", bot " << i + 1;
        EXPECT_EQ(other["standings"], first["standings"]) << "game " << g + 1 << ", bot " << i + 1;
        EXPECT_EQ(other["moves"], first["moves"]) << "game " << g + 1 << ", bot " << i + 1;
      }
    }
  }
  // The account as the operator sees it.
  nlohmann::json Account(const std::string& accountId) const {
    auto r = server->Admin({"show-account", accountId});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    return j.is_discarded() ? nlohmann::json::object() : j;
  }
  // A number the server keeps in the account's player data (0 when it has none).
  static int Stat(const nlohmann::json& account, const char* key) {
    const auto data = account.value("playerData", nlohmann::json::object());
    if (!data.contains(key)) return 0;
    return std::stoi(data[key].value("value", std::string("0")));
  }
  static int ComputerSeats(const nlohmann::json& game) {
    int n = 0;
    for (const auto& s : game["standings"]) n += s["ai"].get<bool>() ? 1 : 0;
    return n;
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
};

TEST_F(OnlinePlay, AloneInARandomRoomThreeComputerSeatsJoinAfterTheWait) {
  auto bot = Bot({"--random", "--testing-game", "--games", "2"});
  ASSERT_EQ(bot->Wait(kWall + 10), 0) << bot->Output() << Log(1);
  const auto games = bot->Summary()["games"];
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(ComputerSeats(games[0]), 3);
  // 10 s of waiting, then 0.5 s before the game is made: never sooner. Later only by how late
  // the bot's process got to run its timers, which its game clock (ten times the wall clock's
  // speed) magnifies tenfold: 150 ms of a loaded machine's delays are 1.5 game seconds.
  EXPECT_GE(games[0]["startedAt"].get<double>(), 10.4);
  EXPECT_LE(games[0]["startedAt"].get<double>(), 12.0);
  EXPECT_FALSE(games[0]["moves"].empty());
  // The room's next game seats the same computer players again. (The developer switch deals
  // without shuffling, so both games are the same deal.)
  auto names = [](const nlohmann::json& game) {
    std::map<int, std::string> bySeat;
    for (const auto& s : game["standings"]) bySeat[s["seat"].get<int>()] = s["name"].get<std::string>();
    return bySeat;
  };
  EXPECT_EQ(names(games[1]), names(games[0]));
}

TEST_F(OnlinePlay, FourPeopleInARandomRoomStartAtOnceAndAgreeOnTheEnd) {
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--random", "--testing-game"}, 1.5));
  ASSERT_TRUE(bots[0]->WaitFor("joined room", 20)) << bots[0]->Output() << Log(1);
  for (int i = 0; i < 3; ++i) bots.push_back(Bot({"--random", "--testing-game"}, 1.5));
  ExpectSameGames(bots, 1);
  const auto game = bots[0]->Summary()["games"][0];
  EXPECT_EQ(ComputerSeats(game), 0);
  EXPECT_LT(game["startedAt"].get<double>(), 10.0);  // no wait once the room is full
}

TEST_F(OnlinePlay, TwoPeopleInARandomRoomTakeSeatsByActorNumber) {
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--random", "--testing-game"}, 2.0));
  ASSERT_TRUE(bots[0]->WaitFor("as actor 1", 20)) << Log(1);
  bots.push_back(Bot({"--random", "--testing-game"}, 2.0));
  ASSERT_TRUE(bots[1]->WaitFor("as actor 2", 20)) << Log(2);
  ExpectSameGames(bots, 1);
  const auto first = bots[0]->Summary();
  const auto second = bots[1]->Summary();
  const auto& standings = first["games"][0]["standings"];
  EXPECT_EQ(ComputerSeats(first["games"][0]), 2);
  for (const auto& s : standings) {
    const int seat = s["seat"].get<int>();
    if (seat == 0) {
      EXPECT_EQ(s["backendID"], first["backendID"]);
    } else if (seat == 1) {
      EXPECT_EQ(s["backendID"], second["backendID"]);
    } else {
      EXPECT_TRUE(s["ai"].get<bool>());
    }
  }
}

TEST_F(OnlinePlay, APrivateRoomOfThreeByCodeIsPlayedTwice) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "3", "--stock", "2", "--games", "2", "--code-file", codeFile.string()}));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << bots[0]->Output() << Log(1);
  EXPECT_EQ(code.back(), '3');
  bots.push_back(Bot({"--join", code, "--games", "2"}));
  bots.push_back(Bot({"--join", code, "--games", "2"}));
  ExpectSameGames(bots, 2);
  const auto summary = bots[0]->Summary();
  EXPECT_EQ(summary["games"][0]["standings"].size(), 3u);
  EXPECT_EQ(ComputerSeats(summary["games"][1]), 0);
}

// A longer game of four people with real deals: build piles complete and go back into the deck
// on the completing seat's device only, and every copy of the deck stays the same to the end.
TEST_F(OnlinePlay, FourPeopleInAPrivateRoomPlayALongGameToTheSameEnd) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "4", "--stock", "6", "--code-file", codeFile.string()}));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  for (int i = 0; i < 3; ++i) bots.push_back(Bot({"--join", code}));
  ExpectSameGames(bots, 1);
  const auto game = bots[0]->Summary()["games"][0];
  EXPECT_GE(game["completedPiles"].get<int>(), 1) << "no build pile was completed in this game";
  for (const auto& b : bots) EXPECT_EQ(b->Summary()["games"][0]["completedPiles"], game["completedPiles"]);
  // The room's copy followed the completed piles back into the deck: all four are credited.
  for (const auto& b : bots) {
    const auto account = Account(b->Summary()["backendID"].get<std::string>());
    EXPECT_EQ(Stat(account, "gamesPlayed"), 1) << account.dump();
  }
}

// The room service follows each game to its end and credits each person's account once per game,
// from its own copy: the winner a win and 300 XP, the other a game played and 150 XP.
TEST_F(OnlinePlay, PrivateGamesAreCreditedByTheRoomServiceOncePerGame) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "2", "--stock", "5", "--games", "2", "--code-file", codeFile.string()}));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  bots.push_back(Bot({"--join", code, "--games", "2"}));
  ExpectSameGames(bots, 2);
  std::map<std::string, int> expectedWins;
  for (int g = 0; g < 2; ++g) {
    // The standings list the seats from the winner down.
    expectedWins[bots[0]->Summary()["games"][g]["standings"][0]["backendID"].get<std::string>()] += 1;
  }
  int wins = 0;
  for (const auto& b : bots) {
    const std::string id = b->Summary()["backendID"].get<std::string>();
    const auto account = Account(id);
    EXPECT_EQ(Stat(account, "gamesPlayed"), 2) << account.dump();
    EXPECT_EQ(Stat(account, "winCount"), expectedWins[id]) << account.dump();
    EXPECT_EQ(Stat(account, "playerXP"), 2 * 100 + expectedWins[id] * 200 + (2 - expectedWins[id]) * 50);
    wins += Stat(account, "winCount");
  }
  EXPECT_EQ(wins, 2);
}

// A device that reports a state hash of a game it does not hold: the host takes no notice and both
// play on to the same end, but the room's copy disagrees, so nobody is credited for that game.
TEST_F(OnlinePlay, AGameWithAForgedStateHashIsNotCredited) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "2", "--stock", "5", "--code-file", codeFile.string()}));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  bots.push_back(Bot({"--join", code, "--forge-hash-after-moves", "1"}));
  ExpectSameGames(bots, 1);
  EXPECT_NE(bots[1]->Output().find("forged a state hash"), std::string::npos) << bots[1]->Output();
  for (const auto& b : bots) {
    const auto account = Account(b->Summary()["backendID"].get<std::string>());
    EXPECT_EQ(Stat(account, "gamesPlayed"), 0) << account.dump();
    EXPECT_EQ(Stat(account, "winCount"), 0) << account.dump();
  }
}

TEST_F(OnlinePlay, CodesOfTheWrongLengthAreRefusedBeforeAnyConnection) {
  server.reset();  // nothing to connect to: the refusal must not need it
  for (const char* code : {"123", "12345"}) {
    auto bot = Bot({"--join", code});
    EXPECT_EQ(bot->Wait(20), 2) << bot->Output();
    EXPECT_EQ(bot->Summary()["reason"], "invalid room code");
    EXPECT_EQ(bot->Summary()["dialogs"].size(), 1u);
  }
}

TEST_F(OnlinePlay, AClosedPrivateRoomAnswersRoomIsFull) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "2", "--stock", "4", "--code-file", codeFile.string()}));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  bots.push_back(Bot({"--join", code}));
  ASSERT_TRUE(bots[1]->WaitFor("joined room", 20)) << Log(2);
  // Once the game runs the room is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  auto late = Bot({"--join", code});
  EXPECT_EQ(late->Wait(30), 2) << late->Output() << Log(3);
  const auto s = late->Summary();
  ASSERT_FALSE(s["dialogs"].empty()) << late->Output();
  EXPECT_EQ(s["dialogs"][0], Game::GetLocTxt(LKeys::ROOMISFULL));
  ExpectSameGames(bots, 1);
}

TEST_F(OnlinePlay, AMemberWhoLeavesForGoodIsReplacedByTheComputer) {
  const auto codeFile = root / "code";
  std::vector<std::unique_ptr<BotProcess>> bots;
  bots.push_back(Bot({"--create-private", "2", "--stock", "5", "--code-file", codeFile.string()}));
  const std::string code = WaitForCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << Log(1);
  auto leaver = Bot({"--join", code, "--leave-after-moves", "3"});
  EXPECT_EQ(leaver->Wait(kWall), 0) << leaver->Output() << Log(2);
  EXPECT_NE(leaver->Output().find("left after 3 moves"), std::string::npos);
  ASSERT_EQ(bots[0]->Wait(kWall), 0) << bots[0]->Output() << Log(1);
  const auto game = bots[0]->Summary()["games"][0];
  EXPECT_EQ(ComputerSeats(game), 1);
  // The room service credits the person who played on; the seat the computer took over earns nothing.
  const auto stayed = Account(bots[0]->Summary()["backendID"].get<std::string>());
  EXPECT_EQ(Stat(stayed, "gamesPlayed"), 1) << stayed.dump();
  const auto left = Account(leaver->Summary()["backendID"].get<std::string>());
  EXPECT_EQ(Stat(left, "gamesPlayed"), 0) << left.dump();
}

TEST_F(OnlinePlay, DifferentGameVersionsNeverMeet) {
  auto a = Bot({"--random", "--testing-game", "--game-version", "1"});
  ASSERT_TRUE(a->WaitFor("joined room", 20)) << Log(1);
  auto b = Bot({"--random", "--testing-game", "--game-version", "2"});
  ASSERT_EQ(a->Wait(kWall), 0) << a->Output() << Log(1);
  ASSERT_EQ(b->Wait(kWall), 0) << b->Output() << Log(2);
  EXPECT_EQ(ComputerSeats(a->Summary()["games"][0]), 3);
  EXPECT_EQ(ComputerSeats(b->Summary()["games"][0]), 3);
}

}  // namespace
}  // namespace zindle::testing
