#include "game/SeatMovePlanner.h"

#include <algorithm>

#include "platform/Random.h"

namespace zindle {

namespace {
bool FitsEmpty(const Card& c) { return c.rank() == 0 || c.rank() == 1; }
// A pile topped by 12 is complete and takes nothing more while it goes back to the deck.
bool FitsOn(const Card& c, const Card& top) { return top.rank() < 12 && (c.rank() == top.rank() + 1 || c.isZindleCard()); }

// Where a computer player puts a hand card at the end of its turn.
PlannedMove ChooseDiscard(const Player& player) {
  const CardList& hand = player.Hand();
  auto& random = Random::Instance();
  const int size = static_cast<int>(hand.size());
  const int index = size == 1 ? 0 : random.Range(0, size - 1);
  const CardPtr card = hand[static_cast<std::size_t>(index)];
  const int fallback = random.Range(0, 3);
  int target = -1;
  for (int i = 0; i < Player::DISCARDPILES && target < 0; ++i) {
    const CardPtr top = player.GetTopCardFromTheDiscardPile(i);
    if (!top || top->rank() == card->rank()) {
      target = i;
    } else if (top->rank() > card->rank()) {
      for (int e = 0; e < Player::DISCARDPILES && target < 0; ++e) {
        if (player.DiscardPile(e).empty()) target = e;
      }
      if (target < 0) target = fallback;
    }
  }
  if (target < 0) target = fallback;
  return {card, CellType::DiscardPile, target};
}
}  // namespace

std::optional<PlannedMove> SeatMovePlanner::ChooseMove(const Player& player, const std::array<CardPtr, 4>& tops,
                                                  int& pileIndex) {
  // The stock pile first, on the first pile it fits.
  if (const CardPtr stock = player.topStockPileCard()) {
    for (int i = 0; i < 4; ++i) {
      const CardPtr& top = tops[static_cast<std::size_t>(i)];
      if (top ? FitsOn(*stock, *top) : FitsEmpty(*stock)) {
        pileIndex = 0;
        return PlannedMove{stock, CellType::BuildPile, i};
      }
    }
  }
  for (int i = std::clamp(pileIndex, 0, 3); i < 4; ++i) {
    const CardPtr& top = tops[static_cast<std::size_t>(i)];
    const CardPtr stock = player.topStockPileCard();
    if (top) {
      if (stock && FitsOn(*stock, *top)) {
        pileIndex = 0;
        return PlannedMove{stock, CellType::BuildPile, i};
      }
      for (const CardPtr& c : player.Hand()) {
        if (FitsOn(*c, *top)) {
          pileIndex = i;
          return PlannedMove{c, CellType::BuildPile, i};
        }
      }
      for (int d = 0; d < Player::DISCARDPILES; ++d) {
        const CardPtr c = player.GetTopCardFromTheDiscardPile(d);
        if (c && FitsOn(*c, *top)) {
          pileIndex = 0;
          return PlannedMove{c, CellType::BuildPile, i};
        }
      }
    } else {
      if (stock && FitsEmpty(*stock)) {
        pileIndex = 0;
        return PlannedMove{stock, CellType::BuildPile, i};
      }
      for (int wanted : {1, 0}) {
        for (const CardPtr& c : player.Hand()) {
          if (c->rank() == wanted) {
            pileIndex = 0;
            return PlannedMove{c, CellType::BuildPile, i};
          }
        }
      }
      for (int d = 0; d < Player::DISCARDPILES; ++d) {
        const CardPtr c = player.GetTopCardFromTheDiscardPile(d);
        if (c && FitsEmpty(*c)) {
          pileIndex = 0;
          return PlannedMove{c, CellType::BuildPile, i};
        }
      }
    }
  }
  pileIndex = 0;
  if (player.Hand().empty()) return std::nullopt;
  return ChooseDiscard(player);
}

}  // namespace zindle
