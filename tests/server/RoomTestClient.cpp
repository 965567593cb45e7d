/*
 * Drives one WebSocket connection to the room service for tests, with blocking calls on top of an
 * io_context that the client runs itself. Requests take an id from a counter, go through the
 * online codec and are written at once; answers come from a single asynchronous read that is
 * waited for until a deadline. A read that outlasts its timeout stays pending, so the read flags
 * and the buffer are shared by successive calls. With redirects followed, Next() stands between
 * that read and the caller: it swallows a Redirect for a tracked join, moves the connection and
 * repeats the join under its old id. Once closed_ is set, reads give nothing and writes are
 * dropped until a redirect connects again.
 */
#include "tests/server/RoomTestClient.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

namespace zindle::server::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

RoomTestClient::RoomTestClient(std::uint16_t port, int receiveBuffer) : receiveBuffer_(receiveBuffer) { Connect(port); }

void RoomTestClient::Connect(std::uint16_t port) {
  port_ = port;
  ws_ = std::make_unique<Stream>(ioc_);
  auto& socket = beast::get_lowest_layer(*ws_).socket();
  // Opened by hand, not by connect(), because the receive buffer has to be set before the TCP
  // handshake to limit the window the peer is offered.
  socket.open(tcp::v4());
  if (receiveBuffer_ > 0) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer_));
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  ws_->binary(true);
  ws_->read_message_max(online::RoomLimits::kMaxServiceFrameBytes);
  ws_->handshake("127.0.0.1:" + std::to_string(port), online::kRoomServicePath);
}

RoomTestClient::~RoomTestClient() {
  // The error-code overload keeps the destructor from throwing. Nothing runs ioc_ after this, so
  // the handler of a pending read is discarded and not called on a dead client.
  beast::error_code ignored;
  beast::get_lowest_layer(*ws_).socket().close(ignored);
}

std::uint32_t RoomTestClient::Send(online::RoomMessage message) {
  const std::uint32_t id = nextRequest_++;
  // Follow() has to say Hello again on another node, so the last ticket and version sent are kept.
  if (auto* h = std::get_if<online::Hello>(&message)) {
    ticket_ = h->ticket;
    version_ = h->gameVersion;
  }
  if (followRedirects_ && (std::holds_alternative<online::JoinRoom>(message) ||
                           std::holds_alternative<online::JoinRandomRoom>(message) ||
                           std::holds_alternative<online::RejoinRoom>(message))) {
    // Copied before the message is moved away below. Joins sent before FollowRedirects() are not
    // tracked, and their redirects reach the caller as they are.
    joins_[id] = PendingJoin{message};
  }
  SendAs(id, std::move(message));
  return id;
}

void RoomTestClient::SendAs(std::uint32_t id, online::RoomMessage message) {
  online::EncodedFrame e = online::EncodeFrame(online::Frame{id, std::move(message)});
  if (!e.Ok()) throw std::runtime_error("test frame does not encode: " + e.error);
  SendRaw(e.bytes);
}

void RoomTestClient::Follow(std::uint32_t id, const online::Redirect& redirect) {
  const auto colon = redirect.url.rfind(':');
  const auto slash = redirect.url.find('/', colon);
  if (colon == std::string::npos) throw std::runtime_error("a redirect to no port: " + redirect.url);
  const auto port = static_cast<std::uint16_t>(std::stoi(redirect.url.substr(colon + 1, slash - colon - 1)));
  Drop();
  closed_ = false;
  readPending_ = false;
  buffer_.consume(buffer_.size());
  // A context that ran out of work stays stopped until restart(). Handlers of the old connection
  // must run before Connect(), since they write the same read flags the new connection uses.
  ioc_.restart();
  ioc_.poll();  // the old connection's read ends here
  Connect(port);
  const std::uint32_t hello = nextRequest_++;
  SendAs(hello, online::Hello{ticket_, version_});
  // Reads with ReadFrame(), not Next(), so that no redirect handling starts inside this one. Other
  // frames before the Welcome are discarded, and each read gets its own 5 seconds.
  for (;;) {
    auto frame = ReadFrame(5s);
    if (!frame) throw std::runtime_error("no Welcome from the node a redirect named");
    if (std::holds_alternative<online::Welcome>(frame->message)) break;
    if (frame->requestId == hello) throw std::runtime_error("the node a redirect named refused the ticket");
  }
  PendingJoin& join = joins_[id];
  join.redirected = true;
  if (std::holds_alternative<online::RejoinRoom>(join.asked)) {
    SendAs(id, online::RejoinRoom{redirect.roomName, redirect.joinToken});
  } else {
    // A random join turns into a join of the room the redirect names, so just its member
    // properties carry over.
    online::Properties props;
    if (auto* j = std::get_if<online::JoinRoom>(&join.asked)) props = j->memberProperties;
    if (auto* r = std::get_if<online::JoinRandomRoom>(&join.asked)) props = r->memberProperties;
    SendAs(id, online::JoinRoom{redirect.roomName, props, redirect.joinToken});
  }
}

void RoomTestClient::SendRaw(const std::string& bytes, bool binary) {
  if (closed_) return;
  ws_->binary(binary);
  beast::error_code ec;
  ws_->write(net::buffer(bytes), ec);  // a server that cut us off shows up on the next read
  ws_->binary(true);
}

// Runs handlers until one of them sets `done` or the time is up. One read can take several
// handlers, hence the loop. With a timeout of zero no handler runs at all.
bool RoomTestClient::RunFor(std::chrono::milliseconds timeout, bool& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ioc_.restart();
  while (!done) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    ioc_.run_one_for(left);
  }
  return done;
}

