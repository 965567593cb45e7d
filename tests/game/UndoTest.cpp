/*
 * Plays cards for seat 0 of an offline game, takes them back through the manager's PerformUndo,
 * and checks the piles, the coins, the recorded last move and the undo button. The fixture
 * arranges the same known cards before each test, and DropFromHand stands in for the user
 * interface. A play leaves a last move on the seat; PerformUndo spends coins to reverse it and
 * clears it, and does nothing once it is gone. The other tests cover a purse that is too small,
 * the states in which the button stays hidden, and the events that end the chance to undo.
 */
#include <gtest/gtest.h>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

struct Undo : RulesFixture {
  // Not owned here: NewOfflineGame hands out a reference to a game held elsewhere.
  ZindleGame* g = nullptr;
  void SetUp() override {
    g = &NewOfflineGame(10);
    Advance(2.0);  // seat 0, the person, is on turn
    // The last number of a pile is its top: the 4 on the stock pile, the 3 on discard pile 0. The
    // tests name hand cards by position in this list, so 0 is the 1, 2 is the 2 and 3 is the wild
    // card (rank 0).
    Arrange(*g, seat(0), {8, 4}, {1, 5, 2, 0, 9}, {{6, 3}});
  }
  // Drops as the drop cell does: the card's source and position are recorded first.
  void DropFromHand(int position, int pile) {
    // Copied out of the hand, because the drop removes the entry it was read from.
    auto card = seat(0).Hand()[static_cast<std::size_t>(position)];
    card->UpdateCard(CardDragSourceType::Hand, -1, position);
    seat(0).onValidDrop(CellType::BuildPile, pile, card, CardDragSourceType::Hand);
  }
};

TEST_F(Undo, FiveCoinsTakeTheCardBackToWhereItWasPlayedFrom) {
  PlayerPreference::coins(5);
  const CardPtr two = seat(0).Hand()[2];
  ArrangeBuildPile(*g, 1, {1});
  DropFromHand(2, 1);
  EXPECT_EQ(table.undoButton.back(), true);
  std::vector<std::tuple<CardPtr, CardDragSourceType, int>> undone;
  auto sub = seat(0).onUndoEvent.Subscribe(
      [&](const CardPtr& c, CardDragSourceType s, int pile) { undone.emplace_back(c, s, pile); });
  manager->PerformUndo();
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);
  EXPECT_EQ(seat(0).Hand()[2], two) << "back at position 2";
  // Only the 1 that was arranged there is left.
  EXPECT_EQ(g->GetBuildPile(1)->size(), 1u);
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(undone[0], std::make_tuple(two, CardDragSourceType::Hand, 1));
  EXPECT_FALSE(seat(0).lastMove());
  EXPECT_EQ(table.undoButton.back(), false);
}

// One undo for each source a card can be played from, in a single game, so a card misplaced by one
// step would show in the final count.
TEST_F(Undo, EachSourceGetsItsCardBackAndAWildCardStandsForNothingAgain) {
  PlayerPreference::coins(100);
  // Wild card from the hand.
  const CardPtr wild = seat(0).Hand()[3];
  DropFromHand(3, 0);
  // On an empty pile the wild card stands for 1; the undo has to bring it back to rank 0, or it
  // would return to the hand as an ordinary 1.
  EXPECT_EQ(wild->rank(), 1);
  manager->PerformUndo();
  EXPECT_EQ(seat(0).Hand()[3], wild);
  EXPECT_EQ(wild->rank(), 0);
  // The stock pile's top card.
  const CardPtr four = seat(0).topStockPileCard();
  ArrangeBuildPile(*g, 2, {1, 2, 3});
  four->UpdateCard(CardDragSourceType::StockPile, -1, -1);
  seat(0).onValidDrop(CellType::BuildPile, 2, four, CardDragSourceType::StockPile);
  EXPECT_EQ(seat(0).StockPile().size(), 1u);
  manager->PerformUndo();
  EXPECT_EQ(seat(0).topStockPileCard(), four);
  // The top of discard pile 0.
  const CardPtr three = seat(0).GetTopCardFromTheDiscardPile(0);
  ArrangeBuildPile(*g, 3, {1, 2});
  seat(0).onValidDrop(CellType::BuildPile, 3, three, CardDragSourceType::DiscardPile);
  EXPECT_EQ(g->GetBuildPile(3)->back(), three);
  manager->PerformUndo();
  EXPECT_EQ(seat(0).GetTopCardFromTheDiscardPile(0), three);
  EXPECT_EQ(PlayerProfile::totalCoins(), 100 - 3 * Game::UNDOCOST);
  // No card was lost on the way: 324 is also the total that the tutorial deal test subtracts its
  // 40 dealt cards from.
  EXPECT_EQ(CardIds(*g).size(), 324u);
}

