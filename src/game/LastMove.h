#pragma once
// The last card a seat played onto a build pile in its current turn: what undo would take back.
#include <memory>

#include "game/Card.h"

namespace zindle {

class LastMove {
 public:
  LastMove() = default;
  LastMove(CardPtr card, CardDragSourceType cardDragSourceType, int buildPileDropIndex);

  CardPtr card;
  int buildPileDropIndex = -1;
  CardDragSourceType cardDragSourceType = CardDragSourceType::None;

  ordered_json ToJson() const;
  static LastMove FromJson(const ordered_json& j);
};

}  // namespace zindle
