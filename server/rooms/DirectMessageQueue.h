#pragma once
// Direct messages kept for players who are not connected: per addressee at most `maxPerAddressee`
// texts, each for `keepFor`; older ones are dropped when looked at. The whole store holds at most
// `maxAddressees` addressees and `maxBytes` of names and texts, whatever addressees senders make
// up. Not thread-safe (Presence guards it).
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace zindle::server {

struct QueuedDirectMessage {
  std::string from;
  std::string text;
  std::uint64_t sentAtMs = 0;
  std::chrono::steady_clock::time_point expires;
};

class DirectMessageQueue {
 public:
  DirectMessageQueue(std::chrono::milliseconds keepFor, std::size_t maxPerAddressee, std::size_t maxAddressees,
                     std::size_t maxBytes);

  enum class PushResult { Kept, NotKept, AddresseeFull, StoreFull };
  // Nothing is kept unless Kept: NotKept when texts are not kept at all.
  PushResult Push(const std::string& to, QueuedDirectMessage message, std::chrono::steady_clock::time_point now);
  // The addressee's texts that are still valid, in the order sent; the queue is emptied.
  std::vector<QueuedDirectMessage> Take(const std::string& to, std::chrono::steady_clock::time_point now);
  std::chrono::milliseconds KeepFor() const { return keepFor_; }
  std::size_t Addressees() const { return queues_.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  void Sweep(std::chrono::steady_clock::time_point now, bool force);
  void DropExpired(std::deque<QueuedDirectMessage>& q, std::chrono::steady_clock::time_point now);
  static std::size_t Cost(const QueuedDirectMessage& m);
  static std::size_t Cost(const std::string& addressee);

  std::chrono::milliseconds keepFor_;
  std::size_t maxPerAddressee_;
  std::size_t maxAddressees_;
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;  // what the kept names and texts take, by Cost
  std::unordered_map<std::string, std::deque<QueuedDirectMessage>> queues_;
  std::chrono::steady_clock::time_point lastSweep_{};
};

}  // namespace zindle::server
