#pragma once
// The room directory of a single node: a table behind one mutex, with each space's rooms also
// kept in creation order so join-random and the lobby list walk the oldest rooms first.
#include <map>
#include <mutex>

#include "server/rooms/RoomDirectory.h"

namespace zindle::server {

class MemoryRoomDirectory final : public RoomDirectory {
 public:
  explicit MemoryRoomDirectory(std::size_t maxRooms);

  AddOutcome Add(std::shared_ptr<Room> room, RoomListing& listing) override;
  RoomLocation Find(const RoomKey& key) const override;
  std::optional<std::vector<RoomLocation>> JoinCandidates(const std::string& space, const online::Properties& filter,
                                           std::uint8_t maxMembers, std::size_t limit) const override;
  std::vector<online::RoomSummary> List(const std::string& space, std::size_t limit) const override;
  void Update(const Room* room, const RoomListing& listing) override;
  void Remove(const Room* room, const RoomKey& key) override;
  std::size_t RoomCount() const override;
  void Clear() override;
  // Every room's listing, in no order.
  std::vector<RoomListing> Listings() const;

 private:
  struct Entry {
    std::shared_ptr<Room> room;
    RoomListing listing;
  };
  std::size_t maxRooms_;
  mutable std::mutex mutex_;
  std::map<RoomKey, Entry> rooms_;
  std::map<std::string, std::map<std::uint64_t, const Entry*>, std::less<>> bySpace_;
  std::uint64_t nextCreated_ = 1;
};

}  // namespace zindle::server
