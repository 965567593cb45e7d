#pragma once
// The room directory shared by several room nodes through PostgreSQL. Each node registers itself
// in room_nodes and beats its heartbeat there; each room it hosts has a row in room_directory
// naming the node. The primary key (space, name) makes a room name exist once across the nodes
// (the insert that wins holds the key's lock, the other finds it taken), and every room's seats
// are counted on the one node that hosts it, to which the others redirect. A node whose
// heartbeat is older than the expiry is deleted by any other node's next beat, with its rooms;
// until then every query already ignores it.
//
// Rooms hosted here are also kept in a MemoryRoomDirectory, which answers for them directly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/rooms/MemoryRoomDirectory.h"
#include "server/rooms/QueryWatchdog.h"

namespace pqxx {
class transaction_base;
}  // namespace pqxx

namespace zindle::server {

struct PgDirectorySettings {
  std::string url;
  std::string schema = "zindle_rooms";
  std::string node;    // this node's name (shown to operators)
  std::string region;
  std::chrono::milliseconds heartbeat{2000};
  std::chrono::milliseconds expiry{10'000};
  std::size_t maxRooms = 100'000;
  std::size_t connections = 4;  // opened at start, so that no call waits for a new one
  // The longest a statement of the directory may run, waits for locks included; a call that
  // takes longer fails as one that cannot reach the database does. A call whose answer has not
  // come a second after it (a link that swallows packets) gives its connection up and fails too;
  // connecting gives up after as many whole seconds (2 at least).
  std::chrono::milliseconds queryTimeout{5000};
};

class PgRoomDirectory final : public RoomDirectory {
 public:
  // Connects, makes the tables when they are missing and registers this node (without an address
  // until SetUrl). Throws std::runtime_error when the database cannot be used.
  explicit PgRoomDirectory(PgDirectorySettings settings);
  ~PgRoomDirectory() override;

  // The address clients are redirected to for this node's rooms; starts the heartbeat.
  void SetUrl(const std::string& url);
  const std::string& NodeId() const { return nodeId_; }
  bool Blocking() const override { return true; }

  AddOutcome Add(std::shared_ptr<Room> room, RoomListing& listing) override;
  RoomLocation Find(const RoomKey& key) const override;
  std::optional<std::vector<RoomLocation>> JoinCandidates(const std::string& space, const online::Properties& filter,
                                           std::uint8_t maxMembers, std::size_t limit) const override;
  std::vector<online::RoomSummary> List(const std::string& space, std::size_t limit) const override;
  void Update(const Room* room, const RoomListing& listing) override;
  void Remove(const Room* room, const RoomKey& key) override;
  std::size_t RoomCount() const override;
  void Clear() override;

 private:
  // Runs `f` with a connection of the pool (an idle one, or a new one), connecting again after a
  // lost one; calls on several threads use several connections. Database faults are logged and
  // answered with false.
  template <class F>
  bool Use(const char* what, F&& f) const;
  void StopHeartbeat();
  // Registers this node again, with the rooms it holds, after another node took it for gone.
  // Answers the keys of the rooms it published.
  std::vector<RoomKey> Reregister(pqxx::transaction_base& tx) const;

  PgDirectorySettings settings_;
  std::string nodeId_;
  std::string expiry_;  // the expiry as an SQL interval
  MemoryRoomDirectory local_;
  std::unique_ptr<QueryWatchdog> watchdog_;  // bounds every wait on the database
  mutable std::mutex poolMutex_;
  struct Connection;  // a pqxx connection
  mutable std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex beatMutex_;
  std::condition_variable beatWake_;
  bool stop_ = false;
  std::string url_;  // set once, as the heartbeat starts
  std::thread heartbeat_;
};

}  // namespace zindle::server
