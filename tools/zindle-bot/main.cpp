// zindle-bot: a headless player for online games against a real zindle-server. It logs in as a
// guest, then joins a random room (--random), creates a private room (--create-private N, the
// code printed as "room CODE" and written to --code-file), joins one (--join CODE) or waits
// online for a friend's challenge and joins the challenger's room (--accept-challenge), plays its
// seat with the computer opponent's choices through the game's own room manager, and prints
// each game's standings and final state hash ("game N standings ...", "game N hash ..."), or one
// JSON summary with --json. Exit status: 0 all games played (or left as asked), 1 set-up failed,
// 2 sent back to the menu, 3 time-out.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "BotSession.h"

using namespace zindle;

int main(int argc, char** argv) {
  CLI::App app{"A headless online player for zindle-server."};
  BotOptions o;
  bool random = false, json = false;
  int createPrivate = 0;
  std::string join;
  std::uint64_t seed = 0;
  std::string timer = "on";
  app.add_option("--server", o.server, "the backend address (the rooms are at ws://.../rooms)");
  app.add_option("--rooms", o.rooms, "the room service's address, when it is elsewhere");
  app.add_option("--title", o.title, "the backend title");
  app.add_option("--data-dir", o.dataDir, "this bot's device folder (identity and preferences)")->required();
  app.add_option("--name", o.name, "the player name of a new account");
  app.add_flag("--random", random, "play in a random room");
  app.add_option("--create-private", createPrivate, "create a private room for N players")->check(CLI::Range(2, 4));
  app.add_option("--join", join, "join the private room with this code");
  bool acceptChallenge = false;
  app.add_flag("--accept-challenge", acceptChallenge,
               "stay online at the menu and accept the first friend's challenge, joining its room");
  app.add_option("--befriend", o.befriend, "put this account on the friends list after login (repeatable)");
  app.add_option("--stock", o.stock, "stock-pile cards of a private game")->check(CLI::Range(1, 30));
  app.add_option("--code-file", o.codeFile, "write the created room's code here");
  app.add_option("--games", o.games, "games to play in the room")->check(CLI::Range(1, 1000));
  app.add_option("--timer", timer, "the turn timer of a private game: on or off")->check(CLI::IsMember({"on", "off"}));
  app.add_flag("--testing-game", o.testingGame, "two stock-pile cards in a random game");
  app.add_option("--game-version", o.gameVersion, "the game version to announce (default: the build's)");
  app.add_option("--leave-after-moves", o.leaveAfterMoves, "leave the room for good after this many own moves");
  app.add_option("--forge-hash-after-moves", o.forgeHashAfterMoves,
                 "act as a cheating device: report a false state hash after this many own moves");
  app.add_option("--speed", o.speed, "game seconds per wall second")->check(CLI::Range(0.1, 50.0));
  app.add_option("--timeout", o.timeoutSeconds, "wall seconds before giving up");
  app.add_option("--countdown", o.countdownSeconds, "game seconds between two games of a room");
  auto* seedOption = app.add_option("--seed", seed, "seed of the random generator");
  app.add_option("--player-ttl", o.playerTtlMs, "ms a dropped member's seat waits, in rooms this bot creates")
      ->check(CLI::Range(0, 300000));
  std::vector<std::string> background;
  app.add_option("--background", background,
                 "go to the background AT:SECONDS (game seconds after the first game started), repeatable");
  app.add_flag("--trace", o.trace, "log every room happening with the wall time (to standard error)");
  app.add_flag("--json", json, "print one JSON summary at the end");
  CLI11_PARSE(app, argc, argv);

  const int modes =
      (random ? 1 : 0) + (createPrivate ? 1 : 0) + (app.count("--join") ? 1 : 0) + (acceptChallenge ? 1 : 0);
  if (modes != 1) {
    std::cerr << "zindle-bot: give exactly one of --random, --create-private N, --join CODE, --accept-challenge\n";
    return 1;
  }
  if (acceptChallenge) o.mode = BotOptions::Mode::AcceptChallenge;
  if (createPrivate) {
    o.mode = BotOptions::Mode::CreatePrivate;
    o.players = createPrivate;
  } else if (app.count("--join")) {
    o.mode = BotOptions::Mode::Join;
    o.code = join;
  }
  o.timer = timer == "on";
  for (const auto& b : background) {
    const auto colon = b.find(':');
    try {
      if (colon == std::string::npos) throw std::invalid_argument(b);
      const double at = std::stod(b.substr(0, colon)), seconds = std::stod(b.substr(colon + 1));
      if (!(at >= 0 && seconds > 0 && at < 1e6 && seconds < 1e6)) throw std::out_of_range(b);
      o.background.emplace_back(at, seconds);
    } catch (const std::exception&) {
      std::cerr << "zindle-bot: --background takes AT:SECONDS, e.g. 5:12\n";
      return 1;
    }
  }
  if (*seedOption) o.seed = seed;

  BotSession session(o);
  const int code = session.Run();
  if (json) {
    std::cout << session.Summary().dump() << "\n";
  } else if (code != 0) {
    std::printf("stopped: %s\n", session.reason().c_str());
  }
  return code;
}
