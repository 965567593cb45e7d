/*
 * Keeps the rooms of one process in two maps that change together under one mutex: rooms_ owns the
 * entries by key, and bySpace_ points at the same entries by creation number. Lookups by key use
 * the first, and walks in order of age use the second. Update and Remove act only for the very
 * room that is listed, so a late call from a former holder of a name changes nothing.
 */
#include "server/rooms/MemoryRoomDirectory.h"

namespace zindle::server {

namespace {

// A maxMembers of 0 accepts any room size, and an empty filter accepts any properties. A full or
// closed room never matches.
bool Matches(const RoomListing& l, const online::Properties& filter, std::uint8_t maxMembers) {
  if (!l.open || !l.visible || l.members >= l.maxMembers) return false;
  if (maxMembers != 0 && l.maxMembers != maxMembers) return false;
  for (const auto& [key, value] : filter) {
    auto it = l.lobbyProperties.find(key);
    if (it == l.lobbyProperties.end() || it->second != value) return false;
  }
  return true;
}

}  // namespace

MemoryRoomDirectory::MemoryRoomDirectory(std::size_t maxRooms) : maxRooms_(maxRooms) {}

AddOutcome MemoryRoomDirectory::Add(std::shared_ptr<Room> room, RoomListing& listing) {
  std::lock_guard lock(mutex_);
  if (rooms_.contains(listing.key)) return AddOutcome::NameTaken;
  if (rooms_.size() >= maxRooms_) return AddOutcome::Full;
  // The number is also written to the caller's listing; a refused room uses none up.
  listing.created = nextCreated_++;
  auto [it, inserted] = rooms_.emplace(listing.key, Entry{std::move(room), listing});
  // A std::map never moves its elements, so this pointer holds until the entry is erased from
  // rooms_.
  bySpace_[listing.key.space].emplace(listing.created, &it->second);
  return AddOutcome::Added;
}

RoomLocation MemoryRoomDirectory::Find(const RoomKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(key);
  if (it == rooms_.end()) return {};
  return RoomLocation{it->second.room, {}, {}};
}

std::optional<std::vector<RoomLocation>> MemoryRoomDirectory::JoinCandidates(const std::string& space, const online::Properties& filter,
                                                              std::uint8_t maxMembers, std::size_t limit) const {
  std::vector<RoomLocation> out;
  std::lock_guard lock(mutex_);
  auto s = bySpace_.find(space);
  if (s == bySpace_.end()) return out;
  for (const auto& [created, entry] : s->second) {
    if (out.size() >= limit) break;
    if (Matches(entry->listing, filter, maxMembers)) out.push_back(RoomLocation{entry->room, {}, {}});
  }
  return out;
}

std::vector<online::RoomSummary> MemoryRoomDirectory::List(const std::string& space, std::size_t limit) const {
  std::vector<online::RoomSummary> out;
  std::lock_guard lock(mutex_);
  auto s = bySpace_.find(space);
  if (s == bySpace_.end()) return out;
  for (const auto& [created, entry] : s->second) {
    if (out.size() >= limit) break;
    const RoomListing& l = entry->listing;
    if (!l.visible) continue;
    out.push_back(online::RoomSummary{l.key.name, l.members, l.maxMembers, l.open, l.lobbyProperties});
  }
  return out;
}

void MemoryRoomDirectory::Update(const Room* room, const RoomListing& listing) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(listing.key);
  if (it == rooms_.end() || it->second.room.get() != room) return;
  // bySpace_ is keyed by this number and Remove looks it up there, so the caller's value must not
  // replace it.
  const std::uint64_t created = it->second.listing.created;
  it->second.listing = listing;
  it->second.listing.created = created;
}

void MemoryRoomDirectory::Remove(const Room* room, const RoomKey& key) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(key);
  if (it == rooms_.end() || it->second.room.get() != room) return;
  auto s = bySpace_.find(key.space);
  if (s != bySpace_.end()) {
    // The index goes first: it needs the entry's number, and its pointer would dangle once rooms_
    // drops the entry.
    s->second.erase(it->second.listing.created);
    if (s->second.empty()) bySpace_.erase(s);
  }
  rooms_.erase(it);
}

std::size_t MemoryRoomDirectory::RoomCount() const {
  std::lock_guard lock(mutex_);
  return rooms_.size();
}

void MemoryRoomDirectory::Clear() {
  // Declared outside the locked block so that the directory's references to the rooms are let go
  // after the mutex is released; a room destroyed here may then call the directory without a
  // deadlock.
  std::map<RoomKey, Entry> gone;
  {
    std::lock_guard lock(mutex_);
    bySpace_.clear();
    gone.swap(rooms_);
  }
}

std::vector<RoomListing> MemoryRoomDirectory::Listings() const {
  std::lock_guard lock(mutex_);
  std::vector<RoomListing> out;
  out.reserve(rooms_.size());
  for (const auto& [key, entry] : rooms_) out.push_back(entry.listing);
  return out;
}

}  // namespace zindle::server
