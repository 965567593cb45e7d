#pragma once
// One headless player: logs in to the backend as a guest, goes online through the same room
// manager as the game (random room, a new private room, or a private room by code), plays its
// own seat with the computer opponent's choices, carried out as a person's drops would be, and
// records what every process of a game must agree on: the moves in the room's order, the final
// state hash and the standings. It stands in for the screens with small links that log what
// a player would have been shown and press OK on every dialog.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"

namespace zindle {

struct BotOptions {
  std::string server = "http://127.0.0.1:8420";  // the backend; the rooms at ws://same/rooms
  std::string rooms;                             // overrides the rooms address
  std::string title = "zindle-main";
  std::filesystem::path dataDir;                 // the bot's device (identity, preferences)
  std::string name = "Bot";
  // AcceptChallenge: online at the menu, waiting for a friend's challenge to join its room.
  enum class Mode { Random, CreatePrivate, Join, AcceptChallenge } mode = Mode::Random;
  int players = 2;        // --create-private N
  int stock = 5;          // stock-pile cards of a private game
  std::string code;       // --join CODE
  std::vector<std::string> befriend;  // accounts put on this player's friends list after login
  std::filesystem::path codeFile;  // where the creator writes the room code
  int games = 1;
  bool timer = true;
  bool testingGame = false;  // the developer switch: two stock cards in a random game
  int gameVersion = -1;      // -1: the build's
  int leaveAfterMoves = -1;  // leave the room for good after this many own moves
  int forgeHashAfterMoves = -1;  // a cheating device: report a false state hash after this many own moves
  double speed = 1.0;        // game seconds per wall second
  double timeoutSeconds = 300.0;  // wall seconds before giving up
  double countdownSeconds = 5.0;  // between games in the same room
  std::optional<std::uint64_t> seed;
  int playerTtlMs = 20000;        // the seat of a dropped member waits this long (rooms it creates)
  // Going to the background: game seconds after the first game started, and for how long.
  std::vector<std::pair<double, double>> background;
  // Log every room happening (joins, master changes, disconnections, events) with the wall time.
  bool trace = false;
};

struct BotGameResult {
  std::vector<std::string> moves;
  std::string hash;
  nlohmann::ordered_json standings = nlohmann::ordered_json::array();
  double startedAt = -1;  // game seconds after joining the room
  int repairs = 0;
  int completedPiles = 0;  // build piles that reached 12 and went back into the deck
  int rejoins = 0;         // times this bot rejoined its seat and loaded the game in this game
  // What tells this game from the room's others on every process, a rejoined one too: the
  // bottom card of every seat's stock pile ("id.id.id.id"), which stays until the game is won.
  std::string key;
  // Where in `moves` a build pile went back into the deck ([moves before it, pile]) and where
  // the whole game was loaded anew (a rejoin or a repair): a card may repeat a move after either.
  std::vector<std::pair<int, int>> completions;
  std::vector<int> reloads;
};

class BotSession {
 public:
  explicit BotSession(BotOptions options);
  ~BotSession();
  // Runs until the games are played, the bot was sent back to the menu, or the time-out.
  // 0: every game played; 2: back to the menu early (see `reason`); 3: time-out; 1: set-up failed.
  int Run();

  const std::vector<BotGameResult>& games() const { return games_; }
  const std::string& reason() const { return reason_; }
  const std::string& roomCode() const { return roomCode_; }
  const std::vector<std::string>& dialogs() const { return dialogs_; }
  int rejoinsTried() const { return rejoinsTried_; }
  int rejoinsSucceeded() const { return rejoinsSucceeded_; }
  nlohmann::ordered_json Summary() const;

 private:
  struct Impl;
  BotOptions options_;
  std::vector<BotGameResult> games_;
  std::string reason_;
  std::string roomCode_;
  std::vector<std::string> dialogs_;
  int rejoinsTried_ = 0, rejoinsSucceeded_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zindle
