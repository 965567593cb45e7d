/*
 * Builds the codes, names and notices of rooms and decides what follows a failed join. The
 * functions keep no state of their own; NewPrivateRoomCode reads the clock and the random source
 * and leaves the rest to MakePrivateRoomCode, which gives the same code for the same arguments and
 * time zone. OnJoinFailed just describes an action, which its caller has to carry out.
 */
#include "online/RoomRules.h"

#include <cstdio>
#include <ctime>

#include "platform/Random.h"

namespace zindle {

namespace {
// localtime_r fills the caller's struct, so calls do not share the static buffer that localtime
// uses.
std::tm LocalTm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

// With a time at 58.730 seconds, an offset of 5 and 4 players, the moved time is at 03.730, giving
// "03", "7" and "4", so "0374". The offset is in whole seconds and leaves the tenths alone.
std::string RoomRules::MakePrivateRoomCode(std::chrono::system_clock::time_point localTime, int randomSeconds,
                                           int maxPlayers) {
  using namespace std::chrono;
  const auto moved = localTime + seconds(randomSeconds);
  const auto sinceEpoch = moved.time_since_epoch();
  const auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
  const auto tenths = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count() / 100;
  const std::tm tm = LocalTm(static_cast<std::time_t>(wholeSeconds.count()));
  char buf[16];
  // The remainders hold the code to kCodeLength characters: a leap second 60 becomes 00, and 10
  // players become 0.
  std::snprintf(buf, sizeof buf, "%02d%d%d", tm.tm_sec % 60, static_cast<int>(tenths % 10), maxPlayers % 10);
  return buf;
}

std::string RoomRules::NewPrivateRoomCode(int maxPlayers) {
  const int offset = Random::Instance().Range(0, 99999);
  return MakePrivateRoomCode(std::chrono::system_clock::now(), offset, maxPlayers);
}

bool RoomRules::IsValidRoomCode(std::string_view code) {
  int points = 0;
  bool blank = true;
  for (unsigned char c : code) {
    // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter followed by
    // "123" is five bytes but four points. An empty code has none and is refused.
    if ((c & 0xC0) != 0x80) ++points;
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) blank = false;
  }
  return points == kCodeLength && !blank;
}

std::string RoomRules::JoinedNotice(int totalActivePlayers, int totalPlayers, const std::string& joinedText) {
  return std::to_string(totalActivePlayers) + "/" + std::to_string(totalPlayers) + " " + joinedText;
}

std::string RoomRules::WaitingForPlayersNotice(int missing, const std::string& roomName) {
  return Game::GetLocTxt(LKeys::WAITINGFOR) + " " + std::to_string(missing) + " " +
         Game::GetLocTxt(missing == 1 ? LKeys::PLAYER : LKeys::PLAYERS) + "\n RoomCode: " + roomName;
}

std::string RoomRules::RandomRoomName(std::chrono::system_clock::time_point localTime) {
  const std::tm tm = LocalTm(std::chrono::system_clock::to_time_t(localTime));
  char buf[32];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return std::string("OnlineRandom") + buf;
}

JoinFailureAction RoomRules::OnJoinFailed(JoinFailure reason, PlayModes mode) {
  using Menu = JoinFailureAction::Menu;
  // Starts as "stay, no dialog"; each case sets just what differs from that.
  JoinFailureAction a;
  switch (reason) {
    case JoinFailure::RejoinNoInactiveMember:
      a.text = LKeys::INVALIDROOMCODE;
      a.disconnect = true;
      a.backToMenu = Menu::IfPastMainMenu;
      break;
    case JoinFailure::RejoinStillInactive:
      a.text = LKeys::TRYLATER;
      a.disconnect = true;
      a.backToMenu = Menu::Always;
      break;
    case JoinFailure::RoomDoesNotExist:
      if (mode == PlayModes::OnlinePrivate) {
        a.text = LKeys::INVALIDROOMCODE;
        a.disconnect = true;
      } else {
        a.text = LKeys::NETGOTDISCONNECTED;
      }
      a.backToMenu = Menu::IfPastMainMenu;
      break;
    case JoinFailure::RoomClosed:
      if (mode == PlayModes::OnlineRandom) {
        // The text stays unset, so the random search goes on without a dialog.
        a.retryRandom = true;
      } else {
        a.text = LKeys::ROOMISFULL;
        a.backToMenu = Menu::IfPastMainMenu;
      }
      break;
    case JoinFailure::RoomFull:
      a.hideLoadingScreen = true;
      a.text = LKeys::ROOMISFULL;
      a.disconnect = true;
      a.backToMenu = Menu::IfPastMainMenu;
      break;
    case JoinFailure::Other:
      a.ignore = true;
      break;
  }
  return a;
}

}  // namespace zindle
