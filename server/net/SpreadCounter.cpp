/*
 * Sums a counter's slots and assigns each thread its slot number.
 */
#include "server/net/SpreadCounter.h"

namespace zindle::server {

std::uint64_t SpreadCounter::Total() const {
  std::uint64_t total = 0;
  for (const Slot& s : slots_) total += s.value.load(std::memory_order_relaxed);
  return total;
}

std::size_t SpreadCounter::ThisThreadSlot() {
  static std::atomic<std::size_t> threads{0};
  // Numbers wrap: the 33rd thread gets 32 % 32 = 0 and shares slot 0.
  thread_local const std::size_t slot = threads.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return slot;
}

}  // namespace zindle::server
