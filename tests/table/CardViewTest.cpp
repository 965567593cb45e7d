// One card view on its own: faces by rank, the wild card's shown value, the flip, the name a
// reused view takes, and the pool.
#include "TableTestSupport.h"
#include "engine/ObjectPool.h"

namespace zindle::testing {
namespace {

class CardViewTest : public TableTest {
 protected:
  UICard* NewView() { return engine->Stage().AddChild<UICard>(); }
};

TEST_F(CardViewTest, FaceAndNumbersFollowTheRank) {
  struct Case {
    int rank;
    bool wild;
    // Ranks 1 to 4 share face 0, 5 to 8 face 1 and 9 to 12 face 2; the cases take both ends of
    // each range. Wild cards show face 3 at any value, and a wild at 7 has a big 7 but a small 0.
    int face, big, small;
  } cases[] = {{1, false, 0, 1, 1},  {4, false, 0, 4, 4},  {5, false, 1, 5, 5},
               {8, false, 1, 8, 8},  {9, false, 2, 9, 9},  {12, false, 2, 12, 12},
               {0, true, 3, 0, 0},   {7, true, 3, 7, 0}};
  // One view serves all the cases, so each setup must replace what the card before it left.
  UICard* view = NewView();
  int id = 100;
  for (const Case& c : cases) {
    auto card = std::make_shared<Card>(c.rank, c.wild, 0, Card::ColorCodeForRank(c.rank), ++id);
    view->SetupCard(card, CardDragSourceType::Hand);
    EXPECT_EQ(view->shownFace(), c.face) << c.rank;
    EXPECT_EQ(view->shownBigRank(), c.big) << c.rank;
    EXPECT_EQ(view->shownSmallRank(), c.small) << c.rank;
    EXPECT_EQ(card->uiCard(), view);
    EXPECT_EQ(view->Name(), "C_" + std::to_string(c.rank) + "_" + std::to_string(id));
  }
}

TEST_F(CardViewTest, WildCardOnABuildPileShowsTheValueItStandsFor) {
  UICard* view = NewView();
  auto wild = std::make_shared<Card>(0, true, 0, Card::WILDCOLORCODE, 7);
  view->SetupCard(wild, CardDragSourceType::Hand);
  // The view is not set up again: the new value has to reach it through the card's link to its
  // view.
  wild->UpdateZindleCardValue(6, true);
  EXPECT_EQ(view->shownBigRank(), 6);
  EXPECT_EQ(view->shownSmallRank(), 0) << "the corners keep the wild mark";
  EXPECT_EQ(view->shownFace(), 3);
  wild->UpdateZindleCardValue(0, true);
  EXPECT_EQ(view->shownBigRank(), 0);
}

TEST_F(CardViewTest, FlipKeepsTheScaleAndTurnsTheCard) {
  UICard* view = NewView();
  view->SetScale(0.4f);
  view->SetupCard(std::make_shared<Card>(3, false, 0, 0, 1), CardDragSourceType::Hand);
  view->QuickFlip();
  EXPECT_TRUE(view->cardFlipped);
  view->FlipCard();
  // The flip is still running after 0.2 seconds and over by 0.45, so a change to its length must
  // stay between the two.
  Step(0.2);
  EXPECT_TRUE(view->tweeningFlipCard);
  Step(0.25);
  EXPECT_FALSE(view->tweeningFlipCard);
  EXPECT_FALSE(view->cardFlipped);
  EXPECT_TRUE(NearlyEqual(view->Scale(), {0.4f, 0.4f}));
}

TEST_F(CardViewTest, ReturningAViewToThePoolUnlinksItsCard) {
  ObjectPool<UICard> pool(engine->Stage(), [] { return std::make_unique<UICard>(); });
  UICard* view = pool.Spawn(&engine->Stage());
  auto first = std::make_shared<Card>(5, false, 0, 1, 11);
  view->SetupCard(first, CardDragSourceType::Hand);
  // The test still holds `first`, so the card outlives its time on the view and both directions of
  // the link can be checked.
  pool.Despawn(view);
  EXPECT_EQ(first->uiCard(), nullptr);
  EXPECT_EQ(view->card(), nullptr);
  UICard* again = pool.Spawn(&engine->Stage());
  // The rest only means something if the pool hands back the same view: its name must then change
  // from C_5_11 to C_9_12.
  ASSERT_EQ(again, view);
  auto second = std::make_shared<Card>(9, false, 0, 2, 12);
  again->SetupCard(second, CardDragSourceType::Hand);
  EXPECT_EQ(again->Name(), "C_9_12");
}

}  // namespace
}  // namespace zindle::testing
