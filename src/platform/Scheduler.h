#pragma once
// The scheduler of delayed work on the main thread: plain callbacks after a delay, and the
// resumption of coroutines waiting in Wait() (see Task.h). Everything runs when its time has come
// on the scheduler's clock, in order of due time and then of scheduling, never on another thread.
//
// A task waiting on a cancellation token is dropped the moment its source is cancelled: a
// callback is not called, a waiting coroutine is destroyed without running further (its locals
// are destroyed; whoever awaited it ends the same way). Destroying the scheduler drops every
// pending task the same way.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "platform/Cancellation.h"
#include "platform/Clock.h"

namespace zindle {

using TimerId = std::uint64_t;

class Scheduler {
 public:
  explicit Scheduler(Clock& clock);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The scheduler of this thread, installed by a Scope. Wait() uses it.
  static Scheduler& Current();
  static Scheduler* CurrentOrNull();
  class Scope {
   public:
    explicit Scope(Scheduler& s);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Scheduler* previous_;
  };

  Clock& GetClock() const { return clock_; }
  double Now() const { return clock_.Now(); }

  // Runs fn after `seconds` (0 or less: at the next RunDue), unless the token is cancelled first.
  TimerId After(double seconds, std::function<void()> fn, CancellationToken token = {});
  // The same for fn(context): a plain function and a pointer, for the steps scheduled many times
  // a turn (no std::function to build, move and destroy).
  TimerId After(double seconds, void (*fn)(void* context), void* context, CancellationToken token = {});
  void ResumeAfter(double seconds, std::coroutine_handle<> h, CancellationToken token);
  // Drops one pending task; a coroutine is destroyed. False when it already ran or was dropped.
  bool Cancel(TimerId id);

  // Runs every task due at the clock's current time, including tasks those tasks schedule for
  // now. Returns how many ran.
  std::size_t RunDue();

  // Only for a scheduler on a ManualClock (tests, simulator):
  // moves time forward by `seconds`, running each task at its own due time on the way.
  std::size_t AdvanceBy(double seconds);
  // jumps the clock to the next due task and runs everything due then; false when idle.
  bool RunNext();
  // repeats RunNext until nothing is pending or the clock would pass `until`.
  std::size_t RunUntilIdle(double until = std::numeric_limits<double>::infinity());

  std::size_t PendingCount() const { return pending_; }
  std::optional<double> NextDue() const;

 private:
  struct Entry {
    std::function<void()> fn;
    void (*call)(void*) = nullptr;
    void* context = nullptr;
    std::coroutine_handle<> coroutine;
    CancellationToken token;
    std::uint64_t registration = 0;
  };
  // Pending tasks live in reusable slots; the queue is a binary heap of small items ordered by
  // due time, then by scheduling order. A dropped task frees its slot at once and leaves its heap
  // item behind, recognised as stale by the slot's generation and skipped when it reaches the top.
  struct Slot {
    Entry entry;
    std::uint32_t generation = 0;
    bool live = false;
  };
  struct Item {
    double due;
    std::uint64_t seq;
    std::uint32_t slot;
    std::uint32_t generation;
  };
  static bool Later(const Item& a, const Item& b) { return a.due > b.due || (a.due == b.due && a.seq > b.seq); }
  // The heap's own sift-up and sift-down: the item moves whole, in registers.
  void PushItem(const Item& item);
  void PopItem();
  // One of coroutine, fn and call is given; `fn` is moved from.
  TimerId Add(double seconds, std::coroutine_handle<> coroutine, CancellationToken&& token, std::function<void()>* fn,
              void (*call)(void*) = nullptr, void* context = nullptr);
  // Moves a pending task out of its slot and frees the slot.
  Entry Take(std::uint32_t index);
  void Drop(TimerId id);
  static void DropOnCancel(void* scheduler, std::uint64_t id);
  // The slot of a pending task's id, or null when it already ran or was dropped.
  Slot* Find(TimerId id);
  // Takes the earliest pending task out of the queue (its slot freed); the queue must hold one.
  Entry PopTop();
  // Removes stale items from the top of the heap, so that the top is always a pending task.
  void DropStaleTop();
  bool IsStale(const Item& item) const;
  ManualClock& Manual() const;

  Clock& clock_;
  ManualClock* manual_;  // the same clock when it is a manual one
  std::uint64_t nextSeq_ = 1;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  std::vector<Item> heap_;
  std::size_t pending_ = 0;
};

}  // namespace zindle
