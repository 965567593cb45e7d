// zindle-sim: plays offline games between four computer seats in virtual time and prints what
// happened: games finished, turns per game, wins by seat, cards played per turn and game length
// in game seconds. Games that cannot end (no card moves in a whole round) and games that run past
// the turn limit are counted apart instead of being played forever.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "game/GameAssetsReference.h"
#include "game/OfflineSimulation.h"
#include "platform/Random.h"

using namespace zindle;

namespace {

// All four values start at zero and stay there when there are no samples, so a run without
// finished games prints zeros.
struct Summary {
  double mean = 0, min = 0, median = 0, max = 0;
};

// Takes the vector by value because it sorts it; the caller's list keeps its order.
Summary Summarise(std::vector<double> v) {
  Summary s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  // An odd count has one middle value, an even count averages the two in the middle: 3, 5, 8 gives
  // index 1, so 5, while 3, 5, 8, 10 gives indexes 1 and 2, so (5 + 8) / 2 = 6.5. This relies on
  // the sort above.
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  return s;
}

// The ordered JSON type keeps the keys in the order written here instead of sorting them by name.
nlohmann::ordered_json ToJson(const Summary& s) {
  return {{"mean", s.mean}, {"min", s.min}, {"median", s.median}, {"max", s.max}};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays offline games between four computer seats in virtual time and prints statistics."};
  int games = 100;
  int stock = 30;
  std::uint64_t seed = 1;
  bool json = false;
  int maxTurns = 20000;
  int cardSets = 2;
  app.add_option("--games", games, "number of games to play")->check(CLI::Range(1, 10000000));
  app.add_option("--stock", stock, "stock-pile cards per seat")->check(CLI::Range(1, 60));
  app.add_option("--seed", seed, "seed of the random generator (the same seed replays the same games)");
  app.add_option("--max-turns", maxTurns, "stop a game after this many turns")->check(CLI::Range(1, 10000000));
  app.add_option("--card-sets", cardSets, "card sets in the deck (offline games use 2)")->check(CLI::Range(1, 2));
  app.add_flag("--json", json, "print one JSON object instead of text");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  // A failed load is not fatal: the simulation gets an empty list instead. The warning goes to
  // stderr so that stdout still holds nothing but the JSON object with --json.
  auto assets = GameAssetsReference::LoadFile(GameAssetsReference::DefaultFile(), &error);
  if (!assets) {
    std::cerr << "zindle-sim: computer names not loaded (" << error << "); seats are called AI\n";
  }
  OfflineSimulation simulation(assets ? *assets : std::vector<GameAssetsReference>{});
  // Seeded once, before the first game and not again in the loop, so later games carry on from the
  // random state that earlier ones left.
  Random::Instance().Seed(seed);

  SimulationOptions options;
  options.stockPileCount = stock;
  options.maxTurns = maxTurns;
  options.numOfDecks = cardSets;

  int finished = 0, cannotEnd = 0, turnLimit = 0;
  std::array<int, 4> wins{};
  std::vector<double> turns, seconds;
  long cardsPlayed = 0, turnsPlayed = 0, completions = 0;
  std::vector<double> stuckTurns;
  // Starts at 324 for the default two sets; the loop can only lower it, and games of every outcome
  // count towards it.
  int lowestDeck = cardSets * 162;
  const auto start = std::chrono::steady_clock::now();
  for (int g = 0; g < games; ++g) {
    const SimulationResult r = simulation.PlayGame(options);
    lowestDeck = std::min(lowestDeck, r.lowestDeck);
    // Turns, seconds, cards and completed piles are gathered from won games only, so games that
    // were cut short don't distort the averages.
    switch (r.outcome) {
      case SimulationResult::Outcome::Won:
        ++finished;
        // A negative seat is not counted, so the wins may add up to less than the finished games.
        // Other values must be 0 to 3, the size of the array.
        if (r.winnerSeat >= 0) ++wins[static_cast<std::size_t>(r.winnerSeat)];
        turns.push_back(r.turns);
        seconds.push_back(r.gameSeconds);
        cardsPlayed += r.cardsPlayed;
        turnsPlayed += r.turns;
        completions += r.buildPilesCompleted;
        break;
      case SimulationResult::Outcome::CannotEnd:
        ++cannotEnd;
        stuckTurns.push_back(r.turns);
        break;
      case SimulationResult::Outcome::TurnLimit:
        ++turnLimit;
        break;
    }
  }
  // Taken before the summaries are sorted and printed, so it measures the games alone.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Summary turnSummary = Summarise(turns);
  const Summary secondSummary = Summarise(seconds);
  // Divides the totals, so long games weigh more: 10 cards in 10 turns and 90 cards in 30 turns
  // give 100 / 40 = 2.5, not the average of 1 and 3.
  const double cardsPerTurn = turnsPlayed ? static_cast<double>(cardsPlayed) / static_cast<double>(turnsPlayed) : 0.0;

  if (json) {
    nlohmann::ordered_json out;
    out["games"] = games;
    out["stock"] = stock;
    out["cardSets"] = cardSets;
    out["seed"] = seed;
    out["finished"] = finished;
    out["cannotEnd"] = cannotEnd;
    // A fraction, whereas the text output shows a percentage: 5 of 100 games is 0.05 here and
    // 5.00% there. The range check on --games keeps the divisor at 1 or more.
    out["cannotEndRate"] = static_cast<double>(cannotEnd) / games;
    out["turnLimit"] = turnLimit;
    out["turnsPerGame"] = ToJson(turnSummary);
    out["winsBySeat"] = wins;
    out["cardsPlayedPerTurn"] = cardsPerTurn;
    out["buildPilesCompletedPerGame"] = finished ? static_cast<double>(completions) / finished : 0.0;
    out["gameSeconds"] = ToJson(secondSummary);
    out["turnsBeforeDeadEnd"] = ToJson(Summarise(stuckTurns));
    out["lowestDeck"] = lowestDeck;
    out["wallSeconds"] = elapsed;
    std::cout << out.dump(2) << "\n";
  } else {
    // The cast makes the argument match %llu on platforms where the 64-bit type is an unsigned
    // long.
    std::printf("games %d, stock %d, seed %llu\n", games, stock, static_cast<unsigned long long>(seed));
    std::printf("finished            %d\n", finished);
    std::printf("cannot end          %d (%.2f%%)\n", cannotEnd, 100.0 * cannotEnd / games);
    std::printf("turn limit reached  %d\n", turnLimit);
    std::printf("turns per game      mean %.1f  min %.0f  median %.1f  max %.0f\n", turnSummary.mean, turnSummary.min,
                turnSummary.median, turnSummary.max);
    std::printf("wins by seat        %d %d %d %d\n", wins[0], wins[1], wins[2], wins[3]);
    std::printf("cards played / turn %.3f\n", cardsPerTurn);
    std::printf("game seconds        mean %.1f  min %.1f  median %.1f  max %.1f\n", secondSummary.mean,
                secondSummary.min, secondSummary.median, secondSummary.max);
    std::printf("lowest deck         %d cards\n", lowestDeck);
    std::printf("wall time           %.2f s (%.1f games/s)\n", elapsed, games / elapsed);
  }
  return 0;
}
