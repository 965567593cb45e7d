#pragma once
// Cancellation sources and the tokens they hand out. Cancelling a source runs every callback
// registered on its tokens once, at the moment of cancelling; the scheduler uses that to end
// every task waiting on the source silently. A default-constructed token can never be cancelled.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/FramePool.h"

namespace zindle {

namespace detail {
// A registration that is a plain function and two words: what the scheduler registers for every
// waiting task, without building a std::function.
struct CancelCall {
  std::uint64_t id;
  void (*fn)(void* context, std::uint64_t argument);
  void* context;
  std::uint64_t argument;
};
// Sources come and go with every turn: their states and lists come from the frame pool.
struct CancelState {
  bool cancelled = false;
  std::uint64_t nextId = 1;
  // Two lists, each in order of registration (ids grow); cancelling runs both in that one order.
  std::vector<CancelCall, FramePoolAllocator<CancelCall>> calls;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};
}  // namespace detail

class CancellationToken {
 public:
  CancellationToken() = default;
  bool IsCancelled() const { return state_ && state_->cancelled; }
  bool CanBeCancelled() const { return static_cast<bool>(state_); }
  // Tokens of the same source (or both never cancellable).
  bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

  // Registers a callback run when the source is cancelled; returns 0 when the token can never be
  // cancelled or is already cancelled (then the callback is not kept).
  std::uint64_t Register(std::function<void()> onCancel) const;
  // The same for fn(context, argument).
  std::uint64_t Register(void (*fn)(void* context, std::uint64_t argument), void* context,
                         std::uint64_t argument) const;
  void Unregister(std::uint64_t id) const;

 private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<detail::CancelState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::CancelState> state_;
};

class CancellationSource {
 public:
  CancellationSource() : state_(std::allocate_shared<detail::CancelState>(FramePoolAllocator<detail::CancelState>())) {}
  CancellationToken Token() const { return CancellationToken(state_); }
  bool IsCancelled() const { return state_->cancelled; }
  // Idempotent. Callbacks may cancel other sources or register new waits.
  void Cancel();

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace zindle
