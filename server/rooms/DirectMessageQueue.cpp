/*
 * Keeps texts in one queue per addressee and counts their cost in bytes_, which must change with
 * each text or queue added or removed. Push makes room by dropping expired texts before it tests
 * the limits, and Take hands over a queue and removes it.
 */
#include "server/rooms/DirectMessageQueue.h"

namespace zindle::server {

DirectMessageQueue::DirectMessageQueue(std::chrono::milliseconds keepFor, std::size_t maxPerAddressee,
                                       std::size_t maxAddressees, std::size_t maxBytes)
    : keepFor_(keepFor), maxPerAddressee_(maxPerAddressee), maxAddressees_(maxAddressees), maxBytes_(maxBytes) {}

// The strings' own sizes and a fixed share for the containers around them.
std::size_t DirectMessageQueue::Cost(const QueuedDirectMessage& m) {
  return sizeof(QueuedDirectMessage) + m.from.size() + m.text.size();
}
std::size_t DirectMessageQueue::Cost(const std::string& addressee) {
  return 2 * sizeof(std::string) + sizeof(std::deque<QueuedDirectMessage>) + addressee.size();
}

// Looking at the front is enough: Push gives each text the same keeping time and appends it, so
// the oldest expires first.
void DirectMessageQueue::DropExpired(std::deque<QueuedDirectMessage>& q, std::chrono::steady_clock::time_point now) {
  while (!q.empty() && q.front().expires <= now) {
    bytes_ -= Cost(q.front());
    q.pop_front();
  }
}

void DirectMessageQueue::Sweep(std::chrono::steady_clock::time_point now, bool force) {
  // A full sweep walks every queue, so it runs at most every 30 seconds unless forced or the
  // addressee limit is reached.
  if (!force && now - lastSweep_ < std::chrono::seconds(30) && queues_.size() < maxAddressees_) return;
  lastSweep_ = now;
  for (auto it = queues_.begin(); it != queues_.end();) {
    DropExpired(it->second, now);
    if (it->second.empty()) {
      bytes_ -= Cost(it->first);
      it = queues_.erase(it);
    } else {
      ++it;
    }
  }
}

DirectMessageQueue::PushResult DirectMessageQueue::Push(const std::string& to, QueuedDirectMessage message,
                                                        std::chrono::steady_clock::time_point now) {
  if (keepFor_.count() <= 0 || maxPerAddressee_ == 0) return PushResult::NotKept;
  auto it = queues_.find(to);
  const std::size_t cost = Cost(message) + (it == queues_.end() ? Cost(to) : 0);
  // A full store is swept at once: it may be full of texts whose time is up.
  Sweep(now, bytes_ + cost > maxBytes_);
  // The sweep may have erased this queue, which makes the earlier iterator invalid.
  it = queues_.find(to);
  if (it == queues_.end()) {
    // Tested before the queue is made, so a refused text adds no new addressee: with 900 of 1000
    // bytes used, a cost of 120 is refused here.
    if (queues_.size() >= maxAddressees_ || bytes_ + cost > maxBytes_) return PushResult::StoreFull;
    it = queues_.emplace(to, std::deque<QueuedDirectMessage>{}).first;
    bytes_ += Cost(to);
  }
  DropExpired(it->second, now);
  if (it->second.size() >= maxPerAddressee_) return PushResult::AddresseeFull;
  if (bytes_ + Cost(message) > maxBytes_) return PushResult::StoreFull;
  message.expires = now + keepFor_;
  // Counted before the move below, which may leave the strings empty and the cost too small.
  bytes_ += Cost(message);
  it->second.push_back(std::move(message));
  return PushResult::Kept;
}

std::vector<QueuedDirectMessage> DirectMessageQueue::Take(const std::string& to,
                                                          std::chrono::steady_clock::time_point now) {
  std::vector<QueuedDirectMessage> out;
  auto it = queues_.find(to);
  if (it == queues_.end()) return out;
  DropExpired(it->second, now);
  // The costs are taken off while the strings are still whole; after the move their sizes would no
  // longer match what Push added.
  for (const auto& m : it->second) bytes_ -= Cost(m);
  bytes_ -= Cost(it->first);
  out.assign(std::make_move_iterator(it->second.begin()), std::make_move_iterator(it->second.end()));
  queues_.erase(it);
  return out;
}

}  // namespace zindle::server
