#pragma once
// One room: its members (active and inactive), properties, master client, event cache and
// timers. Everything of a room is touched only on the room's strand: sessions post their requests
// there, so a room applies its changes in one order and every member sees them in that order.
// Frames go out as one shared buffer handed to each receiver's session (RoomPeer::Deliver).
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/protocol/RoomProtocol.h"
#include "server/rooms/RoomDirectory.h"

namespace zindle::server {

struct RoomContext;
class RoomPeer;
class GameFollower;

enum class JoinKind { ByName, Random, Rejoin };

struct JoinRequest {
  JoinKind kind = JoinKind::ByName;
  std::uint32_t requestId = 0;
  std::string accountId;
  online::Properties memberProperties;  // no empty values
};

class Room : public std::enable_shared_from_this<Room> {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  using Clock = std::chrono::steady_clock;

  // The room runs on `ioc`: its creator's connection's, so that a room whose members share a thread
  // never hands a message to another thread.
  Room(RoomContext& ctx, boost::asio::io_context& ioc, RoomKey key, online::RoomOptions options,
       online::Properties properties);
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  const Strand& GetStrand() const { return strand_; }
  const RoomKey& Key() const { return key_; }

  // Each of these runs on the strand only. The session names the actor it holds in the room;
  // a request from a session that does not hold that seat (it was replaced) is ignored.

  // Registers the new room in the directory and seats its creator as actor 1; or answers the
  // session why not (name taken, node full).
  void Create(std::shared_ptr<RoomPeer> session, std::uint32_t requestId, std::string accountId,
              online::Properties memberProperties);
  void Join(std::shared_ptr<RoomPeer> session, JoinRequest request);
  void Leave(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, bool becomeInactive,
             std::uint32_t requestId);
  // The session's connection ended.
  void Dropped(const RoomPeer* session, std::uint32_t actor);
  void SetRoomProperties(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor,
                         const online::Properties& changes, std::uint32_t requestId);
  void SetMemberProperties(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor,
                           const online::Properties& changes, std::uint32_t requestId);
  void RaiseEvent(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, const online::RaiseEvent& event,
                  std::uint32_t requestId);
  void SetMaster(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, std::uint32_t target,
                 std::uint32_t requestId);
  void SetFlags(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, bool open, bool visible,
                std::uint32_t requestId);

 private:
  struct Member {
    std::uint32_t actor = 0;
    std::string accountId;
    online::Properties properties;
    bool active = true;
    std::weak_ptr<RoomPeer> session;
    const RoomPeer* owner = nullptr;  // identity of the session holding the seat
    Clock::time_point expires{};         // when an inactive seat runs out
  };
  struct CachedEvent {
    std::uint32_t sender = 0;
    std::uint8_t code = 0;
    std::shared_ptr<const std::string> frame;
  };

  Member* Seat(const RoomPeer* session, std::uint32_t actor);
  Member* FindAccount(const std::string& accountId);
  void TakeSeat(const std::shared_ptr<RoomPeer>& session, Member& member);
  void SendJoined(const std::shared_ptr<RoomPeer>& session, const Member& member, std::uint32_t requestId,
                  bool created, bool rejoined);
  void Deactivate(Member& member);
  void RemoveForGood(std::uint32_t actor);
  // Makes the lowest active actor master when the master is not active; `quiet` is not told.
  void ElectMaster(std::uint32_t quiet = 0);
  void Broadcast(const std::shared_ptr<const std::string>& frame, std::uint32_t except = 0);
  void Send(const Member& member, const std::shared_ptr<const std::string>& frame);
  void Answer(const std::shared_ptr<RoomPeer>& session, std::uint32_t requestId, online::ResultCode code,
              std::string message);
  void DropCachedEvents(std::uint32_t sender, std::uint8_t code, bool allCodes);
  // Hands a game event to the room's copy of the game; a trusted game it ends goes to the backend.
  void Follow(const Member& sender, const online::RaiseEvent& event);
  // The outcome of registering in the directory: seats the creator, or answers why not.
  void Created(AddOutcome outcome, std::shared_ptr<RoomPeer> session, std::uint32_t requestId, std::string accountId,
               online::Properties memberProperties);
  void Publish();
  void PublishNext();
  void Unregister();  // removes the room from the directory
  void Reschedule();
  void OnTimer();
  void Close();
  online::MemberInfo Info(const Member& member) const;
  std::size_t ActiveCount() const;

  RoomContext& ctx_;
  Strand strand_;
  RoomKey key_;
  online::RoomOptions options_;
  online::Properties properties_;
  std::map<std::uint32_t, Member> members_;  // by actor number
  std::uint32_t nextActor_ = 1;
  std::uint32_t master_ = 0;
  std::deque<CachedEvent> cache_;
  std::size_t cacheBytes_ = 0;
  bool registered_ = false;
  bool gone_ = false;
  std::optional<Clock::time_point> emptySince_;
  boost::asio::steady_timer timer_;
  std::optional<Clock::time_point> armedFor_;
  std::unique_ptr<GameFollower> follower_;
  bool creating_ = false;  // registering in the directory
  std::vector<std::pair<std::shared_ptr<RoomPeer>, JoinRequest>> waiting_;  // joins meanwhile
  bool publishing_ = false;                  // a listing update is on its way
  std::optional<RoomListing> unpublished_;   // the newest listing, still to send
};

// Encodes a frame of the service into a buffer to share between receivers, framed for the wire
// (WireFrame); null (and a log line) in the impossible case that it does not encode.
std::shared_ptr<const std::string> ServiceFrame(std::uint32_t requestId, online::RoomMessage message);

}  // namespace zindle::server
