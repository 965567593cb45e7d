/*
 * Exercises one seat at a time: its empty state, the events it raises as cards arrive, how it
 * discards, what a profile does to its name and to the computer's pace, and what it draws in one
 * tutorial step. Most tests build a Player with no game around it and feed it through its own
 * methods; the tutorial test deals a real offline game and rearranges it through the access
 * helpers. Seats read and write statics on Game, Player and PlayerPreference, so those must be set
 * before the call that depends on them.
 */
#include <gtest/gtest.h>

#include <set>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

using Seat = RulesFixture;

TEST_F(Seat, AFreshSeatHoldsNothingAndHasNoStanding) {
  Player p(PlayerType::Opponent, 3, true);
  EXPECT_EQ(p.winnerStanding(), -1);
  EXPECT_EQ(p.stockPileCardsCount(), 0);
  EXPECT_EQ(p.handCardsCount(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.DiscardPile(i).empty());
  EXPECT_FALSE(p.playedCurrentTurn());
  EXPECT_FALSE(p.playerTurnStarted());
  EXPECT_FALSE(p.didTimeout());
  EXPECT_EQ(p.topStockPileCard(), nullptr);
  // Constructing an Opponent leaves the static id at -1, while constructing the LocalPlayer below
  // writes its own id, 2, so this check has to come first.
  EXPECT_EQ(Game::localPlayerID, -1);
  Player local(PlayerType::LocalPlayer, 2, false);
  EXPECT_EQ(Game::localPlayerID, 2) << "the local seat names itself";
  local.Dispose();
  // -1 tells a disposed seat apart from one whose stock pile is merely empty, which counts 0 as
  // above.
  EXPECT_EQ(local.stockPileCardsCount(), -1) << "a disposed seat holds no piles";
}

TEST_F(Seat, StockEventCarriesTheWholePileAndHandEventOnlyTheNewCards) {
  Player p(PlayerType::Opponent, 1, true);
  std::vector<std::size_t> stockSizes, handSizes;
  auto a = p.onCardsAddedToStockPileEvent.Subscribe([&](const CardList& c) { stockSizes.push_back(c.size()); });
  auto b = p.onCardsAddedToHandEvent.Subscribe([&](const CardList& c) { handSizes.push_back(c.size()); });
  p.AddCardsToStockPile({MakeCard(1, 1), MakeCard(2, 2)}, false);
  p.AddCardsToStockPile({MakeCard(3, 3)}, false);
  p.AddCardsToHand({MakeCard(4, 4), MakeCard(5, 5)}, false);
  p.AddCardsToHand({MakeCard(6, 6)}, false);
  // The second stock call adds one card but reports 3, the whole pile; the second hand call
  // reports 1 although the hand then holds 3.
  EXPECT_EQ(stockSizes, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(handSizes, (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(p.topStockPileCard()->rank(), 3);
}

TEST_F(Seat, DiscardMovesTheHandsOwnCardFoundByItsId) {
  Player p(PlayerType::Opponent, 1, true);
  p.AddCardsToHand({MakeCard(4, 40), MakeCard(5, 50)}, false);
  const CardPtr own = p.Hand()[1];
  // The card passed in only supplies the id 50; the pile receives the pointer that was in the
  // hand, so comparisons by pointer still hold after the move.
  p.MoveCardToDiscardPile(MakeCard(5, 50), 2);  // another object, same id
  ASSERT_EQ(p.DiscardPile(2).size(), 1u);
  EXPECT_EQ(p.DiscardPile(2)[0], own);
  p.MoveCardToDiscardPile(MakeCard(4, 41), 0);  // no such id in the hand
  p.MoveCardToDiscardPile(p.Hand()[0], 4);      // no such pile
  // Both refused calls leave the hand untouched: two cards less the one valid discard makes 1.
  EXPECT_EQ(p.Hand().size(), 1u);
  EXPECT_TRUE(p.DiscardPile(0).empty());
}

TEST_F(Seat, ProfileShowsTheFirstWordAndSetsTheComputersPace) {
  Player p(PlayerType::Opponent, 1, true);
  p.CreatePlayerProfile(PlayerProfileCC("Anna Lena Berg", "", 2, "", 0), false);
  EXPECT_EQ(p.playerName(), "Anna");
  EXPECT_DOUBLE_EQ(Player::AIPLAYERCARDTHROWINTERVAL, 0.5);
  Game::SetGameMode(PlayModes::OnlineRandom);
  std::set<double> intervals;
  for (int i = 0; i < 20; ++i) {
    p.CreatePlayerProfile(PlayerProfileCC("Ben", "", 2, "", 0), true);
    EXPECT_GE(Player::AIPLAYERCARDTHROWINTERVAL, 1.0);
    EXPECT_LE(Player::AIPLAYERCARDTHROWINTERVAL, 2.0);
    intervals.insert(Player::AIPLAYERCARDTHROWINTERVAL);
  }
  // A single draw could not tell a fixed pace from a random one; twenty profiles must give at
  // least two different values between 1.0 and 2.0.
  EXPECT_GT(intervals.size(), 1u);
  EXPECT_TRUE(p.lastGamesGhost());
}

TEST_F(Seat, ResumedSeatZeroTakesTheSignedInPlayersCurrentName) {
  PlayerPreference::playerName("Renamed Player");
  Game::saveLoadedGame = true;
  Player p(PlayerType::LocalPlayer, 0, false);
  p.CreatePlayerProfile(PlayerProfileCC("Old Name", "", 2, "", 0), false);
  // The stored preference wins over the profile's "Old Name" and is still cut to its first word.
  EXPECT_EQ(p.playerName(), "Renamed");
  Player other(PlayerType::Opponent, 1, true);
  other.CreatePlayerProfile(PlayerProfileCC("Cid", "", 2, "", 0), false);
  EXPECT_EQ(other.playerName(), "Cid");
}

TEST_F(Seat, TutorialStepSevenHandsOutItsOwnCards) {
  PlayerPreference::didShowTutorial(false);
  Game::showingTutorial = true;
  ZindleGame& g = NewOfflineGame(5);
  // Stops the pending first turn change, so the only turn that starts is the one begun by SetTurn
  // below.
  g.CancelSetNextPlayerTurnWithDelay();
  auto& hand = PlayerTestAccess::hand(seat(0));
  auto& deck = GameTestAccess::deck(g).cards();
  // The cards go back to the deck before the hand is cut to one, so none is lost and the turn
  // start has four places to fill.
  deck.insert(deck.end(), hand.begin() + 1, hand.end());
  hand.resize(1);
  Game::tutorialStep = 7;
  GameTestAccess::currentIndex(g) = 0;
  seat(0).SetTurn();
  std::vector<int> ranks;
  for (const auto& c : seat(0).Hand()) ranks.push_back(c->rank());
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 5, 3, 2}));
}

}  // namespace
}  // namespace zindle::testing
