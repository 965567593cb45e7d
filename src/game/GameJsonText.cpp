/*
 * Turns a game into JSON text and back without building a tree in between. Writing appends to one
 * string, going from the game to its seats, piles and cards. Reading makes one forward pass: the
 * object readers take members in whatever order they come, leave absent or null ones at their
 * defaults, and walk through unknown ones so that they are checked too. The finished game is
 * validated and its seats sorted before it is returned. A new member needs a branch in the reader
 * as well as a line in the writer, or it is silently skipped on reading.
 */
#include "game/GameJsonText.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "game/Card.h"
#include "game/Deck.h"
#include "game/LastMove.h"
#include "game/Player.h"
#include "game/PlayerProfileCC.h"
#include "game/ZindleGame.h"

namespace zindle {

namespace od = simdjson::ondemand;

namespace {

// The position of a name is the index of its pile. Writing goes from index to name, and reading
// searches for the name and takes its position, so both directions depend on this order.
constexpr const char* kBuildPileNames[ZindleGame::BUILDPILES] = {"BuildPileStackOne", "BuildPileStackTwo",
                                                                  "BuildPileStackThree", "BuildPileStackFour"};
constexpr const char* kDiscardPileNames[Player::DISCARDPILES] = {"discardPileStackOne", "discardPileStackTwo",
                                                                  "discardPileStackThree", "discardPileStackFour"};
// The same limit, 324, that ReadCards in GameJson.cpp sets, and also the number of different card
// ids that ReadCard accepts.
constexpr std::size_t kMaxCardsInList = 2 * 162;
// Skip calls itself once per nesting level, so this bounds the stack that a deeply nested unknown
// member can use.
constexpr std::size_t kMaxSkippedDepth = 256;

// ---- writing ----------------------------------------------------------------------------------

// Appends `"name":` for the first member of an object after `{`, `,"name":` for the others.
void Key(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void Int(std::string& out, long long n) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and its error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void Bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Plain printable ASCII is written as it is; anything else the way the JSON library writes it
// (its escapes, and its refusal of invalid UTF-8), so both writers give the same text.
void String(std::string& out, const std::string& s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c <= 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += s;
    out += '"';
  } else {
    // dump() supplies the quotes itself. A newline comes out as \n, while an accented letter keeps
    // its UTF-8 bytes. For invalid UTF-8 it throws the library's own exception, not GameJsonError.
    out += ordered_json(s).dump();
  }
}

// ---- reading ----------------------------------------------------------------------------------

[[noreturn]] void Fail(std::string_view name, const char* problem) {
  throw GameJsonError("member \"" + std::string(name) + "\" " + problem);
}

// A null member counts as absent.
bool IsNull(od::value& v) {
  if (v.type() != od::json_type::null) return false;
  // type() goes by the first character alone, so a word such as nul gets this far; is_null() looks
  // at the whole literal.
  if (!v.is_null()) throw GameJsonError("not valid JSON: bad literal");
  return true;
}

// Walks a value that is not read, so that it too must be valid JSON.
void Skip(od::value v, std::size_t depth = 0) {
  if (depth > kMaxSkippedDepth) throw GameJsonError("not valid JSON: nested too deeply");
  switch (v.type()) {
    case od::json_type::object:
      // The parser checks a key or a scalar when it is asked for the value, so the values are
      // fetched here and thrown away. In a member merely passed over, a broken escape or number
      // would go unnoticed.
      for (auto field : v.get_object()) {
        (void)std::string_view(field.unescaped_key());
        Skip(field.value(), depth + 1);
      }
      break;
    case od::json_type::array:
      for (auto item : v.get_array()) Skip(item.value(), depth + 1);
      break;
    case od::json_type::string: (void)std::string_view(v.get_string()); break;
    // get_double() takes whole numbers and fractions alike, and an unknown member may hold either.
    case od::json_type::number: (void)double(v.get_double()); break;
    case od::json_type::boolean: (void)bool(v.get_bool()); break;
    case od::json_type::null:
      if (!v.is_null()) throw GameJsonError("not valid JSON: bad literal");
      break;
  }
}

int ReadInt(od::value& v, std::string_view name, int min, int max) {
  if (v.type() != od::json_type::number) Fail(name, "is not an integer");
  long long n = 0;
  switch (v.get_number_type()) {
    case od::number_type::signed_integer: n = v.get_int64(); break;
    // The parser reports this type for whole numbers from 2^63 up, which lie beyond any int range.
    case od::number_type::unsigned_integer: Fail(name, "is out of range");
    // A number written with a fraction or an exponent ends here, even 1.0.
    default: Fail(name, "is not an integer");
  }
  if (n < min || n > max) Fail(name, "is out of range");
  return static_cast<int>(n);
}

bool ReadBool(od::value& v, std::string_view name) {
  if (v.type() != od::json_type::boolean) Fail(name, "is not a boolean");
  // The first letter has decided the type so far; get_bool() checks the whole word. A misspelt tru
  // raises a parser error, which Read converts.
  return v.get_bool();
}

std::string ReadString(od::value& v, std::string_view name, std::size_t maxLength) {
  if (v.type() != od::json_type::string) Fail(name, "is not a string");
  // The view holds the text with its escapes resolved and lives in the parser's buffer. The limit
  // therefore counts decoded bytes, and the result is copied so that it outlasts the parse.
  const std::string_view s = v.get_string();
  if (s.size() > maxLength) Fail(name, "is too long");
  return std::string(s);
}

template <class E>
E ReadEnum(od::value& v, std::string_view name, int max) {
  return static_cast<E>(ReadInt(v, name, 0, max));
}

od::object RequireObject(od::value& v, const char* what) {
  if (v.type() != od::json_type::object) throw GameJsonError(std::string(what) + " is not a JSON object");
  return v.get_object();
}

od::array RequireArray(od::value& v, std::string_view name) {
  if (v.type() != od::json_type::array) Fail(name, "is not an array");
  return v.get_array();
}

// Called before an object reader so that the error names the member, in the same wording as
// ObjectMember, for example: member "deck" is not an object.
void CheckObject(od::value& v, std::string_view name) {
  if (v.type() != od::json_type::object) Fail(name, "is not an object");
}

}  // namespace

// ---- writing ----------------------------------------------------------------------------------

void GameJsonText::WriteCard(std::string& out, const Card& c) {
  out += "{\"_uniqueID\":";
  Int(out, c._uniqueID);
  Key(out, "_rank");
  Int(out, c._rank);
  Key(out, "_colorCode");
  Int(out, c._colorCode);
  Key(out, "_deckID");
  Int(out, c._deckID);
  Key(out, "_isZindleCard");
  Bool(out, c._isZindleCard);
  Key(out, "_discardPileIndex");
  Int(out, c._discardPileIndex);
  Key(out, "_handPileIndex");
  Int(out, c._handPileIndex);
  Key(out, "_cardDragSourceType");
  Int(out, static_cast<int>(c._cardDragSourceType));
  out += '}';
}

void GameJsonText::WriteCards(std::string& out, const CardList& cards) {
  out += '[';
  // A flag decides on the comma, not the index, because empty slots are skipped: in a list of
  // null, A, B the first card written is A, and no comma may precede it.
  bool first = true;
  for (const auto& c : cards) {
    if (!c) continue;
    if (!first) out += ',';
    first = false;
    WriteCard(out, *c);
  }
  out += ']';
}

void GameJsonText::WriteProfile(std::string& out, const PlayerProfileCC& p) {
  out += '{';
  Key(out, "_playerName", true);
  String(out, p._playerName);
  Key(out, "_backendID");
  String(out, p._backendID);
  Key(out, "_avatarID");
  Int(out, p._avatarID);
  Key(out, "_avatarURL");
  String(out, p._avatarURL);
  Key(out, "_totalCoins");
  Int(out, p._totalCoins);
  out += '}';
}

void GameJsonText::WriteLastMove(std::string& out, const LastMove& m) {
  out += '{';
  Key(out, "card", true);
  // A move without a card is written as null, which ReadLastMove treats like an absent member.
  if (m.card) {
    WriteCard(out, *m.card);
  } else {
    out += "null";
  }
  Key(out, "buildPileDropIndex");
  Int(out, m.buildPileDropIndex);
  Key(out, "cardDragSourceType");
  Int(out, static_cast<int>(m.cardDragSourceType));
  out += '}';
}

void GameJsonText::WritePlayer(std::string& out, const Player& p, SerialForm form) {
  out += '{';
  Key(out, "_playerProfile", true);
  WriteProfile(out, p._playerProfile);
  Key(out, "_playerType");
  Int(out, static_cast<int>(p._playerType));
  Key(out, "_playerName");
  String(out, p._playerName);
  Key(out, "_playedCurrentTurn");
  Bool(out, p._playedCurrentTurn);
  Key(out, "_isAI");
  Bool(out, p._isAI);
  Key(out, "_avatarID");
  Int(out, p._avatarID);
  Key(out, "_id");
  Int(out, p._id);
  Key(out, "_winnerStanding");
  Int(out, p._winnerStanding);
  Key(out, "stockPile");
  WriteCards(out, p.stockPile);
  Key(out, "hand");
  WriteCards(out, p.hand);
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    Key(out, kDiscardPileNames[i]);
    WriteCards(out, p.discardPiles_[static_cast<std::size_t>(i)]);
  }
  // The two forms differ here and at the end of the seat. ReadPlayer tests the form for the same
  // members, so a change to one side has to be made on the other.
  if (form == SerialForm::Message) {
    Key(out, "_lastMove");
    if (p._lastMove) {
      WriteLastMove(out, *p._lastMove);
    } else {
      out += "null";
    }
  }
  Key(out, "aiBuildPileCheckIteratorCount");
  Int(out, p.aiBuildPileCheckIteratorCount);
  Key(out, "takeFiveFromDeckPerturnCount");
  Int(out, p.takeFiveFromDeckPerturnCount);
  Key(out, "_didTimeout");
  Bool(out, p._didTimeout);
  Key(out, "_playerTurnStarted");
  Bool(out, p._playerTurnStarted);
  if (form == SerialForm::Message) {
    Key(out, "_lastGamesGhost");
    Bool(out, p._lastGamesGhost);
  } else {
    Key(out, "turnTimer");
    Int(out, p.turnTimer);
  }
  out += '}';
}

