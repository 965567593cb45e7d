/*
 * Follows a seat's turn from start to end: the draw, the computer's pause before its first move,
 * the refills of an emptied hand, drops that count or are ignored, and the forced discard. The
 * fixture deals an offline game and cancels its first turn change, so that StartTurnOf can begin
 * any seat's turn. Tests set up the hand or piles, act, and then move the clock by hand, noting
 * the time of each event to pin down the delays.
 */
#include <gtest/gtest.h>

#include <set>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

// A game whose pending first turn change is cancelled, so a test can start any seat's turn.
struct Turns : RulesFixture {
  ZindleGame* g = nullptr;
  void SetUp() override {
    g = &NewOfflineGame(10);
    g->CancelSetNextPlayerTurnWithDelay();
  }
  void StartTurnOf(int s) {
    // The index has to be set before the turn starts, because drops from a seat that is not the
    // current one are ignored.
    GameTestAccess::currentIndex(*g) = s;
    seat(s).SetTurn();
  }
  // Moves surplus cards from the back of the hand to the deck, so none leaves the game. It only
  // shrinks a hand: one with n cards or fewer stays as it is.
  void KeepHand(Player& p, std::size_t n) {
    auto& hand = PlayerTestAccess::hand(p);
    auto& deck = GameTestAccess::deck(*g).cards();
    while (hand.size() > n) {
      deck.push_back(hand.back());
      hand.pop_back();
    }
  }
};

TEST_F(Turns, TheHandIsFilledToFiveAtTheStartOfATurn) {
  struct Case {
    std::size_t inHand;
    std::size_t drawn;
  };
  for (const Case c : {Case{2, 3}, Case{5, 0}, Case{0, 5}, Case{4, 1}}) {
    // Each round ends with five cards in hand, so there are always enough to cut down to the next
    // case.
    KeepHand(seat(0), c.inHand);
    std::size_t added = 0;
    auto sub = seat(0).onCardsAddedToHandEvent.Subscribe([&](const CardList& cards) { added += cards.size(); });
    // The flag stays true once a turn has begun; without clearing it, the next round would draw
    // nothing.
    PlayerTestAccess::turnStarted(seat(0)) = false;
    StartTurnOf(0);
    EXPECT_EQ(added, c.drawn) << "with " << c.inHand << " in hand";
    EXPECT_EQ(seat(0).Hand().size(), std::max<std::size_t>(5, c.inHand));
    EXPECT_TRUE(seat(0).playerTurnStarted());
  }
}

TEST_F(Turns, ATurnThatAlreadyBeganDrawsNothing) {
  KeepHand(seat(0), 2);
  PlayerTestAccess::turnStarted(seat(0)) = true;
  StartTurnOf(0);
  EXPECT_EQ(seat(0).Hand().size(), 2u);
}

TEST_F(Turns, TheComputerLooksLongerAtABiggerDraw) {
  struct Case {
    std::size_t inHand;
    double firstMove;
  };
  // The pause fits 0.7 seconds for each card drawn, but at least 1.0: from 1 card four are drawn,
  // giving 2.8; from 3 two, giving 1.4; from 4 one, where 0.7 is raised to 1.0.
  for (const Case c : {Case{1, 2.8}, Case{5, 1.0}, Case{3, 1.4}, Case{4, 1.0}}) {
    KeepHand(seat(1), c.inHand);
    const double start = clock.Now();
    std::optional<double> began;
    auto sub = seat(1).onMyTurnBeginEvent.Subscribe([&] { began = clock.Now(); });
    StartTurnOf(1);
    Advance(c.firstMove - 0.01);
    EXPECT_FALSE(began) << c.inHand << " in hand";
    Advance(0.01);
    ASSERT_TRUE(began);
    EXPECT_NEAR(*began - start, c.firstMove, 1e-9);
    // Ends the turn and lets ten seconds pass, so that leftover steps do not run into the next
    // case.
    seat(1).ForceEndAITurn();
    Advance(10);
  }
}

TEST_F(Turns, FifthEmptiedHandEndsTheTurn) {
  StartTurnOf(0);
  std::vector<double> refills;
  std::vector<double> ended;
  auto subRefill = seat(0).onCardsAddedToHandEvent.Subscribe([&](const CardList& cards) {
    EXPECT_EQ(cards.size(), 5u);
    refills.push_back(clock.Now());
  });
  auto subEnd = seat(0).onMyTurnEndEvent.Subscribe([&] { ended.push_back(clock.Now()); });
  for (int emptying = 1; emptying <= 5; ++emptying) {
    // One card is left, so the drop below empties the hand.
    KeepHand(seat(0), 1);
    const double at = clock.Now();
    // The drop itself does not check that the rank fits, so whichever card is left will do. The
    // piles used are 1, 2, 3, 0 and 1.
    seat(0).onValidDrop(CellType::BuildPile, emptying % 4, seat(0).Hand()[0], CardDragSourceType::Hand);
    if (emptying < 5) {
      AdvanceTo(at + 0.199);
      EXPECT_EQ(seat(0).Hand().size(), 0u);
      AdvanceTo(at + 0.2);
      EXPECT_EQ(seat(0).Hand().size(), 5u) << "refill " << emptying;
      EXPECT_NEAR(refills.back(), at + 0.2, 1e-9);
      EXPECT_FALSE(seat(0).playedCurrentTurn());
      Advance(1.0);
    } else {
      EXPECT_TRUE(seat(0).playedCurrentTurn()) << "the end begins at once";
      AdvanceTo(at + 0.099);
      EXPECT_TRUE(ended.empty());
      AdvanceTo(at + 0.1);
      EXPECT_EQ(ended.size(), 1u);
    }
  }
  // Five emptyings bring only four refills, since the fifth ends the turn instead.
  EXPECT_EQ(refills.size(), 4u);
}

