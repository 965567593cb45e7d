// The chat window in the real game scene and HUD: presets in random rooms, typed chat and its log
// in private rooms, the unseen-message mark, presets read in the reader's language.
#include <gtest/gtest.h>

#include "chat/ChatRoomLink.h"
#include "chat/UIChatWindow.h"
#include "chat/filter/ChatText.h"
#include "core/Localization.h"
#include "engine/screens/Dialog.h"
#include "engine/screens/DialogBox.h"
#include "table/TableTestSupport.h"

namespace zindle::testing {
namespace {

// The room's chat call as the room manager makes it: to every member, the sender included.
struct EchoRoom : ChatRoomLink {
  std::vector<std::string> sent;
  void SendMessageToRoomChat(const std::string& message) override {
    sent.push_back(message);
    Game::onMessageRecievedEvent.Raise(PlayerProfile::backendID(), message);
  }
};

class ChatWindowTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    GameData data = GameData::Current();
    data.chatPresets = {"Hi!", "Good luck!", "Nice move!", "Well played!"};
    GameData::SetCurrent(data);
    PlayerProfile::backendID("ME-1");
    ChatRoomLink::SetInstance(&room);
  }
  void TearDown() override {
    ChatRoomLink::SetInstance(nullptr);
    Localization::Instance().SetLanguage(LanguageCode::en);
    TableTest::TearDown();
  }

  // The table of an offline game, then the room's play mode and the chat window in the HUD as
  // the app builds it.
  void OpenRoom(PlayModes mode) {
    OpenGame(5);
    Game::SetGameMode(mode);
    Hud()->chatButton()->SetActive(true);  // the HUD shows it in online games
    window = UIChatWindow::AttachTo(*Hud());
    Step(kFrame);
    Manager()->gameInstance()->players()[1]->CreatePlayerProfile(PlayerProfileCC("Zoé", "OTHER-2", 1, "", 0), false);
    Manager()->gameInstance()->players()[2]->CreatePlayerProfile(PlayerProfileCC("", "NONAME-3", 1, "", 0), false);
  }
  void OpenChat() {
    Click(Hud()->chatButton());
    Step(1.0);
    ASSERT_TRUE(window->ActiveInHierarchy());
  }
  std::string Log() const { return window->chatPopUp()->chatWindowMessageLabel->GetText(); }
  Node* Mark() const { return window->chatPopUp()->messageNotificationIcon; }

  EchoRoom room;
  UIChatWindow* window = nullptr;
};

