#pragma once
// Which accounts hold a seat (active or inactive) in which room of this node, by room name, for
// the services beside the room service (the backend's voice tokens, the voice relay). Rooms tell
// it on their strands; it is asked from any thread.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "server/RoomMembership.h"

namespace zindle::server {

class RoomMembers final : public RoomMembership {
 public:
  void Add(const std::string& accountId, const std::string& roomName);
  void Remove(const std::string& accountId, const std::string& roomName);
  bool IsMember(std::string_view accountId, std::string_view roomName) const override;

 private:
  mutable std::mutex mutex_;
  // Rooms of several spaces may share a name: a seat is counted per room.
  std::map<std::pair<std::string, std::string>, int, std::less<>> seats_;
};

}  // namespace zindle::server
