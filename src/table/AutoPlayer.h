#pragma once
// The demo mode: the device player's seat is played by the computer opponent's choices, carried
// out as the pointer drags a person makes (press on the card, move across the table over a few
// frames, release on the pile). It only acts on the device player's turn once the table has come
// to rest, so everything it does goes through the same views, drop cells and rules as a person.
#include <optional>

#include "engine/Math.h"
#include "engine/Node.h"
#include "game/Card.h"
#include "game/Player.h"
#include "game/SeatMovePlanner.h"

namespace zindle {

class UICard;
class UIDropCell;


class AutoPlayer final : public Node {
 public:
  AutoPlayer();

  // How many frames the finger takes from the card to the pile.
  static constexpr int DRAGFRAMES = 10;
  // Rest between two moves, as a person would pause.
  static constexpr double PAUSE = 0.35;

  // The computer opponent's next move for `player` with these build-pile tops: its stock card
  // first, then the piles in order (stock, hand, discard tops), then a discard of a hand card.
  // `pileIndex` is where the search of the piles resumes, as the computer's own search does.
  static std::optional<PlannedMove> ChooseMove(const Player& player, const std::array<CardPtr, 4>& buildPileTops,
                                               int& pileIndex);

  int movesMade() const { return moves_; }

 protected:
  void Update(double dt) override;

 private:
  bool StartMove();
  enum class State { Idle, Dragging, Resting };
  State state_ = State::Idle;
  Vec2 from_;
  Vec2 to_;
  int frame_ = 0;
  double restUntil_ = 0;
  int pileIndex_ = 0;
  int moves_ = 0;
  // The same plan again right after it was carried out means the table refused it.
  int lastPlanCard_ = -1;
  int lastPlanCell_ = -1;
  int repeats_ = 0;
  std::weak_ptr<Player> turnOf_;
  bool turnSeen_ = false;
};

}  // namespace zindle
