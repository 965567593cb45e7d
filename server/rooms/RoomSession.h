#pragma once
// One client connection of the room service: a WebSocket that the HTTP listener handed over on an
// upgrade of /rooms. The session reads one frame at a time, checks it (size, rate, form, order:
// Hello first), answers what it can itself and posts room requests to the room's strand. It owns
// a bounded send queue: the rooms hand it shared frames from any thread (gathered in an inbox that
// costs one handler per batch, not per frame), and a connection whose queue passes the bound is
// cut rather than waited for. Its frames go out through BatchedWriteStream, many per write.
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "online/protocol/RoomProtocol.h"
#include "server/net/Http.h"
#include "server/rooms/BatchedWriteStream.h"
#include "server/rooms/ChatGuard.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomPeer.h"

namespace zindle::server {

struct RoomContext;
struct JoinRequest;

// `Stream` is boost::beast::tcp_stream for a plain connection or TlsStream for one over TLS.
template <class Stream>
class RoomSession final : public RoomPeer {
 public:
  RoomSession(Stream&& stream, std::shared_ptr<RoomContext> ctx, RequestContext request);
  ~RoomSession() override;
  RoomSession(const RoomSession&) = delete;
  RoomSession& operator=(const RoomSession&) = delete;

  // Accepts the WebSocket upgrade asked for by `request`.
  void Start(HttpRequest request);

  void Deliver(std::shared_ptr<const std::string> frame) override;
  void JoinDone(JoinResult result) override;
  void Kick(online::RoomCloseCode code, std::string reason) override;

 private:
  using Executor = boost::asio::any_io_executor;
  std::shared_ptr<RoomSession> Self() { return std::static_pointer_cast<RoomSession>(shared_from_this()); }

  void OnAccept(boost::beast::error_code ec);
  void Read();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  // Each handler answers whether to read the next frame now (false while a join is pending).
  bool Handle(std::uint32_t requestId, online::RoomMessage& message);
  bool OnHello(std::uint32_t requestId, const online::Hello& hello);
  bool OnCreate(std::uint32_t requestId, online::CreateRoom& create);
  bool OnJoin(std::uint32_t requestId, online::JoinRoom& join);
  bool OnJoinRandom(std::uint32_t requestId, online::JoinRandomRoom& join);
  bool OnRejoin(std::uint32_t requestId, const online::RejoinRoom& rejoin);
  void TryNextCandidate();
  // Looks the room up in the directory (off this thread when that waits on a database), then
  // joins it here, redirects to the node that holds it, or answers that there is none.
  void FindAndJoin(JoinRequest request, std::string name);
  // A join token, when the client brings one, must name this account and room and be unexpired.
  bool JoinTokenAccepted(std::uint32_t requestId, const std::string& room, const std::string& token);
  // Sends the client to the node that hosts `room`, with a join token for it.
  void RedirectTo(std::uint32_t requestId, const RoomLocation& where, const std::string& room);
  void OnJoinDone(JoinResult result);
  // Checks a member's own property changes: limits, and "ppCc" naming this connection's account.
  bool MemberPropertiesAllowed(std::uint32_t requestId, const online::Properties& properties);
  bool CheckRoomFree(std::uint32_t requestId);

  void Reply(std::uint32_t requestId, online::RoomMessage message);
  void Fail(std::uint32_t requestId, online::ResultCode code, std::string message);
  void Enqueue(std::shared_ptr<const std::string> frame);
  void DrainInbox();
  void OnWritten(boost::beast::error_code ec, std::size_t bytes);
  void Close(online::RoomCloseCode code, std::string reason);
  void StartClose();
  void Cut();
  void Finish();
  void SetSilenceTimeout(std::chrono::milliseconds timeout);
  // The silence check: a ping once the connection has been quiet for half the time, the cut
  // once for all of it. One timer that wakes only then, not one re-armed for every frame.
  void ArmSilenceCheck();
  void OnSilenceCheck();
  // This session's thread is the one running now (its executor is one thread's context).
  bool OnOwnThread() const;
  bool TakeMessageToken();
  // Takes this connection out of the node's count, once (it is closing or gone).
  void Uncount();

  std::shared_ptr<RoomContext> ctx_;
  // No permessage-deflate (no client offers it): compiled without Beast's deflate code.
  boost::beast::websocket::stream<BatchedWriteStream<Stream>, /*deflateSupported=*/false> ws_;
  Executor strand_;
  boost::beast::flat_buffer buffer_;
  RequestContext request_;
  boost::asio::steady_timer helloTimer_;
  boost::asio::steady_timer closeTimer_;
  boost::asio::steady_timer silenceTimer_;
  std::chrono::milliseconds silence_{0};
  std::chrono::steady_clock::time_point lastHeard_;  // the last frame of any kind from the client
  bool reading_ = false;  // a read is waiting for the client's next frame
  bool pinging_ = false;
  boost::asio::io_context* ownContext_ = nullptr;  // when the executor is that context's alone

  // Frames handed over from other strands, waiting for DrainInbox; bytes of every frame not yet
  // written (inbox and write queue) counted when handed over, from any thread.
  std::mutex inboxMutex_;
  std::vector<std::shared_ptr<const std::string>> inbox_;
  bool inboxPosted_ = false;
  std::vector<std::shared_ptr<const std::string>> drained_;
  std::atomic<std::size_t> queuedBytes_{0};
  std::atomic<bool> overflowed_{false};
  std::atomic<bool> over_{false};

  bool counted_ = true;  // in the node's connection count
  bool accepted_ = false;
  bool finished_ = false;
  std::optional<boost::beast::websocket::close_reason> closing_;
  bool closeStarted_ = false;

  // Identity, once Hello was accepted.
  bool authenticated_ = false;
  std::string accountId_;
  std::string space_;

  // Room membership, set when a join completes.
  std::shared_ptr<Room> room_;
  std::uint32_t actor_ = 0;
  bool joinPending_ = false;
  bool inLobby_ = false;

  // Join-random in progress: the rooms still to try.
  std::vector<RoomLocation> candidates_;
  std::uint32_t randomRequestId_ = 0;
  online::Properties randomMemberProperties_;

  // Message rate bucket.
  double tokens_ = 0;
  std::chrono::steady_clock::time_point tokensAt_;
  ChatGuard chat_;
};

}  // namespace zindle::server
