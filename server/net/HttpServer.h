#pragma once
// The HTTP/1.1 front of zindle-server: a listener that accepts connections and one session per
// connection that reads a request, hands it to the router and writes the answer, keeping the
// connection open while the client asks for it. Every bound that protects the process lives
// here, before any service sees the request: header and body sizes, idle time, the time one
// request may take to arrive, the number of open connections (in all and from one address) and
// the request rate of each address.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server/net/IoPool.h"
#include "server/net/RateLimiter.h"
#include "server/net/Router.h"
#include "server/net/WallClock.h"

namespace zindle::server {

struct HttpServerOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the system picks a free port (see Port())
  std::size_t maxBodyBytes = 16 * 1024;
  std::size_t maxHeaderBytes = 8 * 1024;
  // How long a connection may wait for the first byte of its next request.
  std::chrono::seconds idleTimeout{30};
  // How long one request may take from its first byte to its last, and its answer to be written:
  // a client trickling a byte at a time cannot keep a connection longer.
  std::chrono::seconds requestTimeout{10};
  std::size_t maxConnections = 1024;
  // Connections one address may hold at once; beyond it that address is refused, others are not.
  std::size_t maxConnectionsPerAddress = 64;
  RateLimit perAddress{50, 100};
  // Adds "Server-Timing: app;dur=<ms>" to every answer: the time from the whole request being
  // read to its answer being queued for writing, for measuring what the front adds around it.
  bool serverTiming = false;
  // When set, every connection speaks TLS with this context (HTTPS, and wss for upgrades).
  std::shared_ptr<boost::asio::ssl::context> tls;
};

class HttpServer {
 public:
  // The listener runs on `ioc`. Each connection runs on one thread of `sessions` when given (the
  // connection handed to an upgrade handler too), otherwise on a strand of `ioc`.
  HttpServer(boost::asio::io_context& ioc, const Router& router, const WallClock& clock, HttpServerOptions options,
             IoPool* sessions = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting. Throws boost::system::system_error when the address cannot be bound.
  void Start();
  // Stops accepting; open sessions end when the io_context stops.
  void Stop();
  std::uint16_t Port() const;

  struct Shared;  // state the sessions share with the listener; outlives both

 private:
  boost::asio::io_context& ioc_;
  IoPool* sessions_;
  std::shared_ptr<Shared> shared_;
  class Listener;
  std::shared_ptr<Listener> listener_;
};

}  // namespace zindle::server
