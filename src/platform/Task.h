#pragma once
// The delayed-task type of the rules: a coroutine that starts at once, runs until its first
// wait, and goes on by itself from the scheduler. The caller may drop the Task object (the work
// goes on) or co_await it to continue when it has finished.
//
//   Task EndTurnWithDelay(float delay, CancellationToken token) {
//     ...                         // runs now
//     co_await Wait(delay, token); // ends here, silently, if the token's source is cancelled
//     ...                         // runs `delay` seconds later on the main thread
//   }
//
// Cancellation ends a task without running the rest of it: its frame is destroyed at the wait,
// and a coroutine awaiting that task is ended the same way. A task whose token is cancelled while
// it runs ends at its next wait.
#include <coroutine>
#include <exception>
#include <cstddef>
#include <utility>

#include "platform/Cancellation.h"
#include "platform/FramePool.h"
#include "platform/Scheduler.h"

namespace zindle {

namespace detail {
// What a task's owner can still learn after the coroutine's frame is gone. Shared by the frame
// and every Task object that names it; counted by hand (tasks live on one thread).
struct TaskState {
  int refs = 1;
  bool done = false;
  bool ended = false;  // finished or cancelled
  std::coroutine_handle<> continuation;

  static void* operator new(std::size_t size) { return FramePool::Allocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { FramePool::Free(p, size); }
};

class TaskStateRef {
 public:
  TaskStateRef() = default;
  static TaskStateRef Make() { return TaskStateRef(new TaskState); }
  TaskStateRef(const TaskStateRef& o) noexcept : s_(o.s_) {
    if (s_) ++s_->refs;
  }
  TaskStateRef(TaskStateRef&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  TaskStateRef& operator=(TaskStateRef o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~TaskStateRef() {
    if (s_ && --s_->refs == 0) delete s_;
  }
  TaskState* get() const { return s_; }
  TaskState* operator->() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  explicit TaskStateRef(TaskState* s) : s_(s) {}
  TaskState* s_ = nullptr;
};
}  // namespace detail

class [[nodiscard]] Task {
 public:
  struct promise_type {
    detail::TaskStateRef state = detail::TaskStateRef::Make();

    // Frames come from the pool: a game starts and ends thousands of these.
    static void* operator new(std::size_t size) { return FramePool::Allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { FramePool::Free(p, size); }

    Task get_return_object() { return Task(state); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct Final {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          detail::TaskState* st = h.promise().state.get();
          st->done = true;
          st->ended = true;
          auto next = std::exchange(st->continuation, {});
          h.destroy();
          return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return Final{};
    }
    void return_void() noexcept {}
    [[noreturn]] void unhandled_exception() noexcept { std::terminate(); }

    // Destroyed before finishing: the task was cancelled, so whoever awaits it ends too.
    ~promise_type() {
      if (!state->done) {
        state->ended = true;
        if (auto next = std::exchange(state->continuation, {})) next.destroy();
      }
    }
  };

  Task() = default;

  bool IsDone() const { return state_ && state_->done; }
  bool IsCancelled() const { return state_ && state_->ended && !state_->done; }
  bool IsRunning() const { return state_ && !state_->ended; }

  // co_await task: continues after the task has finished; ends silently if it was cancelled.
  auto operator co_await() const noexcept {
    // A constructor rather than brace initialisation: GCC 12 destroys a brace-initialised
    // awaiter of a co_await expression twice.
    struct Awaiter {
      explicit Awaiter(const detail::TaskStateRef& s) : state(s) {}
      detail::TaskStateRef state;
      bool await_ready() const noexcept { return !state || state->done; }
      void await_suspend(std::coroutine_handle<> h) const noexcept {
        if (state->ended) {
          h.destroy();
          return;
        }
        state->continuation = h;
      }
      void await_resume() const noexcept {}
    };
    return Awaiter(state_);
  }

 private:
  explicit Task(detail::TaskStateRef s) : state_(std::move(s)) {}
  detail::TaskStateRef state_;
};

// co_await Wait(seconds, token): resumes `seconds` later in game time on the current scheduler,
// or ends the waiting coroutine silently when the token's source is cancelled.
struct Wait {
  double seconds;
  CancellationToken token;
  explicit Wait(double s, CancellationToken t = {}) : seconds(s), token(std::move(t)) {}

  bool await_ready() const noexcept { return false; }
  // The awaiter is a temporary that is done with its token once the wait is scheduled.
  void await_suspend(std::coroutine_handle<> h) { Scheduler::Current().ResumeAfter(seconds, h, std::move(token)); }
  void await_resume() const noexcept {}
};

}  // namespace zindle
