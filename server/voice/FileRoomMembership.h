#pragma once
// Room membership read from a file, for tests of the voice relay in a process without the room
// service: one "ACCOUNT ROOM" pair per line. The file is read again on every question.
#include <filesystem>

#include "server/RoomMembership.h"

namespace zindle::server {

class FileRoomMembership final : public RoomMembership {
 public:
  explicit FileRoomMembership(std::filesystem::path file) : file_(std::move(file)) {}
  bool IsMember(std::string_view accountId, std::string_view roomName) const override;

 private:
  std::filesystem::path file_;
};

}  // namespace zindle::server
