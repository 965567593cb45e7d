#pragma once
// Runs the calls of a room directory that may wait on another process (the shared directory in
// PostgreSQL) on threads of their own, so that a slow database never holds up the threads that
// carry the rooms' traffic. A call's completion is posted back to the executor (strand) of the
// session or room that asked, and runs there. A directory that answers from memory is called
// at once, on the caller's thread, with its completion right after.
//
// Calls run side by side, in no promised order: a caller that needs order waits for one call's
// completion before it makes the next (a room has one listing update on its way at a time).
// Once stopped, calls are dropped unrun, with everything they hold.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <utility>

#include "server/rooms/RoomDirectory.h"

namespace zindle::server {

class DirectoryQueue {
 public:
  // `threads` 0: every call runs at once on its caller's thread.
  DirectoryQueue(RoomDirectory& directory, std::size_t threads);
  ~DirectoryQueue();
  DirectoryQueue(const DirectoryQueue&) = delete;
  DirectoryQueue& operator=(const DirectoryQueue&) = delete;

  // Runs `call(directory)`, then `done(result)` on `back` (the caller's own executor; inline when
  // the directory answers from memory).
  template <class Executor, class Call, class Done>
  void Ask(const Executor& back, Call call, Done done) {
    if (inline_) {
      done(call(directory_));
      return;
    }
    Post([this, back, call = std::move(call), done = std::move(done)]() mutable {
      auto result = call(directory_);
      boost::asio::post(back, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
  }

  // Runs `call(directory)` with no answer.
  template <class Call>
  void Tell(Call call) {
    if (inline_) {
      call(directory_);
      return;
    }
    Post([this, call = std::move(call)]() mutable { call(directory_); });
  }

  // No further call runs: waits for the ones running now and drops those still queued (the
  // service stops; the threads that carry the rooms still run).
  void Stop();

 private:
  template <class Task>
  void Post(Task task) {
    std::shared_lock lock(mutex_);
    if (stopped_) return;
    boost::asio::post(*pool_, std::move(task));
  }

  RoomDirectory& directory_;
  const bool inline_;
  std::shared_mutex mutex_;
  bool stopped_ = false;
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace zindle::server
