/*
 * Runs the frame sequence on the calling thread. Work posted elsewhere waits in posted_ until
 * RunFrame takes it, and Run repeats RunFrame until quit_ is set.
 */
#include "platform/MainLoop.h"

#include <chrono>
#include <thread>

namespace zindle {

MainLoop::MainLoop(Scheduler& scheduler) : scheduler_(scheduler) {}

void MainLoop::Post(std::function<void()> fn) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(fn));
}

void MainLoop::RunFrame() {
  Scheduler::Scope scope(scheduler_);
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(postedMutex_);
    // Swapping the list out lets the functions run without the lock, so one may call Post itself;
    // that work waits for the next frame.
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
  scheduler_.RunDue();
  const double now = scheduler_.Now();
  // lastFrameTime_ starts at -1, so the first frame reports 0 seconds.
  const double dt = lastFrameTime_ < 0 ? 0.0 : now - lastFrameTime_;
  lastFrameTime_ = now;
  ++frames_;
  onFrameEvent.Raise(dt);
}

void MainLoop::Run() {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  while (!quit_) {
    RunFrame();
    const auto frame = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / (targetFrameRate > 0 ? targetFrameRate : 30)));
    next += frame;
    const auto now = clock::now();
    if (next < now) next = now;  // a slow frame is not caught up with a burst
    std::this_thread::sleep_until(next);
  }
}

}  // namespace zindle
