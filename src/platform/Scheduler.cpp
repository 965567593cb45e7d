/*
 * Delayed callbacks and waiting coroutines are kept in reusable slots, while a binary heap of
 * small items orders them by due time and then by scheduling number. Add fills a slot and pushes
 * its item; RunDue pops due items, empties their slots and runs them; cancelling empties the slot
 * but leaves the item in the heap. Stale items are cleared from the top after a removal, so
 * between calls the top is a pending task and its due time can be read without a check.
 */
#include "platform/Scheduler.h"

#include <algorithm>
#include <utility>

#include "platform/Check.h"

namespace zindle {

namespace {
thread_local Scheduler* currentScheduler = nullptr;

// A task's id names its slot and the slot's generation, so an id of a task that already ran or
// was dropped never finds the slot's next task. Never 0: generations start at 1.
TimerId MakeId(std::uint32_t slot, std::uint32_t generation) {
  return (static_cast<TimerId>(generation) << 32) | static_cast<TimerId>(slot);
}
}  // namespace

Scheduler::Scheduler(Clock& clock) : clock_(clock), manual_(dynamic_cast<ManualClock*>(&clock)) {}

Scheduler::~Scheduler() {
  while (!heap_.empty()) {
    Entry entry = PopTop();
    entry.token.Unregister(entry.registration);
    if (entry.coroutine) entry.coroutine.destroy();
    // Popping can uncover an item dropped earlier, and destroying a coroutine can cancel other
    // tasks. PopTop would take an empty slot if such an item stayed on top.
    DropStaleTop();
  }
  if (currentScheduler == this) currentScheduler = nullptr;
}

Scheduler& Scheduler::Current() {
  ZINDLE_CHECK(currentScheduler != nullptr, "no scheduler installed on this thread");
  return *currentScheduler;
}

Scheduler* Scheduler::CurrentOrNull() { return currentScheduler; }

Scheduler::Scope::Scope(Scheduler& s) : previous_(currentScheduler) { currentScheduler = &s; }
Scheduler::Scope::~Scope() { currentScheduler = previous_; }

// Both tests are needed: live is false from the drop until the slot is reused, and after that only
// the generation tells the old item from the new task.
bool Scheduler::IsStale(const Item& item) const {
  const Slot& slot = slots_[item.slot];
  return !slot.live || slot.generation != item.generation;
}

Scheduler::Slot* Scheduler::Find(TimerId id) {
  // Slot 5 in generation 2 has the id 8589934597: the low half gives back 5, the high half 2. Id
  // 0, returned for a cancelled token, would need generation 0, which no live slot has.
  const auto index = static_cast<std::uint32_t>(id & 0xFFFFFFFFu);
  const auto generation = static_cast<std::uint32_t>(id >> 32);
  if (index >= slots_.size()) return nullptr;
  Slot& slot = slots_[index];
  return slot.live && slot.generation == generation ? &slot : nullptr;
}

TimerId Scheduler::Add(double seconds, std::coroutine_handle<> coroutine, CancellationToken&& token,
                       std::function<void()>* fn, void (*call)(void*), void* context) {
  if (!(seconds > 0)) seconds = 0.0;  // negative and NaN delays mean "now"
  std::uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    ZINDLE_CHECK(slots_.size() < 0xFFFFFFFFu, "too many pending tasks");
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  if (++slot.generation == 0) slot.generation = 1;
  slot.live = true;
  const TimerId id = MakeId(index, slot.generation);
  const double now = manual_ != nullptr ? manual_->Now() : clock_.Now();  // no virtual call on a manual clock
  const Item item{now + seconds, nextSeq_++, index, slot.generation};
  // Registering may not call back: the token is not cancelled (checked by the callers).
  Entry& entry = slot.entry;
  // The callback gets the id and not a pointer, since slots_ may move its elements when it grows.
  entry.registration = token.CanBeCancelled() ? token.Register(&Scheduler::DropOnCancel, this, id) : 0;
  entry.token = std::move(token);
  entry.coroutine = coroutine;
  entry.call = call;
  entry.context = context;
  if (fn != nullptr) entry.fn = std::move(*fn);
  PushItem(item);
  ++pending_;
  return id;
}

TimerId Scheduler::After(double seconds, std::function<void()> fn, CancellationToken token) {
  if (token.IsCancelled()) return 0;
  return Add(seconds, {}, std::move(token), &fn);
}

TimerId Scheduler::After(double seconds, void (*fn)(void*), void* context, CancellationToken token) {
  if (token.IsCancelled()) return 0;
  return Add(seconds, {}, std::move(token), nullptr, fn, context);
}

// Takes over the suspended coroutine, which is either queued or destroyed here, so the caller must
// not use the handle afterwards.
void Scheduler::ResumeAfter(double seconds, std::coroutine_handle<> h, CancellationToken token) {
  if (token.IsCancelled()) {
    h.destroy();
    return;
  }
  Add(seconds, h, std::move(token), nullptr);
}

void Scheduler::PushItem(const Item& item) {
  heap_.emplace_back();
  Item* h = heap_.data();
  std::size_t hole = heap_.size() - 1;
  // Parents later than the new item move down into the hole until its place is found; the parent
  // of index 4 is 1, and that of 1 is 0.
  while (hole > 0) {
    const std::size_t parent = (hole - 1) / 2;
    if (!Later(h[parent], item)) break;
    h[hole] = h[parent];
    hole = parent;
  }
  h[hole] = item;
}

void Scheduler::PopItem() {
  // The last item refills the hole left at the root: the earlier child moves up at each level
  // until neither child is earlier than this item.
  const Item last = heap_.back();
  heap_.pop_back();
  const std::size_t size = heap_.size();
  if (size == 0) return;
  Item* h = heap_.data();
  std::size_t hole = 0;
  for (;;) {
    std::size_t child = 2 * hole + 1;
    if (child >= size) break;
    if (child + 1 < size && Later(h[child], h[child + 1])) ++child;
    if (!Later(last, h[child])) break;
    h[hole] = h[child];
    hole = child;
  }
  h[hole] = last;
}

void Scheduler::DropStaleTop() {
  while (!heap_.empty() && IsStale(heap_.front())) {
    PopItem();
  }
}

// The slot is free before the task runs, so the task may schedule again into the same slot. The
// heap item is not touched here: PopTop has already removed it, and Drop leaves it to go stale.
Scheduler::Entry Scheduler::Take(std::uint32_t index) {
  Slot& slot = slots_[index];
  Entry entry;
  entry.coroutine = std::exchange(slot.entry.coroutine, {});
  entry.token = std::move(slot.entry.token);
  entry.registration = slot.entry.registration;
  entry.call = std::exchange(slot.entry.call, nullptr);
  entry.context = slot.entry.context;
  if (slot.entry.fn) entry.fn = std::move(slot.entry.fn);
  slot.live = false;
  freeSlots_.push_back(index);
  --pending_;
  return entry;
}

Scheduler::Entry Scheduler::PopTop() {
  const std::uint32_t index = heap_.front().slot;
  PopItem();
  return Take(index);
}

void Scheduler::DropOnCancel(void* scheduler, std::uint64_t id) { static_cast<Scheduler*>(scheduler)->Drop(id); }

void Scheduler::Drop(TimerId id) {
  Slot* slot = Find(id);
  if (slot == nullptr) return;
  // Out of the slot before anything runs: destroying a coroutine may cancel or schedule others.
  Entry entry = Take(static_cast<std::uint32_t>(id & 0xFFFFFFFFu));
  DropStaleTop();
  entry.token.Unregister(entry.registration);
  if (entry.coroutine) entry.coroutine.destroy();
}

bool Scheduler::Cancel(TimerId id) {
  if (Find(id) == nullptr) return false;
  Drop(id);
  return true;
}

std::size_t Scheduler::RunDue() {
  std::size_t ran = 0;
  // Read once for the whole pass: a task added meanwhile joins in if its due time is not past this
  // reading.
  const double now = clock_.Now();
  while (!heap_.empty() && heap_.front().due <= now) {
    Entry entry = PopTop();
    DropStaleTop();
    entry.token.Unregister(entry.registration);
    ++ran;
    if (entry.coroutine) {
      entry.coroutine.resume();
    } else if (entry.call) {
      entry.call(entry.context);
    } else if (entry.fn) {
      auto fn = std::move(entry.fn);
      fn();
    }
  }
  return ran;
}

ManualClock& Scheduler::Manual() const {
  ZINDLE_CHECK(manual_ != nullptr, "time can only be moved on a manual clock");
  return *manual_;
}

std::size_t Scheduler::AdvanceBy(double seconds) {
  ManualClock& clock = Manual();
  const double target = clock.Now() + (seconds > 0 ? seconds : 0);
  std::size_t ran = RunDue();
  while (!heap_.empty() && heap_.front().due <= target) {
    // From 10, advancing by 2 with tasks due at 11 and 12.5 sets the clock to 11, runs the first,
    // and ends at 12 with the second still pending.
    clock.Set(heap_.front().due);
    ran += RunDue();
  }
  clock.Set(target);
  return ran + RunDue();
}

bool Scheduler::RunNext() {
  ManualClock& clock = Manual();
  if (heap_.empty()) return false;
  clock.Set(heap_.front().due);
  RunDue();
  return true;
}

// Counts steps, not tasks: three tasks due at the same time are one step. The clock is not moved
// on to `until` at the end.
std::size_t Scheduler::RunUntilIdle(double until) {
  std::size_t steps = 0;
  while (!heap_.empty() && heap_.front().due <= until && RunNext()) ++steps;
  return steps;
}

std::optional<double> Scheduler::NextDue() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().due;
}

}  // namespace zindle
