#pragma once
// Where the rooms of the service are found: by name, at random for a join, and as the lobby's
// list. Rooms live in a namespace per title and game version ("space"), so clients of different
// versions never meet. Each room publishes what the directory needs to know of it (its listing)
// whenever that changes.
//
// One process uses the in-memory directory (MemoryRoomDirectory). A directory shared by several
// nodes answers with rooms hosted elsewhere as a RoomLocation without a local room but with the
// hosting node's address, to which the session redirects the client with a short-lived join token.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/protocol/RoomProtocol.h"

namespace zindle::server {

class Room;

struct RoomKey {
  std::string space;  // title and game version
  std::string name;
  auto operator<=>(const RoomKey&) const = default;
};

// What the lobby and join-random need to know of a room.
struct RoomListing {
  RoomKey key;
  std::uint64_t created = 0;  // order of creation on this directory: older rooms first
  std::uint8_t members = 0;   // seats taken, inactive ones included
  std::uint8_t maxMembers = 0;
  bool open = true;
  bool visible = true;
  online::Properties lobbyProperties;
};

struct RoomLocation {
  std::shared_ptr<Room> local;  // the room, when this node hosts it
  std::string node;             // otherwise the node that does, and its address
  std::string url;
  std::string name;             // the room's name (join-random answers rooms elsewhere by it)
  bool unavailable = false;     // a shared directory's database did not answer: the room may exist
  bool Found() const { return local != nullptr || !url.empty(); }
};

// What a client is told (with ServerBusy) when a shared directory's database does not answer.
inline constexpr const char* kDirectoryNotAnswering = "the room directory is not answering; try again shortly";

// Unavailable: a shared directory's database did not answer (unreachable, or not in time).
enum class AddOutcome { Added, NameTaken, Full, Unavailable };

class RoomDirectory {
 public:
  virtual ~RoomDirectory() = default;

  // Whether a call may wait on another process (a database): such a directory is called off the
  // threads that carry the rooms' traffic (DirectoryQueue).
  virtual bool Blocking() const { return false; }

  // Registers a new room under `listing.key` (filling in `listing.created`) unless the key is taken
  // or the directory holds as many rooms as it may.
  virtual AddOutcome Add(std::shared_ptr<Room> room, RoomListing& listing) = 0;
  virtual RoomLocation Find(const RoomKey& key) const = 0;
  // Open, visible rooms of `space` with a free seat whose lobby properties hold every entry of
  // `filter` and whose maximum is `maxMembers` (0: any), oldest first, at most `limit`; none at
  // all (nullopt) when a shared directory's database did not answer.
  virtual std::optional<std::vector<RoomLocation>> JoinCandidates(const std::string& space, const online::Properties& filter,
                                                   std::uint8_t maxMembers, std::size_t limit) const = 0;
  // The visible rooms of `space`, oldest first, at most `limit`.
  virtual std::vector<online::RoomSummary> List(const std::string& space, std::size_t limit) const = 0;
  // A room's new listing; ignored when the room is no longer registered.
  virtual void Update(const Room* room, const RoomListing& listing) = 0;
  // Removes the room, if `room` is still the one registered under the key.
  virtual void Remove(const Room* room, const RoomKey& key) = 0;
  virtual std::size_t RoomCount() const = 0;
  // Forgets every room (the service stops).
  virtual void Clear() = 0;
};

}  // namespace zindle::server
