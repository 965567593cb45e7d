/*
 * Checks the rules of an offline game from the deal to the change of turns: who gets which cards,
 * how computer players get names and faces, how build piles fill and empty, how seats are ranked,
 * and when each turn starts. The suites are aliases of one fixture, which supplies the manager, a
 * clock moved by hand and a table that records what it is told. Delayed steps run only when a test
 * advances the clock, so checks just before and just after a moment pin down its exact time.
 */
#include <gtest/gtest.h>

#include <set>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

using GameSetup = RulesFixture;

// Seats are dealt one after another, ten cards each: first the five of the stock pile, then the
// five of the hand. Seat 2, for example, gets deck cards 20 to 24 as stock and 25 to 29 as hand.
TEST_F(GameSetup, StockFiveDealGivesEachSeatItsRunOfTheShuffledDeck) {
  Game::stockPileCardsCount = 5;
  auto g = std::make_shared<ZindleGame>(4, 5, PlayModes::Offline, false, 2);
  // A copy made before CreateGame, which deals from this deck; afterwards the dealt cards are no
  // longer there to compare with.
  const CardList before = g->GetDeck()->cards();
  manager->CreateGame(g);
  for (int s = 0; s < 4; ++s) {
    const Player& p = *g->players()[static_cast<std::size_t>(s)];
    const auto base = static_cast<std::size_t>(s * 10);
    ASSERT_EQ(p.StockPile().size(), 5u);
    ASSERT_EQ(p.Hand().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(p.StockPile()[i], before[base + i]) << "seat " << s;
      EXPECT_EQ(p.Hand()[i], before[base + 5 + i]) << "seat " << s;
    }
    EXPECT_EQ(p.topStockPileCard(), before[base + 4]) << "the fifth card lies on top";
  }
  // 324 cards less 4 seats times 10.
  EXPECT_EQ(g->remainingCardsInDeck(), 284);
  // Dealing gives nobody the turn; the first one starts later on the clock.
  EXPECT_EQ(g->currentPlayerIndex(), -1);
  EXPECT_EQ(table.prepared, 1);
}

TEST_F(GameSetup, TutorialDealIsScriptedByRank) {
  // With the tutorial not yet shown, the deal follows a fixed script instead of the deck's order.
  PlayerPreference::didShowTutorial(false);
  ZindleGame& g = NewOfflineGame(5);
  auto ranks = [](const CardList& cards) {
    std::vector<int> r;
    for (const auto& c : cards) r.push_back(c->rank());
    return r;
  };
  EXPECT_EQ(ranks(g.players()[0]->Hand()), (std::vector<int>{1, 0, 6, 7, 2}));
  // The last rank is the top card, so seat 0 can play its 1, its 2 and then the 3 from its stock
  // pile.
  EXPECT_EQ(ranks(g.players()[0]->StockPile()), (std::vector<int>{12, 11, 10, 9, 3}));
  EXPECT_EQ(ranks(g.players()[3]->StockPile()), (std::vector<int>{6, 7, 8, 9, 10}));
  EXPECT_EQ(ranks(g.players()[2]->Hand()), (std::vector<int>{7, 7, 5, 5, 3}));
  EXPECT_EQ(g.remainingCardsInDeck(), 324 - 40);
}

TEST_F(GameSetup, TestingDealAlternatesFrontCardsAndWildCards) {
  Game::testingGame = true;
  ZindleGame& g = NewOfflineGame(2);
  const Player& p = *g.players()[0];
  // Asked for 2, this mode gives 4 stock cards: two wild ones beside two others.
  ASSERT_EQ(p.StockPile().size(), 4u);
  int wild = 0;
  for (const auto& c : p.StockPile()) wild += c->isZindleCard();
  EXPECT_EQ(wild, 2);
  // Sorted by descending rank: the wild cards (rank 0) end on top.
  EXPECT_TRUE(p.topStockPileCard()->isZindleCard());
  // Without shuffling the hand is the deck's first five cards: 1 2 3 4 5.
  EXPECT_EQ(p.Hand()[0]->rank(), 1);
  EXPECT_EQ(p.Hand()[4]->rank(), 5);
}

