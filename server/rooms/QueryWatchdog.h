#pragma once
// Ends the database waits whose answer does not come. A query over a link that swallows packets
// waits in libpq with no end of its own (the database's statement_timeout never reaches back,
// and a relay or a half-dead route may acknowledge every packet, so TCP gives up late or never).
// A call watches its connection's socket while it runs; once the deadline passes, the watchdog
// shuts the socket down, so the wait ends as on a lost connection and the caller drops it.
//
// A socket is watched only while its connection is open: the guard must end before the
// connection closes (the socket number could be reused by then).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace zindle::server {

class QueryWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QueryWatchdog(std::chrono::milliseconds limit);
  ~QueryWatchdog();
  QueryWatchdog(const QueryWatchdog&) = delete;
  QueryWatchdog& operator=(const QueryWatchdog&) = delete;

  class Guard {
   public:
    Guard(QueryWatchdog& watchdog, std::uint64_t id) : watchdog_(&watchdog), id_(id) {}
    Guard(Guard&& other) noexcept : watchdog_(other.watchdog_), id_(other.id_) { other.watchdog_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { Release(); }
    // Stops watching; true when the deadline had passed and the socket was shut down.
    bool Release();

   private:
    QueryWatchdog* watchdog_;
    std::uint64_t id_;
    bool fired_ = false;
  };

  // Watches `socket` from now until the guard is released, for at most the limit.
  Guard Watch(int socket);
  std::chrono::milliseconds Limit() const { return limit_; }

 private:
  struct Entry {
    int socket;
    Clock::time_point deadline;
    bool fired = false;
  };
  void Run();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Entry> watched_;
  std::uint64_t nextId_ = 1;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zindle::server
