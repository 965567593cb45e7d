#include "server/rooms/DirectoryQueue.h"

#include <mutex>

namespace zindle::server {

DirectoryQueue::DirectoryQueue(RoomDirectory& directory, std::size_t threads)
    : directory_(directory), inline_(threads == 0) {
  if (!inline_) pool_ = std::make_unique<boost::asio::thread_pool>(threads);
}

DirectoryQueue::~DirectoryQueue() { Stop(); }

void DirectoryQueue::Stop() {
  {
    std::unique_lock lock(mutex_);
    if (inline_ || stopped_) return;
    stopped_ = true;
  }
  // Nobody posts any more: the pool is this thread's alone.
  pool_->stop();
  pool_->join();
  pool_.reset();  // the calls still queued go now, while what they hold can still be let go
}

}  // namespace zindle::server