// Drawn names leave the list. Three computer seats use up three of the four offline names, and
// over 50 seeds "Dot", the last one, is the name left over.
TEST_F(GameSetup, ComputerNamesDoNotRepeatAndTheLastNameIsNeverDrawn) {
  GameAssetsReference ref;
  ref._cardColors = {"#000000", "#000000", "#000000", "#000000"};
  ref._aiPlayerProfiles = {{"Ann", 1}, {"Ben", 2}, {"Cid", 3}, {"Dot", 4}};
  ref._onlinePlayerProfiles = {{"Eve", 1}, {"Fay", 2}, {"Gus", 3}, {"Hal", 4}};
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    Random::Instance().Seed(seed);
    // Loads the full list again for each seed; otherwise the second game would start with only one
    // name left.
    manager->SetGameAssetsReferences({ref});
    manager->gameAssetsReference()->Init();
    ZindleGame& g = NewOfflineGame(5);
    std::set<std::string> names;
    for (int s = 1; s < 4; ++s) names.insert(g.players()[static_cast<std::size_t>(s)]->playerName());
    // A set ignores the order of the seats, but a repeated name would leave fewer than three
    // entries.
    EXPECT_EQ(names, (std::set<std::string>{"Ann", "Ben", "Cid"})) << "seed " << seed;
  }
  // An exhausted list falls back to a plain name.
  auto* assets = manager->gameAssetsReference();
  // Continues from the last game of the loop: one name remains, and the draw after it finds the
  // list empty.
  EXPECT_EQ(assets->GetRandomAIProfile(false).playerName(), "Dot");
  EXPECT_EQ(assets->GetRandomAIProfile(false).playerName(), "AI");
  EXPECT_EQ(assets->GetRandomAIProfile(true).avatarID() >= 1, true);
}

// No computer player wears the player's face or another seat's, and avoiding them takes no
// extra numbers from the random generator: the rest of a seeded game stays as it was.
TEST_F(GameSetup, ComputerPlayersWearFacesNoOtherSeatWears) {
  GameAssetsReference ref;
  ref._cardColors = {"#000000", "#000000", "#000000", "#000000"};
  // Two pairs share a face, and the list is short: some draws find no free face in the list.
  ref._aiPlayerProfiles = {{"Ann", 1}, {"Ben", 2}, {"Cid", 1}, {"Dot", 2}};
  GameData data = GameData::Current();
  data.guestAvatars = {"Avatars/Guest0", "Avatars/Guest1", "Avatars/Guest2", "Avatars/Guest3", "Avatars/Guest4"};
  GameData::SetCurrent(data);
  const int faces = 5;
  // No chosen avatar (-1), three plain ones, and 6, which lies past the five faces and wraps round
  // to face 1.
  for (int avatar : {-1, 0, 1, 2, 1 + faces}) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
      PlayerPreference::avatarIndex(avatar);
      Random::Instance().Seed(seed);
      manager->SetGameAssetsReferences({ref});
      manager->gameAssetsReference()->Init();
      NewOfflineGame(5);
      // The next number shows how far the generator has moved: it matches the later game's only if
      // both drew equally many numbers.
      const std::uint64_t after = Random::Instance().NextU64();
      std::set<int> worn;
      for (int s = 0; s < 4; ++s) {
        // The face a seat shows: a negative id counts as 0 and larger ids wrap, so -1 gives face 0
        // and 6 gives face 1.
        const int a = std::max(seat(s).playerProfile().avatarID(), 0) % faces;
        EXPECT_TRUE(worn.insert(a).second) << "seat " << s << " wears face " << a << "; avatar " << avatar << ", seed " << seed;
      }
      PlayerPreference::avatarIndex(-1);
      // The same seed with a list in which no two share a face (5 to 8 wrap to 0 to 3). Other
      // clashes need resolving here, yet the generator must end at the same place.
      ref._aiPlayerProfiles = {{"Ann", 5}, {"Ben", 6}, {"Cid", 7}, {"Dot", 8}};
      Random::Instance().Seed(seed);
      manager->SetGameAssetsReferences({ref});
      manager->gameAssetsReference()->Init();
      NewOfflineGame(5);
      EXPECT_EQ(Random::Instance().NextU64(), after) << "the draws moved; seed " << seed;
      // Puts the shared faces back for the next seed, which reads the same ref.
      ref._aiPlayerProfiles = {{"Ann", 1}, {"Ben", 2}, {"Cid", 1}, {"Dot", 2}};
    }
  }
}

