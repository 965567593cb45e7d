/*
 * Runs the HTTP client against small blocking servers on loopback ports and checks what reaches
 * its callbacks. A server answers on its own thread, while the client's callbacks run on the
 * test's thread and only while the main loop runs frames, so a test has to pump the loop to see an
 * answer. The fixture holds that loop and the helpers that pump it. The tests cover round trips,
 * failure kinds, cancellation, requests in parallel and certificate checks; URL parsing is tested
 * at the end without any network.
 */
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

#include "platform/Clock.h"
#include "platform/TestCertificate.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

namespace zindle {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

using testing::TestCertificate;

// A tiny blocking server on a loopback port: each connection is handed to `handler` on the
// server's thread, one at a time.
class TestServer {
 public:
  using Handler = std::function<void(beast::tcp_stream&)>;
  using TlsHandler = std::function<void(beast::ssl_stream<beast::tcp_stream>&)>;

  explicit TestServer(Handler handler) : handler_(std::move(handler)) { Start(); }
  // tls_ must be complete before Start, because the server thread reads it from the first
  // connection on. Whether it is set also decides which of the two handlers runs and which scheme
  // Url gives.
  TestServer(const TestCertificate& cert, TlsHandler handler) : tlsHandler_(std::move(handler)) {
    tls_.emplace(ssl::context::tls_server);
    tls_->use_certificate_chain(asio::buffer(cert.certPem));
    tls_->use_private_key(asio::buffer(cert.keyPem), ssl::context::pem);
    Start();
  }
  // accept blocks, so setting stop_ alone would not end the thread. The flag is set first, then
  // the connection below makes accept return and the loop sees the flag. A handler that is still
  // running is waited for in join, so a slow one delays the end of its test.
  ~TestServer() {
    stop_ = true;
    boost::system::error_code ec;
    // Wake the accept with a connection of our own.
    tcp::socket poke(ioc_);
    // A failed connect goes into ec, since an exception leaving a destructor would end the
    // program.
    poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string Url(const std::string& target = "/") const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
  }
  int connections() const { return connections_; }

 private:
  void Start() {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system pick a free port, so servers running side by side do not clash. The
    // number is read back before the thread starts, so port_ needs no lock.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      while (!stop_) {
        boost::system::error_code ec;
        tcp::socket socket(ioc_);
        acceptor_.accept(socket, ec);
        if (ec || stop_) break;
        ++connections_;
        // The stream lives for one pass of the loop, so the connection closes once the handler
        // returns. The servers that hang up or mark the end of a body by closing rely on this.
        beast::tcp_stream stream(std::move(socket));
        try {
          if (tls_) {
            beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls_);
            // When a client breaks off the handshake, for instance because it refuses the
            // certificate, ec takes the error and the handler is not run.
            secure.handshake(ssl::stream_base::server, ec);
            if (!ec) tlsHandler_(secure);
          } else {
            handler_(stream);
          }
        } catch (const std::exception&) {
          // The client went away mid-answer; the next connection is served as usual.
        }
      }
    });
  }

  // Must stay above acceptor_, which is built from it and has to be destroyed before it.
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::optional<ssl::context> tls_;
  Handler handler_;
  TlsHandler tlsHandler_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

// Blocks until a whole request is in and throws if the connection breaks; the server loop catches
// that. Bytes read past the request are lost with the local buffer, so a connection serves one
// request.
template <class Stream>
http::request<http::string_body> ReadRequest(Stream& stream) {
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  http::read(stream, buffer, req);
  return req;
}

template <class Stream>
void Reply(Stream& stream, http::status status, std::string body, std::string type = "application/json") {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, type);
  res.body() = std::move(body);
  // Derives Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  http::write(stream, res);
}

// Echoes the request back as JSON.
void Echo(beast::tcp_stream& s) {
  auto req = ReadRequest(s);
  // A header the request does not have comes out as an empty string.
  nlohmann::json j{{"method", std::string(req.method_string())},
                   {"target", std::string(req.target())},
                   {"body", req.body()},
                   {"host", std::string(req[http::field::host])},
                   {"auth", std::string(req[http::field::authorization])},
                   {"type", std::string(req[http::field::content_type])}};
  Reply(s, http::status::ok, j.dump());
}

// clock, scheduler and loop are each built from the one before, so their order matters. mainThread
// is taken while the fixture is constructed, on the thread that later runs the test and the
// frames.
struct HttpClientFixture : ::testing::Test {
  SteadyClock clock;
  Scheduler scheduler{clock};
  MainLoop loop{scheduler};
  std::thread::id mainThread = std::this_thread::get_id();

