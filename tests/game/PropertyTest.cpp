#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "game/OfflineSimulation.h"

namespace zindle::testing {
namespace {

// Whole games between four computer seats, checked after every delayed task that ran: every
// card is somewhere exactly once, build piles run 1, 2, 3 ... with wild cards standing for their
// place, wild cards elsewhere stand for nothing, and now and then the game survives a trip
// through the save file unchanged.
struct Invariants {
  std::size_t expectedCards = 324;
  int steps = 0;
  std::string failure;

  void operator()(const ZindleGame& g) {
    ++steps;
    if (!failure.empty()) return;
    std::vector<char> seen(expectedCards, 0);
    std::size_t count = 0;
    bool bad = false;
    g.ForEachCard([&](const CardPtr& c) {
      ++count;
      const auto id = static_cast<std::size_t>(c->uniqueID());
      if (id >= seen.size() || seen[id]++) bad = true;
    });
    if (bad || count != expectedCards) return Fail("a card is missing or doubled (" + std::to_string(count) + " cards)");
    for (int p = 0; p < ZindleGame::BUILDPILES; ++p) {
      const auto& pile = *g.GetBuildPile(p);
      if (pile.size() > 12) return Fail("build pile over 12");
      for (std::size_t i = 0; i < pile.size(); ++i) {
        if (pile[i]->rank() != static_cast<int>(i) + 1) return Fail("build pile out of sequence");
      }
    }
    bool staleWild = false;
    auto check = [&](const CardList& cards) {
      for (const auto& c : cards) staleWild |= c->isZindleCard() && c->rank() != 0;
    };
    check(g.GetDeck()->cards());
    for (const auto& p : g.players()) {
      check(p->StockPile());
      check(p->Hand());
      for (int d = 0; d < 4; ++d) check(p->DiscardPile(d));
    }
    if (staleWild) return Fail("a wild card off the build piles stands for a rank");
    if (steps % 499 == 0) {
      const std::string text = g.ToJsonText(SerialForm::SaveFile);
      std::string error;
      auto back = ZindleGame::FromJsonText(text, SerialForm::SaveFile, &error);
      if (!back) return Fail("save not readable: " + error);
      if (back->ToJsonText(SerialForm::SaveFile) != text) return Fail("save changed on the way back");
    }
  }
  void Fail(const std::string& why) { failure = why + " after step " + std::to_string(steps); }
};

TEST(RulesProperty, CardsAreConservedThroughWholeSeededGames) {
  ManualClock unused;  // the simulation brings its own clock and scheduler
  (void)unused;
  Game::ResetState();
  OfflineSimulation sim;
  const int stocks[] = {5, 10, 15, 20, 25, 30};
  int played = 0;
  for (std::uint64_t seed = 1; seed <= 36; ++seed) {
    for (int decks : {2, 1}) {
      const int stock = decks == 2 ? stocks[seed % 6] : 5;
      Random::Instance().Seed(seed * 7919 + static_cast<std::uint64_t>(decks));
      Invariants check;
      check.expectedCards = decks == 2 ? 324u : 162u;
      SimulationOptions options;
      options.stockPileCount = stock;
      options.numOfDecks = decks;
      options.afterEachStep = std::ref(check);
      const SimulationResult r = sim.PlayGame(options);
      ASSERT_TRUE(check.failure.empty()) << "seed " << seed << ", stock " << stock << ", " << decks
                                         << " card sets: " << check.failure;
      EXPECT_GT(check.steps, 0);
      EXPECT_NE(r.outcome, SimulationResult::Outcome::TurnLimit) << "seed " << seed;
      if (r.outcome == SimulationResult::Outcome::Won) {
        ASSERT_GE(r.winnerSeat, 0);
        EXPECT_EQ(r.stockLeft[static_cast<std::size_t>(r.winnerSeat)], 0);
      }
      ++played;
    }
  }
  EXPECT_EQ(played, 72);
  Game::ResetState();
}

TEST(RulesProperty, SameSeedReplaysTheSameGame) {
  OfflineSimulation sim;
  SimulationOptions options;
  options.stockPileCount = 15;
  auto play = [&] {
    Random::Instance().Seed(99);
    return sim.PlayGame(options);
  };
  const auto a = play();
  const auto b = play();
  EXPECT_EQ(a.turns, b.turns);
  EXPECT_EQ(a.winnerSeat, b.winnerSeat);
  EXPECT_EQ(a.cardsPlayed, b.cardsPlayed);
  EXPECT_DOUBLE_EQ(a.gameSeconds, b.gameSeconds);
}

// Once the deck is down to its last card and no seat can play, nothing moves any more: the
// simulation says so instead of playing forever.
TEST(RulesProperty, AGameThatCannotEndIsRecognised) {
  OfflineSimulation sim;
  SimulationOptions options;
  options.stockPileCount = 5;
  options.afterDeal = [](ZindleGame& g) {
    auto& deck = GameTestAccess::deck(g).cards();
    // Every seat: a 12 on its stock pile, an empty hand, everything else buried in its discard
    // piles under a 12; the deck keeps one card.
    CardList all;
    g.ForEachCard([&](const CardPtr& c) { all.push_back(c); });
    deck.clear();
    for (auto& p : g.players()) {
      PlayerTestAccess::stock(*p).clear();
      PlayerTestAccess::hand(*p).clear();
      for (int d = 0; d < 4; ++d) PlayerTestAccess::discard(*p, d).clear();
    }
    CardList twelves, rest;
    for (auto& c : all) (c->rank() == 12 ? twelves : rest).push_back(c);
    deck.push_back(rest.back());
    rest.pop_back();
    std::size_t t = 0;
    for (auto& p : g.players()) {
      PlayerTestAccess::stock(*p).push_back(twelves[t++]);
      for (int d = 0; d < 4; ++d) PlayerTestAccess::discard(*p, d).push_back(twelves[t++]);
    }
    // The remaining cards lie at the bottom of seat 0's first discard pile.
    auto& buried = PlayerTestAccess::discard(*g.players()[0], 0);
    buried.insert(buried.begin(), rest.begin(), rest.end());
    for (; t < twelves.size(); ++t) buried.insert(buried.begin(), twelves[t]);
  };
  Random::Instance().Seed(5);
  const auto r = sim.PlayGame(options);
  EXPECT_EQ(r.outcome, SimulationResult::Outcome::CannotEnd);
  EXPECT_EQ(r.winnerSeat, -1);
  EXPECT_EQ(r.deckLeft, 1);
  EXPECT_LE(r.turns, 12) << "recognised within a couple of rounds";
}

}  // namespace
}  // namespace zindle::testing
