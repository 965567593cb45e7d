/*
 * Feeds one FNV-1a state with the game's values in a fixed order, so copies that agree give the
 * same number on every device.
 */
#include "game/GameStateHash.h"

#include <algorithm>
#include <cstdio>

#include "game/ZindleGame.h"

namespace zindle {

namespace {
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void Add(std::int64_t v) {
    // Shifting takes the low byte first whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i) {
      h ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
      h *= 1099511628211ull;
    }
  }
  void Pile(const CardList& cards, bool withRank) {
    // The size keeps neighbouring piles apart: card 5 in the first of two piles feeds 1, 5, 0, in
    // the second 0, 1, 5.
    Add(static_cast<std::int64_t>(cards.size()));
    for (const auto& c : cards) {
      Add(c ? c->uniqueID() : -1);
      if (withRank) Add(c ? c->rank() : -1);
    }
  }
};
}  // namespace

std::uint64_t GameStateHash::Of(const ZindleGame& game) {
  Fnv f;
  f.Add(game.totalPlayers());
  f.Add(game.currentPlayerIndex());
  if (const Deck* deck = game.GetDeck()) f.Pile(deck->cards(), false);
  std::vector<PlayerPtr> seats = game.players();
  // Sorts a copy by id, so the order in which a device lists its seats does not count.
  std::sort(seats.begin(), seats.end(), [](const PlayerPtr& a, const PlayerPtr& b) {
    return (a ? a->id() : -1) < (b ? b->id() : -1);
  });
  for (const auto& p : seats) {
    if (!p) {
      f.Add(-1);
      continue;
    }
    f.Add(p->id());
    f.Pile(p->StockPile(), false);
    f.Pile(p->Hand(), false);
    for (int i = 0; i < Player::DISCARDPILES; ++i) f.Pile(p->DiscardPile(i), false);
  }
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    const CardList* pile = game.GetBuildPile(i);
    f.Pile(pile ? *pile : CardList{}, true);
  }
  f.Pile(game.tempStack(), false);
  return f.h;
}

std::string GameStateHash::ToText(std::uint64_t hash) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
  return buf;
}

}  // namespace zindle
