// Two game clients, each its own process, in one private room of a real zindle-server: each
// types a line into its HUD's chat window, and each one's log shows both lines in the order they
// came, its own on the right in white and the other's on the left in yellow under the sender's
// name. Each client is this test program started again as a member (the disabled test below,
// told its part by the environment), which drives the whole client the way a player does: the
// menus, the room by its code, the table and the chat window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/OnlineFixture.h"
#include "chat/ChildProcess.h"
#include "engine/InputField.h"
#include "game/ZindleGameManager.h"
#include "table/GameScene.h"

namespace zindle::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHostLine = "Bonjour Bea, prête pour une partie ?";
constexpr const char* kGuestLine = "Très bien, merci Robin! Ça commence.";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written whole or not at all: the other process may be reading.
void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file.string() + ".tmp") << text;
  fs::rename(file.string() + ".tmp", file);
}

// One member of the room: the client of IntroTest against the server the parent started.
class ChatMember : public OnlineIntroTest {
 protected:
  void JoinServer(const std::string& url) {
    serverDir = fs::path(exchange) / ("member-" + role);
    loopIdleSleep = true;
    AppOptions options;
    options.backendUrl = url;
    Start(GameMode::Online, std::move(options), [](GameData& d) {
      d.backendTitleID = "zindle-main";
      d.newBackendTitleID = "zindle-main";
    });
  }
  bool WaitForFile(const fs::path& file, double seconds) {
    return WaitUntil([&] { return fs::exists(file); }, seconds * 10, seconds);
  }
  void OpenPrivateGameQuestion() {
    Tap("PrivateGameButton");
    ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
    if (DialogBody() == Game::GetLocTxt(LKeys::LEARNTOPLAY)) {
      Answer(false);
      ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
    }
  }
  Text* ChatLog() { return FindAs<Text>("ChatWindowMessageLabel"); }
  bool LogHas(const std::string& line) {
    Text* log = ChatLog();
    return log && log->GetText().find(line) != std::string::npos;
  }

  std::string role, exchange;
};

TEST_F(ChatMember, DISABLED_Member) {
  const char* roleVar = ::getenv("ZINDLE_CHAT_ROLE");
  const char* urlVar = ::getenv("ZINDLE_CHAT_SERVER");
  const char* exchangeVar = ::getenv("ZINDLE_CHAT_EXCHANGE");
  if (!roleVar || !urlVar || !exchangeVar) GTEST_SKIP() << "run by ChatBetweenTwoClients only";
  role = roleVar;
  exchange = exchangeVar;
  const bool host = role == "host";
  const fs::path dir(exchange);
  TableSceneSettings::autoplay = true;
  JoinServer(urlVar);
  NewPlayer(host ? "Robin" : "Bea", host ? 1 : 2);

  OpenPrivateGameQuestion();
  if (host) {
    Answer(true);  // create
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
    Tap("Players2");
    Tap("Cards5");
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::SharePrivateRoomCodeWindow); }, 60, 30));
    WriteFile(dir / "code", Intro()->privateRoomCodeShareLabel->GetText());
    Tap("WaitButton");
  } else {
    Answer(false);  // join
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::EnterPrivateRoomCodeWindow); }, 3));
    ASSERT_TRUE(WaitForFile(dir / "code", 60)) << "the host made no room";
    Type("RoomCodeField", ReadFile(dir / "code"));
    Tap("JoinButton");
  }
  ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 60, 30));
  ASSERT_TRUE(WaitUntil([&] {
    auto* m = ZindleGameManager::instance;
    return m && m->gameInstance() && Visible("ChatButton");
  }, 120, 40));
  // A tap during a screen's transition is dropped, as every window request then is: tap again.
  for (int i = 0; i < 5 && !Visible("ChatInputField"); ++i) Tap("ChatButton", 1.0);
  ASSERT_TRUE(Visible("ChatInputField"));

  // The host speaks first, once the guest's window is open; the guest answers what it read.
  if (host) {
    ASSERT_TRUE(WaitForFile(dir / "guest-ready", 60));
    Type("ChatInputField", kHostLine);
    Tap("ChatSendButton");
    ASSERT_TRUE(WaitUntil([&] { return LogHas(kGuestLine); }, 60, 30));
  } else {
    WriteFile(dir / "guest-ready", "");
    ASSERT_TRUE(WaitUntil([&] { return LogHas(kHostLine); }, 60, 30));
    Type("ChatInputField", kGuestLine);
    Tap("ChatSendButton");
    ASSERT_TRUE(WaitUntil([&] { return LogHas(kGuestLine); }, 60, 30));
  }
  Frames(0.5);  // nothing more arrives
  WriteFile(dir / (role + ".log"), ChatLog()->GetText());
  // The other one may still wait for this one's line: stay in the room until it is done.
  WaitForFile(dir / (host ? "guest.log" : "host.log"), 30);
}

TEST(ChatBetweenTwoClients, EachOnesLogShowsBothTypedLines) {
  const fs::path dir = fs::temp_directory_path() / ("zindle-chat-two-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    ServerHarness server(dir / "server");
    ASSERT_TRUE(server.Start({"--title", "zindle-main", "--account-rate", "0"}));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto member = [&](const char* role) {
      ::setenv("ZINDLE_CHAT_ROLE", role, 1);
      ::setenv("ZINDLE_CHAT_SERVER", server.Url().c_str(), 1);
      ::setenv("ZINDLE_CHAT_EXCHANGE", dir.c_str(), 1);
      auto child = std::make_unique<Child>(std::vector<std::string>{
          self, "--gtest_filter=ChatMember.DISABLED_Member", "--gtest_also_run_disabled_tests"});
      ::unsetenv("ZINDLE_CHAT_ROLE");
      return child;
    };
    auto host = member("host");
    auto guest = member("guest");
    const int hostExit = host->Wait(150);
    const int guestExit = guest->Wait(30);
    const auto output = [](const Child& c) {
      std::string all;
      for (const auto& line : c.lines()) all += line + "\n";
      return all;
    };
    EXPECT_EQ(hostExit, 0) << output(*host);
    EXPECT_EQ(guestExit, 0) << output(*guest);
  }
  const std::string right = "\n<align=\"right\" ><color=\"white\">";
  const std::string left = "\n<align=\"left\" ><color=\"yellow\">";
  EXPECT_EQ(ReadFile(dir / "host.log"), right + kHostLine + left + "Bea: <color=\"yellow\">" + kGuestLine);
  EXPECT_EQ(ReadFile(dir / "guest.log"), left + "Robin: <color=\"yellow\">" + kHostLine + right + kGuestLine);
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace zindle::testing
