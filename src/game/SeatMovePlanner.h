#pragma once
// The computer opponent's choice of the next move for a seat played by a person's hands: the
// demo mode of the table and the headless bot carry it out as a person's drop would be, through
// the seat's own drop handling.
#include <array>
#include <optional>

#include "game/Card.h"
#include "game/Player.h"

namespace zindle {

// One move: a card and the pile it goes to.
struct PlannedMove {
  CardPtr card;
  CellType cellType = CellType::BuildPile;
  int cellID = 0;
};

class SeatMovePlanner {
 public:
  // The next move for `player` with these build-pile tops: its stock card first, then the piles
  // in order (stock, hand, discard tops), then a discard of a hand card. `pileIndex` is where the
  // search of the piles resumes, as the computer's own search does. None with an empty hand.
  static std::optional<PlannedMove> ChooseMove(const Player& player, const std::array<CardPtr, 4>& buildPileTops,
                                               int& pileIndex);
};

}  // namespace zindle
