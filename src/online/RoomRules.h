#pragma once
// The small fixed rules of rooms that the menus and the room manager share: the private-room
// code, which codes a player may type, the notices shown as members come and go, and what a
// failed join leads to. Pure functions, so they are tested without a room.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/Game.h"
#include "core/LKeys.h"

namespace zindle {

// Why the service refused a join, in the terms the game reacts to.
enum class JoinFailure {
  RejoinNoInactiveMember,  // a rejoin without an inactive seat of ours in the room
  RejoinStillInactive,     // a rejoin while the service still holds our seat as active
  RoomDoesNotExist,
  RoomClosed,
  RoomFull,
  Other,
};

// What the game does after a failed join.
struct JoinFailureAction {
  enum class Menu { Stay, IfPastMainMenu, Always };
  bool ignore = false;          // nothing at all
  bool retryRandom = false;     // join a random room again, no dialog
  bool hideLoadingScreen = false;
  std::optional<LKeys> text;    // the dialog's message (title ALERT, button OK)
  bool disconnect = false;      // on OK
  Menu backToMenu = Menu::Stay; // on OK
};

class RoomRules {
 public:
  static constexpr int kCodeLength = 4;

  // The code of a new private room: the seconds (00-59) and the tenths of a second of
  // `localTime` moved on by `randomSeconds` (0 <= r < 99999), then the number of players.
  static std::string MakePrivateRoomCode(std::chrono::system_clock::time_point localTime, int randomSeconds,
                                         int maxPlayers);
  // The same with the current local time and a fresh random offset.
  static std::string NewPrivateRoomCode(int maxPlayers);

  // A code the join window accepts: exactly four characters (UTF-8 code points), not all white
  // space. It is used exactly as typed.
  static bool IsValidRoomCode(std::string_view code);

  // "{0}/{1} {2}": members now in the room, seats, and the JOINEDTHEGAME text.
  static std::string JoinedNotice(int totalActivePlayers, int totalPlayers, const std::string& joinedText);
  // "{0} {1} {2}\n RoomCode: {3}" with WAITINGFOR, the missing count, PLAYER or PLAYERS, and the code.
  static std::string WaitingForPlayersNotice(int missing, const std::string& roomName);
  // The name of a new random room: "OnlineRandom" and the local time of day.
  static std::string RandomRoomName(std::chrono::system_clock::time_point localTime);

  static JoinFailureAction OnJoinFailed(JoinFailure reason, PlayModes mode);
};

}  // namespace zindle
