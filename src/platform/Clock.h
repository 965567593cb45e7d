#pragma once
// Game time in seconds. The app runs on the steady clock; tests advance a manual clock by hand;
// the simulator uses a NextTaskClock that the scheduler moves straight to the next due task.
#include <chrono>

namespace zindle {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary start; never goes backwards.
  virtual double Now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(double start = 0.0) : now_(start) {}
  double Now() const final { return now_; }
  void Set(double t) {
    if (t > now_) now_ = t;
  }
  void Advance(double seconds) {
    if (seconds > 0) now_ += seconds;
  }

 private:
  double now_;
};

// A manual clock meant to be jumped by Scheduler::RunUntilIdle / RunNext: time passes only
// when nothing is left to do now.
class NextTaskClock final : public ManualClock {
 public:
  using ManualClock::ManualClock;
};

}  // namespace zindle
