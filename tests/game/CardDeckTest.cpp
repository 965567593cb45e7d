/*
 * Pins down what a deck is made of, how cards leave it and come back, and which card may go on
 * which. The deck tests compare the list after each operation with cards or counts noted
 * beforehand. Draws and returns are announced through the static onTakeCardsFromDeck, so the
 * subscription is kept in a local and ends with its scope. The card tests use small views of their
 * own to record whether a changed wild card tells its view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "GameTestSupport.h"
#include "game/Card.h"
#include "game/Deck.h"

namespace zindle::testing {
namespace {

// One set is 12 ranks times 12 plus 18 wild cards, 162 in all, so two sets give 324 cards, 24 of
// each rank and 36 wild ones.
TEST(DeckTest, TwoSetsHoldTwentyFourOfEachRankAndThirtySixWildCards) {
  Deck deck(2);
  ASSERT_EQ(deck.remainingCards(), 324);
  std::map<int, int> byRank;
  for (std::size_t i = 0; i < deck.cards().size(); ++i) {
    const auto& c = *deck.cards()[i];
    EXPECT_EQ(c.uniqueID(), static_cast<int>(i)) << "ids run in creation order";
    EXPECT_EQ(c.deckID(), i < 162 ? 0 : 1);
    const int expectedColour = c.isZindleCard() ? 3 : (c.rank() <= 4 ? 0 : c.rank() <= 8 ? 1 : 2);
    EXPECT_EQ(c.colorCode(), expectedColour) << c.ToString();
    EXPECT_EQ(c.isZindleCard(), c.rank() == 0);
    EXPECT_EQ(c.cardDragSourceType(), CardDragSourceType::Hand);
    EXPECT_EQ(c.discardPileIndex(), -1);
    ++byRank[c.rank()];
  }
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(byRank[r], 24) << "rank " << r;
  EXPECT_EQ(byRank[0], 36);
  // Unshuffled, a set reads 1..12 twelve times, then its wild cards.
  EXPECT_EQ(deck.cards()[13]->rank(), 2);
  EXPECT_TRUE(deck.cards()[144]->isZindleCard());
  EXPECT_EQ(deck.cards()[162]->rank(), 1);
}

// A draw takes the smaller of the number asked for and the deck's size less one: 3 cards asked for
// 5 give 2. A single card yields an empty list and still raises the event with (0, 1), while an
// empty deck yields no list and no event.
TEST(DeckTest, DrawsNeverTakeTheLastCard) {
  struct Case {
    int size, asked;
    std::optional<int> taken;  // none = no list
    int left;
  };
  for (const Case& c : {Case{3, 5, 2, 1}, Case{1, 5, 0, 1}, Case{0, 5, std::nullopt, 0}, Case{5, 5, 4, 1},
                        Case{10, 5, 5, 5}}) {
    Deck deck(1);
    deck.cards().resize(static_cast<std::size_t>(c.size));
    std::vector<std::pair<int, int>> events;
    auto sub = Deck::onTakeCardsFromDeck.Subscribe([&](int n, int left) { events.emplace_back(n, left); });
    const auto front = c.size > 0 ? deck.cards()[0] : nullptr;
    auto cards = deck.GetRandomCards(c.asked);
    ASSERT_EQ(cards.has_value(), c.taken.has_value()) << "deck of " << c.size;
    EXPECT_EQ(deck.remainingCards(), c.left);
    if (c.taken) {
      EXPECT_EQ(static_cast<int>(cards->size()), *c.taken);
      // An empty list is a valid result here, so its first element may be read only when something
      // was taken.
      if (*c.taken > 0) {
        EXPECT_EQ((*cards)[0], front) << "cards come from the front";
      }
      EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{*c.taken, c.left}}));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

// Draws leave the list starting at the next card for every reader: the list itself, the JSON
// form, a later shuffle (only the cards still there) and the other ways of taking cards.
TEST(DeckTest, AfterDrawsTheDeckIsTheCardsNotDrawn) {
  Random::Instance().Seed(3);
  Deck deck(1);
  // A copy of the list, so it keeps the full original order while the deck shrinks.
  const CardList before = deck.cards();
  const auto hand = deck.GetRandomCards(5);
  const auto more = deck.GetRandomCards(3);
  ASSERT_TRUE(hand && more);
  EXPECT_EQ(deck.remainingCards(), 154);
  EXPECT_EQ((*more)[0], before[5]);
  EXPECT_EQ(deck.cards(), CardList(before.begin() + 8, before.end()));
  EXPECT_EQ(deck.ToJson()["_cards"].size(), 154u);
  EXPECT_EQ(deck.ToJson()["_cards"][0]["_uniqueID"], before[8]->uniqueID());
  // GetCard also removes the card. With the 5 and 3 drawn before and the 2 drawn next, 11 are
  // gone, which leaves 151 and makes before[11] the first one remaining.
  EXPECT_EQ(deck.GetCard(0), before[8]);
  (void)deck.GetRandomCards(2);
  deck.Shuffle(5);
  CardList left = deck.cards();
  ASSERT_EQ(left.size(), 151u);
  // Sorting by pointer gives no meaningful order; it only lets the shuffled cards be compared with
  // the expected ones as a set.
  std::sort(left.begin(), left.end());
  CardList want(before.begin() + 11, before.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want) << "a shuffle after draws holds exactly the cards not drawn";
}

TEST(DeckTest, GetCardByRankFindsOnlyWildCardsStandingForNothing) {
  Deck deck(1);
  auto wild = deck.GetCardByRank(0);
  ASSERT_TRUE(wild && wild->isZindleCard());
  EXPECT_EQ(deck.remainingCards(), 161);
  // Every remaining wild card is given a value: rank 0 finds none until one is reset.
  for (auto& c : deck.cards()) c->UpdateZindleCardValue(7, false);
  EXPECT_EQ(deck.GetCardByRank(0), nullptr);
  // The deck is unshuffled, so its last card is a wild one. The copied pointer keeps it at hand
  // after it leaves the deck.
  CardPtr reset = deck.cards().back();
  reset->UpdateZindleCardValue(0, false);
  EXPECT_EQ(deck.GetCardByRank(0), reset);
  EXPECT_EQ(deck.remainingCards(), 160);
  EXPECT_EQ(deck.GetCardByRank(13), nullptr);
}

// Returning cards raises the same event as drawing them, here with a count of 2. GetCard refuses
// the last index and a negative one by giving null.
TEST(DeckTest, ReturnedCardsGoToTheEndAndGetCardKeepsTheLastOne) {
  Deck deck(1);
  CardList back = {deck.GetCard(0), deck.GetCard(0)};
  EXPECT_EQ(deck.remainingCards(), 160);
  std::vector<int> given;
  auto sub = Deck::onTakeCardsFromDeck.Subscribe([&](int n, int) { given.push_back(n); });
  deck.ReturnCardsToDeck(back);
  EXPECT_EQ(given, std::vector<int>{2});
  EXPECT_EQ(deck.cards().back(), back[1]);
  EXPECT_EQ(deck.GetCard(deck.remainingCards() - 1), nullptr);
  EXPECT_EQ(deck.GetCard(-1), nullptr);
}

// A card fits when its rank is exactly one above the top card's, and a wild card with a value
// counts as that value. A wild card still at 0 fits on any of these.
TEST(CardTest, BuildPileRule) {
  auto four = MakeCard(4, 1), five = MakeCard(5, 2), three = MakeCard(3, 3), wild = MakeCard(0, 4, true);
  auto wildAsFour = MakeCard(0, 5, true);
  wildAsFour->UpdateZindleCardValue(4, false);
  EXPECT_TRUE(five->IsValidIncrementalCard(*four));
  EXPECT_TRUE(five->IsValidIncrementalCard(*wildAsFour));
  EXPECT_FALSE(five->IsValidIncrementalCard(*five));
  EXPECT_FALSE(five->IsValidIncrementalCard(*three));
  for (const auto& top : {four, five, three, wildAsFour}) EXPECT_TRUE(wild->IsValidIncrementalCard(*top));
}

// The second argument decides whether the view is told: 9 is shown, while the later 3 changes the
// rank silently. The number card ignores the call entirely, so its view hears nothing.
TEST(CardTest, OnlyWildCardsChangeValueAndTheirViewIsTold) {
  struct View : CardView {
    std::vector<int> shown;
    void onZindleCardRankUpdatePile(int r) override { shown.push_back(r); }
  };
  View view;
  auto number = MakeCard(6);
  number->CacheUICard(&view);
  number->UpdateZindleCardValue(9, true);
  EXPECT_EQ(number->rank(), 6);
  auto wild = MakeCard(0, 7, true);
  wild->CacheUICard(&view);
  wild->UpdateZindleCardValue(9, true);
  wild->UpdateZindleCardValue(3, false);
  EXPECT_EQ(wild->rank(), 3);
  EXPECT_EQ(view.shown, std::vector<int>{9});
  wild->DeCacheUICard();
  EXPECT_EQ(wild->uiCard(), nullptr);
}

// A wild card without a cached view finds it through the table by its unique id.
struct CardViewLookup : RulesFixture {};
TEST_F(CardViewLookup, WildCardWithoutCachedViewFindsItThroughTheTable) {
  struct View : CardView {
    int shown = -1;
    void onZindleCardRankUpdatePile(int r) override { shown = r; }
  };
  struct Table : TableView {
    View view;
    int askedFor = -1;
    CardView* FindUICardWithUniqueID(int id) override {
      askedFor = id;
      return &view;
    }
  } t;
  manager->SetTableView(&t);
  auto wild = MakeCard(0, 42, true);
  wild->UpdateZindleCardValue(8, true);
  EXPECT_EQ(t.askedFor, 42);
  EXPECT_EQ(t.view.shown, 8);
  // The view found through the table is now cached on the card.
  EXPECT_EQ(wild->uiCard(), &t.view);
  // The table above is a local, so the fixture's own must be put back before it goes out of scope.
  manager->SetTableView(&table);
}

}  // namespace
}  // namespace zindle::testing
