#include "server/rooms/QueryWatchdog.h"

#include <sys/socket.h>

#include <algorithm>

namespace zindle::server {

QueryWatchdog::QueryWatchdog(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { Run(); }) {}

QueryWatchdog::~QueryWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

QueryWatchdog::Guard QueryWatchdog::Watch(int socket) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    watched_.emplace(id, Entry{socket, Clock::now() + limit_});
  }
  wake_.notify_all();
  return Guard(*this, id);
}

bool QueryWatchdog::Guard::Release() {
  if (!watchdog_) return fired_;
  std::lock_guard lock(watchdog_->mutex_);
  if (auto it = watchdog_->watched_.find(id_); it != watchdog_->watched_.end()) {
    fired_ = it->second.fired;
    watchdog_->watched_.erase(it);
  }
  watchdog_ = nullptr;
  return fired_;
}

void QueryWatchdog::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    auto next = Clock::time_point::max();
    const auto now = Clock::now();
    for (auto& [id, e] : watched_) {
      if (e.fired) continue;
      if (e.deadline <= now) {
        // The socket stays open (its connection closes it): the wait on it ends with an error.
        ::shutdown(e.socket, SHUT_RDWR);
        e.fired = true;
      } else {
        next = std::min(next, e.deadline);
      }
    }
    if (next == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, next);
    }
  }
}

}  // namespace zindle::server
