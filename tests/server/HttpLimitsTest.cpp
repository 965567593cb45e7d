// The bounds the server keeps against hostile or runaway clients, seen from outside.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "tests/server/TestSupport.h"

namespace zindle::server {
namespace {

using nlohmann::json;

// Sends `bytes` on a fresh connection for as long as the server takes them, then reads what it
// answers until it closes the connection or 5 s pass.
std::string RawExchange(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(fd, 0);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server stopped reading and closed
      sent += static_cast<std::size_t>(n);
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// A connected socket from 127.0.0.1, or -1.
int OpenConnection(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed `fd` (it reads the end of the stream), waiting up to `ms`.
bool ClosedByServer(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK) <= 0;
}

// A chunked POST /login whose last chunk is followed by `trailers`.
std::string ChunkedLoginWithTrailers(const std::string& trailers) {
  return "POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\n{}\r\n0\r\n" +
         trailers + "\r\n";
}

class HttpLimitsTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--data", dir_.Path().string(), "--title", "NEW", "--threads", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<test::ServerProcess>(args);
    server_->Start();
  }
  test::HttpResult Login(test::HttpClient& c, const std::string& id, bool create = true) {
    return c.Post("/login", {{"titleId", "NEW"}, {"customId", id}, {"createAccount", create}});
  }

  test::TempDir dir_;
  std::unique_ptr<test::ServerProcess> server_;
};

TEST_F(HttpLimitsTest, BadRequestsGetClearAnswersOnAKeptConnection) {
  Start({"--max-body-bytes", "1024", "--rate-per-address", "0", "--login-rate-per-address", "0"});
  test::HttpClient c(server_->Port());
  EXPECT_EQ(c.Get("/health").body["status"], "ok");

  struct Case {
    http::verb method;
    const char* path;
    std::string body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {http::verb::post, "/login", "{not json", 400, "InvalidRequest"},
      {http::verb::post, "/login", "[1,2]", 400, "InvalidRequest"},
      {http::verb::post, "/login", R"({"titleId":"NEW"})", 400, "InvalidRequest"},
      {http::verb::post, "/login", "{\"titleId\":\"NEW\",\"customId\":\"\xff\xfe\"}", 400, "InvalidRequest"},
      {http::verb::post, "/nowhere", "{}", 404, "UnknownOperation"},
      {http::verb::get, "/login", "", 405, "MethodNotAllowed"},
      {http::verb::post, "/coins/undo", "{}", 401, "TicketMissing"},
  };
  for (const auto& k : cases) {
    HttpRequest req{k.method, k.path, 11};
    req.body() = k.body;
    auto r = c.Send(std::move(req));
    EXPECT_EQ(r.status, k.status) << k.path << " " << k.body;
    EXPECT_EQ(r.body.value("error", ""), k.error) << k.path << " " << k.body;
  }
  EXPECT_EQ(c.Connects(), 1);  // every answer above kept the connection open

  HttpRequest big{http::verb::post, "/login", 11};
  big.body() = std::string(2048, ' ');
  auto r = c.Send(std::move(big));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body["error"], "BodyTooLarge");
  EXPECT_EQ(c.Get("/health").status, 200);  // on a new connection
}

TEST_F(HttpLimitsTest, MalformedHttpIsRefusedAndTheServerCarriesOn) {
  Start({});
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), server_->Port()});
  const std::string garbage = "BLAH / HTTP/9\r\nno colon here\r\n\r\n";
  net::write(socket, net::buffer(garbage));
  std::string answer;
  boost::system::error_code ec;
  std::array<char, 512> buf{};
  while (!ec) {
    auto n = socket.read_some(net::buffer(buf), ec);
    answer.append(buf.data(), n);
  }
  EXPECT_NE(answer.find("400"), std::string::npos) << answer;
  test::HttpClient c(server_->Port());
  EXPECT_EQ(c.Get("/health").status, 200);
}

