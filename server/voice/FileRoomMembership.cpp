/*
 * Answers a membership question by reading the file word by word in pairs; a missing file or an
 * incomplete last pair matches nobody.
 */
#include "server/voice/FileRoomMembership.h"

#include <fstream>
#include <string>

namespace zindle::server {

bool FileRoomMembership::IsMember(std::string_view accountId, std::string_view roomName) const {
  std::ifstream in(file_);
  std::string account, room;
  while (in >> account >> room) {
    if (account == accountId && room == roomName) return true;
  }
  return false;
}

}  // namespace zindle::server
