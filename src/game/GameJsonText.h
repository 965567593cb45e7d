#pragma once
// The game's JSON text written and read directly, without building a document of ordered_json in
// between: the form a whole game takes in room payloads, the online backup and the save file.
//
// Write gives exactly the text of ZindleGame::ToJson(form).dump(): the same members in the same
// (declaration) order, the same number and string forms. Read (simdjson's On Demand parser)
// follows the same rules as ZindleGame::FromJson on a parsed document: strict about kinds and
// ranges, lenient about absence, a null member counts as absent, unknown members are checked to
// be valid JSON and otherwise ignored, and the text must be one JSON object and nothing else.
// (Of a member given twice the last one counts, as in a document; here an earlier copy of the
// wrong kind is already an error.) Tests hold both paths to the same answers.
#include <memory>
#include <string>

#include "game/GameJson.h"

namespace zindle {

class Card;
class Deck;
class LastMove;
class Player;
class PlayerProfileCC;
class ZindleGame;

class GameJsonText {
 public:
  static std::string Write(const ZindleGame& game, SerialForm form);
  // Throws GameJsonError when the text is not valid JSON, is damaged or is not a game of this kind.
  static std::shared_ptr<ZindleGame> Read(const std::string& text, SerialForm form);

 private:
  static void WriteGame(std::string& out, const ZindleGame& game, SerialForm form);
  static void WritePlayer(std::string& out, const Player& player, SerialForm form);
  static void WriteProfile(std::string& out, const PlayerProfileCC& profile);
  static void WriteLastMove(std::string& out, const LastMove& move);
  static void WriteCard(std::string& out, const Card& card);
  static void WriteCards(std::string& out, const CardList& cards);

  // The readers take simdjson values; they are templates so that this header needs no simdjson.
  template <class Value>
  static std::shared_ptr<ZindleGame> ReadGame(Value& value, SerialForm form);
  template <class Value>
  static PlayerPtr ReadPlayer(Value& value, SerialForm form);
  template <class Value>
  static PlayerProfileCC ReadProfile(Value& value);
  template <class Value>
  static LastMove ReadLastMove(Value& value);
  template <class Value>
  static std::shared_ptr<Deck> ReadDeck(Value& value);
  template <class Value>
  static CardPtr ReadCard(Value& value);
};

}  // namespace zindle
