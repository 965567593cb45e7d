#include "server/rooms/DirectoryQueue.h"

namespace zindle::server {

DirectoryQueue::DirectoryQueue(RoomDirectory& directory, std::size_t threads) : directory_(directory) {
  if (threads > 0) pool_ = std::make_unique<boost::asio::thread_pool>(threads);
}

DirectoryQueue::~DirectoryQueue() { Stop(); }

std::optional<DirectoryQueue::Lane> DirectoryQueue::MakeLane() {
  if (!pool_) return std::nullopt;
  return boost::asio::make_strand(pool_->get_executor());
}

void DirectoryQueue::Stop() {
  if (!pool_) return;
  pool_->stop();
  pool_->join();
}

}  // namespace zindle::server
