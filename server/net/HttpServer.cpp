#include "server/net/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zindle::server {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {
class SessionBase;
// How often the listener looks for connections past their deadline: the precision of every
// deadline, and the only timer the sessions need.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);
}  // namespace

struct HttpServer::Shared {
  Shared(const Router& r, const WallClock& c, HttpServerOptions o)
      : router(r), clock(c), options(std::move(o)), perAddress(options.perAddress) {}

  // Takes a connection slot for `address` when neither the total nor that address's cap is
  // reached. Every slot taken is given back by Release.
  bool Admit(const std::string& address) {
    std::lock_guard lock(mutex);
    if (open >= options.maxConnections) return false;
    auto [it, added] = openPerAddress.try_emplace(address, 0);
    if (it->second >= options.maxConnectionsPerAddress) return false;
    ++it->second;
    ++open;
    return true;
  }
  std::list<SessionBase*>::iterator Register(SessionBase* session) {
    std::lock_guard lock(mutex);
    return sessions.insert(sessions.end(), session);
  }
  void Release(const std::string& address, std::optional<std::list<SessionBase*>::iterator> registered) {
    std::lock_guard lock(mutex);
    if (registered) sessions.erase(*registered);
    --open;
    if (auto it = openPerAddress.find(address); it != openPerAddress.end() && --it->second == 0) openPerAddress.erase(it);
  }
  // Ends every connection whose deadline has passed.
  void ExpireSessions(SteadyClock::time_point now);

  const Router& router;
  const WallClock& clock;
  HttpServerOptions options;
  RateLimiter perAddress;

  std::mutex mutex;  // guards what follows
  std::size_t open = 0;
  std::unordered_map<std::string, std::size_t> openPerAddress;
  std::list<SessionBase*> sessions;  // each removes itself before it goes
};

namespace {

// What the listener's sweep sees of a session, plain or TLS.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual bool DeadlinePassed(SteadyClock::time_point now) const = 0;
  // From the sweep, on any thread.
  virtual void Expire() = 0;
};

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection, over `Stream`: a plain socket, or TLS over one. Exactly one read or one write is
// in flight at any time: a request is read, answered and written before the next one is read. A
// session arms no timer: it keeps its current deadline in an atomic that the listener's sweep reads.
// Its executor serialises it: one thread of the pool, or a strand.
template <class Stream>
class Session final : public SessionBase {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

 public:
  // The caller has taken a slot for `address` (Shared::Admit); the session gives it back.
  Session(tcp::socket&& socket, std::shared_ptr<HttpServer::Shared> shared, std::string address)
      : socket_(MakeStream(std::move(socket), *shared)), executor_(socket_.get_executor()), shared_(std::move(shared)) {
    ctx_.remoteAddress = std::move(address);
    // The parser bounds the header block, but not the trailer fields after a chunked body: the
    // buffer holds what has not been parsed yet, so its bound keeps a trailer block as small as a
    // header block (a longer one ends the read with buffer_overflow).
    buffer_.max_size(std::max<std::size_t>(shared_->options.maxHeaderBytes, 1024));
  }
  ~Session() { shared_->Release(ctx_.remoteAddress, registered_); }

  void Run() {
    registered_ = shared_->Register(this);
    if constexpr (kTls) {
      // The handshake must be done within the time a request may take.
      SetDeadline(shared_->options.requestTimeout);
      net::dispatch(executor_, [self = Self()] {
        self->socket_.async_handshake(net::ssl::stream_base::server, [self](beast::error_code ec) {
          if (ec) return self->Close();
          self->Read();
        });
      });
    } else {
      net::dispatch(executor_, beast::bind_front_handler(&Session::Read, Self()));
    }
  }

  bool DeadlinePassed(SteadyClock::time_point now) const override {
    return deadline_.load(std::memory_order_relaxed) <= now.time_since_epoch().count();
  }
  void Expire() override {
    net::post(executor_, [self = Self()] { self->Close(); });
  }

 private:
  static Stream MakeStream(tcp::socket&& socket, HttpServer::Shared& shared) {
    if constexpr (kTls) {
      return Stream(beast::tcp_stream(std::move(socket)), *shared.options.tls);
    } else {
      (void)shared;
      return Stream(std::move(socket));
    }
  }
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  tcp::socket& Socket() {
    if constexpr (kTls) {
      return beast::get_lowest_layer(socket_).socket();
    } else {
      return socket_;
    }
  }

  void SetDeadline(std::chrono::seconds after) {
    deadline_.store((SteadyClock::now() + after).time_since_epoch().count(), std::memory_order_relaxed);
  }
  void ClearDeadline() { deadline_.store(kNoDeadline, std::memory_order_relaxed); }

