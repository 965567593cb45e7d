// The watchdog ends a wait on a socket whose answer never comes, and leaves alone one whose
// watch ended in time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server/rooms/QueryWatchdog.h"

namespace zindle::server::test {
namespace {

using namespace std::chrono_literals;

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

TEST(QueryWatchdogTest, AWaitPastTheLimitEndsAndOneReleasedInTimeIsLeftAlone) {
  QueryWatchdog watchdog(100ms);
  SocketPair silent, answered;
  auto late = watchdog.Watch(silent.fd[0]);
  {
    auto inTime = watchdog.Watch(answered.fd[0]);
    EXPECT_FALSE(inTime.Release());
  }
  // Nothing ever arrives on `silent`: only the watchdog can end this wait (bounded at 5 s).
  pollfd p{silent.fd[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char byte = 0;
  EXPECT_EQ(::read(silent.fd[0], &byte, 1), 0);  // shut down: the read ends as on a closed peer
  EXPECT_TRUE(late.Release());
  // The socket whose watch ended in time still carries data long after the limit.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(::write(answered.fd[1], "x", 1), 1);
  EXPECT_EQ(::read(answered.fd[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

}  // namespace
}  // namespace zindle::server::test
