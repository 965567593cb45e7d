#pragma once
// One playing card of the model. Cards move between the deck, the seats' piles, the build piles
// and the temporary stack by shared reference; a card is in exactly one of those lists at a time.
// Across saves and room messages a card is known by its unique id, never by its address. A wild
// card carries rank 0 until it lies on a build pile, where it takes the rank it stands for.
#include <string>

#include "game/GameJson.h"
#include "game/GameTypes.h"

namespace zindle {

class CardView;

class Card {
 public:
  static constexpr int MAXRANK = 12;
  static constexpr int WILDCOLORCODE = 3;

  Card() = default;
  Card(int rank, bool isZindleCard, int deckID, int colorCode, int uniqueID);

  int rank() const { return _rank; }
  bool isZindleCard() const { return _isZindleCard; }
  int discardPileIndex() const { return _discardPileIndex; }
  int handPileIndex() const { return _handPileIndex; }
  int deckID() const { return _deckID; }
  int uniqueID() const { return _uniqueID; }
  CardDragSourceType cardDragSourceType() const { return _cardDragSourceType; }
  // The colour band the views paint: 0 for ranks 1-4, 1 for 5-8, 2 for 9-12, 3 for wild cards.
  int colorCode() const { return _colorCode; }
  static int ColorCodeForRank(int rank);

  void UpdateCard(CardDragSourceType cardDragSourceType, int discardPileIndex, int handPileIndex);
  // Only wild cards change value. With updateGraphics the card's view is told to show it; a card
  // without a cached view finds its view through the table first.
  void UpdateZindleCardValue(int rank, bool updateGraphics);
  // The build-pile rule: one higher than the pile's top card, or any wild card.
  bool IsValidIncrementalCard(const Card& otherCard) const;
  int CompareTo(const Card& otherCard) const;

  void CacheUICard(CardView* uiCard);
  void DeCacheUICard() { _uiCard = nullptr; }
  CardView* uiCard() const { return _uiCard; }

  std::string ToString() const;

  ordered_json ToJson() const;
  // Throws GameJsonError on a member of the wrong kind or out of range.
  static CardPtr FromJson(const ordered_json& j);

 private:
  int _uniqueID = 0;
  int _rank = 0;
  int _colorCode = 0;
  int _deckID = 0;
  bool _isZindleCard = false;
  int _discardPileIndex = -1;
  int _handPileIndex = -1;
  CardDragSourceType _cardDragSourceType = CardDragSourceType::None;
  CardView* _uiCard = nullptr;  // not owned; the view clears it when it goes away

  friend class GameJsonText;  // writes and reads the JSON text directly
};

}  // namespace zindle