  // Runs frames until `done` holds or `seconds` of real time pass.
  bool PumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    // With a condition that stays false this becomes a plain wait of `seconds` during which frames
    // keep running; the cancellation test uses it that way to give unwanted callbacks time to show
    // up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      loop.RunFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Sends one request and waits for its answer.
  HttpResponse Call(HttpClient& client, HttpRequest request) {
    std::optional<HttpResponse> got;
    client.Send(std::move(request), [&](HttpResponse r) {
      EXPECT_EQ(std::this_thread::get_id(), mainThread);
      got = std::move(r);
    });
    EXPECT_TRUE(PumpUntil([&] { return got.has_value(); }));
    // Without an answer the expectation above has already failed the test; the default response
    // spares the caller from reading an empty optional.
    return got.value_or(HttpResponse{});
  }
};

TEST_F(HttpClientFixture, JsonRoundTripIsAnsweredOnTheMainLoopOnly) {
  TestServer server(Echo);
  HttpClient client(loop);
  std::optional<HttpResponse> got;
  client.SendJson("POST", server.Url("/v1/login?x=1"), {{"customId", "abc"}}, {{"Authorization", "Bearer t"}},
                  [&](HttpResponse r) {
                    EXPECT_EQ(std::this_thread::get_id(), mainThread);
                    got = std::move(r);
                  });
  // The network thread answers quickly, but the callback waits for the main loop's next frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(got.has_value());
  // A request counts as in flight until its callback has been delivered, not just until the answer
  // is in.
  EXPECT_EQ(client.InFlight(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return got.has_value(); }));
  ASSERT_TRUE(got->Ok()) << got->errorMessage;
  EXPECT_EQ(got->status, 200);
  // Beast sends the name as Content-Type; asking in lower case checks that the lookup does not
  // depend on capitals.
  EXPECT_EQ(got->Header("content-type"), "application/json");
  auto j = got->Json();
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["method"], "POST");
  EXPECT_EQ((*j)["target"], "/v1/login?x=1");
  // The echoed body is a string that itself holds JSON. Parsing it again compares values, whatever
  // spacing the client used.
  EXPECT_EQ(nlohmann::json::parse((*j)["body"].get<std::string>()), (nlohmann::json{{"customId", "abc"}}));
  // The port belongs in Host because it is not the scheme's default.
  EXPECT_EQ((*j)["host"], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ((*j)["auth"], "Bearer t");
  EXPECT_EQ((*j)["type"], "application/json");
  EXPECT_EQ(client.InFlight(), 0u);
}

TEST_F(HttpClientFixture, ErrorStatusArrivesWithItsBody) {
  TestServer server([](beast::tcp_stream& s) {
    ReadRequest(s);
    Reply(s, http::status::service_unavailable, R"({"error":"busy"})");
  });
  HttpClient client(loop);
  auto r = Call(client, {.method = "GET", .url = server.Url("/health")});
  // A 503 is still an answer: Arrived holds while Ok does not, and the body stays readable for the
  // error text.
  EXPECT_TRUE(r.Arrived());
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.Json().value()["error"], "busy");
}

