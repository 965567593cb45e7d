#include "game/Deck.h"

namespace zindle {

Deck::Deck(int totalDecks) {
  uniqueID = 0;
  for (int d = 0; d < totalDecks; ++d) CreateDeck(d);
}

void Deck::CreateDeck(int deckID) {
  _cards.reserve(_cards.size() + CARDSPERSET);
  for (int set = 0; set < 12; ++set) {
    for (int r = 1; r <= Card::MAXRANK; ++r) {
      _cards.push_back(std::make_shared<Card>(r, false, deckID, Card::ColorCodeForRank(r), uniqueID++));
    }
  }
  for (int w = 0; w < WILDCARDSPERSET; ++w) {
    _cards.push_back(std::make_shared<Card>(0, true, deckID, Card::WILDCOLORCODE, uniqueID++));
  }
}

void Deck::Shuffle(int count) {
  for (int i = 0; i < count; ++i) ShufflePass(_cards);
}

std::optional<CardList> Deck::GetRandomCards(int count) {
  const int size = remainingCards();
  if (count >= size) {
    if (size <= 0) return std::nullopt;
    count = size - 1;
  }
  if (count < 0) count = 0;
  CardList taken(_cards.begin(), _cards.begin() + count);
  _cards.erase(_cards.begin(), _cards.begin() + count);
  onTakeCardsFromDeck.Raise(count, remainingCards());
  return taken;
}

CardPtr Deck::GetCardByRank(int rank) {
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
  if (index < 0 || index >= remainingCards() - 1) return nullptr;
  CardPtr card = _cards[static_cast<std::size_t>(index)];
  _cards.erase(_cards.begin() + index);
  onTakeCardsFromDeck.Raise(1, remainingCards());
  return card;
}

void Deck::ReturnCardsToDeck(const CardList& cards) {
  if (!cards.empty()) _cards.insert(_cards.end(), cards.begin(), cards.end());
  onTakeCardsFromDeck.Raise(static_cast<int>(cards.size()), remainingCards());
}

ordered_json Deck::ToJson() const {
  ordered_json j;
  j["_cards"] = gamejson::WriteCards(_cards);
  return j;
}

std::shared_ptr<Deck> Deck::FromJson(const ordered_json& j) {
  gamejson::RequireObject(j, "deck");
  auto d = std::make_shared<Deck>();
  gamejson::ReadCards(j, "_cards", d->_cards);
  return d;
}

}  // namespace zindle
