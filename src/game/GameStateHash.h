#pragma once
// A hash of what every device's copy of an online game must agree on: the deck's order, each
// seat's stock pile, hand and discard piles (by card id, seats by id), the build piles, the
// temporary stack, wild-card values on the build piles and whose turn it is. Per-device members
// (which seat is "local", timers, turn flags) are left out. FNV-1a, 64 bits.
#include <cstdint>
#include <string>

namespace zindle {

class ZindleGame;

class GameStateHash {
 public:
  static std::uint64_t Of(const ZindleGame& game);
  // Sixteen lower-case hexadecimal digits.
  static std::string ToText(std::uint64_t hash);
};

}  // namespace zindle