void GameJsonText::WriteGame(std::string& out, const ZindleGame& g, SerialForm form) {
  out += '{';
  Key(out, "deck", true);
  if (g.deck) {
    out += "{\"_cards\":";
    WriteCards(out, g.deck->cards());
    out += '}';
  } else {
    out += "null";
  }
  Key(out, "totalPlayersCount");
  Int(out, g.totalPlayersCount);
  Key(out, "stockPileCount");
  Int(out, g.stockPileCount);
  Key(out, "_playMode");
  Int(out, static_cast<int>(g._playMode));
  Key(out, "_players");
  out += '[';
  // The comma can go by the index here, since an empty seat still takes up a place in the array.
  for (std::size_t i = 0; i < g._players.size(); ++i) {
    if (i > 0) out += ',';
    if (g._players[i]) {
      WritePlayer(out, *g._players[i], form);
    } else {
      out += "null";
    }
  }
  out += ']';
  Key(out, "_currentPlayerIndex");
  Int(out, g._currentPlayerIndex);
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    Key(out, kBuildPileNames[i]);
    WriteCards(out, g.buildPiles_[static_cast<std::size_t>(i)]);
  }
  Key(out, "tempDeck");
  WriteCards(out, g.tempDeck);
  Key(out, "_useGameTimer");
  Bool(out, g._useGameTimer);
  out += '}';
}

