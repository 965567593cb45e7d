/*
 * Builds the draw pile, shuffles it, deals from its front and takes cards back at its end. Batch
 * draws move handles out and advance _drawn, leaving null slots at the front, so code that indexes
 * or walks _cards must skip them or call DropDrawn first. Taking and returning cards raise the
 * event after the list is updated, so handlers read the new size.
 */
#include "game/Deck.h"

#include <cstdint>
#include <numeric>

#include "platform/Check.h"
#include "platform/FramePool.h"

namespace zindle {

Deck::Deck(int totalDecks) {
  uniqueID = 0;
  for (int d = 0; d < totalDecks; ++d) CreateDeck(d);
}

// Twelve sets of ranks 1 to 12 give 144 cards, and 18 wild cards make 162. Ids continue across
// calls: deck 0 gets 0 to 161, deck 1 gets 162 to 323.
void Deck::CreateDeck(int deckID) {
  DropDrawn();
  _cards.reserve(_cards.size() + CARDSPERSET);
  for (int set = 0; set < 12; ++set) {
    for (int r = 1; r <= Card::MAXRANK; ++r) {
      _cards.push_back(std::allocate_shared<Card>(FramePoolAllocator<Card>(), r, false, deckID, Card::ColorCodeForRank(r),
                                                  uniqueID++));
    }
  }
  for (int w = 0; w < WILDCARDSPERSET; ++w) {
    _cards.push_back(std::allocate_shared<Card>(FramePoolAllocator<Card>(), 0, true, deckID, Card::WILDCOLORCODE, uniqueID++));
  }
}

// Const because readers such as cards() trigger it; it changes the storage but not the cards
// remaining. Erasing invalidates iterators into the list.
void Deck::DropDrawn() const {
  if (_drawn == 0) return;
  _cards.erase(_cards.begin(), _cards.begin() + static_cast<std::ptrdiff_t>(_drawn));
  _drawn = 0;
}

void Deck::Shuffle(int count) {
  // The slots of drawn cards are left out here rather than erased first.
  const std::size_t n = _cards.size() - _drawn;
  if (count <= 0 || n < 2) return;
  // The passes run over the cards' positions, and then every card moves once: the same order as
  // shuffling the cards themselves `count` times, without moving each card up to `count` times.
  ZINDLE_CHECK(n <= 0xFFFF, "deck too large to shuffle");
  // The working lists are kept between shuffles (a game shuffles after every completed pile);
  // the card list left behind holds only empty handles.
  thread_local std::vector<std::uint16_t> identity;
  thread_local std::vector<std::uint16_t> order;
  thread_local CardList shuffled;
  if (identity.size() < n) {
    identity.resize(n);
    std::iota(identity.begin(), identity.end(), std::uint16_t{0});
  }
  // Each shuffle must start from 0 to n-1, not from the order the last one left. The identity list
  // only grows, so a smaller deck uses its first n entries.
  order.assign(identity.begin(), identity.begin() + static_cast<std::ptrdiff_t>(n));
  Random::Instance().Shuffle(order.data(), n, count);
  shuffled.resize(n);
  CardPtr* to = shuffled.data();
  CardPtr* from = _cards.data() + _drawn;
  // Position k receives the card at order[k]: A, B, C with order 2, 0, 1 becomes C, A, B.
  for (std::size_t k = 0; k < n; ++k) to[k] = std::move(from[order[k]]);
  _cards.swap(shuffled);
  // The swapped-in list has no drawn slots, so a stale offset would hide live cards.
  _drawn = 0;
}

std::optional<CardList> Deck::GetRandomCards(int count) {
  const int size = remainingCards();
  // With 5 cards left, asking for 5 gives 4. With 1 left the result is an empty list, not none,
  // and the event reports 0.
  if (count >= size) {
    if (size <= 0) return std::nullopt;
    count = size - 1;
  }
  if (count < 0) count = 0;
  const auto from = _cards.begin() + static_cast<std::ptrdiff_t>(_drawn);
  CardList taken(std::make_move_iterator(from), std::make_move_iterator(from + count));
  _drawn += static_cast<std::size_t>(count);
  onTakeCardsFromDeck.Raise(count, remainingCards());
  return taken;
}

CardPtr Deck::GetCardByRank(int rank) {
  // The search dereferences every handle, so the null slots have to go first.
  DropDrawn();
  for (auto it = _cards.begin(); it != _cards.end(); ++it) {
    if ((*it)->rank() == rank) {
      CardPtr card = *it;
      _cards.erase(it);
      onTakeCardsFromDeck.Raise(1, remainingCards());
      return card;
    }
  }
  return nullptr;
}

CardPtr Deck::GetCard(int index) {
  // The last position is refused too: with 5 cards left, indexes 0 to 3 are valid.
  if (index < 0 || index >= remainingCards() - 1) return nullptr;
  DropDrawn();
  CardPtr card = _cards[static_cast<std::size_t>(index)];
  _cards.erase(_cards.begin() + index);
  onTakeCardsFromDeck.Raise(1, remainingCards());
  return card;
}

// Returned cards stay in the given order at the end until the caller shuffles. An empty list still
// raises the event with 0.
void Deck::ReturnCardsToDeck(const CardList& cards) {
  if (!cards.empty()) _cards.insert(_cards.end(), cards.begin(), cards.end());
  onTakeCardsFromDeck.Raise(static_cast<int>(cards.size()), remainingCards());
}

void Deck::ReturnCardsToDeck(CardList&& cards) {
  _cards.insert(_cards.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
  // Moving the handles out does not shrink the list, so the count is still right here, but not
  // after clear().
  const auto count = static_cast<int>(cards.size());
  cards.clear();
  onTakeCardsFromDeck.Raise(count, remainingCards());
}

ordered_json Deck::ToJson() const {
  ordered_json j;
  j["_cards"] = gamejson::WriteCards(cards());
  return j;
}

std::shared_ptr<Deck> Deck::FromJson(const ordered_json& j) {
  gamejson::RequireObject(j, "deck");
  auto d = std::make_shared<Deck>();
  gamejson::ReadCards(j, "_cards", d->_cards);
  return d;
}

}  // namespace zindle
