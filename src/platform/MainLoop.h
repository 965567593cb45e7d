#pragma once
// The main loop: one thread, a fixed frame rate. Each frame runs, in order, the work posted from
// other threads, the scheduler's due tasks, then the frame handlers (input, network polling,
// drawing). Only Post may be called from another thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

class MainLoop {
 public:
  explicit MainLoop(Scheduler& scheduler);

  // Thread-safe: runs fn on the main thread at the start of the next frame.
  void Post(std::function<void()> fn);

  // One frame: posted work, due tasks, then onFrameEvent(seconds since the previous frame).
  void RunFrame();

  // Runs frames at targetFrameRate until Quit(), sleeping between frames on the real clock.
  void Run();
  void Quit() { quit_ = true; }
  bool QuitRequested() const { return quit_; }

  int targetFrameRate = 30;
  Event<double> onFrameEvent;
  Scheduler& GetScheduler() { return scheduler_; }
  std::uint64_t FrameCount() const { return frames_; }

 private:
  Scheduler& scheduler_;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  std::atomic<bool> quit_{false};
  double lastFrameTime_ = -1;
  std::uint64_t frames_ = 0;
};

}  // namespace zindle