std::string GameJsonText::Write(const ZindleGame& game, SerialForm form) {
  std::string out;
  // Room reserved up front saves repeated growing and copying while the text is appended in small
  // pieces.
  out.reserve(64 * 1024);
  WriteGame(out, game, form);
  return out;
}

// ---- reading ----------------------------------------------------------------------------------

namespace {
// Reads a list of cards into `out` (replacing it), at most kMaxCardsInList of them.
template <class ReadOne>
void ReadCardList(od::value& v, std::string_view name, CardList& out, ReadOne&& readOne) {
  // Collected aside, so a failure on a later card leaves out as it was. The count is tested before
  // an entry is read: 324 cards pass and the 325th fails. A null entry is refused by the card
  // reader, unlike a null member, which is ignored.
  CardList cards;
  for (auto item : RequireArray(v, name)) {
    if (cards.size() == kMaxCardsInList) Fail(name, "has too many entries");
    od::value card = item.value();
    cards.push_back(readOne(card));
  }
  out = std::move(cards);
}
}  // namespace

template <class Value>
CardPtr GameJsonText::ReadCard(Value& v) {
  od::object object = RequireObject(v, "card");
  auto c = std::make_shared<Card>();
  for (auto field : object) {
    // The parser moves forward only, so the key is fetched first, then the value, and the value is
    // read or skipped once before the loop goes on. The other object readers below keep the same
    // order. When a key appears twice, the later value replaces the earlier one, unless the later
    // one is null.
    const std::string_view key = field.unescaped_key();
    od::value m = field.value();
    if (IsNull(m)) continue;
    if (key == "_uniqueID") {
      c->_uniqueID = ReadInt(m, key, 0, 2 * 162 - 1);
    } else if (key == "_rank") {
      c->_rank = ReadInt(m, key, 0, Card::MAXRANK);
    } else if (key == "_colorCode") {
      c->_colorCode = ReadInt(m, key, 0, Card::WILDCOLORCODE);
    } else if (key == "_deckID") {
      c->_deckID = ReadInt(m, key, 0, 1);
    } else if (key == "_isZindleCard") {
      c->_isZindleCard = ReadBool(m, key);
    } else if (key == "_discardPileIndex") {
      c->_discardPileIndex = ReadInt(m, key, -1, 3);
    } else if (key == "_handPileIndex") {
      c->_handPileIndex = ReadInt(m, key, -1, 63);
    } else if (key == "_cardDragSourceType") {
      c->_cardDragSourceType = ReadEnum<CardDragSourceType>(m, key, 3);
    } else {
      Skip(m);
    }
  }
  // Tested after the loop because members may come in any order: the rank may be seen before the
  // flag that excuses a zero.
  if (!c->_isZindleCard && c->_rank == 0) throw GameJsonError("number card without a rank");
  return c;
}

