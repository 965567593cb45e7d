/*
 * Puts the rooms behind the server's router: plain and TLS upgrades each start a session that
 * lives on through its own pending operations, while the statistics are answered from shared
 * counters. The upgrade handlers hold ctx_ by shared_ptr, so the shared state stays as long as a
 * connection needs it. Stop raises the stopping flag first, which turns new connections away, and
 * only then empties the directory.
 */
#include "server/rooms/RoomService.h"

#include <boost/asio/ip/address.hpp>
#include <iostream>

#include "online/protocol/RoomProtocol.h"
#include "server/rooms/RoomSession.h"

namespace zindle::server {

bool IsLoopbackAddress(const std::string& address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(address, ec);
  if (ec) return false;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).is_loopback();
  }
  return a.is_loopback();
}

RoomService::RoomService(std::shared_ptr<RoomContext> ctx)
    : ctx_(std::move(ctx)), started_(std::chrono::steady_clock::now()), last_{started_, 0, 0} {}

void RoomService::Link(const ServiceLinks& links) {
  ctx_->presence.SetFriends(links.friends);
  if (!links.friends) {
    std::cerr << "zindle-server: no backend in this process: friends' presence and challenges are refused, "
                 "friend requests still pass\n";
  }
}

void RoomService::Install(Router& router) {
  router.AddUpgrade(online::kRoomServicePath,
                    [ctx = ctx_](boost::beast::tcp_stream stream, HttpRequest request, RequestContext rc) {
                      if (ctx->stopping) return;
                      std::make_shared<RoomSession<boost::beast::tcp_stream>>(std::move(stream), ctx, std::move(rc))
                          ->Start(std::move(request));
                    });
  router.AddTlsUpgrade(online::kRoomServicePath, [ctx = ctx_](TlsStream stream, HttpRequest request, RequestContext rc) {
    if (ctx->stopping) return;
    std::make_shared<RoomSession<TlsStream>>(std::move(stream), ctx, std::move(rc))->Start(std::move(request));
  });
  // This handler holds the bare this, where the upgrades hold ctx_, so the service has to live as
  // long as the router may call it.
  router.Add(http::verb::get, "/rooms/stats", [this](const HttpRequest&, const RequestContext& rc) {
    if (!IsLoopbackAddress(rc.remoteAddress)) {
      return ErrorResponse(http::status::forbidden, "Forbidden", "the room statistics are for loopback clients only");
    }
    return JsonResponse(http::status::ok, Stats());
  });
}

void RoomService::Stop() {
  ctx_->stopping = true;
  ctx_->directoryCalls.Stop();  // no directory call runs any more while the directory empties
  ctx_->directory->Clear();
}

nlohmann::json RoomService::Stats() {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t in = ctx_->stats.messagesIn.Total();
  const std::uint64_t out = ctx_->stats.messagesOut.Total();
  double inRate, outRate;
  {
    // Requests may overlap, and the sample and both rates have to change together.
    std::lock_guard lock(statsMutex_);
    const double elapsed = std::chrono::duration<double>(now - last_.at).count();
    // Rates over the time since the previous look, once that is at least a second.
    if (elapsed >= 1.0) {
      // With 1000 messages at the last sample and 1500 now, 2.5 seconds later, the rate is 200 a
      // second; a look within the next second gets the same 200 again, since a very short span
      // would make the figure jump.
      inPerSecond_ = static_cast<double>(in - last_.in) / elapsed;
      outPerSecond_ = static_cast<double>(out - last_.out) / elapsed;
      last_ = Sample{now, in, out};
    }
    inRate = inPerSecond_;
    outRate = outPerSecond_;
  }
  const auto& s = ctx_->settings;
  return nlohmann::json{
      {"region", s.region},
      {"node", s.node},
      {"connections", ctx_->stats.connections.load()},
      {"rooms", ctx_->directory->RoomCount()},
      {"members", ctx_->stats.members.load()},
      {"activeMembers", ctx_->stats.activeMembers.load()},
      {"messagesIn", in},
      {"messagesOut", out},
      {"messagesInPerSecond", inRate},
      {"messagesOutPerSecond", outRate},
      {"uptimeSeconds", std::chrono::duration<double>(now - started_).count()},
  };
}

}  // namespace zindle::server
