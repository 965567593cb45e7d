#pragma once
// A count that many threads add to at a high rate (messages in and out): each thread adds to a
// slot of its own cache line, so the adds never contend; reading sums the slots. Reads are for
// the operator's figures and may miss adds made meanwhile.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zindle::server {

class SpreadCounter {
 public:
  void Add(std::uint64_t n = 1) { slots_[ThisThreadSlot()].value.fetch_add(n, std::memory_order_relaxed); }
  SpreadCounter& operator++() {
    Add();
    return *this;
  }
  std::uint64_t Total() const;

 private:
  static constexpr std::size_t kSlots = 32;
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> value{0};
  };
  // Threads are numbered as they first add; the slots are shared only past kSlots threads.
  static std::size_t ThisThreadSlot();

  std::array<Slot, kSlots> slots_{};
};

}  // namespace zindle::server
