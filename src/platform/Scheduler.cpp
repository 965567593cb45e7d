#include "platform/Scheduler.h"

#include "platform/Check.h"

namespace zindle {

namespace {
thread_local Scheduler* currentScheduler = nullptr;
}

Scheduler::Scheduler(Clock& clock) : clock_(clock) {}

Scheduler::~Scheduler() {
  while (!queue_.empty()) Drop(queue_.begin()->first.seq);
  if (currentScheduler == this) currentScheduler = nullptr;
}

Scheduler& Scheduler::Current() {
  ZINDLE_CHECK(currentScheduler != nullptr, "no scheduler installed on this thread");
  return *currentScheduler;
}

Scheduler* Scheduler::CurrentOrNull() { return currentScheduler; }

Scheduler::Scope::Scope(Scheduler& s) : previous_(currentScheduler) { currentScheduler = &s; }
Scheduler::Scope::~Scope() { currentScheduler = previous_; }

TimerId Scheduler::Add(double seconds, Entry entry) {
  if (!(seconds > 0)) seconds = 0.0;  // negative and NaN delays mean "now"
  const TimerId id = nextSeq_++;
  const Key key{clock_.Now() + seconds, id};
  if (entry.token.CanBeCancelled()) {
    entry.registration = entry.token.Register([this, id] { Drop(id); });
  }
  queue_.emplace(key, std::move(entry));
  index_.emplace(id, key);
  return id;
}

TimerId Scheduler::After(double seconds, std::function<void()> fn, CancellationToken token) {
  if (token.IsCancelled()) return 0;
  return Add(seconds, Entry{std::move(fn), {}, std::move(token)});
}

void Scheduler::ResumeAfter(double seconds, std::coroutine_handle<> h, CancellationToken token) {
  if (token.IsCancelled()) {
    h.destroy();
    return;
  }
  Add(seconds, Entry{{}, h, std::move(token)});
}

void Scheduler::Drop(TimerId id) {
  auto it = index_.find(id);
  if (it == index_.end()) return;
  auto qit = queue_.find(it->second);
  index_.erase(it);
  Entry entry = std::move(qit->second);
  queue_.erase(qit);
  entry.token.Unregister(entry.registration);
  if (entry.coroutine) entry.coroutine.destroy();
}

bool Scheduler::Cancel(TimerId id) {
  if (!index_.contains(id)) return false;
  Drop(id);
  return true;
}

std::size_t Scheduler::RunDue() {
  std::size_t ran = 0;
  const double now = clock_.Now();
  while (!queue_.empty() && queue_.begin()->first.due <= now) {
    auto node = queue_.extract(queue_.begin());
    index_.erase(node.key().seq);
    Entry& entry = node.mapped();
    entry.token.Unregister(entry.registration);
    ++ran;
    if (entry.coroutine) {
      entry.coroutine.resume();
    } else if (entry.fn) {
      auto fn = std::move(entry.fn);
      fn();
    }
  }
  return ran;
}

ManualClock& Scheduler::Manual() const {
  auto* manual = dynamic_cast<ManualClock*>(&clock_);
  ZINDLE_CHECK(manual != nullptr, "time can only be moved on a manual clock");
  return *manual;
}

std::size_t Scheduler::AdvanceBy(double seconds) {
  ManualClock& clock = Manual();
  const double target = clock.Now() + (seconds > 0 ? seconds : 0);
  std::size_t ran = RunDue();
  while (!queue_.empty() && queue_.begin()->first.due <= target) {
    clock.Set(queue_.begin()->first.due);
    ran += RunDue();
  }
  clock.Set(target);
  return ran + RunDue();
}

bool Scheduler::RunNext() {
  ManualClock& clock = Manual();
  if (queue_.empty()) return false;
  clock.Set(queue_.begin()->first.due);
  RunDue();
  return true;
}

std::size_t Scheduler::RunUntilIdle(double until) {
  std::size_t steps = 0;
  while (!queue_.empty() && queue_.begin()->first.due <= until && RunNext()) ++steps;
  return steps;
}

std::optional<double> Scheduler::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first.due;
}

}  // namespace zindle
