// zindle-room, each run its own process, against the real server: one watches a room it
// created while others list the rooms, send an event and fail to join a missing room.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "online/RoomServerFixture.h"
#include "online/RoomToolRun.h"

namespace zindle::testing {
namespace {

std::filesystem::path ToolBinary() { return std::filesystem::path(ZINDLE_BINARY_DIR) / "tools" / "zindle-room" / "zindle-room"; }

// A running zindle-room of this build.
struct Tool : RoomToolRun {
  explicit Tool(const std::vector<std::string>& args) : RoomToolRun(ToolBinary().string(), args) {}
};

TEST_F(RoomServerTest, TheCommandLineClientListsSendsAndWatches) {
  ASSERT_TRUE(std::filesystem::exists(ToolBinary())) << "build the zindle-room target";
  auto base = [&](const std::string& device) {
    return std::vector<std::string>{"--server", RoomsUrl(), "--login", server_->Url(), "--title", "NEW",
                                    "--device-id", device, "--game-version", "7"};
  };
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };

  Tool watcher(with(base("watcher"), {"create", "T1", "--room-prop", "GameMode=OnlineRandom", "--lobby-prop", "GameMode",
                                      "--player-prop", "ppName=Wes", "--watch", "--seconds", "20"}));
  ASSERT_TRUE(watcher.WaitFor("playerprop actor=1 key=ppName bytes=8 text=Wes")) << watcher.out;
  EXPECT_NE(watcher.out.find("created room=T1"), std::string::npos);
  EXPECT_NE(watcher.out.find("joined room=T1 actor=1"), std::string::npos) << watcher.out;

  Tool list(with(base("lister"), {"list"}));
  EXPECT_EQ(list.Finish(), 0) << list.out;
  EXPECT_NE(list.out.find("room name=T1 members=1 max=4 open=1"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("prop.GameMode.text=OnlineRandom"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("rooms count=1"), std::string::npos) << list.out;

  Tool send(with(base("sender"), {"send", "T1", "--code", "17", "--text", "hello there", "--to", "all"}));
  EXPECT_EQ(send.Finish(), 0) << send.out;
  EXPECT_NE(send.out.find("sent code=17"), std::string::npos) << send.out;
  ASSERT_TRUE(watcher.WaitFor("event code=17 from=2")) << watcher.out;
  EXPECT_NE(watcher.out.find("text=\"hello there\""), std::string::npos) << watcher.out;
  EXPECT_TRUE(watcher.WaitFor("gone actor=2")) << watcher.out;

  Tool missing(with(base("lister"), {"join", "NOPE"}));
  EXPECT_EQ(missing.Finish(), 3) << missing.out;
  EXPECT_NE(missing.out.find("error op=join reason=\"room not found\""), std::string::npos) << missing.out;

  Tool refused({"--server", RoomsUrl(), "--ticket", "forged", "list"});
  EXPECT_EQ(refused.Finish(), 2) << refused.out;
  EXPECT_NE(refused.out.find("disconnected cause=\"invalid authentication\""), std::string::npos) << refused.out;

  // Interrupted, the watcher leaves the room and ends cleanly.
  ::kill(watcher.pid, SIGINT);
  EXPECT_EQ(watcher.Finish(), 0) << watcher.out;
  EXPECT_NE(watcher.out.find("\nleft\n"), std::string::npos) << watcher.out;
}

}  // namespace
}  // namespace zindle::testing
