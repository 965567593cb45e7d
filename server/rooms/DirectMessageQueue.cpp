#include "server/rooms/DirectMessageQueue.h"

namespace zindle::server {

namespace {
void DropExpired(std::deque<QueuedDirectMessage>& q, std::chrono::steady_clock::time_point now) {
  while (!q.empty() && q.front().expires <= now) q.pop_front();
}
}  // namespace

DirectMessageQueue::DirectMessageQueue(std::chrono::milliseconds keepFor, std::size_t maxPerAddressee,
                                       std::size_t maxAddressees)
    : keepFor_(keepFor), maxPerAddressee_(maxPerAddressee), maxAddressees_(maxAddressees) {}

void DirectMessageQueue::Sweep(std::chrono::steady_clock::time_point now) {
  if (now - lastSweep_ < std::chrono::seconds(30) && queues_.size() < maxAddressees_) return;
  lastSweep_ = now;
  for (auto it = queues_.begin(); it != queues_.end();) {
    DropExpired(it->second, now);
    it = it->second.empty() ? queues_.erase(it) : std::next(it);
  }
}

bool DirectMessageQueue::Push(const std::string& to, QueuedDirectMessage message,
                              std::chrono::steady_clock::time_point now) {
  if (keepFor_.count() <= 0 || maxPerAddressee_ == 0) return false;
  Sweep(now);
  auto it = queues_.find(to);
  if (it == queues_.end()) {
    if (queues_.size() >= maxAddressees_) return false;
    it = queues_.emplace(to, std::deque<QueuedDirectMessage>{}).first;
  }
  DropExpired(it->second, now);
  if (it->second.size() >= maxPerAddressee_) return false;
  message.expires = now + keepFor_;
  it->second.push_back(std::move(message));
  return true;
}

std::vector<QueuedDirectMessage> DirectMessageQueue::Take(const std::string& to,
                                                          std::chrono::steady_clock::time_point now) {
  std::vector<QueuedDirectMessage> out;
  auto it = queues_.find(to);
  if (it == queues_.end()) return out;
  DropExpired(it->second, now);
  out.assign(std::make_move_iterator(it->second.begin()), std::make_move_iterator(it->second.end()));
  queues_.erase(it);
  return out;
}

}  // namespace zindle::server
