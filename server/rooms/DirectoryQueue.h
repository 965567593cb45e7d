#pragma once
// Runs the calls of a room directory that may wait on another process (the shared directory in
// PostgreSQL) on threads of their own, so that a slow database never holds up the threads that
// carry the rooms' traffic. A call's completion is posted back to the executor (strand) of the
// session or room that asked, and runs there. A directory that answers from memory is called
// at once, on the caller's thread, with its completion right after.
//
// Calls made through one Lane run one at a time in the order they were made (a room's listing
// updates and its removal); other calls may run side by side.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "server/rooms/RoomDirectory.h"

namespace zindle::server {

class DirectoryQueue {
 public:
  using Lane = boost::asio::strand<boost::asio::thread_pool::executor_type>;

  // `threads` 0: every call runs at once on its caller's thread.
  DirectoryQueue(RoomDirectory& directory, std::size_t threads);
  ~DirectoryQueue();
  DirectoryQueue(const DirectoryQueue&) = delete;
  DirectoryQueue& operator=(const DirectoryQueue&) = delete;

  RoomDirectory& Directory() { return directory_; }
  bool Inline() const { return !pool_; }

  // A new lane for one caller's ordered calls (none when calls run inline).
  std::optional<Lane> MakeLane();

  // Runs `call(directory)`, then `done(result)` on `back` (the caller's own executor; inline when
  // the directory answers from memory). `lane` orders the call behind the lane's earlier ones.
  template <class Executor, class Call, class Done>
  void Ask(const Executor& back, Call call, Done done, std::optional<Lane>* lane = nullptr) {
    if (!pool_) {
      done(call(directory_));
      return;
    }
    auto task = [this, back, call = std::move(call), done = std::move(done)]() mutable {
      auto result = call(directory_);
      boost::asio::post(back, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    };
    if (lane && *lane) {
      boost::asio::post(**lane, std::move(task));
    } else {
      boost::asio::post(*pool_, std::move(task));
    }
  }

  // Runs `call(directory)` with no answer, in `lane`'s order.
  template <class Call>
  void Tell(Call call, std::optional<Lane>* lane = nullptr) {
    if (!pool_) {
      call(directory_);
      return;
    }
    auto task = [this, call = std::move(call)]() mutable { call(directory_); };
    if (lane && *lane) {
      boost::asio::post(**lane, std::move(task));
    } else {
      boost::asio::post(*pool_, std::move(task));
    }
  }

  // No further call runs; waits for the ones running now. Calls still queued are dropped.
  void Stop();

 private:
  RoomDirectory& directory_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace zindle::server