template <class Value>
std::shared_ptr<Deck> GameJsonText::ReadDeck(Value& v) {
  od::object object = RequireObject(v, "deck");
  auto d = std::make_shared<Deck>();
  for (auto field : object) {
    const std::string_view key = field.unescaped_key();
    od::value m = field.value();
    if (IsNull(m)) continue;
    if (key == "_cards") {
      ReadCardList(m, key, d->_cards, [](od::value& c) { return ReadCard(c); });
    } else {
      Skip(m);
    }
  }
  return d;
}

template <class Value>
PlayerProfileCC GameJsonText::ReadProfile(Value& v) {
  od::object object = RequireObject(v, "profile");
  PlayerProfileCC p;
  constexpr int kMax = std::numeric_limits<int>::max();
  for (auto field : object) {
    const std::string_view key = field.unescaped_key();
    od::value m = field.value();
    if (IsNull(m)) continue;
    if (key == "_playerName") {
      p._playerName = ReadString(m, key, 256);
    } else if (key == "_backendID") {
      p._backendID = ReadString(m, key, 256);
    } else if (key == "_avatarID") {
      p._avatarID = ReadInt(m, key, -1, kMax);
    } else if (key == "_avatarURL") {
      p._avatarURL = ReadString(m, key, 2048);
    } else if (key == "_totalCoins") {
      // The range spans the whole of int, so negative amounts are accepted; what is refused is a
      // wrong kind or a number too large for an int.
      p._totalCoins = ReadInt(m, key, std::numeric_limits<int>::min(), kMax);
    } else {
      Skip(m);
    }
  }
  return p;
}

