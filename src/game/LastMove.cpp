/*
 * Holds one build-pile play and turns it into JSON and back, the source stored as its number.
 */
#include "game/LastMove.h"

namespace zindle {

LastMove::LastMove(CardPtr c, CardDragSourceType source, int pile)
    : card(std::move(c)), buildPileDropIndex(pile), cardDragSourceType(source) {}

ordered_json LastMove::ToJson() const {
  ordered_json j;
  j["card"] = card ? card->ToJson() : ordered_json(nullptr);
  j["buildPileDropIndex"] = buildPileDropIndex;
  j["cardDragSourceType"] = static_cast<int>(cardDragSourceType);
  return j;
}

LastMove LastMove::FromJson(const ordered_json& j) {
  using namespace gamejson;
  RequireObject(j, "last move");
  LastMove m;
  if (const auto* c = ObjectMember(j, "card")) m.card = Card::FromJson(*c);
  // -1 stands for no pile and 0 to 3 are the build piles; an absent member keeps the default.
  ReadInt(j, "buildPileDropIndex", m.buildPileDropIndex, -1, 3);
  ReadEnum(j, "cardDragSourceType", m.cardDragSourceType);
  return m;
}

}  // namespace zindle
