/*
 * Runs WebSocket connections on one network thread and hands what happens on them to the main
 * loop. Each connection has two halves: a State on the main thread with the handlers and flags,
 * and a Session on the network thread that resolves, connects, sets up TLS for wss, upgrades, then
 * reads and writes. Calls on a Connection are posted to the session through the io_context, and
 * its reports are posted back through the MainLoop, so neither half needs a lock. The halves refer
 * to each other weakly, so a step that arrives after its target has gone does nothing.
 */
#include "platform/WebSocketClient.h"

#include <chrono>
#include <deque>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace zindle {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// The views point to string literals, so they stay valid for the whole run. A value outside the
// enumeration gives "unknown".
std::string_view ToString(WebSocketError error) {
  switch (error) {
    case WebSocketError::None: return "closed";
    case WebSocketError::InvalidUrl: return "invalid address";
    case WebSocketError::Resolve: return "host not found";
    case WebSocketError::Connect: return "connection failed";
    case WebSocketError::Tls: return "secure connection failed";
    case WebSocketError::Handshake: return "upgrade refused";
    case WebSocketError::Timeout: return "timed out";
    case WebSocketError::TooLarge: return "message too large";
    case WebSocketError::QueueFull: return "send queue full";
    case WebSocketError::Closed: return "closed by the peer";
    case WebSocketError::Broken: return "connection broken";
  }
  return "unknown";
}

namespace {

// ws/wss addresses share their shape with http/https ones.
std::optional<Url> ParseWebSocketUrl(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme(text.substr(0, sep));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rest(text.substr(sep));
  if (scheme == "ws") return Url::Parse("http" + rest);
  if (scheme == "wss") return Url::Parse("https" + rest);
  return std::nullopt;
}

// Timers take the clock's own integer ticks, to which a floating-point duration does not convert
// by itself; 0.25 becomes 250 milliseconds.
std::chrono::steady_clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

struct Outgoing {
  WebSocketClient::Bytes data;
  bool binary = true;
};

// What the network thread reports; each call posts one step to the main loop.
struct Reporter {
  std::function<void()> open;
  std::function<void(WebSocketClient::Bytes, bool)> message;
  std::function<void(double)> pong;
  std::function<void(WebSocketClose)> close;
};

// Hides the stream type a session is built on, so that State can hold plain and TLS sessions
// alike. Its methods are called on the network thread only.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void Start() = 0;
  virtual void Send(Outgoing message) = 0;
  virtual void Ping() = 0;
  virtual void Close(int code, std::string reason) = 0;
};

// Next is the layer under the WebSocket: a TCP stream, or a TLS stream over one. A session goes
// from Start to opened_ to finished_, can end from either stage, and is not reused; closing_ marks
// an end asked for by our own side.
template <class Next>
class Session final : public SessionBase {
 public:
  template <class... Args>
  Session(asio::io_context& ioc, Url url, const WebSocketClient::Options& options, Reporter reporter, Args&&... args)
      : resolver_(ioc),
        ws_(ioc, std::forward<Args>(args)...),
        deadline_(ioc),
        url_(std::move(url)),
        options_(options),
        report_(std::move(reporter)) {}