TEST_F(HttpLimitsTest, OversizedTrailersAreRefusedAndTheServerCarriesOn) {
  Start({});
  // One trailer field longer than a header field may be.
  RawExchange(server_->Port(), ChunkedLoginWithTrailers("X-T: " + std::string(65'534, 't') + "\r\n"));
  test::HttpClient c(server_->Port());
  EXPECT_EQ(c.Get("/health").status, 200);

  // Many large trailer fields on one connection: what the server holds for them stays bounded.
  const long before = server_->PeakMemoryKiB();
  std::string many;
  for (int i = 0; i < 400; ++i) many += "X-T" + std::to_string(i) + ": " + std::string(60'000, 't') + "\r\n";
  RawExchange(server_->Port(), ChunkedLoginWithTrailers(many));
  EXPECT_EQ(c.Get("/health").status, 200);
  const long after = server_->PeakMemoryKiB();
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 8 * 1024) << "peak memory grew from " << before << " to " << after << " KiB";

  // A trailer within bounds still completes its request.
  const auto answer = RawExchange(server_->Port(), ChunkedLoginWithTrailers("X-T: small\r\n"));
  EXPECT_NE(answer.find("400 Bad Request"), std::string::npos) << answer;  // {} is not a login
}

TEST_F(HttpLimitsTest, AFailingConnectionDoesNotStopTheServer) {
  // With headers allowed beyond what one field can hold, the HTTP parser throws on a huge field:
  // that connection ends, the server carries on serving the others.
  Start({"--max-header-bytes", "200000"});
  test::HttpClient c(server_->Port());
  EXPECT_EQ(c.Get("/health").status, 200);
  for (int i = 0; i < 4; ++i) {  // more times than the server has threads
    RawExchange(server_->Port(), "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70'000, 'b') + "\r\n\r\n");
  }
  EXPECT_EQ(c.Get("/health").status, 200);
}

TEST_F(HttpLimitsTest, OneAddressHoldingManyConnectionsLeavesRoomForOthers) {
  Start({"--max-connections", "100"});  // each address may hold 64 of them
  std::vector<int> idle;
  for (int i = 0; i < 120; ++i) {
    const int fd = OpenConnection(server_->Port());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  test::HttpClient other(server_->Port(), "127.0.0.2");
  EXPECT_EQ(other.Get("/health").status, 200);
  EXPECT_EQ(other.Post("/login", {{"titleId", "NEW"}, {"customId", "device-A"}, {"createAccount", true}}).status, 200);

  // The address over its cap had the surplus closed at once; the rest stay open, idle.
  int closed = 0;
  for (int round = 0; round < 20 && closed != 120 - 64; ++round) {
    closed = static_cast<int>(std::count_if(idle.begin(), idle.end(), [](int fd) { return ClosedByServer(fd, 0); }));
    if (closed != 120 - 64) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(closed, 120 - 64);
  for (int fd : idle) ::close(fd);
}

TEST_F(HttpLimitsTest, ARequestTricklingInIsCutOffAtItsDeadline) {
  Start({"--request-seconds", "1", "--idle-seconds", "30"});
  const int slow = OpenConnection(server_->Port());
  const int quiet = OpenConnection(server_->Port());
  ASSERT_GE(slow, 0);
  ASSERT_GE(quiet, 0);
  const std::string start = "GET /health HTTP/1.1\r\nHost: x\r\n";
  ::send(slow, start.data(), start.size(), MSG_NOSIGNAL);
  // One header line every 100 ms, for up to 5 s: each line is progress, none buys more time.
  const auto begin = std::chrono::steady_clock::now();
  bool cut = false;
  for (int i = 0; i < 50 && !cut; ++i) {
    cut = ClosedByServer(slow, 100);
    const std::string line = "X-Line-" + std::to_string(i) + ": b\r\n";
    if (!cut) ::send(slow, line.data(), line.size(), MSG_NOSIGNAL);
  }
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_TRUE(cut);
  EXPECT_LT(took, std::chrono::seconds(3));
  ::close(slow);

  // A connection waiting quietly between requests has the idle time, not the request time.
  EXPECT_FALSE(ClosedByServer(quiet, 200));
  const auto request = std::string("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ::send(quiet, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[1024];
  ssize_t n;
  while ((n = ::recv(quiet, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(quiet);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
}

TEST_F(HttpLimitsTest, AnAddressSendingTooFastIsToldToWait) {
  Start({"--rate-per-address", "0.01", "--burst-per-address", "3"});
  test::HttpClient c(server_->Port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Get("/health").status, 200);
  auto r = c.Get("/health");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body["error"], "RateLimited");
  EXPECT_GE(std::stoi(std::string(r.raw[http::field::retry_after])), 1);
}

TEST_F(HttpLimitsTest, HammeringLoginsAreLimitedPerIdAndPerAddress) {
  Start({"--rate-per-address", "0", "--login-rate-per-id", "0.001", "--login-burst-per-id", "3",
         "--login-rate-per-address", "0.001", "--login-burst-per-address", "12"});
  test::HttpClient c(server_->Port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Login(c, "device-A").status, 200);
  auto hammered = Login(c, "device-A");
  EXPECT_EQ(hammered.status, 429);
  EXPECT_EQ(hammered.body["error"], "RateLimited");
  EXPECT_EQ(Login(c, "device-B").status, 200);  // another id is not held up

  // A failed login costs more: with a burst of 3, one miss uses up the id.
  EXPECT_EQ(Login(c, "device-C", false).status, 404);
  EXPECT_EQ(Login(c, "device-C", true).status, 429);

  // The address has spent 3 + 1 + 1 + 1 + 1 tokens, and 4 more for the miss: one login is left.
  EXPECT_EQ(Login(c, "device-D").status, 200);
  EXPECT_EQ(Login(c, "device-E").status, 429);
}

TEST_F(HttpLimitsTest, AnAccountSendingTooFastIsToldToWait) {
  Start({"--rate-per-address", "0", "--account-rate", "0.001", "--account-burst", "2"});
  test::HttpClient c(server_->Port());
  const std::string ticket = Login(c, "device-A").body["ticket"];
  const std::string other = Login(c, "device-B").body["ticket"];
  EXPECT_EQ(c.Post("/currency/balance", json::object(), ticket).status, 200);
  EXPECT_EQ(c.Post("/currency/balance", json::object(), ticket).status, 200);
  EXPECT_EQ(c.Post("/currency/balance", json::object(), ticket).status, 429);
  EXPECT_EQ(c.Post("/currency/balance", json::object(), other).status, 200);
}

}  // namespace
}  // namespace zindle::server
