// The HTTP front in-process: routing, keep-alive, and the hand-over of an upgrade request to the
// service that registered it (the hook a WebSocket service plugs into).
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "server/net/HttpServer.h"
#include "tests/server/TestSupport.h"

namespace zindle::server {
namespace {

namespace net = boost::asio;

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.Add(http::verb::post, "/echo", [](const HttpRequest& req, const RequestContext& ctx) {
      return JsonResponse(http::status::ok, {{"body", req.body()}, {"from", ctx.remoteAddress}});
    });
    router_.AddUpgrade("/live", [](boost::beast::tcp_stream stream, HttpRequest req, RequestContext) {
      const std::string reply = "taken over: " + std::string(View(req.target()));
      net::write(stream, net::buffer(reply));
      stream.socket().shutdown(net::ip::tcp::socket::shutdown_both);
    });
    server_.Start();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  void TearDown() override {
    server_.Stop();
    ioc_.stop();
    thread_.join();
  }

  Router router_;
  SystemWallClock clock_;
  net::io_context ioc_;
  HttpServer server_{ioc_, router_, clock_, HttpServerOptions{}};
  std::thread thread_;
};

TEST_F(HttpServerTest, RoutesRequestsOnOneKeptConnection) {
  test::HttpClient c(server_.Port());
  for (int i = 0; i < 3; ++i) {
    auto r = c.Post("/echo", {{"n", i}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["from"], "127.0.0.1");
    EXPECT_EQ(nlohmann::json::parse(r.body["body"].get<std::string>())["n"], i);
  }
  EXPECT_EQ(c.Get("/echo").status, 405);
  EXPECT_EQ(c.Post("/nothing", {}).status, 404);
  EXPECT_EQ(c.Connects(), 1);
  EXPECT_THROW(router_.Add(http::verb::post, "/echo", nullptr), std::logic_error);
}

// With serverTiming, each answer says how long the server held the request: at least the
// handler's own time, and well under the time between two requests of the client.
TEST_F(HttpServerTest, AnswersTellTheServersOwnTimeOnlyWhenAsked) {
  router_.Add(http::verb::post, "/slow", [](const HttpRequest&, const RequestContext&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return JsonResponse(http::status::ok, {{"done", true}});
  });
  HttpServerOptions timed;
  timed.serverTiming = true;
  HttpServer timedServer(ioc_, router_, clock_, timed);
  timedServer.Start();
  auto ownMs = [](const test::HttpResult& r) {
    auto it = r.raw.find("Server-Timing");
    if (it == r.raw.end()) return -1.0;
    const std::string value(it->value());
    EXPECT_EQ(value.rfind("app;dur=", 0), 0u) << value;
    return std::stod(value.substr(8));
  };
  test::HttpClient c(timedServer.Port());
  const double slow = ownMs(c.Post("/slow", {}));
  EXPECT_GE(slow, 20.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // idle time between requests does not count
  const double quick = ownMs(c.Post("/echo", {{"n", 1}}));
  EXPECT_GE(quick, 0.0);
  EXPECT_LT(quick, 50.0);
  EXPECT_GE(ownMs(c.Post("/nothing", {})), 0.0);  // errors too
  test::HttpClient plain(server_.Port());
  EXPECT_EQ(ownMs(plain.Post("/echo", {{"n", 1}})), -1.0);
  timedServer.Stop();
}

TEST_F(HttpServerTest, AnUpgradeRequestIsHandedToItsService) {
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), server_.Port()});
  const std::string request =
      "GET /live?room=1 HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  net::write(socket, net::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  net::read(socket, net::dynamic_buffer(answer), ec);
  EXPECT_EQ(answer, "taken over: /live?room=1");

  // An upgrade to a path no service took is answered as plain HTTP.
  HttpRequest other{http::verb::get, "/echo", 11};
  other.set(http::field::connection, "Upgrade");
  other.set(http::field::upgrade, "websocket");
  test::HttpClient c(server_.Port());
  EXPECT_EQ(c.Send(std::move(other)).status, 405);
}

}  // namespace
}  // namespace zindle::server
