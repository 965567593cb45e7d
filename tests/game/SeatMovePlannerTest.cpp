// The hint: the computer's build-pile choice for a person's seat, and a discard that does not draw
// from the game's random generator.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "game/SeatMovePlanner.h"
#include "platform/Random.h"

namespace zindle::testing {
namespace {

// One position with the hint expected for it. Fewer than four discard lists leave the other piles
// empty, and cell and cellID are not looked at when cardRank is -1.
struct HintCase {
  const char* what;
  std::vector<int> stock;  // bottom to top; 0 = wild
  std::vector<int> hand;
  std::vector<std::vector<int>> discards;
  // Only the top card of each build pile is given. A top of 3 takes a 4, an empty pile takes a 1,
  // and a 12 takes nothing, not even a wild card.
  std::array<int, 4> tops;  // -1: empty pile
  int cardRank;             // the hinted card's rank (0 = wild), -1: no hint
  CellType cell;
  int cellID;
};

// Counts id up before use, so the cards of one case, tops included, have different ids starting at
// 1.
CardPtr Card_(int rank, int& id) { return MakeCard(rank, ++id, rank == 0); }

TEST(SeatMovePlannerHint, SuggestsTheComputersMoveOrAKeepingDiscard) {
  // In the third case the 8 would need a 7 on top, while the 6 fits on the 5, hence pile 1. In the
  // fifth the wild card is held back, 11 is the highest of the rest, and pile 1 is the first empty
  // discard pile.
  const HintCase cases[] = {
      {"the stock card first", {7, 4}, {5, 1}, {}, {3, -1, -1, -1}, 4, CellType::BuildPile, 0},
      {"a 1 opens an empty pile", {9}, {8, 1}, {}, {-1, 5, -1, -1}, 1, CellType::BuildPile, 0},
      {"a hand card on the first pile it fits", {9}, {8, 6}, {}, {2, 5, -1, -1}, 6, CellType::BuildPile, 1},
      {"a discard top fits", {9}, {8, 11}, {{3, 6}}, {2, 5, 7, 7}, 6, CellType::BuildPile, 1},
      {"nothing fits: the highest card, wilds kept, on an empty pile", {9}, {0, 3, 11, 5}, {{12}}, {12, 12, 12, 12}, 11,
       CellType::DiscardPile, 1},
      {"nothing fits: onto the pile of the same rank", {9}, {3, 11}, {{4}, {11}}, {7, 7, 7, 7}, 11,
       CellType::DiscardPile, 1},
      {"a full pile takes nothing more", {9}, {4, 0}, {}, {12, 3, 12, 12}, 4, CellType::BuildPile, 1},
      {"an empty hand and no move: no hint", {9}, {}, {}, {7, 7, 7, 7}, -1, CellType::BuildPile, 0},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.what);
    int id = 0;
    Player p(PlayerType::LocalPlayer, 0, false);
    for (int r : c.stock) PlayerTestAccess::stock(p).push_back(Card_(r, id));
    for (int r : c.hand) PlayerTestAccess::hand(p).push_back(Card_(r, id));
    for (std::size_t d = 0; d < c.discards.size(); ++d) {
      for (int r : c.discards[d]) {
        auto card = Card_(r, id);
        // Marks the card as lying on discard pile d, with -1 for no place in the hand.
        card->UpdateCard(CardDragSourceType::DiscardPile, static_cast<int>(d), -1);
        PlayerTestAccess::discard(p, static_cast<int>(d)).push_back(card);
      }
    }
    // Piles marked -1 keep a null pointer, which is how the planner is told that a pile is empty.
    std::array<CardPtr, 4> tops{};
    for (int i = 0; i < 4; ++i)
      if (c.tops[static_cast<std::size_t>(i)] >= 0) tops[static_cast<std::size_t>(i)] = Card_(c.tops[static_cast<std::size_t>(i)], id);

    Random::Instance().Seed(7);
    const auto hint = SeatMovePlanner::Hint(p, tops);
    // If the hint had drawn a number, this would be a later value of seed 7's sequence and would
    // differ from the first value drawn after seeding again.
    const std::uint64_t next = Random::Instance().NextU64();
    Random::Instance().Seed(7);
    EXPECT_EQ(next, Random::Instance().NextU64()) << "a hint drew from the game's generator";
    if (c.cardRank < 0) {
      EXPECT_FALSE(hint.has_value());
      // There is no hint to look into, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(hint.has_value());
    // A wild card is compared as 0 whatever rank it carries at the moment.
    EXPECT_EQ(hint->card->isZindleCard() ? 0 : hint->card->rank(), c.cardRank);
    EXPECT_EQ(hint->cellType, c.cell);
    EXPECT_EQ(hint->cellID, c.cellID);
    // Where the computer would build, the hint names the same move.
    if (c.cell == CellType::BuildPile) {
      int pileIndex = 0;
      // Both calls get the same seat and tops, so they must agree on the very same card object as
      // well as on the pile.
      const auto computer = SeatMovePlanner::ChooseMove(p, tops, pileIndex);
      ASSERT_TRUE(computer.has_value());
      EXPECT_EQ(computer->card, hint->card);
      EXPECT_EQ(computer->cellID, hint->cellID);
    }
  }
}

}  // namespace
}  // namespace zindle::testing