template <class Value>
LastMove GameJsonText::ReadLastMove(Value& v) {
  od::object object = RequireObject(v, "last move");
  LastMove move;
  for (auto field : object) {
    const std::string_view key = field.unescaped_key();
    od::value m = field.value();
    if (IsNull(m)) continue;
    if (key == "card") {
      CheckObject(m, key);
      move.card = ReadCard(m);
    } else if (key == "buildPileDropIndex") {
      move.buildPileDropIndex = ReadInt(m, key, -1, 3);
    } else if (key == "cardDragSourceType") {
      move.cardDragSourceType = ReadEnum<CardDragSourceType>(m, key, 3);
    } else {
      Skip(m);
    }
  }
  return move;
}

template <class Value>
PlayerPtr GameJsonText::ReadPlayer(Value& v, SerialForm form) {
  od::object object = RequireObject(v, "player");
  auto p = std::make_shared<Player>();
  const bool message = form == SerialForm::Message;
  const auto readCard = [](od::value& c) { return ReadCard(c); };
  for (auto field : object) {
    const std::string_view key = field.unescaped_key();
    od::value m = field.value();
    if (IsNull(m)) continue;
    if (key == "_playerProfile") {
      CheckObject(m, key);
      p->_playerProfile = ReadProfile(m);
    } else if (key == "_playerType") {
      p->_playerType = ReadEnum<PlayerType>(m, key, 1);
    } else if (key == "_playerName") {
      p->_playerName = ReadString(m, key, 256);
    } else if (key == "_playedCurrentTurn") {
      p->_playedCurrentTurn = ReadBool(m, key);
    } else if (key == "_isAI") {
      p->_isAI = ReadBool(m, key);
    } else if (key == "_avatarID") {
      p->_avatarID = ReadInt(m, key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    } else if (key == "_id") {
      p->_id = ReadInt(m, key, 0, 3);
    } else if (key == "_winnerStanding") {
      p->_winnerStanding = ReadInt(m, key, -1, 3);
    } else if (key == "stockPile") {
      ReadCardList(m, key, p->stockPile, readCard);
    } else if (key == "hand") {
      ReadCardList(m, key, p->hand, readCard);
    } else if (message && key == "_lastMove") {
      // In a save file this branch is not taken, and the member ends in the last one, where it is
      // checked but ignored. The same happens to a turnTimer in a message.
      CheckObject(m, key);
      p->_lastMove = ReadLastMove(m);
    } else if (key == "aiBuildPileCheckIteratorCount") {
      p->aiBuildPileCheckIteratorCount = ReadInt(m, key, 0, 3);
    } else if (key == "takeFiveFromDeckPerturnCount") {
      p->takeFiveFromDeckPerturnCount = ReadInt(m, key, 0, 5);
    } else if (key == "_didTimeout") {
      p->_didTimeout = ReadBool(m, key);
    } else if (key == "_playerTurnStarted") {
      p->_playerTurnStarted = ReadBool(m, key);
    } else if (message && key == "_lastGamesGhost") {
      p->_lastGamesGhost = ReadBool(m, key);
    } else if (!message && key == "turnTimer") {
      p->turnTimer = ReadInt(m, key, -100000, 100000);
    } else {
      // The distance from the start of the table is the pile index: discardPileStackThree stands
      // at position 2, so its cards go to discardPiles_[2].
      const auto* pile = std::find(std::begin(kDiscardPileNames), std::end(kDiscardPileNames), key);
      if (pile != std::end(kDiscardPileNames)) {
        ReadCardList(m, key, p->discardPiles_[static_cast<std::size_t>(pile - std::begin(kDiscardPileNames))],
                     readCard);
      } else {
        Skip(m);
      }
    }
  }
  return p;
}

template <class Value>
std::shared_ptr<ZindleGame> GameJsonText::ReadGame(Value& v, SerialForm form) {
  od::object object = RequireObject(v, "game");
  auto game = std::make_shared<ZindleGame>();
  const auto readCard = [](od::value& c) { return ReadCard(c); };
  for (auto field : object) {
    const std::string_view key = field.unescaped_key();
    od::value m = field.value();
    if (IsNull(m)) continue;
    if (key == "deck") {
      CheckObject(m, key);
      game->deck = ReadDeck(m);
    } else if (key == "totalPlayersCount") {
      game->totalPlayersCount = ReadInt(m, key, 2, 4);
    } else if (key == "stockPileCount") {
      game->stockPileCount = ReadInt(m, key, 0, 60);
    } else if (key == "_playMode") {
      game->_playMode = static_cast<PlayModes>(ReadInt(m, key, 0, 2));
    } else if (key == "_players") {
      // A fifth seat is refused before it is read. A null entry fails in ReadPlayer, so the list
      // never holds an empty pointer, and the sort at the end relies on that when it calls id().
      std::vector<PlayerPtr> players;
      for (auto item : RequireArray(m, key)) {
        if (players.size() == 4) Fail(key, "has too many entries");
        od::value player = item.value();
        players.push_back(ReadPlayer(player, form));
      }
      game->_players = std::move(players);
    } else if (key == "_currentPlayerIndex") {
      game->_currentPlayerIndex = ReadInt(m, key, -1, 3);
    } else if (key == "tempDeck") {
      ReadCardList(m, key, game->tempDeck, readCard);
    } else if (key == "_useGameTimer") {
      game->_useGameTimer = ReadBool(m, key);
    } else {
      const auto* pile = std::find(std::begin(kBuildPileNames), std::end(kBuildPileNames), key);
      if (pile != std::end(kBuildPileNames)) {
        ReadCardList(m, key, game->buildPiles_[static_cast<std::size_t>(pile - std::begin(kBuildPileNames))],
                     readCard);
      } else {
        Skip(m);
      }
    }
  }
  // Called when the loop is done, because members may arrive in any order and totalPlayersCount,
  // for one, may come after _players.
  ZindleGame::Validate(*game, form);
  // Puts the seats in id order whatever order the text had: ids 2, 0, 1 become 0, 1, 2.
  std::sort(game->_players.begin(), game->_players.end(),
            [](const PlayerPtr& a, const PlayerPtr& b) { return a->id() < b->id(); });
  return game;
}

// Returns a complete game or throws; there is no null result to test for.
std::shared_ptr<ZindleGame> GameJsonText::Read(const std::string& text, SerialForm form) {
  // The parser keeps its buffers from one text to the next.
  thread_local od::parser parser;
  try {
    // Declared outside the branch because the view may point into it, and the parser reads through
    // that view until ReadGame has finished.
    simdjson::padded_string padded;
    simdjson::padded_string_view view;
    // The parser may read up to SIMDJSON_PADDING bytes past the end of the text. Spare capacity in
    // the string covers that and saves a copy: with a padding of 64, a text of 1000 bytes in a
    // capacity of 1100 is read in place, while in a capacity of 1030 it is copied with padding
    // added.
    if (text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING) {
      view = simdjson::padded_string_view(text.data(), text.size(), text.capacity());
    } else {
      padded = simdjson::padded_string(text);
      view = padded;
    }
    od::document doc = parser.iterate(view);
    od::value root = doc.get_value();
    // The game keeps no reference to the text or the parser, since strings are copied and numbers
    // converted, so the next call can reuse the parser's buffers.
    auto game = ReadGame(root, form);
    // ReadGame stops at the closing brace of the game, so anything after it would go unnoticed. At
    // the real end of the text current_location() answers OUT_OF_BOUNDS; with a stray x behind the
    // brace it gives the position of the x instead.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
      throw GameJsonError("not valid JSON: text after the game object");
    return game;
  } catch (const simdjson::simdjson_error& e) {
    // Gives callers one exception type for bad text. A GameJsonError thrown by the readers passes
    // this handler unchanged.
    throw GameJsonError(std::string("not valid JSON: ") + e.what());
  }
}

}  // namespace zindle
