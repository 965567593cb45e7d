/*
 * Keeps two views of one board in step under one mutex: a map from packed account id to its value
 * and arrival, and a tree of the same rows in board order. Writers take the lock alone and change
 * both views; readers share it. A lookup by account goes through the map first, because the tree
 * can be searched only with the full key.
 */
#include "server/backend/BoardIndex.h"

#include <algorithm>
#include <mutex>

namespace zindle::server {

std::optional<std::uint64_t> BoardIndex::PackId(const std::string& accountId) {
  if (accountId.size() != 16) return std::nullopt;
  std::uint64_t out = 0;
  for (char ch : accountId) {
    std::uint64_t digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<std::uint64_t>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
      digit = static_cast<std::uint64_t>(ch - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit moves the earlier ones up four bits, so an id ending in 1A, with zeros before it,
    // packs to 1 * 16 + 10 = 26.
    out = (out << 4) | digit;
  }
  return out;
}

std::string BoardIndex::UnpackId(std::uint64_t id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[id & 0xF];
    id >>= 4;
  }
  return out;
}

bool BoardIndex::Load(const std::vector<BoardEntry>& entries) {
  // Held for the whole rebuild, so readers see the old board or the finished one. If an account
  // appears twice, its last entry stands.
  std::unique_lock lock(mutex_);
  order_.clear();
  byAccount_.clear();
  byAccount_.reserve(entries.size());
  for (const auto& e : entries) {
    auto id = PackId(e.accountId);
    if (!id) {
      order_.clear();
      byAccount_.clear();
      return false;
    }
    PutLocked(*id, e.value, e.arrival);
  }
  return true;
}

// The caller must hold the mutex exclusively.
void BoardIndex::PutLocked(std::uint64_t id, std::int64_t value, std::int64_t arrival) {
  auto [it, fresh] = byAccount_.try_emplace(id, value, arrival);
  if (!fresh) {
    // The old key has to be erased before the map entry is overwritten, as that entry is the sole
    // record of where the row stands in the tree.
    order_.erase(Key{it->second.first, it->second.second, id});
    it->second = {value, arrival};
  }
  order_.insert(Key{value, arrival, id});
}

bool BoardIndex::Put(const std::string& accountId, std::int64_t value, std::int64_t arrival) {
  auto id = PackId(accountId);
  if (!id) return false;
  std::unique_lock lock(mutex_);
  PutLocked(*id, value, arrival);
  return true;
}

void BoardIndex::Remove(const std::string& accountId) {
  auto id = PackId(accountId);
  if (!id) return;
  std::unique_lock lock(mutex_);
  auto it = byAccount_.find(*id);
  if (it == byAccount_.end()) return;
  order_.erase(Key{it->second.first, it->second.second, *id});
  byAccount_.erase(it);
}

std::size_t BoardIndex::Size() const {
  std::shared_lock lock(mutex_);
  return order_.size();
}

// The caller must hold the mutex. A start past the last row gives no rows.
BoardIndex::Slice BoardIndex::Collect(std::int64_t start, std::int64_t count) const {
  Slice out;
  out.firstPosition = start;
  if (start < 0 || count <= 0) return out;
  auto it = order_.find_by_order(static_cast<std::size_t>(start));
  for (std::int64_t i = 0; i < count && it != order_.end(); ++i, ++it) {
    out.rows.emplace_back(UnpackId(it->id), it->value);
  }
  return out;
}

BoardIndex::Slice BoardIndex::Top(std::int64_t start, std::int64_t count) const {
  std::shared_lock lock(mutex_);
  return Collect(start, count);
}

std::optional<BoardIndex::Slice> BoardIndex::Around(const std::string& accountId, std::int64_t count) const {
  auto id = PackId(accountId);
  if (!id) return std::nullopt;
  std::shared_lock lock(mutex_);
  auto it = byAccount_.find(*id);
  if (it == byAccount_.end()) return std::nullopt;
  const auto rank = static_cast<std::int64_t>(order_.order_of_key(Key{it->second.first, it->second.second, *id}));
  // With a count of 5, rank 10 gives rows 8 to 12; rank 1 has one row before it and gives rows 0
  // to 4.
  const std::int64_t before = std::min(rank, (count - 1) / 2);
  return Collect(rank - before, count);
}

std::optional<std::pair<std::int64_t, std::int64_t>> BoardIndex::Find(const std::string& accountId) const {
  auto id = PackId(accountId);
  if (!id) return std::nullopt;
  std::shared_lock lock(mutex_);
  auto it = byAccount_.find(*id);
  if (it == byAccount_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zindle::server
