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
#include "support/ChildProcess.h"

namespace zindle::testing {
namespace {

std::filesystem::path ToolBinary() { return std::filesystem::path(ZINDLE_BINARY_DIR) / "tools" / "zindle-room" / "zindle-room"; }

// A running zindle-room of this build.
struct Tool : ChildProcess {
  explicit Tool(std::vector<std::string> args) : ChildProcess(WithProgram(std::move(args))) {}
  // Static because it runs before the base is constructed, when there is no Tool to call it on; it
  // puts the program path ahead of the arguments.
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), ToolBinary().string());
    return args;
  }
};

TEST_F(RoomServerTest, TheCommandLineClientListsSendsAndWatches) {
  ASSERT_TRUE(std::filesystem::exists(ToolBinary())) << "build the zindle-room target";
  // Arguments shared by the runs that log in; only the device id differs between them.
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
  // The later steps need the room to exist, so this wait comes first. bytes=8 for the three
  // letters of Wes means that five more bytes are stored with the text.
  ASSERT_TRUE(watcher.WaitFor("playerprop actor=1 key=ppName bytes=8 text=Wes")) << watcher.output();
  EXPECT_NE(watcher.output().find("created room=T1"), std::string::npos);
  EXPECT_NE(watcher.output().find("joined room=T1 actor=1"), std::string::npos) << watcher.output();

  Tool list(with(base("lister"), {"list"}));
  EXPECT_EQ(list.Finish(), 0) << list.output();
  EXPECT_NE(list.output().find("room name=T1 members=1 max=4 open=1"), std::string::npos) << list.output();
  EXPECT_NE(list.output().find("prop.GameMode.text=OnlineRandom"), std::string::npos) << list.output();
  EXPECT_NE(list.output().find("rooms count=1"), std::string::npos) << list.output();

  // The sender comes into the watcher's room as its second member, so the watcher reports the
  // event with from=2.
  Tool send(with(base("sender"), {"send", "T1", "--code", "17", "--text", "hello there", "--to", "all"}));
  EXPECT_EQ(send.Finish(), 0) << send.output();
  EXPECT_NE(send.output().find("sent code=17"), std::string::npos) << send.output();
  ASSERT_TRUE(watcher.WaitFor("event code=17 from=2")) << watcher.output();
  EXPECT_NE(watcher.output().find("text=\"hello there\""), std::string::npos) << watcher.output();
  // The send run is finished by now; the watcher must also notice that actor 2 has gone.
  EXPECT_TRUE(watcher.WaitFor("gone actor=2")) << watcher.output();

  // The exit code tells failures apart: 3 for a join that was refused, and 2 below for a
  // connection that was.
  Tool missing(with(base("lister"), {"join", "NOPE"}));
  EXPECT_EQ(missing.Finish(), 3) << missing.output();
  EXPECT_NE(missing.output().find("error op=join reason=\"room not found\""), std::string::npos) << missing.output();

  // The ticket is given directly, with no login arguments, so the refusal comes from the room
  // service and not from the login.
  Tool refused({"--server", RoomsUrl(), "--ticket", "forged", "list"});
  EXPECT_EQ(refused.Finish(), 2) << refused.output();
  EXPECT_NE(refused.output().find("disconnected cause=\"invalid authentication\""), std::string::npos) << refused.output();

  // Interrupted, the watcher leaves the room and ends cleanly.
  ::kill(watcher.pid(), SIGINT);
  EXPECT_EQ(watcher.Finish(), 0) << watcher.output();
  // The newlines on both sides make this match a whole line, so the word inside some other message
  // does not count.
  EXPECT_NE(watcher.output().find("\nleft\n"), std::string::npos) << watcher.output();
}

}  // namespace
}  // namespace zindle::testing