  // Waits for the next request: the idle time for its first byte, then the request time for all
  // of it, however slowly it comes.
  void Read() {
    parser_.emplace();
    parser_->eager(true);
    parser_->body_limit(shared_->options.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_->options.maxHeaderBytes));
    if (buffer_.size() > 0) {  // the client sent it behind the previous one
      if (shared_->options.serverTiming) requestRead_ = SteadyClock::now();
      SetDeadline(shared_->options.requestTimeout);
      return Parse();
    }
    started_ = false;
    SetDeadline(shared_->options.idleTimeout);
    ReadSome();
  }

  void ReadSome() {
    const auto size = beast::read_size(buffer_, 65536);
    if (size == 0) return OnReadFailed(http::error::buffer_overflow);
    socket_.async_read_some(buffer_.prepare(size), beast::bind_front_handler(&Session::OnReadSome, Self()));
  }

  void OnReadSome(beast::error_code ec, std::size_t n) {
    if (ec) return Close();  // the client went, or the deadline passed
    if (shared_->options.serverTiming) requestRead_ = SteadyClock::now();  // the last read of a request counts
    buffer_.commit(n);
    if (!started_) {
      started_ = true;
      SetDeadline(shared_->options.requestTimeout);
    }
    Parse();
  }

  void Parse() {
    beast::error_code ec;
    try {
      while (!parser_->is_done()) {
        if (buffer_.size() == 0) return ReadSome();
        const auto used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::need_more || (!ec && used == 0)) return ReadSome();
        if (ec) return OnReadFailed(ec);
      }
    } catch (const std::exception& e) {
      // The parser's field store throws on what its limits let through (a field above 64 KiB).
      std::cerr << "zindle-server: a request from " << ctx_.remoteAddress << " failed: " << e.what() << "\n";
      return Close();
    }
    OnRequest();
  }

  void OnReadFailed(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return Send(ErrorResponse(http::status::payload_too_large, "BodyTooLarge", "the request body is too large"), true);
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return Send(ErrorResponse(http::status::request_header_fields_too_large, "HeadersTooLarge",
                                "the request headers are too large"),
                  true);
    }
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) {  // malformed HTTP
      return Send(ErrorResponse(http::status::bad_request, "BadHttp", "the request is not valid HTTP/1.1"), true);
    }
    Close();
  }

  void OnRequest() {
    ClearDeadline();  // while the service works on it
    HttpRequest req = parser_->release();
    const bool keepAlive = req.keep_alive();

    if (auto retry = shared_->perAddress.Take(ctx_.remoteAddress, shared_->clock.NowFractional())) {
      HttpResponse res = ErrorResponse(http::status::too_many_requests, "RateLimited", "too many requests from this address",
                                       req.version());
      res.set(http::field::retry_after, std::to_string(static_cast<long long>(std::ceil(*retry))));
      return Send(std::move(res), !keepAlive);
    }

    if (beast::websocket::is_upgrade(req)) {
      if constexpr (kTls) {
        if (const TlsUpgradeHandler* upgrade = shared_->router.FindTlsUpgrade(View(req.target()))) {
          upgraded_ = true;
          (*upgrade)(std::move(socket_), std::move(req), ctx_);
          return;
        }
      } else {
        if (const UpgradeHandler* upgrade = shared_->router.FindUpgrade(View(req.target()))) {
          upgraded_ = true;
          (*upgrade)(beast::tcp_stream(std::move(socket_)), std::move(req), ctx_);
          return;
        }
      }
    }

    HttpResponse res;
    try {
      res = shared_->router.Dispatch(req, ctx_);
    } catch (const std::exception& e) {
      std::cerr << "zindle-server: request " << TargetPath(View(req.target())) << " failed: " << e.what() << "\n";
      res = ErrorResponse(http::status::internal_server_error, "InternalError", "the server could not answer", req.version());
    }
    Send(std::move(res), !keepAlive);
  }

  void Send(HttpResponse res, bool close) {
    res.keep_alive(!close);
    res.set(http::field::server, "zindle-server");
    if (shared_->options.serverTiming && requestRead_ != SteadyClock::time_point{}) {
      const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - requestRead_).count();
      char text[48];
      std::snprintf(text, sizeof text, "app;dur=%.4f", ms);
      res.set("Server-Timing", text);
    }
    response_.emplace(std::move(res));
    SetDeadline(shared_->options.requestTimeout);
    http::async_write(socket_, *response_,
                      [self = Self(), close](beast::error_code ec, std::size_t) { self->OnWrite(ec, close); });
  }

  void OnWrite(beast::error_code ec, bool close) {
    response_.reset();
    requestRead_ = {};
    if (ec || close) return Close();
    Read();
  }

  void Close() {
    ClearDeadline();
    if (upgraded_) return;  // the connection belongs to the service that took it
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    Socket().close(ignored);
  }

  static constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

  Stream socket_;
  net::any_io_executor executor_;  // kept: an upgrade moves the stream away
  beast::flat_buffer buffer_;
  std::shared_ptr<HttpServer::Shared> shared_;
  RequestContext ctx_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<HttpResponse> response_;
  std::optional<std::list<SessionBase*>::iterator> registered_;
  std::atomic<std::int64_t> deadline_{kNoDeadline};  // steady-clock ticks
  SteadyClock::time_point requestRead_{};  // the end of the request's last read (serverTiming)
  bool started_ = false;   // a byte of the current request has come
  bool upgraded_ = false;  // handed to an upgrade handler
};

}  // namespace

