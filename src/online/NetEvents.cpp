/*
 * Turns event codes and game states into their enumerator names, and reads a game state back from
 * its name. Parsing compares the text with what the naming function returns, so both directions
 * share one set of strings and cannot drift apart. The state names leave this process:
 * NetPayload::FromState writes them and NetPayload::ToState parses them, so changing a string here
 * breaks the exchange with builds that still use the old one.
 */
#include "online/NetEvents.h"

namespace zindle {

std::string_view EnumName(NetEvents e) {
  switch (e) {
    case NetEvents::START_GAME: return "START_GAME";
    case NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC: return "SEND_LOCAL_PLAYER_PROFILE_TO_MC";
    case NetEvents::SEND_GAME_INSTANCE: return "SEND_GAME_INSTANCE";
    case NetEvents::ADDED_AS_FRIEND: return "ADDED_AS_FRIEND";
    case NetEvents::SET_TURN: return "SET_TURN";
    case NetEvents::SYNC_DECK: return "SYNC_DECK";
    case NetEvents::ON_MY_TURN_BEGIN: return "ON_MY_TURN_BEGIN";
    case NetEvents::ON_VALID_DROP: return "ON_VALID_DROP";
    case NetEvents::ON_MY_TURN_END: return "ON_MY_TURN_END";
    case NetEvents::SYNC_BUILD_PILES: return "SYNC_BUILD_PILES";
    case NetEvents::ON_CARD_ADDED_TO_HAND: return "ON_CARD_ADDED_TO_HAND";
    case NetEvents::ON_CARD_ADDED_TO_STOCK_PILE: return "ON_CARD_ADDED_TO_STOCK_PILE";
    case NetEvents::ON_BUILD_PILE_COMPLETE: return "ON_BUILD_PILE_COMPLETE";
    case NetEvents::ON_STOCK_PILE_COMPLETE: return "ON_STOCK_PILE_COMPLETE";
    case NetEvents::ON_SYNC_DISCONNECTED_PLAYER: return "ON_SYNC_DISCONNECTED_PLAYER";
    case NetEvents::SEND_PLAYER_PROFILES: return "SEND_PLAYER_PROFILES";
    case NetEvents::ON_PLAYER_PAUSED: return "ON_PLAYER_PAUSED";
    case NetEvents::ON_PLAYER_RECONNECTED: return "ON_PLAYER_RECONNECTED";
    case NetEvents::ON_MC_SENDS_LATEST_INSTANCE: return "ON_MC_SENDS_LATEST_INSTANCE";
    case NetEvents::ON_DISCONNECTED_PLAYER_LOADED_THE_LATEST_STATE: return "ON_DISCONNECTED_PLAYER_LOADED_THE_LATEST_STATE";
    case NetEvents::ON_MC_SENDS_CURRENT_PLAYER_DATA: return "ON_MC_SENDS_CURRENT_PLAYER_DATA";
    case NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE: return "ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE";
    case NetEvents::ON_REOPEN_ROOM: return "ON_REOPEN_ROOM";
    case NetEvents::ON_KICK_PLAYER: return "ON_KICK_PLAYER";
    case NetEvents::ON_RESTART_GAME: return "ON_RESTART_GAME";
    case NetEvents::ON_GAME_STATE_HASH: return "ON_GAME_STATE_HASH";
  }
  // Reached for a number without an enumerator, such as 3, which a cast from a received byte can
  // produce. The empty view says there is no name.
  return "";
}

std::string_view EnumName(NetGameStates s) {
  switch (s) {
    case NetGameStates::None: return "None";
    case NetGameStates::JoinedGame: return "JoinedGame";
    case NetGameStates::GameStarted: return "GameStarted";
    case NetGameStates::GameOver: return "GameOver";
  }
  return "";
}

std::optional<NetGameStates> ParseNetGameStates(std::string_view name) {
  // A new state has to be added to this list as well as to the switch above, or its name would be
  // written but not recognised when read.
  for (auto s : {NetGameStates::None, NetGameStates::JoinedGame, NetGameStates::GameStarted, NetGameStates::GameOver}) {
    // The match is exact: "GameOver" is found, "gameover" ends as none.
    if (EnumName(s) == name) return s;
  }
  return std::nullopt;
}

}  // namespace zindle
