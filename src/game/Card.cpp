/*
 * Holds one card's identity, rank and last known place, and carries them to and from JSON. The
 * model changes first and the view is told afterwards through a cached pointer, looked up by
 * unique id when missing. Reading checks each number against its range, so a loaded card fits the
 * limits the rest of the model relies on.
 */
#include "game/Card.h"

#include <cstdio>
#include <functional>

#include "game/GameViews.h"
#include "game/ZindleGameManager.h"

namespace zindle {

std::string_view EnumName(CardDragSourceType v) {
  switch (v) {
    case CardDragSourceType::None: return "None";
    case CardDragSourceType::Hand: return "Hand";
    case CardDragSourceType::DiscardPile: return "DiscardPile";
    case CardDragSourceType::StockPile: return "StockPile";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "None";
}

std::string_view EnumName(CellType v) { return v == CellType::BuildPile ? "BuildPile" : "DiscardPile"; }
std::string_view EnumName(PlayerType v) { return v == PlayerType::Opponent ? "Opponent" : "LocalPlayer"; }

Card::Card(int rank, bool isZindleCard, int deckID, int colorCode, int uniqueID)
    : _uniqueID(uniqueID),
      _rank(rank),
      _colorCode(colorCode),
      _deckID(deckID),
      _isZindleCard(isZindleCard),
      _discardPileIndex(-1),
      _handPileIndex(-1),
      _cardDragSourceType(CardDragSourceType::Hand) {}

// Ranks 4, 5 and 9 give 0, 1 and 2. Wild cards must not come through here: their rank 0 would give
// 0, so the deck passes WILDCOLORCODE itself.
int Card::ColorCodeForRank(int rank) {
  if (rank <= 4) return 0;
  if (rank <= 8) return 1;
  return 2;
}

void Card::UpdateCard(CardDragSourceType cardDragSourceType, int discardPileIndex, int handPileIndex) {
  _cardDragSourceType = cardDragSourceType;
  _discardPileIndex = discardPileIndex;
  _handPileIndex = handPileIndex;
}

// The colour code is left alone, so a wild card standing for a 7 still counts as wild in colour.
void Card::UpdateZindleCardValue(int rank, bool updateGraphics) {
  if (!_isZindleCard) return;
  _rank = rank;
  if (!updateGraphics) return;
  // The manager or its table may be absent; then the new rank is kept in the model and no view is
  // told.
  if (!_uiCard) {
    if (auto* manager = ZindleGameManager::instance) {
      if (auto* table = manager->uiZindleGame()) CacheUICard(table->FindUICardWithUniqueID(_uniqueID));
    }
  }
  if (_uiCard) _uiCard->onZindleCardRankUpdatePile(rank);
}

// A 5 goes on a 4 but not on another 5. A wild card underneath counts with the rank it has taken.
bool Card::IsValidIncrementalCard(const Card& otherCard) const {
  return _rank == otherCard.rank() + 1 || _isZindleCard;
}

int Card::CompareTo(const Card& otherCard) const {
  return _rank < otherCard._rank ? -1 : (_rank > otherCard._rank ? 1 : 0);
}

// Null is ignored, so a cached view is cleared only through DeCacheUICard.
void Card::CacheUICard(CardView* uiCard) {
  if (uiCard) _uiCard = uiCard;
}

std::string Card::ToString() const {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "Card_ Rank %d _isZindleCard %s _deckID %d _discardPileIndex %d _handPileIndex %d "
                "_cardDragSourceType %s uniqueID %d hash %zu",
                _rank, _isZindleCard ? "True" : "False", _deckID, _discardPileIndex, _handPileIndex,
                std::string(EnumName(_cardDragSourceType)).c_str(), _uniqueID,
                std::hash<const void*>{}(this));
  return buf;
}

ordered_json Card::ToJson() const {
  ordered_json j;
  j["_uniqueID"] = _uniqueID;
  j["_rank"] = _rank;
  j["_colorCode"] = _colorCode;
  j["_deckID"] = _deckID;
  j["_isZindleCard"] = _isZindleCard;
  j["_discardPileIndex"] = _discardPileIndex;
  j["_handPileIndex"] = _handPileIndex;
  // Stored as a number, so renumbering the enumerators would change the meaning of existing JSON.
  j["_cardDragSourceType"] = static_cast<int>(_cardDragSourceType);
  return j;
}

// The view pointer is not part of the JSON; a loaded card starts without one.
CardPtr Card::FromJson(const ordered_json& j) {
  using namespace gamejson;
  RequireObject(j, "card");
  auto c = std::make_shared<Card>();
  // Ids run from 0 to 323 for two decks of 162 cards. A third deck would need a wider range here
  // and for _deckID.
  ReadInt(j, "_uniqueID", c->_uniqueID, 0, 2 * 162 - 1);
  ReadInt(j, "_rank", c->_rank, 0, MAXRANK);
  ReadInt(j, "_colorCode", c->_colorCode, 0, WILDCOLORCODE);
  ReadInt(j, "_deckID", c->_deckID, 0, 1);
  ReadBool(j, "_isZindleCard", c->_isZindleCard);
  ReadInt(j, "_discardPileIndex", c->_discardPileIndex, -1, 3);
  // A hand position; hands stay small, but the tutorial's extra draw can pass five.
  ReadInt(j, "_handPileIndex", c->_handPileIndex, -1, 63);
  ReadEnum(j, "_cardDragSourceType", c->_cardDragSourceType);
  // A number card always carries its rank; only a wild card may read 0.
  if (!c->_isZindleCard && c->_rank == 0) throw GameJsonError("number card without a rank");
  return c;
}

}  // namespace zindle
