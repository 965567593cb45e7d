#pragma once
// One leaderboard's order kept in memory: an order-statistic tree over (value, arrival), both
// descending as the store orders them, so a player's position, the rows from any position and the
// rows around a player take logarithmic time wherever the player stands. Account ids (16 hex
// digits) are kept packed in 64 bits. Safe to use from several threads at once.
#include <cstdint>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/backend/Store.h"

namespace zindle::server {

class BoardIndex {
 public:
  struct Slice {
    std::int64_t firstPosition = 0;
    std::vector<std::pair<std::string, std::int64_t>> rows;  // account id and value, in board order
  };

  // Packs an account id, or none when it is not 16 upper-case hex digits.
  static std::optional<std::uint64_t> PackId(const std::string& accountId);
  static std::string UnpackId(std::uint64_t id);

  // Replaces the whole board; false (and the board left empty) when an id cannot be packed.
  bool Load(const std::vector<BoardEntry>& entries);
  // Sets the account's row (value and arrival as the store holds them); false when the id
  // cannot be packed.
  bool Put(const std::string& accountId, std::int64_t value, std::int64_t arrival);
  void Remove(const std::string& accountId);

  std::size_t Size() const;
  Slice Top(std::int64_t start, std::int64_t count) const;
  // Up to `count` rows with the account's row in the middle where the board allows; none when the
  // account has no row.
  std::optional<Slice> Around(const std::string& accountId, std::int64_t count) const;
  // The account's value and arrival, for checks.
  std::optional<std::pair<std::int64_t, std::int64_t>> Find(const std::string& accountId) const;

 private:
  struct Key {
    std::int64_t value;
    std::int64_t arrival;
    std::uint64_t id;
  };
  struct Ahead {
    bool operator()(const Key& a, const Key& b) const {
      if (a.value != b.value) return a.value > b.value;
      if (a.arrival != b.arrival) return a.arrival > b.arrival;
      return a.id < b.id;
    }
  };
  using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, Ahead, __gnu_pbds::rb_tree_tag,
                                __gnu_pbds::tree_order_statistics_node_update>;

  void PutLocked(std::uint64_t id, std::int64_t value, std::int64_t arrival);
  Slice Collect(std::int64_t start, std::int64_t count) const;

  mutable std::shared_mutex mutex_;
  Tree order_;
  std::unordered_map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> byAccount_;
};

}  // namespace zindle::server