TEST_F(Turns, PlayingTheLastStockCardShowsTheGameOverScreenBeforeThePileIsChecked) {
  StartTurnOf(0);
  Arrange(*g, seat(0), {1}, {5, 6, 7, 8, 9});
  seat(0).onValidDrop(CellType::BuildPile, 0, seat(0).topStockPileCard(), CardDragSourceType::StockPile);
  // The clock has not moved since the drop, so the screen is shown within the call itself.
  EXPECT_EQ(hud.gameOverShown, 1);
  EXPECT_EQ(g->GetBuildPile(0)->size(), 1u);
}

TEST_F(Turns, DropsOfOtherSeatsAndUnknownCardsAreIgnored) {
  StartTurnOf(0);
  // The three drops below fail for different reasons: seat 1 is not the current seat, id 999 is
  // not in the hand, and there is no discard pile 9. None may move a card.
  const auto before = CardIds(*g);
  seat(1).onValidDrop(CellType::BuildPile, 0, seat(1).Hand()[0], CardDragSourceType::Hand);
  seat(0).onValidDrop(CellType::BuildPile, 0, MakeCard(3, 999), CardDragSourceType::Hand);
  seat(0).onValidDrop(CellType::DiscardPile, 9, seat(0).Hand()[0], CardDragSourceType::Hand);
  EXPECT_EQ(CardIds(*g), before);
  EXPECT_EQ(seat(1).Hand().size(), 5u);
  EXPECT_TRUE(g->GetBuildPile(0)->empty());
}

// The forced discard: which pile a card goes to, by the discard piles' top cards.
TEST_F(Turns, ForcedDiscardPileChoice) {
  struct Case {
    std::vector<std::vector<int>> discards;  // per pile, bottom to top
    std::set<int> targets;
  };
  const std::vector<Case> cases = {
      {{{3}, {9}, {}, {7}}, {2}},                // 3 < 7 passed, 9 > 7 takes the first empty pile
      {{{3}, {5}, {6}, {2}}, {0, 1, 2}},         // all smaller: a random pile, never pile 3
      {{{3}, {9}, {5}, {6}}, {0, 1, 2}},         // larger but nothing empty: random
      {{{7}, {}, {}, {}}, {0}},                  // same rank
      {{{2}, {7}, {}, {}}, {1}},
      {{{}, {1}, {1}, {1}}, {0}},
  };
  for (const auto& c : cases) {
    std::set<int> seen;
    // Sixty seeds collect every pile the choice can reach. The sets must be equal, so a random
    // choice has to hit all of its targets and a fixed one must never stray.
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
      Random::Instance().Seed(seed);
      // The piles are laid out again for each seed, because the discard before has changed them.
      Arrange(*g, seat(2), {4}, {7, 8}, c.discards);
      const CardPtr seven = seat(2).Hand()[0];
      seat(2).DropCardFromHandToDiscardPileAndEndTurn();
      int target = -1;
      for (int i = 0; i < 4; ++i) {
        if (seat(2).GetTopCardFromTheDiscardPile(i) == seven) target = i;
      }
      ASSERT_GE(target, 0) << "the 7 (never the last hand card) was discarded";
      EXPECT_EQ(seven->discardPileIndex(), target);
      EXPECT_EQ(seven->cardDragSourceType(), CardDragSourceType::DiscardPile);
      seen.insert(target);
    }
    EXPECT_EQ(seen, c.targets);
  }
}

TEST_F(Turns, ForcedDiscardOfAComputerSeatEndsItsTurnAfterATenthAndTellsItsView) {
  StartTurnOf(3);
  std::vector<int> viewTold;
  std::vector<double> ended;
  auto a = seat(3).onValidAIDiscardPileDropEvent.Subscribe(
      [&](const CardPtr&, int pile, CardDragSourceType src) {
        viewTold.push_back(pile);
        EXPECT_EQ(src, CardDragSourceType::Hand);
      });
  auto b = seat(3).onMyTurnEndEvent.Subscribe([&] { ended.push_back(clock.Now()); });
  const double at = clock.Now();
  seat(3).DropCardFromHandToDiscardPileAndEndTurn();
  // The view hears of the discard during the call, before any time passes; the end of the turn
  // follows 0.1 seconds later.
  EXPECT_EQ(viewTold.size(), 1u);
  Advance(0.1);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_NEAR(ended[0] - at, 0.1, 1e-9);
  // Its pending steps were stopped: nothing else happens in this turn.
  const auto hand = seat(3).Hand().size();
  // Five seconds is longer than the computer's longest pause in these tests, 2.8, so a step left
  // pending would have had time to run.
  Advance(5);
  EXPECT_EQ(seat(3).Hand().size(), hand);
}

}  // namespace
}  // namespace zindle::testing