std::optional<online::Frame> RoomTestClient::Next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto frame = ReadFrame(std::max(left, std::chrono::milliseconds(0)));
    if (!frame || !followRedirects_) return frame;
    auto it = joins_.find(frame->requestId);
    // Request ids start at 1, so 0 belongs to no join.
    if (frame->requestId == 0 || it == joins_.end()) return frame;
    if (auto* redirect = std::get_if<online::Redirect>(&frame->message)) {
      Follow(frame->requestId, *redirect);
      continue;
    }
    auto* result = std::get_if<online::Result>(&frame->message);
    PendingJoin& join = it->second;
    // Applies to a refusal that came after a redirect; a node's direct refusal goes to the caller.
    // Clearing `redirected` restores that distinction for the next try. With 3 retries, the fourth
    // refusal after a redirect is returned.
    if (result && join.redirected && join.retriesLeft > 0 && std::holds_alternative<online::JoinRandomRoom>(join.asked) &&
        (result->code == online::ResultCode::RoomFull || result->code == online::ResultCode::RoomClosed ||
         result->code == online::ResultCode::RoomNotFound)) {
      --join.retriesLeft;
      join.redirected = false;
      SendAs(frame->requestId, join.asked);
      continue;
    }
    if (result || std::holds_alternative<online::JoinedRoom>(frame->message)) joins_.erase(it);
    return frame;
  }
}

std::optional<online::Frame> RoomTestClient::ReadFrame(std::chrono::milliseconds timeout) {
  if (closed_) return std::nullopt;
  // A read that timed out stays pending and is the one the next call waits for.
  if (!readPending_) {
    readPending_ = true;
    readDone_ = false;
    ws_->async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      readDone_ = true;
      readError_ = ec;
    });
  }
  if (!RunFor(timeout, readDone_)) return std::nullopt;
  readPending_ = false;
  if (readError_) {
    closed_ = true;
    closeCode_ = readError_ == websocket::error::closed ? static_cast<int>(ws_->reason().code) : 0;
    closeText_ = std::to_string(closeCode_) + " " + std::string(ws_->reason().reason.c_str()) + " (" + readError_.message() + ")";
    return std::nullopt;
  }
  // `data` points into buffer_, so the frame is decoded before the bytes are consumed. They are
  // consumed even when decoding fails, because the next read appends to what is left.
  const auto data = buffer_.cdata();
  online::DecodedFrame d =
      online::DecodeFrame(std::string_view(static_cast<const char*>(data.data()), data.size()));
  buffer_.consume(buffer_.size());
  if (!d.Ok()) throw std::runtime_error("the service sent a malformed frame: " + d.error);
  return std::move(*d.frame);
}

bool RoomTestClient::Silent(std::chrono::milliseconds quiet) {
  auto frame = Next(quiet);
  // The frame that broke the silence is kept, so a test can still look at it.
  if (frame) skipped_.push_back(std::move(*frame));
  return !frame && !closed_;
}

std::optional<int> RoomTestClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    (void)Next(left);
  }
  return closeCode_;
}

void RoomTestClient::Drop() {
  beast::error_code ignored;
  beast::get_lowest_layer(*ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(*ws_).socket().close(ignored);
  closed_ = true;
}

namespace {

// Takes the first T whatever its request id, but treats a Result as a refusal just when it carries
// `id`. Everything else goes to Skipped().
template <class T>
T Answer(RoomTestClient& c, std::uint32_t id) {
  for (int i = 0; i < 1000; ++i) {
    auto frame = c.Next(5s);
    if (!frame) {
      throw std::runtime_error(c.Closed() ? "closed while waiting for an answer: " + c.CloseText() : "no answer in time");
    }
    if (auto* m = std::get_if<T>(&frame->message)) return std::move(*m);
    if (auto* r = std::get_if<online::Result>(&frame->message); r && frame->requestId == id) {
      throw std::runtime_error("refused: " + std::string(online::ResultCodeName(r->code)) + " " + r->message);
    }
    c.Skipped().push_back(std::move(*frame));
  }
  throw std::runtime_error("no answer among many frames");
}

}  // namespace

online::Welcome RoomTestClient::Hello(const std::string& ticket, const std::string& version) {
  return Answer<online::Welcome>(*this, Send(online::Hello{ticket, version}));
}

online::JoinedRoom RoomTestClient::Create(const std::string& name, const online::RoomOptions& options,
                                          online::Properties roomProperties, online::Properties memberProperties) {
  return Answer<online::JoinedRoom>(
      *this, Send(online::CreateRoom{name, options, std::move(roomProperties), std::move(memberProperties)}));
}

online::JoinedRoom RoomTestClient::Join(const std::string& name, online::Properties memberProperties) {
  return Answer<online::JoinedRoom>(*this, Send(online::JoinRoom{name, std::move(memberProperties)}));
}

online::ResultCode RoomTestClient::ResultOf(online::RoomMessage message) {
  const std::uint32_t id = Send(std::move(message));
  for (int i = 0; i < 1000; ++i) {
    auto frame = Next(5s);
    if (!frame) throw std::runtime_error(closed_ ? "closed while waiting for a result: " + CloseText() : "no result in time");
    if (auto* r = std::get_if<online::Result>(&frame->message); r && frame->requestId == id) return r->code;
    // A join that succeeds is answered with JoinedRoom and no Result, so it is reported as Ok.
    if (std::holds_alternative<online::JoinedRoom>(frame->message)) return online::ResultCode::Ok;
    skipped_.push_back(std::move(*frame));
  }
  throw std::runtime_error("no result among many frames");
}

}  // namespace zindle::server::test
