/*
 * Tests WebSocketClient over real loopback connections. EchoServer answers with blocking calls on
 * its own threads, the client posts its events to a MainLoop, and the test thread runs that loop's
 * frames through PumpUntil or Pump, which is when handlers are called. A Recorder collects the
 * events of a connection for the test to compare; the handlers point into it, so it is declared
 * before the connection. Text commands, a refusing server and TLS servers with different
 * certificates bring about the ends under test.
 */
#include "platform/WebSocketClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/Clock.h"
#include "platform/TestCertificate.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

namespace zindle {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Bytes = WebSocketClient::Bytes;

using testing::TestCertificate;

// A blocking WebSocket echo server on a loopback port, one thread per connection. Text commands
// make it misbehave: "close:<code>" closes with that code, "big:<n>" answers n bytes, "mute"
// stops reading (so pings go unanswered), "path" answers the upgrade's target and user agent.
class EchoServer {
 public:
  EchoServer() { Start(); }
  // tls_ is filled before Start because the connection threads read it without a lock. Its
  // presence also selects wss in the URLs and the TLS branch in Serve.
  explicit EchoServer(const TestCertificate& cert) {
    tls_.emplace(ssl::context::tls_server);
    tls_->use_certificate_chain(asio::buffer(cert.certPem));
    tls_->use_private_key(asio::buffer(cert.keyPem), ssl::context::pem);
    Start();
  }
  // A plain HTTP server that refuses every upgrade with 404.
  static std::unique_ptr<EchoServer> Refusing() {
    // The Tag constructor does not start the server, so refuse_ can be set before any thread looks
    // at it.
    auto s = std::make_unique<EchoServer>(Tag{});
    s->refuse_ = true;
    s->Start();
    return s;
  }
  ~EchoServer() {
    // The order matters: stop_ is set first so that the accept woken below leaves its loop, then
    // the accept thread is joined, then the open sockets are shut down, and the connection threads
    // are joined last.
    stop_ = true;
    boost::system::error_code ec;
    {
      // Wake the blocking accept with a connection of our own.
      tcp::socket poke(ioc_);
      poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
      // After this join connections_ no longer grows, so it can be walked below without a lock.
      if (acceptThread_.joinable()) acceptThread_.join();
    }
    {
      // Shutting a socket down wakes a thread blocked in a read on it. The lock is released before
      // the joins, because a finishing Serve needs it to remove its socket.
      std::lock_guard lock(mutex_);
      for (auto* s : sockets_) s->shutdown(tcp::socket::shutdown_both, ec);
    }
    for (auto& t : connections_) t.join();
  }
  std::string Url(const std::string& path = "/rooms") const {
    return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string UrlWithHost(const std::string& host, const std::string& path = "/rooms") const {
    return std::string(tls_ ? "wss" : "ws") + "://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  struct Tag {};

 public:
  // Public because make_unique has to call it, while the private Tag keeps other code from naming
  // the argument.
  explicit EchoServer(Tag) {}

 private:
  void Start() {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system pick a free port, which is read back below. Since listen also runs
    // before the thread starts, a client can connect as soon as the constructor returns.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] {
      while (!stop_) {
        tcp::socket socket(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stop_) break;
        // The thread owns the socket. The lambda is mutable because it moves its captured socket
        // on into Serve.
        connections_.emplace_back([this, s = std::move(socket)]() mutable { Serve(std::move(s)); });
      }
    });
  }

  void Track(tcp::socket& s, bool add) {
    std::lock_guard lock(mutex_);
    if (add) {
      sockets_.push_back(&s);
    } else {
      sockets_.remove(&s);
    }
  }

