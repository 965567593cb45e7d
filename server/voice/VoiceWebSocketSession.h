#pragma once
// One client of the voice relay over a WebSocket (the upgrade of /voice/ws): the way in for a
// client whose UDP does not get through. Each binary message is one sealed voice datagram, in
// both directions, so the relay checks it exactly as it checks a UDP one (token, session key,
// sequence numbers, rates). The connection bounds its own message rate and its send queue (voice
// that falls behind is dropped, never waited for), and ends after a quiet spell; when it ends,
// the members it carried leave their channels.
#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

#include "server/net/Http.h"
#include "server/voice/VoicePeer.h"

namespace zindle::server {

class VoiceRelay;

// What the voice relay's WebSocket connections share.
struct VoiceWebSocketContext {
  VoiceRelay* relay = nullptr;
  std::size_t maxConnections = 2000;
  double messagesPerSecond = 120;  // a client sends 50 frames of audio and one ping a second
  double burst = 60;
  std::size_t maxQueued = 64;  // datagrams waiting to be written; more are dropped
  std::chrono::seconds idleTimeout{15};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> connections{0};
  std::atomic<std::uint64_t> nextId{1};
};

// `Stream` is boost::beast::tcp_stream for a plain connection or TlsStream for one over TLS.
template <class Stream>
class VoiceWebSocketSession final : public VoicePeer,
                                    public std::enable_shared_from_this<VoiceWebSocketSession<Stream>> {
 public:
  VoiceWebSocketSession(Stream&& stream, std::shared_ptr<VoiceWebSocketContext> ctx);
  ~VoiceWebSocketSession() override;
  VoiceWebSocketSession(const VoiceWebSocketSession&) = delete;
  VoiceWebSocketSession& operator=(const VoiceWebSocketSession&) = delete;

  // Accepts the WebSocket upgrade asked for by `request`.
  void Start(HttpRequest request);
  // From the relay's strand.
  void Deliver(voice::Bytes datagram) override;

 private:
  void OnAccept(boost::beast::error_code ec);
  void Read();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  bool TakeToken();
  void Write();
  void OnWrite(boost::beast::error_code ec, std::size_t bytes);
  void Close(boost::beast::websocket::close_code code);
  void StartClose();
  void Finish();

  std::shared_ptr<VoiceWebSocketContext> ctx_;
  // No permessage-deflate (no client offers it): compiled without Beast's deflate code.
  boost::beast::websocket::stream<Stream, /*deflateSupported=*/false> ws_;
  boost::asio::any_io_executor strand_;
  boost::beast::flat_buffer buffer_;
  std::deque<voice::Bytes> queue_;
  std::uint64_t id_ = 0;
  bool writing_ = false;
  bool accepted_ = false;
  bool closing_ = false;
  bool finished_ = false;
  boost::beast::websocket::close_code closeCode_ = boost::beast::websocket::close_code::normal;
  double tokens_ = 0;
  std::chrono::steady_clock::time_point tokensAt_;
};

}  // namespace zindle::server
