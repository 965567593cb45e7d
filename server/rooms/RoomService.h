#pragma once
// The room service as a service of zindle-server: the WebSocket upgrade of /rooms, which hands
// each connection to a RoomSession, and the operator's GET /rooms/stats (loopback only).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "server/Service.h"
#include "server/rooms/RoomContext.h"

namespace zindle::server {

class RoomService final : public Service {
 public:
  RoomService(std::shared_ptr<RoomContext> ctx);
  void Install(Router& router) override;
  void Stop() override;
  void Provide(ServiceLinks& links) const override {
    if (!links.membership) links.membership = &ctx_->members;
  }
  void Link(const ServiceLinks& links) override;
  void Listening(std::uint16_t port) override {
    if (onListening_) onListening_(port);
  }
  // Run once the listener serves (a shared directory learns this node's address).
  void OnListening(std::function<void(std::uint16_t)> f) { onListening_ = std::move(f); }

  // The figures GET /rooms/stats answers.
  nlohmann::json Stats();

 private:
  std::shared_ptr<RoomContext> ctx_;
  std::function<void(std::uint16_t)> onListening_;
  std::chrono::steady_clock::time_point started_;
  std::mutex statsMutex_;
  struct Sample {
    std::chrono::steady_clock::time_point at;
    std::uint64_t in = 0, out = 0;
  };
  Sample last_;
  double inPerSecond_ = 0, outPerSecond_ = 0;
};

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool IsLoopbackAddress(const std::string& address);

}  // namespace zindle::server