  // The streams below hold the socket by reference, so the address given to Track remains that of
  // the socket in use.
  void Serve(tcp::socket socket) {
    Track(socket, true);
    try {
      if (refuse_) {
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        http::read(socket, buffer, req);
        http::response<http::string_body> res{http::status::not_found, 11};
        res.body() = "no";
        // Sets Content-Length from the body, so the client can tell where the response ends.
        res.prepare_payload();
        http::write(socket, res);
      } else if (tls_) {
        websocket::stream<beast::ssl_stream<tcp::socket&>> ws(socket, *tls_);
        ws.next_layer().handshake(ssl::stream_base::server);
        Echo(ws);
      } else {
        websocket::stream<tcp::socket&> ws(socket);
        Echo(ws);
      }
    } catch (const std::exception&) {
      // The client went away; nothing to clean up beyond the socket.
    }
    // Reached after a normal end and after a caught exception alike. A pointer left in the list
    // would dangle once this function returns, and the destructor would use it.
    Track(socket, false);
  }

  // Reads the upgrade request itself and passes it to accept, so that "path" can quote it later.
  // The loop has no exit of its own for a peer that leaves: read throws when the connection
  // closes, and Serve catches that.
  template <class Ws>
  void Echo(Ws& ws) {
    http::request<http::string_body> req;
    beast::flat_buffer buffer;
    http::read(ws.next_layer(), buffer, req);
    ws.accept(req);
    for (;;) {
      beast::flat_buffer in;
      ws.read(in);
      const std::string text = beast::buffers_to_string(in.data());
      // Binary messages are echoed whatever they contain; commands are looked for in text only.
      // The stream keeps its text or binary mode between writes, so each answer sets it first.
      if (!ws.got_text()) {
        ws.binary(true);
        ws.write(in.data());
        continue;
      }
      if (text.rfind("close:", 0) == 0) {
        // For "close:4003", substr(6) is "4003". The reason "bye" is what the tests expect next to
        // the code.
        ws.close(websocket::close_reason(static_cast<websocket::close_code>(std::stoi(text.substr(6))), "bye"));
        // Drain until the client answers the close.
        beast::flat_buffer rest;
        boost::system::error_code ec;
        while (!ec) ws.read(rest, ec);
        return;
      }
      if (text.rfind("big:", 0) == 0) {
        ws.binary(true);
        // "big:70000" answers 70,000 bytes. The temporary string lasts until the blocking write
        // has returned.
        ws.write(asio::buffer(std::string(std::stoul(text.substr(4)), 'b')));
        continue;
      }
      // Beast answers pings and closes from within a read, so without one the client hears
      // nothing. The loop checks stop_ every 10 ms, which lets the destructor join this thread.
      if (text == "mute") {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      ws.text(true);
      if (text == "path") {
        ws.write(asio::buffer(std::string(req.target()) + " " + std::string(req[http::field::user_agent])));
      } else {
        ws.write(in.data());
      }
    }
  }

  // Never run: the calls on it are blocking ones. It is declared before the acceptor, which needs
  // it for its whole life.
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::optional<ssl::context> tls_;
  bool refuse_ = false;
  std::thread acceptThread_;
  std::vector<std::thread> connections_;
  // Guards sockets_, which the connection threads and the destructor both use.
  std::mutex mutex_;
  std::list<tcp::socket*> sockets_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
};

// What one connection reported, in order, with the thread it ran on.
struct Recorder {
  bool opened = false;
  std::vector<std::pair<std::string, bool>> messages;
  std::vector<double> pongs;
  std::optional<WebSocketClose> closed;
  bool offMainThread = false;
  // The thread that creates the recorder counts as the main thread, so it must be the one that
  // runs the loop.
  std::thread::id mainThread = std::this_thread::get_id();

  // The handlers capture this, so the recorder must neither move nor be destroyed while a
  // connection can still call them. The check sets a flag instead of failing at once, and the
  // tests look at it afterwards.
  WebSocketClient::Handlers Handlers() {
    auto check = [this] {
      if (std::this_thread::get_id() != mainThread) offMainThread = true;
    };
    return {
        .onOpen = [this, check] { check(); opened = true; },
        .onMessage = [this, check](Bytes data, bool binary) {
          check();
          messages.emplace_back(std::string(data.begin(), data.end()), binary);
        },
        .onPong = [this, check](double s) { check(); pongs.push_back(s); },
        .onClose = [this, check](WebSocketClose c) {
          check();
          EXPECT_FALSE(closed.has_value()) << "closed twice";
          closed = std::move(c);
        },
    };
  }
};

struct WebSocketClientTest : ::testing::Test {
  SteadyClock clock;
  Scheduler scheduler{clock};
  MainLoop loop{scheduler};

