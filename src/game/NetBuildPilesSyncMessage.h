#pragma once
// The four build piles and the temporary stack as sent to the other devices; playerID is the
// seat whose turn it is.
#include <array>

#include "game/Card.h"
#include "game/GameJson.h"

namespace zindle {

struct NetBuildPilesSyncMessage {
  int playerID = -1;
  std::array<CardList, 4> buildPiles;  // BuildPileStackOne ... BuildPileStackFour
  CardList tempDeck;

  ordered_json ToJson() const;
  static NetBuildPilesSyncMessage FromJson(const ordered_json& j);
};

}  // namespace zindle
