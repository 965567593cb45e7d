#include "platform/FramePool.h"

#include <new>

namespace zindle {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = 32;  // blocks up to 2 KB
constexpr std::size_t kMaxKept = 1024;  // blocks kept per class and thread (a deck is 324 cards)

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so it can still be read while the thread's other objects are being
// destroyed; `open` says whether the lists may still take blocks.
struct Lists {
  FreeBlock* heads[kClasses];
  std::size_t counts[kClasses];
  bool open;
};
thread_local Lists lists{};

// Gives the kept blocks back when the thread ends, and closes the lists first: blocks freed
// after that go straight to the general allocator.
struct Drain {
  bool armed = false;
  ~Drain() {
    lists.open = false;
    for (auto*& head : lists.heads) {
      while (head != nullptr) {
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
      }
    }
  }
};
thread_local Drain drain;

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

}  // namespace

void* FramePool::Allocate(std::size_t size) {
  const std::size_t c = ClassOf(size);
  if (!kPooled || c >= kClasses) return ::operator new(size);
  if (FreeBlock* block = lists.heads[c]) {
    lists.heads[c] = block->next;
    --lists.counts[c];
    return block;
  }
  // The first block of a thread arms the drain (its guarded thread_local is touched only then).
  if (!lists.open && !drain.armed) {
    drain.armed = true;
    lists.open = true;
  }
  return ::operator new((c + 1) * kGranule);
}

void FramePool::Free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  const std::size_t c = ClassOf(size);
  if (!kPooled || c >= kClasses) {
    ::operator delete(block);
    return;
  }
  if (!lists.open || lists.counts[c] >= kMaxKept) {
    ::operator delete(block);
    return;
  }
  auto* free = static_cast<FreeBlock*>(block);
  free->next = lists.heads[c];
  lists.heads[c] = free;
  ++lists.counts[c];
}

}  // namespace zindle
