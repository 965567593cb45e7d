#pragma once
// The codes of the room events this game raises, one byte each (3 is not used). Codes from 200
// up belong to the room service and never reach the game's dispatcher. The numbers travel on the
// wire between builds of the game, so they never change.
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/GameTypes.h"

namespace zindle {

enum class NetEvents : std::uint8_t {
  START_GAME = 0,
  SEND_LOCAL_PLAYER_PROFILE_TO_MC = 1,
  SEND_GAME_INSTANCE = 2,
  ADDED_AS_FRIEND = 4,
  SET_TURN = 5,
  SYNC_DECK = 6,
  ON_MY_TURN_BEGIN = 7,
  ON_VALID_DROP = 8,
  ON_MY_TURN_END = 9,
  SYNC_BUILD_PILES = 10,
  ON_CARD_ADDED_TO_HAND = 11,
  ON_CARD_ADDED_TO_STOCK_PILE = 12,
  ON_BUILD_PILE_COMPLETE = 13,
  ON_STOCK_PILE_COMPLETE = 14,
  ON_SYNC_DISCONNECTED_PLAYER = 15,
  SEND_PLAYER_PROFILES = 16,
  ON_PLAYER_PAUSED = 17,
  ON_PLAYER_RECONNECTED = 18,
  ON_MC_SENDS_LATEST_INSTANCE = 19,
  ON_DISCONNECTED_PLAYER_LOADED_THE_LATEST_STATE = 20,
  ON_MC_SENDS_CURRENT_PLAYER_DATA = 21,
  ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE = 22,
  ON_REOPEN_ROOM = 23,
  ON_KICK_PLAYER = 24,
  ON_RESTART_GAME = 25,
  // The seat owner's hash of the whole game after a turn end, so that a member whose copy has
  // drifted notices and asks for the current game instead of playing on.
  ON_GAME_STATE_HASH = 26,
};

// The last code the game's dispatcher handles; above it (up to 199) codes are ignored.
inline constexpr std::uint8_t kLastGameEventCode = 199;

// Who receives an event.
enum class ReceiverGroup { Others, All, MasterClient, Targets };

// The codes whose payloads are large (whole games, decks, seats, moves): gzip-compressed.
constexpr bool IsCustomHeavyData(std::uint8_t eventCode) {
  switch (eventCode) {
    case 2:
    case 6:
    case 8:
    case 10:
    case 15:
    case 19:
      return true;
    default:
      return false;
  }
}
constexpr bool IsCustomHeavyData(NetEvents e) { return IsCustomHeavyData(static_cast<std::uint8_t>(e)); }

std::string_view EnumName(NetEvents e);
std::string_view EnumName(NetGameStates s);
std::optional<NetGameStates> ParseNetGameStates(std::string_view name);

}  // namespace zindle
