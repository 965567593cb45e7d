#pragma once
// What a room sees of a connection seated in it: where its frames go, how it learns the outcome
// of a join, and how the room closes it. RoomSession implements it for plain and TLS connections.
#include <cstdint>
#include <memory>
#include <string>

#include "online/protocol/RoomProtocol.h"

namespace zindle::server {

class Room;

// How a join ended, as the room tells the session.
struct JoinResult {
  std::uint32_t requestId = 0;
  online::ResultCode code = online::ResultCode::Ok;
  std::string message;
  std::shared_ptr<Room> room;  // on success
  std::uint32_t actor = 0;
};

class RoomPeer : public std::enable_shared_from_this<RoomPeer> {
 public:
  virtual ~RoomPeer() = default;
  // Any thread: queue a frame for this client (dropped once the connection is over).
  virtual void Deliver(std::shared_ptr<const std::string> frame) = 0;
  // Any thread: the room's answer to a join, rejoin or create.
  virtual void JoinDone(JoinResult result) = 0;
  // Any thread: close the connection with this code.
  virtual void Kick(online::RoomCloseCode code, std::string reason) = 0;
};

}  // namespace zindle::server