TEST_F(GameSetup, ComputerNamesFileIsReadAndDamagedFilesAreRefused) {
  std::string error;
  auto refs = GameAssetsReference::LoadFile(GameAssetsReference::DefaultFile(), &error);
  ASSERT_TRUE(refs) << error;
  // Three computer seats plus the last name that stays undrawn need at least four.
  EXPECT_GE(refs->at(0)._aiPlayerProfiles.size(), 4u);
  EXPECT_GE(refs->at(0)._onlinePlayerProfiles.size(), 4u);
  // In turn: empty text, a list where an object belongs, no skins, a bad colour list, and a number
  // as a player's name.
  for (const char* bad : {"", "[]", R"({"skins": []})", R"({"skins": [{"cardColors": ["red"]}]})",
                          R"({"skins": [{"cardColors": ["#000000","#000000","#000000","#000000"],
                              "aiPlayerProfiles": [{"playerName": 5}]}]})"}) {
    EXPECT_FALSE(GameAssetsReference::LoadText(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

using BuildPiles = RulesFixture;

// A wild card becomes the top card's value plus one, or 1 on an empty pile, and remains a wild
// card while it stands for that number.
TEST_F(BuildPiles, WildCardTakesTheValueThePileNeeds) {
  ZindleGame& g = NewOfflineGame();
  auto wild = TakeRanks(g, {0}).at(0);
  manager->onValidBuildPileDrop(wild, 0, CardDragSourceType::Hand, 0);
  EXPECT_EQ(wild->rank(), 1);
  ArrangeBuildPile(g, 1, {1, 2, 3, 4, 5, 6, 7});
  ArrangeBuildPile(g, 2, {1, 2, 3, 4, 5, 6, 0});  // a wild card standing for 7
  // Both piles need an 8. In pile 2 the top is itself a wild card, so the value it stands for must
  // count; its own rank 0 would give 1.
  for (int pile : {1, 2}) {
    auto w = TakeRanks(g, {0}).at(0);
    manager->onValidBuildPileDrop(w, pile, CardDragSourceType::Hand, 0);
    EXPECT_EQ(w->rank(), 8) << "pile " << pile;
    EXPECT_TRUE(w->isZindleCard());
  }
  // No current player: the plain clip after 0.3 s, whatever the card.
  ASSERT_FALSE(table.clips.empty());
  EXPECT_EQ(table.clips.back().key, "right_card");
  EXPECT_FLOAT_EQ(table.clips.back().delay, 0.3f);
}

TEST_F(BuildPiles, TwelfthCardDisablesThePilesAndTheDeckGrowsByTwelveOneSecondLater) {
  ZindleGame& g = NewOfflineGame();
  ArrangeBuildPile(g, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // A reference to the live pile, so the later checks see it fill and empty.
  auto& pile = GameTestAccess::buildPile(g, 3);
  // A wild card completes it: it must come back standing for nothing.
  auto wild = TakeRanks(g, {0}).at(0);
  // Copied before the drop, because the pile is emptied when it completes. These are the twelve
  // cards that must go back into the deck.
  const CardList pileCards = [&] {
    CardList c = pile;
    c.push_back(wild);
    return c;
  }();
  // Taken after the pile and the wild card left the deck, so the growth is exactly 12.
  const int deckBefore = g.remainingCardsInDeck();
  const CardList deckOrderBefore = g.GetDeck()->cards();
  std::vector<int> completed;
  auto sub = ZindleGame::onBuildPileCompleteEvent.Subscribe([&](int i) { completed.push_back(i); });

  // Moves the clock off zero, so that the recorded times tell the drop (0.5) from the completion
  // (1.5).
  Advance(0.5);
  manager->onValidBuildPileDrop(wild, 3, CardDragSourceType::Hand, 0);
  EXPECT_EQ(wild->rank(), 12);
  EXPECT_EQ(table.disabledAt, std::vector<double>{0.5}) << "disabled at once";
  Advance(0.999);
  // At 1.499 s all twelve cards still lie there, although the piles are already disabled; the last
  // millisecond clears them.
  EXPECT_EQ(pile.size(), 12u);
  EXPECT_TRUE(completed.empty());
  Advance(0.001);
  EXPECT_TRUE(pile.empty());
  EXPECT_EQ(g.remainingCardsInDeck(), deckBefore + 12);
  EXPECT_EQ(completed, std::vector<int>{3});
  EXPECT_EQ(table.clips.back().key, "complete");
  EXPECT_DOUBLE_EQ(table.clips.back().at, 1.5);
  EXPECT_EQ(wild->rank(), 0);
  // Reshuffled: the old deck with the twelve appended is not what we have.
  CardList appended = deckOrderBefore;
  appended.insert(appended.end(), pileCards.begin(), pileCards.end());
  EXPECT_NE(g.GetDeck()->cards(), appended);
  // The wild card is found by rank 0 again (among the deck's wild cards).
  bool found = false;
  while (auto w = g.GetCardByRank(0)) found |= w == wild;
  // GetCardByRank takes each card out, so the loop ends when no rank 0 is left. A wild card
  // returned as a 12 would not turn up.
  EXPECT_TRUE(found);
}

TEST_F(BuildPiles, ElevenCardsDoNotCompleteAndTopCardsAreReadWithoutRemoving) {
  ZindleGame& g = NewOfflineGame();
  ArrangeBuildPile(g, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  manager->onValidBuildPileDrop(TakeRanks(g, {11}).at(0), 0, CardDragSourceType::Hand, 0);
  // Well past the second after which a full pile would be cleared.
  Advance(2);
  EXPECT_EQ(g.GetBuildPile(0)->size(), 11u);
  EXPECT_TRUE(table.disabledAt.empty());
  const auto tops = manager->GetBuildPileTopCards();
  EXPECT_EQ(tops[0]->rank(), 11);
  // An empty pile has no top card and answers null, so callers must check before they read a rank.
  EXPECT_EQ(tops[1], nullptr);
  EXPECT_EQ(manager->GetTopCardFromTheBuildPile(0)->rank(), 11);
  EXPECT_EQ(g.GetBuildPile(0)->size(), 11u) << "the manager never removes";
  // Pile numbers out of range, above or below, get null or false as an answer.
  EXPECT_EQ(g.GetTopCardFromTheBuildPile(7, true), nullptr);
  EXPECT_FALSE(g.CheckIfBuildPileCompleted(-1));
}

using Standings = RulesFixture;

TEST_F(Standings, SortedByStockPileSize) {
  ZindleGame& g = NewOfflineGame(10);
  // Fewest stock cards come first: seat 1 (0 cards), seat 3 (1), seat 0 (3), seat 2 (7).
  const int sizes[4] = {3, 0, 7, 1};
  for (int s = 0; s < 4; ++s) {
    auto& stock = PlayerTestAccess::stock(seat(s));
    // Each seat was dealt 10, so this only shortens the pile; a larger size would add null cards.
    stock.resize(static_cast<std::size_t>(sizes[s]));
  }
  std::vector<int> order, standings;
  for (const auto& p : g.GetPlayersInWinningOrder()) {
    order.push_back(p->id());
    standings.push_back(p->winnerStanding());
  }
  EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
  EXPECT_EQ(standings, (std::vector<int>{0, 1, 2, 3}));
  // The standing is stored on the game's own players, not just on the returned list.
  EXPECT_EQ(g.FindPlayerWithID(2)->winnerStanding(), 3);
}

using TurnOrder = RulesFixture;

// On the clock: the deal at 0, seat 0's turn at 2.0, its discard at 3.0, the end of its turn at
// 3.2 and seat 1's turn at 4.2.
TEST_F(TurnOrder, FirstTurnTwoSecondsAfterTheDealAndEachNextOneSecondAfterTheLastEnded) {
  ZindleGame& g = NewOfflineGame();
  std::vector<double> begins;
  auto sub = seat(0).onMyTurnBeginEvent.Subscribe([&] { begins.push_back(clock.Now()); });
  Advance(1.999);
  EXPECT_EQ(g.currentPlayerIndex(), -1);
  Advance(0.001);
  EXPECT_EQ(g.currentPlayerIndex(), 0);
  EXPECT_EQ(begins, std::vector<double>{2.0});
  EXPECT_EQ(seat(0).Hand().size(), 5u);
  // The person discards at 3 s; the turn ends 0.2 s later and seat 1 moves 1 s after that.
  Advance(1.0);
  auto card = seat(0).Hand()[2];
  // Discard pile 1, hand position 2. Piles count from 0, so the card lands on the second stack.
  card->UpdateCard(CardDragSourceType::DiscardPile, 1, 2);
  seat(0).onValidDrop(CellType::DiscardPile, 1, card, CardDragSourceType::Hand);
  EXPECT_EQ(seat(0).DiscardPileStackTwo().back(), card);
  EXPECT_TRUE(seat(0).playedCurrentTurn());
  // Reaches 4.199 s. Seat 0 remains the current player through the pause after its turn has ended.
  Advance(1.199);
  EXPECT_EQ(g.currentPlayerIndex(), 0);
  Advance(0.001);
  EXPECT_EQ(g.currentPlayerIndex(), 1);
}

TEST_F(TurnOrder, DisposeCancelsEveryPendingStep) {
  ZindleGame& g = NewOfflineGame();
  Advance(2.0);
  auto card = seat(0).Hand()[0];
  // The discard sets the delayed end of the turn going, so there is pending work for the
  // destruction to cancel.
  seat(0).onValidDrop(CellType::DiscardPile, 0, card, CardDragSourceType::Hand);
  manager->DestroyGameInstance();
  (void)g;
  EXPECT_EQ(table.disposed, 1);
  // A task left in the scheduler would later run for a game that no longer exists.
  EXPECT_EQ(scheduler.PendingCount(), 0u) << "every delayed task of the game ended with it";
}

}  // namespace
}  // namespace zindle::testing
