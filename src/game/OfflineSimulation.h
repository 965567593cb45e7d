#pragma once
// Plays whole offline games headless, every seat played by the computer, in virtual time that
// jumps straight to the next due task. Used by the simulator tool, the benchmarks and the
// property tests. A game that cannot end is recognised and stopped: when a full round of turns
// moves no card at all, the next round starts from the same state and, the computer's choices
// depending only on that state, nothing will ever move again (this happens once the deck is
// down to its last card, which draws never take, and no seat can play).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/GameAssetsReference.h"

namespace zindle {

class ZindleGame;

struct SimulationOptions {
  int stockPileCount = 30;
  int numOfDecks = 2;
  // A game still running after this many turns is stopped and reported as such.
  int maxTurns = 20000;
  // Called once the game is dealt, before the first turn (to set up a position).
  std::function<void(ZindleGame&)> afterDeal;
  // Called after every scheduler step (every delayed task that ran).
  std::function<void(const ZindleGame&)> afterEachStep;
};

struct SimulationResult {
  enum class Outcome { Won, CannotEnd, TurnLimit };
  Outcome outcome = Outcome::Won;
  int winnerSeat = -1;
  int turns = 0;
  int cardsPlayed = 0;  // onto build piles
  int buildPilesCompleted = 0;
  double gameSeconds = 0;  // from the deal to the end
  int deckLeft = 0;
  int lowestDeck = 0;  // the fewest cards the deck held at any moment after the deal
  std::array<int, 4> stockLeft{};
};

class OfflineSimulation {
 public:
  // Names for the computer seats; without them every seat is called "AI".
  explicit OfflineSimulation(std::vector<GameAssetsReference> assets = {});

  // Plays one game on the process-wide random generator as it stands (seed it first to replay).
  // Needs the thread to have no game manager of its own.
  SimulationResult PlayGame(const SimulationOptions& options);

  static const char* OutcomeName(SimulationResult::Outcome outcome);

 private:
  std::vector<GameAssetsReference> assets_;
};

}  // namespace zindle