  void Start() override {
    deadline_.expires_after(Seconds(options_.connectTimeoutSeconds));
    // One limit covers name lookup, connecting, TLS and the upgrade together. Cancelling the timer
    // can come too late for a handler that is already queued, so opened_ is tested as well as the
    // error.
    deadline_.async_wait([self = Self()](boost::system::error_code ec) {
      if (!ec && !self->opened_) self->Fail(WebSocketError::Timeout, 0, "no connection within the time limit");
    });
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [self = Self()](boost::system::error_code ec, tcp::resolver::results_type results) {
                              self->OnResolve(ec, std::move(results));
                            });
  }

  void Send(Outgoing message) override {
    if (finished_ || closing_) return;
    // The message being written still counts. With a limit of 1000 and 600 waiting, 400 more are
    // accepted, while 500 more make 1100 and end the whole connection.
    queuedBytes_ += message.data.size();
    if (queuedBytes_ > options_.maxQueuedBytes) {
      return Fail(WebSocketError::QueueFull, 0, "more than " + std::to_string(options_.maxQueuedBytes) + " bytes waiting");
    }
    queue_.push_back(std::move(message));
    if (opened_ && !writing_) Write();
  }

  void Ping() override {
    if (finished_ || closing_ || !opened_ || pingInFlight_) return;
    pingInFlight_ = true;
    ++pingSeq_;
    pingStart_ = std::chrono::steady_clock::now();
    ws_.async_ping(websocket::ping_data(std::to_string(pingSeq_)), [self = Self()](boost::system::error_code ec) {
      // This runs when the ping frame has been written, not when the pong comes; the pong arrives
      // through the control callback during a read.
      self->pingInFlight_ = false;
      if (self->finished_) return;
      if (ec) return self->Fail(WebSocketError::Broken, 0, "ping failed: " + ec.message());
      // Sends the close that Close held back while this frame was being written.
      if (self->closeWaiting_) self->StartClose();
    });
  }

  void Close(int code, std::string reason) override {
    if (finished_ || closing_) return;
    closing_ = true;
    closeCode_ = code;
    closeReason_ = std::move(reason);
    // Before the upgrade there is no WebSocket to send a close frame on, so the steps under way
    // are cancelled and the end is reported at once.
    if (!opened_) return Finish(WebSocketClose{});
    // One control frame at a time: a close waits for a ping in flight.
    if (pingInFlight_) {
      closeWaiting_ = true;
      return;
    }
    StartClose();
  }

 private:
  // Needed at compile time because only the TLS stream has the handshake calls; with an ordinary
  // if, the plain version would not compile.
  static constexpr bool kTls = std::is_same_v<Next, beast::ssl_stream<beast::tcp_stream>>;

  // Handlers capture this pointer, so a pending operation keeps the session and its members alive.
  // It needs an owning shared_ptr and therefore cannot be used in the constructor.
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  void OnResolve(boost::system::error_code ec, tcp::resolver::results_type results) {
    if (finished_) return;
    if (ec) return Fail(WebSocketError::Resolve, 0, ec.message());
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = Self()](boost::system::error_code e, const tcp::endpoint&) { self->OnConnect(e); });
  }

  void OnConnect(boost::system::error_code ec) {
    if (finished_) return;
    if (ec) return Fail(WebSocketError::Connect, 0, ec.message());
    // Small messages go out at once instead of being gathered. The connection goes on even if the
    // option cannot be set.
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
    if constexpr (kTls) {
      auto& tls = ws_.next_layer();
      boost::system::error_code addrEc;
      asio::ip::make_address(url_.host, addrEc);
      // Server name indication is for names only, never for address literals.
      if (addrEc && !SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str())) {
        return Fail(WebSocketError::Tls, 0, "could not set the server name");
      }
      tls.set_verify_mode(ssl::verify_peer);
      // Verifying the chain shows only that a known authority signed the certificate; this check
      // ties it to the host that was asked for. Both settings must be in place before the
      // handshake starts.
      tls.set_verify_callback(ssl::host_name_verification(url_.host));
      tls.async_handshake(ssl::stream_base::client, [self = Self()](boost::system::error_code e) {
        if (self->finished_) return;
        if (e) return self->Fail(WebSocketError::Tls, 0, e.message());
        self->Upgrade();
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    // The stream keeps the decorator and calls it when it builds the request, so the agent string
    // is captured by value.
    ws_.set_option(websocket::stream_base::decorator([agent = options_.userAgent](websocket::request_type& req) {
      req.set(http::field::user_agent, agent);
    }));
    ws_.read_message_max(options_.maxMessageBytes);
    // A raw this is enough: the callback is stored in ws_, a member, and runs within reads whose
    // handlers hold the session. A shared pointer stored here would make the session own itself
    // and never be freed.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      // The payload is the ping's number and pingStart_ belongs to the latest ping, so a late pong
      // to ping 3 is not timed against the start of ping 4.
      if (kind == websocket::frame_type::pong && std::string(payload.data(), payload.size()) == std::to_string(pingSeq_)) {
        const double rtt = std::chrono::duration<double>(std::chrono::steady_clock::now() - pingStart_).count();
        report_.pong(rtt);
      }
    });
    ws_.async_handshake(upgradeResponse_, url_.HostHeader(), url_.target, [self = Self()](boost::system::error_code ec) {
      self->OnUpgrade(ec);
    });
  }

  void OnUpgrade(boost::system::error_code ec) {
    if (finished_) return;
    if (ec) {
      const int status = static_cast<int>(upgradeResponse_.result_int());
      return Fail(WebSocketError::Handshake, status,
                  status ? "the server answered " + std::to_string(status) + " instead of an upgrade" : ec.message());
    }
    opened_ = true;
    deadline_.cancel();
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = Seconds(options_.connectTimeoutSeconds);  // also the closing handshake
    // Zero or less turns the idle limit off.
    timeouts.idle_timeout = options_.idleTimeoutSeconds > 0 ? Seconds(options_.idleTimeoutSeconds)
                                                            : websocket::stream_base::none();
    // Beast pings by itself when the connection has been quiet for half the idle time and gives
    // up when nothing at all arrived for the whole of it.
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // Reported before the first read starts, so the open step is posted to the main loop ahead of
    // any message.
    report_.open();
    Read();
    if (closing_) {
      StartClose();
    } else if (!queue_.empty()) {
      // Starts on the messages that Send queued before the connection was open.
      Write();
    }
  }

  void Read() {
    // One read is outstanding at a time, and its handler is what holds an otherwise idle session.
    // Beast also answers pings and sees pongs and close frames only while a read is active, so the
    // loop must go on even if no messages are expected.
    ws_.async_read(readBuffer_, [self = Self()](boost::system::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(boost::system::error_code ec) {
    if (finished_) return;
    if (ec) return ReadFailed(ec);
    const auto data = readBuffer_.cdata();
    const auto* begin = static_cast<const std::uint8_t*>(data.data());
    report_.message(WebSocketClient::Bytes(begin, begin + data.size()), ws_.got_binary());
    // async_read appends to the buffer, so without this the next message would arrive with the old
    // one in front of it.
    readBuffer_.consume(readBuffer_.size());
    Read();
  }

  void ReadFailed(boost::system::error_code ec) {
    if (ec == websocket::error::closed) {
      const auto& why = ws_.reason();
      WebSocketClose close;
      close.code = static_cast<int>(why.code);
      close.reason = std::string(why.reason.data(), why.reason.size());
      // Codes 1000 and 1001 are an ordinary end, and after our own Close any code is. A peer that
      // closes unasked with 1011 gives the error Closed, with the number in the message.
      if (!closing_ && why.code != websocket::close_code::normal && why.code != websocket::close_code::going_away) {
        close.error = WebSocketError::Closed;
      }
      close.message = close.error == WebSocketError::None ? "closed" : "closed by the peer with code " + std::to_string(close.code);
      return Finish(std::move(close));
    }
    // Once we have asked to close, a broken transport is just another way for the connection to
    // end and is not reported as an error.
    if (closing_) return Finish(WebSocketClose{});
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
      return Fail(WebSocketError::TooLarge, 0, "a message above " + std::to_string(options_.maxMessageBytes) + " bytes");
    }
    if (ec == beast::error::timeout) return Fail(WebSocketError::Timeout, 0, "nothing received within the idle time");
    Fail(WebSocketError::Broken, 0, ec.message());
  }

  void Write() {
    writing_ = true;
    ws_.binary(queue_.front().binary);
    // The buffer points into the front element, so the message is popped in the handler and not
    // before. Send may add more meanwhile, because push_back on a deque does not move the existing
    // elements.
    ws_.async_write(asio::buffer(queue_.front().data), [self = Self()](boost::system::error_code ec, std::size_t) {
      self->writing_ = false;
      if (self->finished_) return;
      if (ec) return self->Fail(WebSocketError::Broken, 0, "sending failed: " + ec.message());
      self->queuedBytes_ -= self->queue_.front().data.size();
      self->queue_.pop_front();
      // The next write starts only after the last one has completed, as a stream allows one
      // message write at a time. Once closing has begun, no further message is started.
      if (!self->queue_.empty() && !self->closing_) self->Write();
    });
  }

  void StartClose() {
    closeWaiting_ = false;
    websocket::close_reason why(static_cast<websocket::close_code>(closeCode_), closeReason_);
    ws_.async_close(why, [self = Self()](boost::system::error_code ec) {
      if (self->finished_) return;
      // The read loop ends with `closed` when the peer answers; a failed close ends here.
      if (ec) self->Finish(WebSocketClose{});
    });
  }

  void Fail(WebSocketError error, int httpStatus, std::string message) {
    if (finished_) return;
    WebSocketClose close;
    close.error = error;
    close.httpStatus = httpStatus;
    close.message = std::move(message);
    Finish(std::move(close));
  }

  // Sessions end here, and callers test finished_ first, so the close is reported once. Closing
  // the socket makes pending operations complete with an error; their handlers see finished_ and
  // return, and the session is freed when the last of them lets go of it.
  void Finish(WebSocketClose close) {
    finished_ = true;
    deadline_.cancel();
    resolver_.cancel();
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    queue_.clear();
    report_.close(std::move(close));
  }

  tcp::resolver resolver_;
  // No permessage-deflate (nothing here offers it): the stream compiles without Beast's deflate
  // code, a sixth less compile time for this file.
  websocket::stream<Next, /*deflateSupported=*/false> ws_;
  asio::steady_timer deadline_;
  Url url_;
  WebSocketClient::Options options_;
  Reporter report_;
  websocket::response_type upgradeResponse_;
  beast::flat_buffer readBuffer_;
  std::deque<Outgoing> queue_;
  std::size_t queuedBytes_ = 0;
  bool opened_ = false;
  bool writing_ = false;
  bool finished_ = false;
  bool closing_ = false;
  bool closeWaiting_ = false;
  bool pingInFlight_ = false;
  int closeCode_ = 1000;
  std::string closeReason_;
  std::uint64_t pingSeq_ = 0;
  std::chrono::steady_clock::time_point pingStart_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// WebSocketClient

struct WebSocketClient::Impl {
  // Declared first so that it outlives the sessions still held by the io_context.
  ssl::context tls{ssl::context::tls_client};
  // A single thread runs this context, so session handlers run one after another and session
  // fields need no lock. Calls posted from the main thread also keep their order.
  asio::io_context ioc{1};
  // Keeps run() from returning while no connection has work.
  asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(ioc)};
  std::thread thread;
};

// Main-thread state of one connection; the session on the network thread is reached through
// `session` (posted to, never touched here).
struct WebSocketClient::State {
  Handlers handlers;
  // Empty when the address was refused, and expired once no handler holds the session any more;
  // posted calls then do nothing.
  std::weak_ptr<SessionBase> session;
  WebSocketClient::Impl* impl = nullptr;
  std::shared_ptr<bool> clientAlive;
  bool opened = false;
  bool finished = false;  // onClose was delivered
  bool silenced = false;  // closed by the handle: nothing more is delivered
  // Set by Ping and cleared by the pong's report, so one round trip is measured at a time.
  bool pingOutstanding = false;
  std::function<void()> onClosed;  // CloseThen's notice: the connection has ended

  // impl points into the client without owning it, so Post may be called only after this has
  // returned true.
  bool CanPost() const { return *clientAlive && !finished && !silenced; }
  template <class Fn>
  void Post(Fn fn) {
    asio::post(impl->ioc, [weak = session, fn = std::move(fn)]() mutable {
      if (auto s = weak.lock()) fn(*s);
    });
  }
};

WebSocketClient::WebSocketClient(MainLoop& loop) : WebSocketClient(loop, Options{}) {}

WebSocketClient::WebSocketClient(MainLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)), alive_(std::make_shared<bool>(true)), impl_(std::make_unique<Impl>()) {
  // Leaves TLS 1.2 and later.
  impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  impl_->tls.set_verify_mode(ssl::verify_peer);
  boost::system::error_code ec;
  if (options_.useSystemCaStore) impl_->tls.set_default_verify_paths(ec);
  // These certificates are added to the system's authorities when both are used and do not replace
  // them. With neither source, no wss peer can pass verification.
  if (!options_.extraCaPem.empty()) impl_->tls.add_certificate_authority(asio::buffer(options_.extraCaPem), ec);
  // Started last, so that nothing on the network thread can meet half-made TLS settings.
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

WebSocketClient::~WebSocketClient() {
  *alive_ = false;
  impl_->work.reset();
  // run() returns without working through what is still queued, and after the join no session can
  // post a report. The sessions are then destroyed with the io_context, without a close report.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

WebSocketClient::Connection WebSocketClient::Connect(const std::string& url, Handlers handlers) {
  auto state = std::make_shared<State>();
  state->handlers = std::move(handlers);
  state->impl = impl_.get();
  state->clientAlive = alive_;

  // Every report goes through the main loop and is dropped once the handle or client is gone.
  MainLoop* loop = &loop_;
  // The network thread only copies the flag and the weak pointer; they are looked at inside the
  // posted step, on the main thread, so a plain bool is enough. The loop is a raw pointer and must
  // outlive the client.
  auto deliver = [loop, alive = alive_, weakState = std::weak_ptr<State>(state)](std::function<void(State&)> step) {
    loop->Post([alive, weakState, step = std::move(step)] {
      // The locked pointer also keeps the state alive while a handler runs, so a handler may
      // destroy its own Connection.
      auto s = weakState.lock();
      if (!*alive || !s || s->silenced || s->finished) return;
      step(*s);
    });
  };
  Reporter reporter;
  reporter.open = [deliver] {
    deliver([](State& s) {
      s.opened = true;
      if (s.handlers.onOpen) s.handlers.onOpen();
    });
  };
  reporter.message = [deliver](Bytes data, bool binary) {
    deliver([data = std::move(data), binary](State& s) mutable {
      if (s.handlers.onMessage) s.handlers.onMessage(std::move(data), binary);
    });
  };
  reporter.pong = [deliver](double seconds) {
    deliver([seconds](State& s) {
      s.pingOutstanding = false;
      if (s.handlers.onPong) s.handlers.onPong(seconds);
    });
  };
  // Does not go through deliver, which drops the steps of a silenced connection: the notice asked
  // for with CloseThen still has to get through.
  reporter.close = [loop, alive = alive_, weakState = std::weak_ptr<State>(state)](WebSocketClose close) {
    loop->Post([alive, weakState, close = std::move(close)]() mutable {
      auto s = weakState.lock();
      if (!*alive || !s || s->finished) return;
      s->finished = true;
      s->opened = false;
      if (s->silenced) {  // closed by the handle: only CloseThen's notice, if one was asked for
        auto notice = std::move(s->onClosed);
        s->onClosed = {};
        s->handlers = {};
        if (notice) notice();
        return;
      }
      // Moved out first, so that it can run after the other handlers and whatever they captured
      // have been released.
      auto onClose = std::move(s->handlers.onClose);
      s->handlers = {};
      if (onClose) onClose(std::move(close));
    });
  };

  auto parsed = ParseWebSocketUrl(url);
  if (!parsed) {
    // A refused address is not an error of Connect itself: the caller still gets a Connection, and
    // onClose comes through the main loop like any other end. No session is made.
    reporter.close(WebSocketClose{WebSocketError::InvalidUrl, 0, {}, 0, "not an absolute ws:// or wss:// address"});
    return Connection(std::move(state));
  }
  std::shared_ptr<SessionBase> session;
  if (parsed->tls) {
    session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(impl_->ioc, std::move(*parsed), options_,
                                                                              std::move(reporter), impl_->tls);
  } else {
    session = std::make_shared<Session<beast::tcp_stream>>(impl_->ioc, std::move(*parsed), options_, std::move(reporter));
  }
  state->session = session;
  // The posted step holds the session until it starts, and from then on the handlers of its
  // pending operations do. The pointer in State is weak and would not keep it.
  asio::post(impl_->ioc, [session] { session->Start(); });
  return Connection(std::move(state));
}

// ---------------------------------------------------------------------------------------------
// Connection

WebSocketClient::Connection::~Connection() { Close(); }

WebSocketClient::Connection::Connection(Connection&& other) noexcept : state_(std::exchange(other.state_, {})) {}

WebSocketClient::Connection& WebSocketClient::Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Ends the connection held so far. The other one's reports go on unchanged, as they are tied
    // to its State and not to the handle.
    Close();
    state_ = std::exchange(other.state_, {});
  }
  return *this;
}

