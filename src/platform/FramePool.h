#pragma once
// Recycled memory for the many small, short-lived blocks of the rules' delayed tasks (coroutine
// frames and their shared state): freed blocks are kept in per-thread lists by size class and
// handed out again, so a game in progress does not call the general allocator for them. Blocks
// larger than the biggest class go to the general allocator. A block may be freed on another
// thread than the one that allocated it (it then joins that thread's lists). Under the address
// sanitizer every block goes to the general allocator, so that use after free is still found.
#include <cstddef>

namespace zindle {

class FramePool {
 public:
  static void* Allocate(std::size_t size);
  // `size` must be the size given to Allocate.
  static void Free(void* block, std::size_t size) noexcept;
};

}  // namespace zindle