TEST_F(ChatWindowTest, PrivateRoomTypedLinesEnterTheLogFilteredAndIntact) {
  OpenRoom(PlayModes::OnlinePrivate);
  OpenChat();
  UIChatPanel* panel = window->chatPanel();
  EXPECT_TRUE(panel->_typedChatPanel->ActiveInHierarchy());
  EXPECT_FALSE(panel->_presetChatPanel->ActiveInHierarchy());

  // Typed as SDL delivers it: an emoji vanishes from the field at once, accents stay.
  InputField* field = window->chatPopUp()->inputField;
  Click(field);
  field->OnTextInput("Très bien \xF0\x9F\x98\x80joué, HÉLL yes");
  Step(kFrame);
  EXPECT_EQ(field->GetText(), "Très bien joué, HÉLL yes");
  Click(window->sendButton());
  Step(0.1);
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0], "Très bien joué, **** yes");
  EXPECT_EQ(field->GetText(), "");
  EXPECT_EQ(Log(), "\n<align=\"right\" ><color=\"white\">Très bien joué, **** yes");

  // Emoji only: nothing to send.
  field->OnTextInput("\xF0\x9F\x98\x80");
  window->chatPopUp()->SubmitMessage("  \xF0\x9F\x98\x80 ");
  EXPECT_EQ(room.sent.size(), 1u);

  // Others' lines: the seat's name, or "Opponenet" for a seat without one or no seat.
  Game::onMessageRecievedEvent.Raise("OTHER-2", "salut <b>à</b> toi");
  Game::onMessageRecievedEvent.Raise("NONAME-3", "hey");
  Game::onMessageRecievedEvent.Raise("", "");
  Step(0.1);
  EXPECT_EQ(Log(),
            "\n<align=\"right\" ><color=\"white\">Très bien joué, **** yes"
            "\n<align=\"left\" ><color=\"yellow\">Zoé: <color=\"yellow\">salut <noparse><</noparse>b>à<noparse><</noparse>/b> toi"
            "\n<align=\"left\" ><color=\"yellow\">Opponenet: <color=\"yellow\">hey");
  const auto lines = window->chatPopUp()->chatWindowMessageLabel->Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Zoé: salut <b>à</b> toi"), lines.end())
      << "tags inside a line are shown as typed";
  EXPECT_FALSE(Mark()->ActiveSelf()) << "seen: the window is open";

  // Closed window: a new line marks the chat button; opening the chat and sending clears it.
  Click(window->closeButton());
  Step(1.0);
  ASSERT_FALSE(window->ActiveInHierarchy());
  Game::onMessageRecievedEvent.Raise("OTHER-2", "tu es là ?");
  Step(0.1);
  EXPECT_TRUE(Mark()->ActiveInHierarchy());
  OpenChat();
  EXPECT_TRUE(Mark()->ActiveSelf()) << "opening alone does not clear it";
  window->chatPopUp()->inputField->Blur();
  Input().InjectKeyDown(SDLK_ESCAPE);  // the back key closes the window and clears the mark
  Input().InjectKeyUp(SDLK_ESCAPE);
  Step(1.0);
  EXPECT_FALSE(window->ActiveInHierarchy());
  EXPECT_FALSE(Mark()->ActiveSelf());
  EXPECT_FALSE(Seat(1)->chatBubble()->ActiveSelf()) << "private rooms show lines in the log, not on seats";
}

TEST_F(ChatWindowTest, RandomRoomPresetsGoAsTheirIndexAndReadInTheReadersLanguage) {
  Localization::Instance().SetLanguage(LanguageCode::fr);
  OpenRoom(PlayModes::OnlineRandom);
  OpenChat();
  UIChatPanel* panel = window->chatPanel();
  EXPECT_FALSE(panel->_typedChatPanel->ActiveInHierarchy());
  ASSERT_EQ(panel->presetButtons().size(), 4u);
  EXPECT_EQ(panel->presetButtons()[1]->chatLabel->GetText(), "Bonne chance !");

  Click(panel->presetButtons()[1]);
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0], ChatText::EncodePreset(1)) << "the French line does not travel";
  Step(0.3);
  ASSERT_NE(DialogBox::mBox(), nullptr);
  EXPECT_TRUE(DialogBox::mBox()->toastScreen->ActiveInHierarchy());
  EXPECT_EQ(DialogBox::mBox()->toastText->GetText(), Dialog::FormatToastText(Game::GetLocTxt(LKeys::MESSAGESENT)));
  Step(1.0);
  EXPECT_FALSE(window->ActiveInHierarchy()) << "sending a preset closes the window";
  EXPECT_EQ(Log(), "") << "random rooms keep no log";

  // The same marker from another seat reads in German on a German device, on the seat's bubble.
  Localization::Instance().SetLanguage(LanguageCode::de);
  Game::onMessageRecievedEvent.Raise("OTHER-2", ChatText::EncodePreset(1));
  EXPECT_TRUE(Seat(1)->chatBubble()->ActiveSelf());
  EXPECT_EQ(Seat(1)->chatBubbleText()->GetText(), "Viel Glück!");
  Game::onMessageRecievedEvent.Raise("OTHER-2", ChatText::EncodePreset(9));  // a preset this device lacks
  EXPECT_EQ(Seat(1)->chatBubbleText()->GetText(), "Viel Glück!");
}

}  // namespace
}  // namespace zindle::testing
