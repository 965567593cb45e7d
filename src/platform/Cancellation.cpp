#include "platform/Cancellation.h"

#include <algorithm>

namespace zindle {

std::uint64_t CancellationToken::Register(std::function<void()> onCancel) const {
  if (!state_ || state_->cancelled) return 0;
  auto id = state_->nextId++;
  state_->callbacks.emplace_back(id, std::move(onCancel));
  return id;
}

void CancellationToken::Unregister(std::uint64_t id) const {
  if (!state_ || id == 0) return;
  auto& cbs = state_->callbacks;
  cbs.erase(std::remove_if(cbs.begin(), cbs.end(), [id](const auto& p) { return p.first == id; }), cbs.end());
}

void CancellationSource::Cancel() {
  if (state_->cancelled) return;
  state_->cancelled = true;
  auto callbacks = std::move(state_->callbacks);
  state_->callbacks.clear();
  for (auto& [id, fn] : callbacks) fn();
}

}  // namespace zindle
