/*
 * Carries voice datagrams between one WebSocket client and the relay. Start leads to OnAccept,
 * which begins a loop of Read and OnRead that hands messages to the relay; the relay's answers
 * enter through Deliver and leave one at a time through Write and OnWrite. The flags, the queue
 * and the token count have no lock, so the stream passed in must have an executor that runs its
 * handlers one after another. Pending operations hold a shared_ptr to the session, so a shared_ptr
 * must own it before Start.
 */
#include "server/voice/VoiceWebSocketSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>

#include "server/voice/VoiceRelay.h"

namespace zindle::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

// Ids count up from 1 because the relay reads a peer id of 0 as UDP.
template <class Stream>
VoiceWebSocketSession<Stream>::VoiceWebSocketSession(Stream&& stream, std::shared_ptr<VoiceWebSocketContext> ctx)
    : ctx_(std::move(ctx)), ws_(std::move(stream)), strand_(ws_.get_executor()), id_(ctx_->nextId.fetch_add(1)) {
  ctx_->connections.fetch_add(1);
}

template <class Stream>
VoiceWebSocketSession<Stream>::~VoiceWebSocketSession() {
  ctx_->connections.fetch_sub(1);
}

template <class Stream>
void VoiceWebSocketSession<Stream>::Start(HttpRequest request) {
  net::dispatch(strand_, [self = this->shared_from_this(), req = std::move(request)]() mutable {
    beast::error_code ignored;
    // Voice frames are small and late ones are worthless: no waiting to fill a packet.
    beast::get_lowest_layer(self->ws_).socket().set_option(net::ip::tcp::no_delay(true), ignored);
    // A longer message fails the read, and OnRead then ends the session.
    self->ws_.read_message_max(voice::kMaxDatagram);
    self->ws_.auto_fragment(false);
    self->ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zindle-server"); }));
    // The client speaks at least once a second; a connection quiet for longer is gone.
    websocket::stream_base::timeout opt{};
    opt.handshake_timeout = std::chrono::seconds(10);
    opt.idle_timeout = self->ctx_->idleTimeout;
    // Pings would draw pongs from a silent client and keep its connection open past the idle
    // timeout.
    opt.keep_alive_pings = false;
    self->ws_.set_option(opt);
    self->ws_.async_accept(req, beast::bind_front_handler(&VoiceWebSocketSession::OnAccept, self));
  });
}

template <class Stream>
void VoiceWebSocketSession<Stream>::OnAccept(beast::error_code ec) {
  if (ec) return Finish();
  accepted_ = true;
  ws_.binary(true);
  tokens_ = ctx_->burst;
  tokensAt_ = std::chrono::steady_clock::now();
  if (ctx_->stopping) return Close(websocket::close_code::going_away);
  // The constructor has already counted this connection: with a limit of 2000, the 2000th stays
  // and the 2001st is told to try later.
  if (ctx_->connections.load() > ctx_->maxConnections) return Close(websocket::close_code::try_again_later);
  Read();
}

template <class Stream>
void VoiceWebSocketSession<Stream>::Read() {
  if (finished_ || closing_) return;
  ws_.async_read(buffer_, beast::bind_front_handler(&VoiceWebSocketSession::OnRead, this->shared_from_this()));
}

// A token bucket, refilled by the time since the last call. At 120 a second with a burst of 60, an
// empty bucket holds 30 after a quarter of a second and is full after half; the cap keeps a long
// pause from saving up more.
template <class Stream>
bool VoiceWebSocketSession<Stream>::TakeToken() {
  const auto now = std::chrono::steady_clock::now();
  tokens_ = std::min(ctx_->burst, tokens_ + std::chrono::duration<double>(now - tokensAt_).count() * ctx_->messagesPerSecond);
  tokensAt_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

template <class Stream>
void VoiceWebSocketSession<Stream>::OnRead(beast::error_code ec, std::size_t) {
  if (ec) return Finish();
  if (closing_) return;
  if (!ws_.got_binary()) {
    buffer_.consume(buffer_.size());
    return Close(websocket::close_code::bad_payload);
  }
  // Over the rate the message is dropped, as the relay drops datagrams over a sender's rate.
  if (TakeToken()) {
    const auto data = buffer_.cdata();
    const auto* bytes = static_cast<const std::uint8_t*>(data.data());
    ctx_->relay->Receive(voice::Bytes(bytes, bytes + data.size()), this->weak_from_this(), id_);
  }
  // async_read appends to the buffer, so bytes left here, even of a dropped message, would run
  // into the next one.
  buffer_.consume(buffer_.size());
  Read();
}

template <class Stream>
void VoiceWebSocketSession<Stream>::Deliver(voice::Bytes datagram) {
  net::post(strand_, [self = this->shared_from_this(), d = std::move(datagram)]() mutable {
    // No message can be written before the handshake is over, so earlier datagrams are dropped.
    if (self->finished_ || self->closing_ || !self->accepted_) return;
    if (self->queue_.size() >= self->ctx_->maxQueued) return;  // behind: this one is lost
    self->queue_.push_back(std::move(d));
    if (!self->writing_) self->Write();
  });
}

template <class Stream>
void VoiceWebSocketSession<Stream>::Write() {
  writing_ = true;
  ws_.async_write(net::buffer(queue_.front()),
                  beast::bind_front_handler(&VoiceWebSocketSession::OnWrite, this->shared_from_this()));
}

template <class Stream>
void VoiceWebSocketSession<Stream>::OnWrite(beast::error_code ec, std::size_t) {
  writing_ = false;
  if (!queue_.empty()) queue_.pop_front();
  if (ec) return Finish();
  if (closing_) return StartClose();
  if (!queue_.empty()) Write();
}

template <class Stream>
void VoiceWebSocketSession<Stream>::Close(websocket::close_code code) {
  if (closing_ || finished_) return;
  closing_ = true;
  closeCode_ = code;
  queue_.clear();
  // The members it carried leave now, not when the peer has answered the close.
  ctx_->relay->PeerClosed(id_);
  // A stream takes one write at a time (a close is one): a write in flight finishes first.
  if (!writing_) StartClose();
}

// Reached from Close when no write is running, otherwise from OnWrite. Deliver and Read stop at
// closing_, so neither starts new work beside the close.
template <class Stream>
void VoiceWebSocketSession<Stream>::StartClose() {
  ws_.async_close(closeCode_, [self = this->shared_from_this()](beast::error_code) { self->Finish(); });
}

// A failed read and a failed write can both end here; the first call counts. If closing_ is set,
// Close has already told the relay.
template <class Stream>
void VoiceWebSocketSession<Stream>::Finish() {
  if (finished_) return;
  finished_ = true;
  queue_.clear();
  if (!closing_) ctx_->relay->PeerClosed(id_);
}

// The member bodies live in this .cpp, so a stream type not instantiated here would fail to link.
template class VoiceWebSocketSession<beast::tcp_stream>;
template class VoiceWebSocketSession<TlsStream>;

}  // namespace zindle::server