  // Runs a frame before it asks done, so the answer takes in what that frame delivered. It returns
  // as soon as done holds, and after the given seconds asks one last time. The 1 ms sleep keeps
  // the wait from spinning.
  bool PumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      loop.RunFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // The condition never holds, so frames run for the whole time. Tests use this to give an
  // unwanted event the chance to arrive.
  void Pump(double seconds) { PumpUntil([] { return false; }, seconds); }
};

TEST_F(WebSocketClientTest, EchoesInOrderOnTheMainLoopAndMeasuresPings) {
  EchoServer server;
  WebSocketClient client(loop, {.userAgent = "zindle-test/2"});
  Recorder rec;
  auto conn = client.Connect(server.Url("/rooms?v=1"), rec.Handlers());
  // Sent before the connection is open: queued and delivered in order after the upgrade.
  ASSERT_TRUE(conn.SendText("path"));
  EXPECT_FALSE(rec.opened) << "nothing is delivered outside the main loop's frames";
  ASSERT_TRUE(PumpUntil([&] { return rec.opened; }));
  EXPECT_TRUE(conn.IsOpen());
  for (int i = 0; i < 200; ++i) {
    // Odd numbers go as text and even ones as binary: 3 is sent as "t3", 4 as "b4". Mixing them
    // shows that both kinds share one order.
    if (i % 2) {
      ASSERT_TRUE(conn.SendText("t" + std::to_string(i)));
    } else {
      const std::string s = "b" + std::to_string(i);
      ASSERT_TRUE(conn.Send(Bytes(s.begin(), s.end())));
    }
  }
  ASSERT_TRUE(conn.Ping());
  EXPECT_FALSE(conn.Ping()) << "one ping at a time";
  // 201 is the answer to "path" plus 200 echoes, so echo i is found at index i + 1 below.
  ASSERT_TRUE(PumpUntil([&] { return rec.messages.size() == 201 && !rec.pongs.empty(); }));
  EXPECT_EQ(rec.messages[0].first, "/rooms?v=1 zindle-test/2");
  for (int i = 0; i < 200; ++i) {
    const bool binary = i % 2 == 0;
    EXPECT_EQ(rec.messages[static_cast<std::size_t>(i) + 1].first, (binary ? "b" : "t") + std::to_string(i));
    EXPECT_EQ(rec.messages[static_cast<std::size_t>(i) + 1].second, binary);
  }
  EXPECT_GT(rec.pongs[0], 0.0);
  EXPECT_LT(rec.pongs[0], 5.0);
  EXPECT_TRUE(conn.Ping()) << "a new ping once the pong came";
  ASSERT_TRUE(PumpUntil([&] { return rec.pongs.size() == 2; }));
  // Binary data of every byte value survives.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  conn.Send(all);
  ASSERT_TRUE(PumpUntil([&] { return rec.messages.size() == 202; }));
  EXPECT_EQ(rec.messages.back().first, std::string(all.begin(), all.end()));
  EXPECT_FALSE(rec.offMainThread);
  // Our own close is silent.
  conn.Close();
  EXPECT_FALSE(conn.IsActive());
  EXPECT_FALSE(conn.Send(all));
  Pump(0.2);
  EXPECT_FALSE(rec.closed.has_value());

  // A close that tells its end: once the server has answered it, and without onClose.
  Recorder rec2;
  auto told = client.Connect(server.Url(), rec2.Handlers());
  ASSERT_TRUE(PumpUntil([&] { return rec2.opened; }));
  int ends = 0;
  // True means that there was a connection to close and that the callback will come. It arrives
  // through the loop, so frames have to run for it.
  ASSERT_TRUE(told.CloseThen([&] { ++ends; }));
  EXPECT_FALSE(told.IsActive());
  ASSERT_TRUE(PumpUntil([&] { return ends > 0; }));
  // More frames after the first call, so that a second one would show in the count.
  Pump(0.1);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(rec2.closed.has_value());
  EXPECT_FALSE(told.CloseThen([&] { ++ends; })) << "nothing left to close";
  EXPECT_FALSE(conn.CloseThen([&] { ++ends; }));
}

TEST_F(WebSocketClientTest, EndsAreReportedWithTheirKind) {
  EchoServer server;
  auto refusing = EchoServer::Refusing();
  std::uint16_t closedPort = 0;
  {
    asio::io_context ioc;
    // Binding to port 0 finds a free port, and the end of the block closes it again, so a
    // connection to it should be refused.
    tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    closedPort = a.local_endpoint().port();
  }
  struct Case {
    const char* name;
    std::string url;
    std::string command;  // sent once open
    WebSocketError expected;
    // Zero means that the row expects no particular close code, and the check of code and reason
    // is skipped.
    int code = 0;
  };
  const std::vector<Case> cases = {
      {"normal close by the peer", server.Url(), "close:1000", WebSocketError::None, 1000},
      {"close with an error code", server.Url(), "close:4003", WebSocketError::Closed, 4003},
      {"message above the bound", server.Url(), "big:70000", WebSocketError::TooLarge},
      {"silent peer", server.Url(), "mute", WebSocketError::Timeout},
      {"refused connection", "ws://127.0.0.1:" + std::to_string(closedPort) + "/", "", WebSocketError::Connect},
      {"no upgrade", refusing->Url(), "", WebSocketError::Handshake},
      {"unknown host", "ws://no-such-host.invalid/", "", WebSocketError::Resolve},
      {"other scheme", "http://127.0.0.1/", "", WebSocketError::InvalidUrl},
      {"not an address", "ws://", "", WebSocketError::InvalidUrl},
  };
  // The bound of 64 << 10 is 65,536 bytes, just below the 70,000 that the "big" row asks for. The
  // idle timeout of half a second keeps the "mute" row short.
  WebSocketClient client(loop, {.idleTimeoutSeconds = 0.5, .maxMessageBytes = 64u << 10});
  for (const auto& c : cases) {
    Recorder rec;
    auto conn = client.Connect(c.url, rec.Handlers());
    if (!c.command.empty()) {
      // Also stops on a close, so a connection that fails early does not use up the ten seconds.
      ASSERT_TRUE(PumpUntil([&] { return rec.opened || rec.closed; })) << c.name;
      conn.SendText(c.command);
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.closed.has_value(); })) << c.name;
    EXPECT_EQ(rec.closed->error, c.expected) << c.name << ": " << rec.closed->message;
    if (c.code) {
      EXPECT_EQ(rec.closed->code, c.code) << c.name;
      EXPECT_EQ(rec.closed->reason, "bye") << c.name;
    }
    if (c.expected == WebSocketError::Handshake) {
      EXPECT_EQ(rec.closed->httpStatus, 404);
    }
    EXPECT_FALSE(conn.IsActive()) << c.name;
    EXPECT_FALSE(conn.Send({1})) << c.name;
    EXPECT_FALSE(rec.offMainThread);
  }
  // The same large message fits under a larger bound; pings keep a quiet connection alive.
  WebSocketClient roomy(loop, {.idleTimeoutSeconds = 0.5, .maxMessageBytes = 1u << 20});
  // With 1 << 20, or 1,048,576 bytes, the 70,000-byte answer fits.
  Recorder rec;
  auto conn = roomy.Connect(server.Url(), rec.Handlers());
  ASSERT_TRUE(PumpUntil([&] { return rec.opened; }));
  conn.SendText("big:70000");
  // 1.2 seconds is more than twice the idle timeout of 0.5, so a connection without traffic would
  // be closed within the loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  while (std::chrono::steady_clock::now() < end && !rec.closed) {
    // The result is ignored, since a ping is refused while the last one is unanswered. Rounds are
    // about 0.1 seconds apart, well within the timeout.
    conn.Ping();
    Pump(0.1);
  }
  // The streamed message is evaluated only when the expectation fails, which is when closed holds
  // a value to read.
  EXPECT_FALSE(rec.closed.has_value()) << rec.closed->message;
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].first.size(), 70000u);
}