// A seat remembers one move, not a history. The first undo takes back the 2 for 5 coins (50 to
// 45); the second finds no move, so the 1 stays and nothing is charged.
TEST_F(Undo, OnlyTheLastOfTwoPlaysCanBeTakenBack) {
  PlayerPreference::coins(50);
  const CardPtr one = seat(0).Hand()[0];
  DropFromHand(0, 0);  // the 1
  DropFromHand(1, 0);  // the 2 (now at position 1)
  manager->PerformUndo();
  manager->PerformUndo();  // nothing left to take back
  EXPECT_EQ(g->GetBuildPile(0)->size(), 1u);
  EXPECT_EQ(g->GetBuildPile(0)->back(), one);
  EXPECT_EQ(PlayerProfile::totalCoins(), 45);
}

TEST_F(Undo, TooFewCoinsOffersAVideoAndChangesNothing) {
  // One coin short of the 5 an undo costs.
  PlayerPreference::coins(4);
  struct Ads : AdsLink {
    bool ready = true;
    // Keeps the callback instead of answering it, so the test decides when the video ends and with
    // what reward.
    std::function<void(bool, int)> pending;
    bool rewardVideoReady() const override { return ready; }
    void ShowRewardVideo(std::function<void(bool, int)> cb, RewardPurpose) override { pending = std::move(cb); }
  } ads;
  AdsLink::SetInstance(&ads);
  DropFromHand(0, 0);
  manager->PerformUndo();
  EXPECT_EQ(g->GetBuildPile(0)->size(), 1u) << "the card stays on the build pile";
  ASSERT_EQ(dialogs.dialogs.size(), 1u);
  EXPECT_EQ(dialogs.dialogs[0].title, Game::GetLocTxt(LKeys::ALERT));
  EXPECT_EQ(dialogs.dialogs[0].body, Game::GetLocTxt(LKeys::NOTENOUGHCOINS));
  // Each dialog opens from the answer to the one before: the alert leads to the video offer, the
  // offer to the video, and the video to the reward notice. The size checks come first because the
  // next line indexes the list.
  dialogs.dialogs[0].callback(true, false);
  EXPECT_EQ(table.undoButton.back(), false);
  ASSERT_EQ(dialogs.dialogs.size(), 2u);
  EXPECT_EQ(dialogs.dialogs[1].yes, Game::GetLocTxt(LKeys::GET));
  EXPECT_EQ(dialogs.dialogs[1].no, Game::GetLocTxt(LKeys::LATER));
  dialogs.dialogs[1].callback(true, false);
  ASSERT_TRUE(ads.pending);
  ads.pending(true, 25);
  ASSERT_EQ(dialogs.dialogs.size(), 3u);
  EXPECT_EQ(dialogs.dialogs[2].body, Game::GetLocTxt(LKeys::YOUGOT) + " 25 " + Game::GetLocTxt(LKeys::COINS) + "\n " +
                                         Game::GetLocTxt(LKeys::WATCHGAINANDGETMOREREAWRDS));
  // The reward is credited when the notice is confirmed, not when the video ends: still 4 here,
  // then 4 + 25 = 29.
  EXPECT_EQ(PlayerProfile::totalCoins(), 4);
  dialogs.dialogs[2].callback(true, false);
  EXPECT_EQ(PlayerProfile::totalCoins(), 29);
  EXPECT_EQ(g->GetBuildPile(0)->size(), 1u) << "no undo on this path";
}

TEST_F(Undo, ButtonIsNeverShownInTheTutorialOrWithoutConnection) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"no connection", [] { Game::reachabilityProbe = [] { return false; }; }},
      {"tutorial", [] { Game::showingTutorial = true; }},
  };
  for (const auto& c : cases) {
    c.arrange();
    table.undoButton.clear();
    // The case's index serves as the pile number, so each case drops onto an empty pile of its
    // own.
    DropFromHand(0, static_cast<int>(&c - cases.data()));
    EXPECT_TRUE(std::find(table.undoButton.begin(), table.undoButton.end(), true) == table.undoButton.end()) << c.what;
    EXPECT_TRUE(seat(0).lastMove()) << c.what << ": the move is still recorded";
    // Both switches are global; they are put back so that the next case runs under its own
    // condition alone.
    Game::reachabilityProbe = nullptr;
    Game::showingTutorial = false;
  }
}

TEST_F(Undo, ClearedByACompletedPileAndByTheEndOfTheTurn) {
  PlayerPreference::coins(50);
  ArrangeBuildPile(*g, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Arrange(*g, seat(0), {8}, {12, 5, 5, 5, 5});
  DropFromHand(0, 0);
  // No time has passed since the drop, so the move is forgotten at the completing play itself, not
  // when the pile is cleared later.
  EXPECT_FALSE(seat(0).lastMove()) << "a completing play cannot be taken back";
  // A 5 on an empty pile is still recorded: onValidDrop takes the drop as already judged.
  DropFromHand(0, 1);
  ASSERT_TRUE(seat(0).lastMove());
  auto card = seat(0).Hand()[0];
  seat(0).onValidDrop(CellType::DiscardPile, 0, card, CardDragSourceType::Hand);
  EXPECT_FALSE(seat(0).lastMove());
  manager->PerformUndo();
  EXPECT_EQ(PlayerProfile::totalCoins(), 50);
}

}  // namespace
}  // namespace zindle::testing