TEST_F(HttpClientFixture, FailuresAreReportedWithTheirKind) {
  // A port that was just free: nothing listens there.
  std::uint16_t closedPort = 0;
  {
    asio::io_context ioc;
    tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    closedPort = a.local_endpoint().port();
  }
  TestServer silent([](beast::tcp_stream& s) {
    ReadRequest(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  TestServer huge([](beast::tcp_stream& s) {
    ReadRequest(s);
    Reply(s, http::status::ok, std::string(5000, 'x'), "text/plain");
  });
  // The same size without a declared length: chunked, and delimited by closing the connection.
  TestServer hugeChunked([](beast::tcp_stream& s) {
    ReadRequest(s);
    http::response<http::string_body> res{http::status::ok, 11};
    res.body() = std::string(5000, 'x');
    // Chunked framing takes the place of Content-Length, so the client learns the size only while
    // reading and must count bytes as they come.
    res.chunked(true);
    http::write(s, res);
  });
  TestServer hugeUntilClose([](beast::tcp_stream& s) {
    ReadRequest(s);
    // With neither a length nor chunks, the body ends where the connection does. The joined string
    // is a temporary, but it lives until this blocking write has returned.
    asio::write(s.socket(), asio::buffer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'x')));
  });
  TestServer hugeHeader([](beast::tcp_stream& s) {
    ReadRequest(s);
    http::response<http::string_body> res{http::status::ok, 11};
    res.set("X-Big", std::string(40000, 'h'));
    // The body is empty, so TooLarge can come only from the 40000-byte header field.
    res.prepare_payload();
    http::write(s, res);
  });
  TestServer garbage([](beast::tcp_stream& s) {
    ReadRequest(s);
    // The std::string leaves out the literal's closing NUL, which a buffer over the bare char
    // array would send too.
    asio::write(s.socket(), asio::buffer(std::string("this is not http\r\n\r\n")));
  });
  // Takes the request and returns, so the client sees the connection close without a byte of
  // answer.
  TestServer hangUp([](beast::tcp_stream& s) { ReadRequest(s); });

  struct Case {
    const char* name;
    HttpRequest request;
    HttpError expected;
  };
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  // Fields a case does not name keep HttpRequest's defaults, so each request differs from a plain
  // one only in what it is meant to provoke.
  std::vector<Case> cases = {
      {"refused", {.url = closedUrl}, HttpError::Connect},
      {"timeout", {.url = silent.Url(), .timeoutSeconds = 0.3}, HttpError::Timeout},
      {"body too large", {.url = huge.Url(), .maxResponseBytes = 4096}, HttpError::TooLarge},
      {"chunked body too large", {.url = hugeChunked.Url(), .maxResponseBytes = 4096}, HttpError::TooLarge},
      {"close-delimited body too large", {.url = hugeUntilClose.Url(), .maxResponseBytes = 4096}, HttpError::TooLarge},
      {"header too large", {.url = hugeHeader.Url()}, HttpError::TooLarge},
      {"not http", {.url = garbage.Url()}, HttpError::Protocol},
      {"closed without answer", {.url = hangUp.Url()}, HttpError::Protocol},
      {"relative url", {.url = "/v1/login"}, HttpError::InvalidRequest},
      {"other scheme", {.url = "ftp://127.0.0.1/"}, HttpError::InvalidRequest},
      {"unknown host", {.url = "http://no-such-host.invalid/"}, HttpError::Resolve},
      {"header injection", {.url = huge.Url(), .headers = {{"X-A", "v\r\nX-Evil: 1"}}}, HttpError::InvalidRequest},
      {"bad method", {.method = "GE T", .url = huge.Url()}, HttpError::InvalidRequest},
  };
  HttpClient client(loop);
  for (auto& c : cases) {
    // (The silent server hangs up after 1.5 s, which would read as a broken answer: a Timeout
    // means the deadline ended the request first.)
    auto r = Call(client, c.request);
    EXPECT_EQ(r.error, c.expected) << c.name << ": " << r.errorMessage;
    EXPECT_FALSE(r.Ok()) << c.name;
    // This matters for the bodies that are too large: part of the 5000 bytes may have been read,
    // yet none of it is handed over.
    EXPECT_TRUE(r.body.empty()) << c.name;
  }
  // The same body fits under a larger bound.
  for (auto* server : {&huge, &hugeChunked, &hugeUntilClose}) {
    // Success here shows that it was the 4096-byte bound, and not the way the body is framed, that
    // failed these servers above.
    auto fits = Call(client, {.url = server->Url(), .maxResponseBytes = 8192});
    EXPECT_TRUE(fits.Ok()) << fits.errorMessage;
    EXPECT_EQ(fits.body.size(), 5000u);
  }
}

TEST_F(HttpClientFixture, CancelledOrOrphanedRequestsNeverCallBack) {
  TestServer slow([](beast::tcp_stream& s) {
    auto req = ReadRequest(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Reply(s, http::status::ok, "{}");
  });
  bool called = false;
  {
    HttpClient client(loop);
    CancellationSource source;
    client.Send({.url = slow.Url()}, [&](HttpResponse) { called = true; }, source.Token());
    // 50 ms is enough to get the request under way but ends well before the server's 300 ms are
    // over, so the cancel hits a running request.
    PumpUntil([] { return false; }, 0.05);
    source.Cancel();
    ASSERT_TRUE(PumpUntil([&] { return client.InFlight() == 0; }));
    // Half a second outlasts the server's delay, so an answer that slipped past the cancel would
    // have called back by now.
    PumpUntil([] { return false; }, 0.5);
    EXPECT_FALSE(called);

    // An already cancelled token does not even start the request.
    client.Send({.url = slow.Url()}, [&](HttpResponse) { called = true; }, source.Token());
    // Checked with no frame in between: the count must be zero as soon as Send returns.
    EXPECT_EQ(client.InFlight(), 0u);

    // A request still running when the client goes away is dropped with it.
    client.Send({.url = slow.Url()}, [&](HttpResponse) { called = true; });
    PumpUntil([] { return false; }, 0.05);
  }
  // `called` is declared outside the block, so a stray callback after the client's end would still
  // set it and be noticed here.
  PumpUntil([] { return false; }, 0.6);
  EXPECT_FALSE(called);
}

TEST_F(HttpClientFixture, ManyRequestsInFlightAllAnswer) {
  TestServer server(Echo);
  HttpClient client(loop);
  // A plain int will do, because the callbacks run on this thread while it pumps the loop.
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    // i is captured by value since each callback runs long after its pass of the loop; it ties
    // every answer to its own request.
    client.Send({.url = server.Url("/n/" + std::to_string(i))}, [&, i](HttpResponse r) {
      EXPECT_TRUE(r.Ok());
      EXPECT_EQ(r.Json().value()["target"], "/n/" + std::to_string(i));
      ++answered;
    });
  }
  EXPECT_TRUE(PumpUntil([&] { return answered == 20; }));
}

TEST_F(HttpClientFixture, TlsVerifiesTheCertificateAndTheHostName) {
  const auto cert = TestCertificate::Make("localhost", "127.0.0.1");
  auto tlsEcho = [](beast::ssl_stream<beast::tcp_stream>& s) {
    auto req = ReadRequest(s);
    Reply(s, http::status::ok, nlohmann::json{{"target", std::string(req.target())}}.dump());
  };
  TestServer server(cert, tlsEcho);
  {
    // With the system store off, trust can come only from the certificate given here.
    HttpClient trusting(loop, {.extraCaPem = cert.certPem, .useSystemCaStore = false});
    auto r = Call(trusting, {.url = server.Url("/secure")});
    ASSERT_TRUE(r.Ok()) << r.errorMessage;
    EXPECT_EQ(r.Json().value()["target"], "/secure");
  }
  {
    HttpClient stranger(loop);  // the system's store does not know our certificate
    auto r = Call(stranger, {.url = server.Url("/secure")});
    EXPECT_EQ(r.error, HttpError::Tls) << r.errorMessage;
  }
  // A certificate for another name is refused even when its issuer is trusted.
  const auto other = TestCertificate::Make("elsewhere.example", "");
  TestServer wrongName(other, tlsEcho);
  HttpClient trusting(loop, {.extraCaPem = other.certPem, .useSystemCaStore = false});
  auto r = Call(trusting, {.url = wrongName.Url("/secure")});
  EXPECT_EQ(r.error, HttpError::Tls) << r.errorMessage;
}

TEST(UrlTest, ParsesAbsoluteHttpAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    bool tls;
    const char* host;
    int port;
    const char* target;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/v1/login", true, false, "127.0.0.1", 8080, "/v1/login"},
      {"HTTPS://Example.com", true, true, "Example.com", 443, "/"},
      {"http://host?x=1#frag", true, false, "host", 80, "/?x=1"},
      {"http://[::1]:9000/a#b", true, false, "::1", 9000, "/a"},
      {"http://host:0/", false, false, "", 0, ""},
      {"http://host:70000/", false, false, "", 0, ""},
      {"http://host:/", false, false, "", 0, ""},
      {"http://user:pw@host/", false, false, "", 0, ""},
      {"http:///path", false, false, "", 0, ""},
      {"http://ho st/", false, false, "", 0, ""},
      {"http://[zz]/", false, false, "", 0, ""},
      {"3", false, false, "", 0, ""},
      {"", false, false, "", 0, ""},
      {"file:///etc/passwd", false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    auto url = Url::Parse(c.text);
    EXPECT_EQ(url.has_value(), c.ok) << c.text;
    // Skips the refused rows, and also keeps an empty result from being dereferenced when a row
    // that should parse does not.
    if (!url || !c.ok) continue;
    EXPECT_EQ(url->tls, c.tls) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
  }
  // host is stored without the brackets of an IPv6 address, so the header has to put them back.
  // The second case shows that a default port, 443 for https, is left out.
  EXPECT_EQ(Url::Parse("http://[::1]:9000/")->HostHeader(), "[::1]:9000");
  EXPECT_EQ(Url::Parse("https://a.b/")->HostHeader(), "a.b");
}

}  // namespace
}  // namespace zindle