TEST_F(WebSocketClientTest, SendQueueIsBounded) {
  EchoServer server;
  // The bound is 65,536 bytes. Six messages of 10,000 make 60,000 and fit; the seventh would bring
  // the queue to 70,000. The sending loop runs no frames, so the close is recorded in the wait
  // after it.
  WebSocketClient client(loop, {.maxQueuedBytes = 64u << 10});
  Recorder rec;
  auto conn = client.Connect(server.Url(), rec.Handlers());
  // Queued before the upgrade completes: the bound holds for what waits.
  for (int i = 0; i < 10 && conn.IsActive(); ++i) conn.Send(Bytes(10000, 7));
  ASSERT_TRUE(PumpUntil([&] { return rec.closed.has_value(); }));
  EXPECT_EQ(rec.closed->error, WebSocketError::QueueFull) << rec.closed->message;
}

TEST_F(WebSocketClientTest, SecureConnectionsCheckTheCertificateAndTheHostName) {
  // Names both the host and the address, so URLs with either one match.
  const auto cert = TestCertificate::Make("localhost", "127.0.0.1");
  EchoServer server(cert);
  // Trusted as an issuer in its own rows but naming neither localhost nor the address, so those
  // connections can fail on the name alone.
  const auto other = TestCertificate::Make("elsewhere.example", "");
  EchoServer wrongName(other);
  struct Case {
    const char* name;
    std::string trusted;  // extra CA; empty: the system store only
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"trusted, by address", cert.certPem, server.Url(), true},
      {"trusted, by name", cert.certPem, server.UrlWithHost("localhost"), true},
      {"unknown issuer", "", server.Url(), false},
      {"trusted issuer, other name", other.certPem, wrongName.Url(), false},
      {"trusted issuer, other name by name", other.certPem, wrongName.UrlWithHost("localhost"), false},
  };
  for (const auto& c : cases) {
    // A row trusts either its extra CA or the system store, not both, so its result depends on one
    // source of trust.
    WebSocketClient client(loop, {.extraCaPem = c.trusted, .useSystemCaStore = c.trusted.empty()});
    Recorder rec;
    auto conn = client.Connect(c.url, rec.Handlers());
    conn.SendText("hello");
    // Ends on either outcome, so a row that goes the wrong way fails at the checks below and not
    // by running out of time.
    ASSERT_TRUE(PumpUntil([&] { return !rec.messages.empty() || rec.closed; })) << c.name;
    if (c.opens) {
      ASSERT_EQ(rec.messages.size(), 1u) << c.name << ": " << (rec.closed ? rec.closed->message : "");
      EXPECT_EQ(rec.messages[0].first, "hello");
    } else {
      ASSERT_TRUE(rec.closed) << c.name;
      EXPECT_EQ(rec.closed->error, WebSocketError::Tls) << c.name << ": " << rec.closed->message;
      EXPECT_FALSE(rec.opened) << c.name;
    }
  }
}

TEST_F(WebSocketClientTest, DroppedHandlesAndClientsNeverCallBack) {
  EchoServer server;
  Recorder rec;
  {
    WebSocketClient client(loop);
    {
      auto conn = client.Connect(server.Url(), rec.Handlers());
      ASSERT_TRUE(PumpUntil([&] { return rec.opened; }));
      conn.SendText("one");
      // The echo is on its way when the handle goes away.
    }
    auto moved = client.Connect(server.Url(), rec.Handlers());
    // The move hands the connection over: the old handle turns inactive, while the new one can
    // still send.
    WebSocketClient::Connection target = std::move(moved);
    EXPECT_FALSE(moved.IsActive());
    target.SendText("two");
    // No frames run during this sleep, so whatever the client receives stays posted to the loop
    // until the client is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The client goes away with its answers still posted to the loop.
  }
  // Counted after both handles and the client are destroyed. The frames that follow may take up
  // posted events but must not add to the recorder.
  const auto seen = rec.messages.size();
  Pump(0.3);
  EXPECT_EQ(rec.messages.size(), seen);
  EXPECT_FALSE(rec.closed.has_value());
}

}  // namespace
}  // namespace zindle
