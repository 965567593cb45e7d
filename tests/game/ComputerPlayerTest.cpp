#include <gtest/gtest.h>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

// A computer seat's turn, started by hand with the position arranged beforehand.
struct Computer : RulesFixture {
  ZindleGame* g = nullptr;
  double start = 0;
  std::vector<std::pair<double, int>> discards;  // (time, pile)
  std::vector<double> ends;
  SubscriptionBag subs;

  void SetUp() override {
    g = &NewOfflineGame(10);
    g->CancelSetNextPlayerTurnWithDelay();
    subs += seat(1).onValidAIDiscardPileDropEvent.Subscribe(
        [this](const CardPtr&, int pile, CardDragSourceType) { discards.emplace_back(clock.Now() - start, pile); });
    subs += seat(1).onMyTurnEndEvent.Subscribe([this] { ends.push_back(clock.Now() - start); });
  }
  void Play() {
    start = clock.Now();
    GameTestAccess::currentIndex(*g) = 1;
    seat(1).SetTurn();
  }
  // Effect clips of plays (not completions), relative to the turn start: (time, pile).
  std::vector<std::pair<double, int>> Plays() const {
    std::vector<std::pair<double, int>> out;
    for (const auto& c : table.clips) {
      if (c.key != "complete") out.emplace_back(std::round((c.at - start) * 1000) / 1000, c.pile);
    }
    return out;
  }
  std::vector<int> Ranks(const CardList& cards) const {
    std::vector<int> r;
    for (const auto& c : cards) r.push_back(c->rank());
    return r;
  }
};

TEST_F(Computer, TurnOfTheWorkedExampleWithItsPauses) {
  Arrange(*g, seat(1), {9, 1}, {2, 3, 7, 7, 8});
  Play();
  Advance(10);
  // The 1 from the stock pile, then the hand's 2 and 3, half a second apart, all on pile 0.
  EXPECT_EQ(Plays(), (std::vector<std::pair<double, int>>{{1.0, 0}, {1.5, 0}, {2.0, 0}}));
  EXPECT_EQ(Ranks(*g->GetBuildPile(0)), (std::vector<int>{1, 2, 3}));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(g->GetBuildPile(i)->empty());
  // Pile 0 finds no 4 at 2.5 s; piles 1, 2 and 3 are passed 0.1 s apart; the discard comes at
  // once when pile 3 is passed, and the turn ends 0.1 s later.
  ASSERT_EQ(discards.size(), 1u);
  EXPECT_NEAR(discards[0].first, 2.8, 1e-9);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NEAR(ends[0], 2.9, 1e-9);
  EXPECT_EQ(Ranks(seat(1).StockPile()), std::vector<int>{9});
  EXPECT_EQ(seat(1).Hand().size(), 2u);
  EXPECT_TRUE(seat(1).playedCurrentTurn());
}

TEST_F(Computer, WildCardOnTheStockPileAlwaysGoesOntoPileZero) {
  ArrangeBuildPile(*g, 0, {1, 2, 3, 4, 5});
  Arrange(*g, seat(1), {9, 0}, {10, 10, 10, 11, 11});
  Play();
  Advance(1.0);
  ASSERT_EQ(g->GetBuildPile(0)->size(), 6u);
  EXPECT_TRUE(g->GetBuildPile(0)->back()->isZindleCard());
  EXPECT_EQ(g->GetBuildPile(0)->back()->rank(), 6);
  EXPECT_TRUE(g->GetBuildPile(1)->empty()) << "even though pile 1 is empty";
}

