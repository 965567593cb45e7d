// zindle-netfault as the online tests use it: a real proxy process between loopback sockets and
// an echo server, driven over its control port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "NetFaultHarness.h"

namespace zindle::testing {
namespace {

// Echoes every byte back on each connection, one thread per connection.
class EchoServer {
 public:
  EchoServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 in this zeroed address, so bind takes any free port and several servers can
    // run side by side.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening starts before the acceptor thread exists, so a client may connect as soon as the
    // constructor returns; it waits in the backlog until accepted.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("echo server");
    }
    // Reads back the port the kernel picked; it arrives in network byte order, hence the ntohs
    // below.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms limit brings the loop back to stop_ even when nobody connects; a plain accept
        // could block the destructor's join forever.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        std::lock_guard lock(mutex_);
        clients_.push_back(c);
        workers_.emplace_back([this, c] {
          char buf[65536];
          while (!stop_) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            // A short send also ends the connection, because going on would drop the rest of the
            // block from the echo.
            if (::send(c, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
          }
          ::shutdown(c, SHUT_RDWR);
        });
      }
    });
  }
  // The order matters. The acceptor is joined first because it alone adds to workers_ and
  // clients_, so both lists are final when walked here. Descriptors are closed only after the
  // workers have ended, so none of them can touch a reused number.
  ~EchoServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& w : workers_) w.join();
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> clients_;
};

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Waits (bounded) until the proxy lists `n` connections.
bool WaitForConnections(NetFaultProcess& proxy, std::size_t n) {
  // At least two seconds of tries, since the proxy may list a connection slightly later than the
  // client's connect returns.
  for (int i = 0; i < 100; ++i) {
    const std::string list = proxy.Command("list");
    // Only the last line counts: the text after the final line break, or the whole answer when
    // there is none. Command has already stripped trailing breaks, so "ok 1" compares exactly.
    if (list.size() >= 4 && list.substr(list.rfind('\n') == std::string::npos ? 0 : list.rfind('\n') + 1) ==
                                "ok " + std::to_string(n)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(NetFault, PassesBothWaysAndCountsTheBytes) {
  EchoServer echo;
  // Declared after echo because it needs its port, and therefore destroyed before it.
  NetFaultProcess proxy(echo.port());
  LoopbackSocket s(proxy.port());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.Send("hello"));
  EXPECT_EQ(s.Receive(5, 5), "hello");
  ASSERT_TRUE(WaitForConnections(proxy, 1));
  // The echo has already arrived, so the five bytes of "hello" have passed once in each direction.
  EXPECT_NE(proxy.Command("list").find("mode=pass delay=0 throttle=0 up=5 down=5"), std::string::npos);
}

TEST(NetFault, BlackholeHoldsTrafficUntilPassedAgainAndLosesNothing) {
  EchoServer echo;
  NetFaultProcess proxy(echo.port());
  LoopbackSocket s(proxy.port());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(WaitForConnections(proxy, 1));
  EXPECT_EQ(proxy.Command("blackhole"), "ok 1");
  ASSERT_TRUE(s.Send("held"));
  // Waits the full half second; an empty result with closed still false means held back, not
  // disconnected.
  EXPECT_EQ(s.Receive(4, 0.5), "");
  EXPECT_FALSE(s.closed);
  EXPECT_EQ(proxy.Command("pass all"), "ok 1");
  // Nothing is sent again, so these are the bytes written during the blackhole.
  EXPECT_EQ(s.Receive(4, 5), "held");
}

TEST(NetFault, CutClosesOneConnectionAndRefusesNewOnesForAWhile) {
  EchoServer echo;
  NetFaultProcess proxy(echo.port());
  LoopbackSocket a(proxy.port());
  // Waiting here before opening b puts a first in the proxy, which the lookup of the first "conn "
  // entry below relies on.
  ASSERT_TRUE(WaitForConnections(proxy, 1));
  LoopbackSocket b(proxy.port());
  ASSERT_TRUE(WaitForConnections(proxy, 2));
  const std::string list = proxy.Command("list");
  const int first = std::atoi(list.substr(list.find("conn ") + 5).c_str());
  EXPECT_EQ(proxy.Command("cut " + std::to_string(first) + " 1"), "ok 1");
  // Called for its side effect: closed is set only when a read meets the end of the connection.
  a.Receive(1, 5);
  EXPECT_TRUE(a.closed);
  // The other connection is untouched.
  ASSERT_TRUE(b.Send("still"));
  EXPECT_EQ(b.Receive(5, 5), "still");
  // During the refusal a new connection is closed at once...
  LoopbackSocket c(proxy.port());
  c.Receive(1, 2);
  EXPECT_TRUE(c.closed);
  // ...and afterwards it goes through again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  LoopbackSocket d(proxy.port());
  ASSERT_TRUE(d.Send("back"));
  EXPECT_EQ(d.Receive(4, 5), "back");
  EXPECT_EQ(proxy.Command("cut 999"), "error no connection 999");
}

TEST(NetFault, DelayAndThrottleSlowTrafficDown) {
  EchoServer echo;
  NetFaultProcess proxy(echo.port());
  // Set for all: the connection made afterwards gets it too.
  EXPECT_EQ(proxy.Command("delay 300"), "ok 0");
  LoopbackSocket s(proxy.port());
  auto t = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.Send("slow"));
  EXPECT_EQ(s.Receive(4, 5), "slow");
  // The bound sits 50 ms under the nominal 600 ms to allow for timer rounding.
  EXPECT_GE(SecondsSince(t), 0.55);  // 300 ms each way
  EXPECT_EQ(proxy.Command("pass"), "ok 1");
  EXPECT_EQ(proxy.Command("throttle 20000"), "ok 1");
  const std::string block(10000, 'x');
  // The clock restarts before Send, so time spent blocked in sending counts as well.
  t = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.Send(block));
  EXPECT_EQ(s.Receive(block.size(), 10), block);
  EXPECT_GE(SecondsSince(t), 0.4);  // half a second at 20 kB/s (the two ways overlap)
}

TEST(NetFault, BadCommandsAreRefused) {
  EchoServer echo;
  NetFaultProcess proxy(echo.port());
  // Covers an empty line, an unknown word, missing, negative and non-numeric arguments, and
  // surplus ones.
  for (const char* bad : {"", "jump", "delay", "delay -5", "delay x all", "throttle 1 2 3", "cut all x", "refuse",
                          "blackhole 1 2", "pass abc"}) {
    EXPECT_EQ(proxy.Command(bad).rfind("error", 0), 0u) << bad;
  }
}

}  // namespace
}  // namespace zindle::testing