bool WebSocketClient::Connection::Send(Bytes data) {
  if (!state_ || !state_->CanPost()) return false;
  state_->Post([data = std::move(data)](SessionBase& s) mutable { s.Send({std::move(data), true}); });
  // True means that the message was handed to the network thread, not that it was sent; before the
  // upgrade it waits in the session's queue.
  return true;
}

bool WebSocketClient::Connection::SendText(std::string text) {
  if (!state_ || !state_->CanPost()) return false;
  state_->Post([data = Bytes(text.begin(), text.end())](SessionBase& s) mutable { s.Send({std::move(data), false}); });
  return true;
}

bool WebSocketClient::Connection::Ping() {
  if (!state_ || !state_->CanPost() || !state_->opened || state_->pingOutstanding) return false;
  state_->pingOutstanding = true;
  state_->Post([](SessionBase& s) { s.Ping(); });
  return true;
}

void WebSocketClient::Connection::Close(int code, std::string reason) {
  if (!state_) return;
  // Has an effect once: silenced makes CanPost false, so the destructor's own Close after an
  // explicit one posts nothing and the first code and reason stand.
  if (state_->CanPost()) {
    state_->Post([code, reason = std::move(reason)](SessionBase& s) mutable { s.Close(code, std::move(reason)); });
  }
  // The handlers stay until the state goes: Close may be called from inside one of them.
  state_->silenced = true;
}

bool WebSocketClient::Connection::CloseThen(std::function<void()> closed, int code, std::string reason) {
  if (!state_ || !state_->CanPost()) return false;
  // Stored before Close, because the end may already be on its way to the main loop. Reports hold
  // the state weakly, so the handle must be kept until the notice comes; destroying it earlier
  // drops the notice.
  state_->onClosed = std::move(closed);
  Close(code, std::move(reason));
  return true;
}

// Close leaves opened set until the end is reported, so it is CanPost that makes this false right
// after a Close.
bool WebSocketClient::Connection::IsOpen() const { return state_ && state_->opened && state_->CanPost(); }

bool WebSocketClient::Connection::IsActive() const { return state_ && state_->CanPost(); }

}  // namespace zindle
