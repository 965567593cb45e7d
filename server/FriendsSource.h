#pragma once
// The backend's friends lists as the room service sees them: who an account has added. The
// backend answers it when it runs in the same process; a room node alone has none (null link).
#include <string>
#include <vector>

namespace zindle::server {

class FriendsSource {
 public:
  virtual ~FriendsSource() = default;
  // The accounts `accountId` has added, in the order added. Called from any thread; throws
  // nothing (a store fault answers an empty list).
  virtual std::vector<std::string> FriendsOf(const std::string& accountId) const = 0;
};

}  // namespace zindle::server
