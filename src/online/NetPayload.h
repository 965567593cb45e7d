#pragma once
// The values that travel through the room: event payloads and room and player properties, in
// the tagged byte form of Compression. A payload is one value: a JSON text (games, decks, seats,
// moves, build piles, pause messages), an int32, a bool, a plain text, or an array of
// NetJoinGameMessage records. Heavy codes are gzip-compressed (Zip), the rest are not.
//
// Records carry the serialised field names of the game's JSON form, in the same order:
//   PlayerProfileCC     { _playerName: text, _backendID: text, _avatarID: int32, _avatarURL: text,
//                         _totalCoins: int32 }
//   NetJoinGameMessage  { playerID: int32, PlayerProfileCC: record }
// "punstate" is an enumeration value (member name and number) of NetGameStates; "GameMode" is the
// play mode's member name as text; "pWentToBG" is a bool.
//
// Every reader checks kinds and ranges and answers none (or a failed Decoded) for anything else:
// payloads come from other devices and are never trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Compression.h"
#include "game/GameJson.h"
#include "game/GameTypes.h"
#include "game/NetJoinGameMessage.h"
#include "game/PlayerProfileCC.h"

namespace zindle {

class NetPayload {
 public:
  // Room and player property keys.
  static constexpr const char* GAMEMODE = "GameMode";
  static constexpr const char* NETSTATE = "punstate";
  static constexpr const char* PLAYERPROFILECC = "ppCc";
  static constexpr const char* PLAYERWENTTOBG = "pWentToBG";

  // ---- the byte form of a payload ----
  // Zip for heavy codes, ObjectToByteArray for the others; no bytes for an absent value.
  static Bytes Encode(std::uint8_t eventCode, const Value& content);
  // Unzip for heavy codes, ByteArrayToObject for the others. No bytes decode as an absent value.
  static Decoded<Value> Decode(std::uint8_t eventCode, ByteView bytes);

  // ---- records ----
  static Value FromProfile(const PlayerProfileCC& profile);
  static std::optional<PlayerProfileCC> ToProfile(const Value& value);
  static Value FromJoin(const NetJoinGameMessage& join);
  static std::optional<NetJoinGameMessage> ToJoin(const Value& value);
  static Value FromJoins(const std::vector<NetJoinGameMessage>& joins);
  // None when the value is not an array of valid join records (at most 16).
  static std::optional<std::vector<NetJoinGameMessage>> ToJoins(const Value& value);

  // ---- small values ----
  static Value FromState(NetGameStates state);
  // The decoded value as text, parsed as a NetGameStates name; none when it does not parse.
  static std::optional<NetGameStates> ToState(const Value& value);
  static Value FromJson(const ordered_json& j) { return Value(j.dump()); }
  // The JSON text of a payload, parsed; none when it is not a text or not JSON.
  static std::optional<ordered_json> ToJson(const Value& value);
};

}  // namespace zindle
