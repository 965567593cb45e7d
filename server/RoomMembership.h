#pragma once
// Whether an account is a member of a room right now. The room service answers it; the backend
// asks before it hands out a voice token for the room's channel. main() passes the first
// service's answer (Service::Membership) to every service (Service::UseMembership).
#include <string_view>

namespace zindle::server {

class RoomMembership {
 public:
  virtual ~RoomMembership() = default;
  // Called from any thread of the server.
  virtual bool IsMember(std::string_view accountId, std::string_view roomName) const = 0;
};

}  // namespace zindle::server
