#pragma once
// Recycled memory for the many small, short-lived blocks of the rules' delayed tasks (coroutine
// frames and their shared state) and of the cards of a deal: freed blocks are kept in per-thread lists by size class and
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

// The pool as a standard allocator, for objects made with std::allocate_shared (a game's cards:
// every game deals a few hundred and drops them at its end).
template <class T>
struct FramePoolAllocator {
  using value_type = T;
  FramePoolAllocator() noexcept = default;
  template <class U>
  FramePoolAllocator(const FramePoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(FramePool::Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FramePool::Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const FramePoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zindle
