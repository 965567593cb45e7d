#pragma once
// One accepted move as reported to the other devices: the mover's seat id, the kind and index
// of the pile it went to, where it came from, the card, and the mover's whole seat after it.
#include <memory>

#include "game/Card.h"
#include "game/GameJson.h"

namespace zindle {

struct NetMoveMessage {
  int playerID = -1;
  CellType cardDropCellType = CellType::DiscardPile;
  int dropCellID = 0;
  CardDragSourceType cardDragSourceType = CardDragSourceType::None;
  CardPtr card;
  PlayerPtr player;

  NetMoveMessage() = default;
  NetMoveMessage(int playerID, PlayerPtr player, CellType dropCellType, int dropCellID,
                 CardDragSourceType cardDragSourceType, CardPtr card);

  ordered_json ToJson() const;
  static NetMoveMessage FromJson(const ordered_json& j);
};

}  // namespace zindle