void HttpServer::Shared::ExpireSessions(SteadyClock::time_point now) {
  std::vector<std::shared_ptr<SessionBase>> expired;
  {
    std::lock_guard lock(mutex);
    for (SessionBase* s : sessions) {
      // A session already on its way out (no owner left) waits in its destructor for this lock.
      if (s->DeadlinePassed(now)) {
        if (auto alive = s->weak_from_this().lock()) expired.push_back(std::move(alive));
      }
    }
  }
  for (auto& s : expired) s->Expire();
}

class HttpServer::Listener : public std::enable_shared_from_this<HttpServer::Listener> {
 public:
  // The acceptor has a strand of its own, so Stop() from another thread never races an accept.
  Listener(net::io_context& ioc, IoPool* sessions, std::shared_ptr<Shared> shared)
      : ioc_(ioc),
        sessions_(sessions),
        acceptor_(net::make_strand(ioc)),
        sweep_(acceptor_.get_executor()),
        shared_(std::move(shared)) {}

  void Open() {
    tcp::endpoint endpoint{net::ip::make_address(shared_->options.bindAddress), shared_->options.port};
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    acceptor_.non_blocking(true);  // for taking the waiting connections in a batch
  }

  void Accept() {
    acceptor_.async_accept(SessionExecutor(), beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
  }

  // Where the next connection runs: a thread of the pool, or a strand of the shared context.
  net::any_io_executor SessionExecutor() {
    if (sessions_ != nullptr) return sessions_->Next().get_executor();
    return net::make_strand(ioc_);
  }

  void Sweep() {
    sweep_.expires_after(kSweepInterval);
    sweep_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->acceptor_.is_open()) return;
      self->shared_->ExpireSessions(SteadyClock::now());
      self->Sweep();
    });
  }

  void Stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->acceptor_.close(ignored);
      self->sweep_.cancel();
    });
  }

  std::uint16_t Port() const {
    beast::error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
  }

 private:
  void OnAccept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) Admit(std::move(socket));
    // Take every connection already waiting before waiting again: a flood of connections that
    // are refused at once must not leave the others long in the queue behind it.
    for (int i = 0; i < kAcceptBatch && acceptor_.is_open(); ++i) {
      beast::error_code more;
      tcp::socket next = acceptor_.accept(SessionExecutor(), more);
      if (more) break;  // would block: the queue is empty
      Admit(std::move(next));
    }
    Accept();
  }

  void Admit(tcp::socket socket) {
    // Each answer goes out in one write as soon as it is ready; never held back for more to send.
    beast::error_code noDelayError;
    socket.set_option(tcp::no_delay(true), noDelayError);
    beast::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    std::string address = peerError ? std::string() : peer.address().to_string();
    if (!address.empty() && shared_->Admit(address)) {
      if (shared_->options.tls) {
        std::make_shared<Session<TlsStream>>(std::move(socket), shared_, std::move(address))->Run();
      } else {
        std::make_shared<Session<tcp::socket>>(std::move(socket), shared_, std::move(address))->Run();
      }
    } else {
      beast::error_code ignored;
      socket.close(ignored);  // over a limit: refuse at once rather than queue without bound
    }
  }

  static constexpr int kAcceptBatch = 256;

  net::io_context& ioc_;
  IoPool* sessions_;
  tcp::acceptor acceptor_;
  net::steady_timer sweep_;
  std::shared_ptr<Shared> shared_;
};

HttpServer::HttpServer(net::io_context& ioc, const Router& router, const WallClock& clock, HttpServerOptions options,
                       IoPool* sessions)
    : ioc_(ioc), sessions_(sessions), shared_(std::make_shared<Shared>(router, clock, std::move(options))) {}

HttpServer::~HttpServer() = default;

void HttpServer::Start() {
  listener_ = std::make_shared<Listener>(ioc_, sessions_, shared_);
  listener_->Open();
  listener_->Accept();
  listener_->Sweep();
}

void HttpServer::Stop() {
  if (listener_) listener_->Stop();
}

std::uint16_t HttpServer::Port() const { return listener_ ? listener_->Port() : 0; }

}  // namespace zindle::server
