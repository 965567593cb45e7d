/*
 * Counts seats per account and room name behind one mutex, so any thread may ask while rooms add
 * and remove them.
 */
#include "server/rooms/RoomMembers.h"

namespace zindle::server {

void RoomMembers::Add(const std::string& accountId, const std::string& roomName) {
  std::lock_guard lock(mutex_);
  ++seats_[{accountId, roomName}];
}

void RoomMembers::Remove(const std::string& accountId, const std::string& roomName) {
  std::lock_guard lock(mutex_);
  auto it = seats_.find(std::pair<std::string, std::string>{accountId, roomName});
  if (it == seats_.end()) return;
  // Seats in two rooms of the same name count 2; the first removal leaves 1, and the account is
  // still a member.
  if (--it->second <= 0) seats_.erase(it);
}

bool RoomMembers::IsMember(std::string_view accountId, std::string_view roomName) const {
  std::lock_guard lock(mutex_);
  return seats_.count(std::pair<std::string, std::string>{std::string(accountId), std::string(roomName)}) > 0;
}

}  // namespace zindle::server
