// Typed chat of a private room in the real client, through a real zindle-server's room service:
// the room made from the menu, a zindle-bot process as the other person, a line typed into the
// HUD's chat window coming back from the room (sent to all, the sender included) cleaned, on the
// right of the log.
#include <gtest/gtest.h>

#include <fstream>

#include "app/OnlineFixture.h"
#include "game/ZindleGameManager.h"
#include "online/BotHarness.h"
#include "table/GameScene.h"

namespace zindle::testing {
namespace {

class ChatInRoom : public OnlineIntroTest {
 protected:
  void SetUp() override {
    OnlineIntroTest::SetUp();
    if (!std::filesystem::exists(BotBinary())) GTEST_SKIP() << "no zindle-bot at " << BotBinary();
    TableSceneSettings::autoplay = true;
  }
  std::string BotLog() const {
    std::ifstream in(botLog);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path botLog;
};

TEST_F(ChatInRoom, ATypedLineGoesThroughTheRoomAndComesBackCleaned) {
  StartOnline();
  NewPlayer("Robin", 1);
  Tap("PrivateGameButton");
  ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
  if (DialogBody() == Game::GetLocTxt(LKeys::LEARNTOPLAY)) {
    Answer(false);
    ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
  }
  Answer(true);  // create
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
  Tap("Players2");
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::SharePrivateRoomCodeWindow); }, 60, 30));
  const std::string code = Intro()->privateRoomCodeShareLabel->GetText();
  const auto dir = Scratch("bot").string();
  botLog = HelperLog("bot");
  BotProcess bot({"--server", server->Url(), "--title", "zindle-main", "--data-dir", dir, "--name", "Bea Bot", "--speed",
                  "1", "--timeout", "60", "--json", "--join", code},
                 botLog);
  Tap("WaitButton");
  ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 10, 10));
  ASSERT_TRUE(WaitUntil([&] {
    auto* m = ZindleGameManager::instance;
    return m && m->gameInstance() && Visible("ChatButton");
  }, 120, 40)) << BotLog();

  // A tap during a screen's transition is dropped, as every window request then is: tap again.
  for (int i = 0; i < 5 && !Visible("ChatInputField"); ++i) Tap("ChatButton", 1.0);
  ASSERT_TRUE(Visible("ChatInputField")) << "a private room's chat window types";
  Type("ChatInputField", "Très bien joué, HÉLL \xF0\x9F\x98\x80");
  Tap("ChatSendButton");
  auto* log = FindAs<Text>("ChatWindowMessageLabel");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return log->GetText().find("joué") != std::string::npos; }, 20, 20)) << BotLog();
  EXPECT_EQ(log->GetText(), "\n<align=\"right\" ><color=\"white\">Très bien joué, ****");
}

}  // namespace
}  // namespace zindle::testing
