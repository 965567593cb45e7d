#pragma once
// The shared draw pile. Index 0 is the next card dealt. Draws never hand out the last card, so
// play never empties the deck; completed build piles come back at the end and are reshuffled.
// Draws move a start index forward instead of shifting every card left; the drawn slots are
// dropped before anyone sees the list (cards(), shuffles, JSON), which always starts at the next
// card.
#include <optional>

#include "game/Card.h"
#include "platform/Event.h"
#include "platform/Random.h"

namespace zindle {

class Deck {
 public:
  static constexpr int CARDSPERSET = 162;
  static constexpr int WILDCARDSPERSET = 18;

  // After every change of size: (cards taken, or given back, or 0; cards remaining).
  inline static Event<int, int> onTakeCardsFromDeck;

  Deck() = default;
  explicit Deck(int totalDecks);

  const CardList& cards() const {
    DropDrawn();
    return _cards;
  }
  CardList& cards() {
    DropDrawn();
    return _cards;
  }
  bool isDeckEmpty() const { return remainingCards() == 0; }
  int remainingCards() const { return static_cast<int>(_cards.size() - _drawn); }

  void CreateDeck(int deckID);
  void Shuffle(int count);
  // Takes up to `count` cards from the front, always leaving one; none when the deck is empty.
  std::optional<CardList> GetRandomCards(int count);
  // Removes the first card of that rank (0 finds a wild card not standing for anything).
  CardPtr GetCardByRank(int rank);
  CardPtr GetCard(int index);
  void ReturnCardsToDeck(const CardList& cards);
  // The same, moving the cards out of the list (left empty).
  void ReturnCardsToDeck(CardList&& cards);

  ordered_json ToJson() const;
  static std::shared_ptr<Deck> FromJson(const ordered_json& j);

 private:
  // Removes the slots of cards already drawn from the front of the list.
  void DropDrawn() const;

  mutable CardList _cards;
  mutable std::size_t _drawn = 0;  // slots at the front whose cards were drawn (moved out)
  int uniqueID = 0;

  friend class GameJsonText;  // writes and reads the JSON text directly
};

// Fisher-Yates over any list, on the process-wide generator: the one shuffle of the game.
template <class T>
void ShufflePass(std::vector<T>& items) {
  Random::Instance().Shuffle(items);
}

}  // namespace zindle
