#include "platform/Cancellation.h"

#include <algorithm>

namespace zindle {

std::uint64_t CancellationToken::Register(std::function<void()> onCancel) const {
  if (!state_ || state_->cancelled) return 0;
  auto id = state_->nextId++;
  state_->callbacks.emplace_back(id, std::move(onCancel));
  return id;
}

std::uint64_t CancellationToken::Register(void (*fn)(void*, std::uint64_t), void* context,
                                         std::uint64_t argument) const {
  if (!state_ || state_->cancelled) return 0;
  auto id = state_->nextId++;
  auto& calls = state_->calls;
  if (calls.capacity() == 0) calls.reserve(4);  // a source rarely has more waiting at once
  calls.push_back({id, fn, context, argument});
  return id;
}

void CancellationToken::Unregister(std::uint64_t id) const {
  if (!state_ || id == 0) return;
  // Ids are unique and each list is sorted by id: at most one entry goes.
  auto& calls = state_->calls;
  for (auto it = calls.begin(); it != calls.end(); ++it) {
    if (it->id == id) {
      calls.erase(it);
      return;
    }
  }
  auto& cbs = state_->callbacks;
  for (auto it = cbs.begin(); it != cbs.end(); ++it) {
    if (it->first == id) {
      cbs.erase(it);
      return;
    }
  }
}

void CancellationSource::Cancel() {
  if (state_->cancelled) return;
  state_->cancelled = true;
  auto calls = std::move(state_->calls);
  auto callbacks = std::move(state_->callbacks);
  state_->calls.clear();
  state_->callbacks.clear();
  // Both lists merged back into the order of registration.
  std::size_t c = 0, f = 0;
  while (c < calls.size() || f < callbacks.size()) {
    if (f == callbacks.size() || (c < calls.size() && calls[c].id < callbacks[f].first)) {
      const detail::CancelCall& call = calls[c++];
      call.fn(call.context, call.argument);
    } else {
      callbacks[f++].second();
    }
  }
}

}  // namespace zindle
