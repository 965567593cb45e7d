// Two game clients, each its own process, in one private room of a real zindle-server: each
// types a line into its HUD's chat window, and each one's log shows both lines in the order they
// came, its own on the right in white and the other's on the left in yellow under the sender's
// name. With the remote voice-chat switch on and both players' consent, they also talk: the
// host speaks from a file, the guest sees the host's seat light up and hears it. Each client is
// this test program started again as a member (the disabled test below, told its part by the
// environment), which drives the whole client the way a player does: the menus, the consent
// dialog, the room by its code, the table and the chat window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/OnlineFixture.h"
#include "chat/VoiceChatManager.h"
#include "chat/voice/VoiceFormat.h"
#include "chat/voice/WavVoiceFiles.h"
#include "support/ChildProcess.h"
#include "engine/InputField.h"
#include "game/ZindleGameManager.h"
#include "table/GameScene.h"
#include "table/UIPlayer.h"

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
    // The host speaks from a file, the guest listens into one.
    if (role == "host") {
      options.voice.inputFile = (fs::path(exchange) / "host-speech.wav").string();
    } else {
      options.voice.outputFile = (fs::path(exchange) / "guest-heard.wav").string();
    }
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
  // The consent to record, asked when a private room is made or its code is to be typed.
  void AllowRecording() {
    ASSERT_TRUE(WaitUntil([&] { return DialogShowing() && DialogBody() == Game::GetLocTxt(LKeys::MICPER); }, 3));
    Answer(true);  // ALLOW
    EXPECT_TRUE(VoiceChatManager::Instance()->hasMicPermission());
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
  if (host) WriteFile(dir / "host-account", PlayerProfile::backendID());

  OpenPrivateGameQuestion();
  if (host) {
    Answer(true);  // create
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
    Tap("Players2");
    Tap("Cards5");
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::SharePrivateRoomCodeWindow); }, 60, 30));
    AllowRecording();
    WriteFile(dir / "code", Intro()->privateRoomCodeShareLabel->GetText());
    Tap("WaitButton");
  } else {
    Answer(false);  // join
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::EnterPrivateRoomCodeWindow); }, 3));
    AllowRecording();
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
  const std::string log = ChatLog()->GetText();

  // Voice: both in the room's channel; the guest sees the host's seat speak.
  VoiceChatManager* voice = VoiceChatManager::Instance();
  ASSERT_TRUE(WaitUntil([&] { return voice->isLoggedIn() && voice->playersData().size() == 2; }, 600, 20))
      << "the voice chat of the private game did not start";
  EXPECT_EQ(voice->channelSession(), Game::roomName);
  if (!host) {
    const std::string hostAccount = ReadFile(dir / "host-account");
    auto* seat = dynamic_cast<UIPlayer*>(ZindleGameManager::instance->uiZindleGame()->FindUIPlayerWithBackendID(hostAccount));
    ASSERT_NE(seat, nullptr);
    // The mark follows the speech: on while the host speaks, off in the pauses.
    EXPECT_TRUE(WaitUntil([&] { return seat->voiceDetectedIcon()->ActiveSelf(); }, 600, 15))
        << "the host's seat never showed speech";
    EXPECT_TRUE(WaitUntil([&] { return !seat->voiceDetectedIcon()->ActiveSelf(); }, 600, 5))
        << "the host's seat showed speech through the pauses";
    Frames(1.0);  // a second of speech into the file
  }
  WriteFile(dir / (role + ".log"), log);
  // The other one may still need this one in the room: stay until it is done.
  WaitForFile(dir / (host ? "guest.log" : "host.log"), 30);
}

// Speech-like bursts: 400 ms of a voiced sound every second, `seconds` long.
std::vector<std::int16_t> Bursts(double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kVoiceSampleRate), 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kVoiceSampleRate;
    const double within = std::fmod(t, 1.0);
    if (within > 0.4) continue;
    double v = 0;
    for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * 160 * h * t) / h;
    out[i] = static_cast<std::int16_t>(9000 * std::sin(M_PI * within / 0.4) * v);
  }
  return out;
}

double LoudestFrame(const std::vector<std::int16_t>& samples) {
  double loudest = 0;
  for (std::size_t at = 0; at + kVoiceFrameSamples <= samples.size(); at += kVoiceFrameSamples) {
    double sum = 0;
    for (std::size_t i = 0; i < kVoiceFrameSamples; ++i) sum += static_cast<double>(samples[at + i]) * samples[at + i];
    loudest = std::max(loudest, std::sqrt(sum / kVoiceFrameSamples));
  }
  return loudest;
}

TEST(ChatBetweenTwoClients, EachOnesLogShowsBothTypedLinesAndTheyTalk) {
  const fs::path dir = fs::temp_directory_path() / ("zindle-chat-two-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    ServerHarness server(dir / "server");
    ASSERT_TRUE(server.Start({"--title", "zindle-main", "--account-rate", "0"}));
    ASSERT_EQ(server.Admin({"set-title-data", "--title", "zindle-main", std::string(Game::USE_VOICE_CHAT), "true"}).exitCode, 0);
    ASSERT_TRUE(WriteVoiceWav((dir / "host-speech.wav").string(), Bursts(60), nullptr));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto member = [&](const char* role) {
      ::setenv("ZINDLE_CHAT_ROLE", role, 1);
      ::setenv("ZINDLE_CHAT_SERVER", server.Url().c_str(), 1);
      ::setenv("ZINDLE_CHAT_EXCHANGE", dir.c_str(), 1);
      auto child = std::make_unique<ChildProcess>(std::vector<std::string>{
          self, "--gtest_filter=ChatMember.DISABLED_Member", "--gtest_also_run_disabled_tests"},
          ChildProcess::Stderr::Discard);
      ::unsetenv("ZINDLE_CHAT_ROLE");
      return child;
    };
    auto host = member("host");
    auto guest = member("guest");
    const int hostExit = host->Finish(150);
    const int guestExit = guest->Finish(30);
    const auto output = [](const ChildProcess& c) {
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
  std::vector<std::int16_t> heard;
  std::string error;
  ASSERT_TRUE(ReadVoiceWav((dir / "guest-heard.wav").string(), heard, &error)) << error;
  EXPECT_GT(LoudestFrame(heard), 1000) << "the guest heard the host";
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace zindle::testing
