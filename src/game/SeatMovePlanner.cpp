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
// The pile a hint puts `card` on: the computer's rule (an empty pile or one of the same rank, else
// an empty pile once a higher card is found), with the first pile topped by a higher card in place
// of the computer's random one.
int HintDiscardPile(const Player& player, const Card& card) {
  int higher = -1;
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    const CardPtr top = player.GetTopCardFromTheDiscardPile(i);
    if (!top || top->rank() == card.rank()) return i;
    if (top->rank() > card.rank()) {
      for (int e = 0; e < Player::DISCARDPILES; ++e) {
        if (player.DiscardPile(e).empty()) return e;
      }
      if (higher < 0) higher = i;
    }
  }
  return higher < 0 ? 0 : higher;
}
}  // namespace

std::optional<PlannedMove> SeatMovePlanner::ChooseMove(const Player& player, const std::array<CardPtr, 4>& tops,
                                                  int& pileIndex) {
  if (auto move = ChooseBuildMove(player, tops, pileIndex)) return move;
  pileIndex = 0;
  if (player.Hand().empty()) return std::nullopt;
  return ChooseDiscard(player);
}

std::optional<PlannedMove> SeatMovePlanner::Hint(const Player& player, const std::array<CardPtr, 4>& tops) {
  int pileIndex = 0;
  if (auto move = ChooseBuildMove(player, tops, pileIndex)) return move;
  const CardList& hand = player.Hand();
  if (hand.empty()) return std::nullopt;
  // Keep the wild cards and the low ones, which the piles need next: offer the highest other card.
  CardPtr card;
  for (const CardPtr& c : hand) {
    if (!c) continue;
    if (!card || (card->isZindleCard() && !c->isZindleCard()) ||
        (!c->isZindleCard() && !card->isZindleCard() && c->rank() > card->rank()))
      card = c;
  }
  if (!card) return std::nullopt;
  return PlannedMove{card, CellType::DiscardPile, HintDiscardPile(player, *card)};
}

std::optional<PlannedMove> SeatMovePlanner::ChooseBuildMove(const Player& player, const std::array<CardPtr, 4>& tops,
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
  return std::nullopt;
}

}  // namespace zindle