TEST_F(Computer, HandSearchTakesTheFirstFittingCardInHandOrder) {
  struct Case {
    std::initializer_list<int> pile;  // pile 0, bottom first
    std::initializer_list<int> hand;
    int playedRank;                   // rank of the first card played (wild = its new value)
    bool playedWild;
  };
  for (const Case& c : {Case{{1, 2, 3}, {4, 0, 4, 9, 9}, 4, false},  // the first 4, not the wild card
                        Case{{}, {0, 1, 9, 9, 9}, 1, false},         // empty pile: the 1 before the wild card
                        Case{{1, 2, 3}, {0, 4, 9, 9, 9}, 4, true}}) {  // the wild card comes first in the hand
    ArrangeBuildPile(*g, 0, c.pile);
    for (int i = 1; i < 4; ++i) ArrangeBuildPile(*g, i, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Arrange(*g, seat(1), {12}, c.hand);
    table.clips.clear();
    Play();
    Advance(1.0);
    ASSERT_FALSE(g->GetBuildPile(0)->empty());
    const auto& played = g->GetBuildPile(0)->at(c.pile.size());
    EXPECT_EQ(played->rank(), c.playedRank);
    EXPECT_EQ(played->isZindleCard(), c.playedWild);
    seat(1).ForceEndAITurn();
    Advance(5);
  }
}

TEST_F(Computer, PlayOntoElevenIsFollowedByATwoSecondPauseAndThePileClearsFirst) {
  ArrangeBuildPile(*g, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Arrange(*g, seat(1), {6}, {12, 1, 9, 9, 9});
  Play();
  Advance(1.0);  // the 12 from the hand completes pile 0
  EXPECT_EQ(g->GetBuildPile(0)->size(), 12u);
  Advance(1.0);
  EXPECT_TRUE(g->GetBuildPile(0)->empty()) << "cleared 1 s after the play";
  EXPECT_EQ(Plays().size(), 1u) << "nothing played during the pause";
  Advance(0.999);
  EXPECT_EQ(Plays().size(), 1u);
  Advance(0.001);
  // 2 s after the completing play the next step puts the hand's 1 on the now empty pile 0.
  ASSERT_EQ(Plays().size(), 2u);
  EXPECT_EQ(Plays()[1], (std::pair<double, int>{3.0, 0}));
}

TEST_F(Computer, StockPlayThatCompletesAPileWaitsTwoSeconds) {
  ArrangeBuildPile(*g, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Arrange(*g, seat(1), {1, 12}, {9, 9, 9, 9, 9});
  Play();
  Advance(10);
  // 12 onto pile 2 at 1 s; the 1 beneath waits 2 s (the pile is back in the deck by then) and
  // goes onto the first empty pile, pile 0.
  EXPECT_EQ(Plays(), (std::vector<std::pair<double, int>>{{1.0, 2}, {3.0, 0}}));
}

TEST_F(Computer, EmptiedStockPileWinsAtTheNextDecision) {
  Arrange(*g, seat(1), {2, 1}, {9, 9, 9, 9, 9});
  Play();
  Advance(1.0);
  EXPECT_EQ(seat(1).StockPile().size(), 1u);
  EXPECT_EQ(hud.gameOverShown, 0);
  Advance(0.5);  // the 2 follows the 1 in the same stock phase
  EXPECT_TRUE(seat(1).StockPile().empty());
  EXPECT_EQ(hud.gameOverShown, 0) << "the win is seen at the next decision";
  Advance(0.5);
  EXPECT_EQ(hud.gameOverShown, 1);
  EXPECT_TRUE(discards.empty());
}

TEST_F(Computer, EmptiedHandIsRefilledAndPlayGoesOnTwoSecondsLater) {
  Arrange(*g, seat(1), {9}, {1, 2, 3, 4, 5});
  std::vector<double> refills;
  subs += seat(1).onCardsAddedToHandEvent.Subscribe([&](const CardList&) { refills.push_back(clock.Now() - start); });
  Play();
  AdvanceTo(start + 3.5);
  // 1 to 5 went onto pile 0 half a second apart; the next decision finds the hand empty.
  EXPECT_EQ(Plays().size(), 5u);
  EXPECT_TRUE(seat(1).Hand().empty());
  EXPECT_EQ(seat(1).takeFiveFromDeckPerturn(), 1);
  AdvanceTo(start + 3.7);
  ASSERT_EQ(refills.size(), 1u);
  EXPECT_NEAR(refills[0], 3.7, 1e-9);
  EXPECT_EQ(seat(1).Hand().size(), 5u);
  AdvanceTo(start + 5.499);
  EXPECT_EQ(Plays().size(), 5u) << "the next step comes 2 s after the refill was asked for";
  EXPECT_TRUE(discards.empty());
}

TEST_F(Computer, NoStepRunsOnceTheTurnIsOver) {
  Arrange(*g, seat(1), {12}, {1, 2, 3, 4, 5});
  Play();
  Advance(1.2);
  seat(1).ForceEndAITurn();
  const std::size_t plays = Plays().size();
  Advance(20);
  EXPECT_EQ(Plays().size(), plays);
  EXPECT_EQ(ends.size(), 1u);
}

}  // namespace
}  // namespace zindle::testing
