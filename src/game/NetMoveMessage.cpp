/*
 * Carries one move between devices as JSON, with the mover's whole seat inside so that the
 * receiver gets the state after the move too.
 */
#include "game/NetMoveMessage.h"

#include "game/Player.h"

namespace zindle {

NetMoveMessage::NetMoveMessage(int id, PlayerPtr p, CellType type, int cell, CardDragSourceType source, CardPtr c)
    : playerID(id), cardDropCellType(type), dropCellID(cell), cardDragSourceType(source), card(std::move(c)),
      player(std::move(p)) {}

ordered_json NetMoveMessage::ToJson() const {
  ordered_json j;
  j["playerID"] = playerID;
  j["cardDropCellType"] = static_cast<int>(cardDropCellType);
  j["dropCellID"] = dropCellID;
  j["cardDragSourceType"] = static_cast<int>(cardDragSourceType);
  j["card"] = card ? card->ToJson() : ordered_json(nullptr);
  // The seat goes in its Message form, and FromJson must ask for the same form, because the two
  // forms differ in their members.
  j["player"] = player ? player->ToJson(SerialForm::Message) : ordered_json(nullptr);
  return j;
}

NetMoveMessage NetMoveMessage::FromJson(const ordered_json& j) {
  using namespace gamejson;
  RequireObject(j, "move");
  NetMoveMessage m;
  ReadInt(j, "playerID", m.playerID, -1, 3);
  ReadEnum(j, "cardDropCellType", m.cardDropCellType);
  ReadInt(j, "dropCellID", m.dropCellID, 0, 3);
  ReadEnum(j, "cardDragSourceType", m.cardDragSourceType);
  // A message without a card leaves the pointer null; Player::OnOpponentValidDrop ignores such a
  // move.
  if (const auto* c = ObjectMember(j, "card")) m.card = Card::FromJson(*c);
  if (const auto* p = ObjectMember(j, "player")) m.player = Player::FromJson(*p, SerialForm::Message);
  return m;
}

}  // namespace zindle
