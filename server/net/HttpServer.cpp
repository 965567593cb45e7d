#include "server/net/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cmath>
#include <iostream>
#include <optional>

namespace zindle::server {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HttpServer::Shared {
  Shared(const Router& r, const WallClock& c, HttpServerOptions o)
      : router(r), clock(c), options(std::move(o)), perAddress(options.perAddress) {}
  const Router& router;
  const WallClock& clock;
  HttpServerOptions options;
  RateLimiter perAddress;
  std::atomic<std::size_t> connections{0};
};

namespace {

// One connection. Exactly one read or one write is in flight at any time: a request is read,
// answered and written before the next one is read.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<HttpServer::Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    ++shared_->connections;
    beast::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    ctx_.remoteAddress = ec ? std::string("unknown") : endpoint.address().to_string();
    // The parser bounds the header block, but not the trailer fields after a chunked body: the
    // buffer holds what has not been parsed yet, so its bound keeps a trailer block as small as a
    // header block (a longer one ends the read with buffer_overflow).
    buffer_.max_size(std::max<std::size_t>(shared_->options.maxHeaderBytes, 1024));
  }
  ~Session() { --shared_->connections; }

  void Run() { net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::Read, shared_from_this())); }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(shared_->options.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_->options.maxHeaderBytes));
    stream_.expires_after(shared_->options.idleTimeout);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof) return Close();
    if (ec == http::error::body_limit) {
      return Send(ErrorResponse(http::status::payload_too_large, "BodyTooLarge", "the request body is too large"), true);
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return Send(ErrorResponse(http::status::request_header_fields_too_large, "HeadersTooLarge",
                                "the request headers are too large"),
                  true);
    }
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {  // malformed HTTP
        return Send(ErrorResponse(http::status::bad_request, "BadHttp", "the request is not valid HTTP/1.1"), true);
      }
      return Close();
    }

    HttpRequest req = parser_->release();
    const bool keepAlive = req.keep_alive();

    if (auto retry = shared_->perAddress.Take(ctx_.remoteAddress, shared_->clock.NowFractional())) {
      HttpResponse res = ErrorResponse(http::status::too_many_requests, "RateLimited", "too many requests from this address",
                                       req.version());
      res.set(http::field::retry_after, std::to_string(static_cast<long long>(std::ceil(*retry))));
      return Send(std::move(res), !keepAlive);
    }

    if (beast::websocket::is_upgrade(req)) {
      if (const UpgradeHandler* upgrade = shared_->router.FindUpgrade(View(req.target()))) {
        stream_.expires_never();
        (*upgrade)(std::move(stream_), std::move(req), ctx_);
        return;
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
    response_ = std::make_shared<HttpResponse>(std::move(res));
    stream_.expires_after(shared_->options.idleTimeout);
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), close](beast::error_code ec, std::size_t) { self->OnWrite(ec, close); });
  }

  void OnWrite(beast::error_code ec, bool close) {
    response_.reset();
    if (ec || close) return Close();
    Read();
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<HttpServer::Shared> shared_;
  RequestContext ctx_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<HttpResponse> response_;
};

}  // namespace

class HttpServer::Listener : public std::enable_shared_from_this<HttpServer::Listener> {
 public:
  // The acceptor has a strand of its own, so Stop() from another thread never races an accept.
  Listener(net::io_context& ioc, std::shared_ptr<Shared> shared)
      : ioc_(ioc), acceptor_(net::make_strand(ioc)), shared_(std::move(shared)) {}

  void Open() {
    tcp::endpoint endpoint{net::ip::make_address(shared_->options.bindAddress), shared_->options.port};
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
  }

  void Accept() {
    acceptor_.async_accept(net::make_strand(ioc_), beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
  }

  void Stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->acceptor_.close(ignored);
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
    if (!ec) {
      if (shared_->connections.load() >= shared_->options.maxConnections) {
        beast::error_code ignored;
        socket.close(ignored);  // over the limit: refuse at once rather than queue without bound
      } else {
        std::make_shared<Session>(std::move(socket), shared_)->Run();
      }
    }
    Accept();
  }

  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
};

HttpServer::HttpServer(net::io_context& ioc, const Router& router, const WallClock& clock, HttpServerOptions options)
    : ioc_(ioc), shared_(std::make_shared<Shared>(router, clock, std::move(options))) {}

HttpServer::~HttpServer() = default;

void HttpServer::Start() {
  listener_ = std::make_shared<Listener>(ioc_, shared_);
  listener_->Open();
  listener_->Accept();
}

void HttpServer::Stop() {
  if (listener_) listener_->Stop();
}

std::uint16_t HttpServer::Port() const { return listener_ ? listener_->Port() : 0; }

}  // namespace zindle::server
