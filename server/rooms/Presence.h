#pragma once
// Who of the room service's clients is online, and the direct messages between players.
//
// A connection is online for its account from its accepted Hello until it ends. A client that
// watches presence learns the online state of the friends on its backend list; a friend shows
// online only when its own list holds the watcher too, so adding someone does not reveal them.
//
// Direct messages are the game's texts whose part after the last "|" names the kind. What the
// service checks, by kind: anyone may send a friend request (FRIENDREQUEST, rate-limited per
// sender); the answers ACCEPTED and REJECTED only go to a player who sent this one a request in
// the queue time; a challenge (CHALLENGEFRIEND) and its answers (JOINGAME, REJECTGAME) only go to
// a player whose friends list holds the sender, and a challenge's "senderID" must be the sender's
// own account. The addressee gets the sender's account from the service with each text.
// Texts to a player who is not connected are kept for a while (DirectMessageQueue).
//
// Thread-safe: sessions call it from their strands.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "online/protocol/RoomProtocol.h"
#include "server/FriendsSource.h"
#include "server/net/RateLimiter.h"
#include "server/net/WallClock.h"
#include "server/rooms/DirectMessageQueue.h"
#include "server/rooms/RoomPeer.h"

namespace zindle::server {

struct DirectMessageSettings {
  std::chrono::milliseconds keepFor{10 * 60 * 1000};  // how long a text waits for its addressee
  std::size_t maxQueuedPerAddressee = 20;
  std::size_t maxAddressees = 100'000;
  std::size_t maxQueuedBytes = 64u << 20;  // names and texts of all kept messages together
  RateLimit messages{2, 20};         // direct messages per sender
  RateLimit friendRequests{0.2, 5};  // friend requests per sender
};

class Presence {
 public:
  Presence(const WallClock& clock, DirectMessageSettings settings);

  // The backend's lists (null: none in this process; presence and friends-only texts are refused).
  void SetFriends(const FriendsSource* friends) { friends_ = friends; }

  // The account is online on `peer`; the texts kept for it are delivered to it.
  void Connected(const std::string& account, const std::shared_ptr<RoomPeer>& peer);
  void Disconnected(const std::string& account, const RoomPeer* peer);

  // Starts (or refreshes) the updates for `peer` and answers its friends' state; a Result when
  // refused.
  online::RoomMessage Watch(const std::string& account, const std::shared_ptr<RoomPeer>& peer);
  void Unwatch(const RoomPeer* peer);

  // Delivers or keeps a text from `from` to `to`; answers the outcome for the sender.
  online::Result Send(const std::string& from, const std::string& to, const std::string& text);

  bool IsOnline(const std::string& account) const;

 private:
  struct Watcher {
    std::string account;
    std::weak_ptr<RoomPeer> peer;
    std::set<std::string> listed;    // the watcher's friends list
    std::set<std::string> shownOnline;
  };
  bool Lists(const std::string& account, const std::string& friendId) const;
  void Announce(const std::string& account, bool online);
  std::uint64_t NowMs() const;

  const WallClock& clock_;
  const DirectMessageSettings settings_;
  const FriendsSource* friends_ = nullptr;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<std::weak_ptr<RoomPeer>>> online_;
  std::map<const RoomPeer*, Watcher> watchers_;
  DirectMessageQueue queue_;
  // requester + '\x1f' + addressee -> until when an answer is accepted
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> pendingRequests_;
  RateLimiter messageLimiter_;
  RateLimiter requestLimiter_;
};

}  // namespace zindle::server
