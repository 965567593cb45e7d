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
  // The move to suggest to a person: the computer's build-pile move as it would choose it at the
  // start of its search, or else a discard. Unlike the computer it draws nothing from the game's
  // random generator (a hint must not change the game): it discards the highest card that is not
  // a wild card. None with an empty hand.
  static std::optional<PlannedMove> Hint(const Player& player, const std::array<CardPtr, 4>& buildPileTops);

 private:
  // The computer's search of the build piles alone; none when no card fits.
  static std::optional<PlannedMove> ChooseBuildMove(const Player& player, const std::array<CardPtr, 4>& buildPileTops,
                                                    int& pileIndex);
};

}  // namespace zindle
