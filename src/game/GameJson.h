#pragma once
// Reading and writing the model as JSON. Two forms exist: the save file of an offline game and
// the form carried in room messages and the online backup; they differ only in a few members of
// a seat. Members are written in declaration order (ordered JSON) because peers and older saves
// read them by name and compare texts. Reading is strict about kinds and lenient about absence:
// a missing member keeps its default, a member of the wrong kind or out of range makes the whole
// object unreadable (GameJsonError), so damaged or foreign data never becomes a half-valid game.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "game/GameTypes.h"

namespace zindle {

using ordered_json = nlohmann::ordered_json;

enum class SerialForm { SaveFile, Message };

class GameJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace gamejson {

// Each reader leaves `out` unchanged when the member is absent (or null) and throws
// GameJsonError when it is present with the wrong kind or outside [min, max].
void RequireObject(const ordered_json& j, const char* what);
void ReadInt(const ordered_json& j, const char* name, int& out, int min, int max);
void ReadBool(const ordered_json& j, const char* name, bool& out);
void ReadString(const ordered_json& j, const char* name, std::string& out, std::size_t maxLength = 4096);
void ReadEnum(const ordered_json& j, const char* name, CardDragSourceType& out);
void ReadEnum(const ordered_json& j, const char* name, CellType& out);
void ReadEnum(const ordered_json& j, const char* name, PlayerType& out);
// The member as an array, or nullptr when absent or null.
const ordered_json* ArrayMember(const ordered_json& j, const char* name, std::size_t maxSize = 1024);
const ordered_json* ObjectMember(const ordered_json& j, const char* name);

ordered_json WriteCards(const CardList& cards);
// Reads a list of cards; an absent member leaves `out` as it is.
void ReadCards(const ordered_json& j, const char* name, CardList& out);

// Parses text into JSON, turning syntax errors into GameJsonError.
ordered_json Parse(const std::string& text);

}  // namespace gamejson
}  // namespace zindle
