// The online menus of the real client against a real zindle-server, with a zindle-bot process
// as the other person: the private-room code typed into the join window, and the room created
// from the menu and shared. Each table then shows the other person's moves as its model has them.
#include <gtest/gtest.h>

#include <fstream>

#include "app/HouseAdView.h"
#include "app/OnlineFixture.h"
#include "game/ZindleGameManager.h"
#include "online/BotHarness.h"
#include "online/MultiplayerManager.h"
#include "table/GameScene.h"
#include "table/UIPlayer.h"

namespace zindle::testing {
namespace {

class OnlinePlayMenu : public OnlineIntroTest {
 protected:
  void SetUp() override {
    OnlineIntroTest::SetUp();
    if (!std::filesystem::exists(BotBinary())) GTEST_SKIP() << "no zindle-bot at " << BotBinary();
    TableSceneSettings::autoplay = true;  // this device's seat plays itself, by drags
  }
  // The code of the private room the bot made, once it has written it (empty if it never does).
  std::string BotsRoomCode(const std::string& codeFile) {
    std::string code;
    const bool written = WaitUntil([&] {
      std::ifstream in(codeFile);
      return static_cast<bool>(in >> code) && code.size() == 4;
    }, 300, 30);
    return written ? code : std::string();
  }
  std::unique_ptr<BotProcess> Bot(std::vector<std::string> args) {
    const auto dir = Scratch("bot").string();
    std::vector<std::string> all = {"--server", server->Url(), "--title", "zindle-main", "--data-dir", dir, "--name",
                                    "Bea Bot", "--speed", "4", "--timeout", "60", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    botLog = HelperLog("bot");
    return std::make_unique<BotProcess>(all, botLog);
  }
  std::string BotLog() const {
    std::ifstream in(botLog);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ZindleGame* TheGame() const {
    return ZindleGameManager::instance ? ZindleGameManager::instance->gameInstance() : nullptr;
  }
  // The other person's seat, in the model and on the table.
  PlayerPtr OtherSeat() const {
    ZindleGame* game = TheGame();
    if (!game) return nullptr;
    for (const auto& p : game->players())
      if (p && p->playerType() == PlayerType::Opponent && !p->isAI()) return p;
    return nullptr;
  }
  UIPlayer* SeatViewOf(const PlayerPtr& p) const {
    return p ? dynamic_cast<UIPlayer*>(ZindleGameManager::instance->FindUIPlayerWithID(p->id())) : nullptr;
  }
  // Plays until the other person has discarded twice; then its seat on this table must show
  // what this model holds for it.
  void ExpectTheTableFollowsTheOtherPerson() {
    ASSERT_TRUE(WaitUntil([&] { return OtherSeat() != nullptr; }, 120, 40)) << BotLog();
    auto discards = [&] {
      PlayerPtr p = OtherSeat();
      int n = 0;
      for (int i = 0; p && i < Player::DISCARDPILES; ++i) n += static_cast<int>(p->DiscardPile(i).size());
      return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return discards() >= 2 || Game::uiScreen == UIScreens::GameOverScreen; }, 400, 60))
        << BotLog();
    // Let the flights of its last move land.
    Frames(1.5);
    PlayerPtr other = OtherSeat();
    ASSERT_TRUE(other);
    UIPlayer* view = SeatViewOf(other);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->player(), other);
    EXPECT_EQ(view->stockPileCountLabel()->GetText(), std::to_string(other->StockPile().size()));
    std::size_t modelDiscards = 0;
    for (int i = 0; i < Player::DISCARDPILES; ++i) modelDiscards += other->DiscardPile(i).size();
    EXPECT_EQ(view->discardPile().size(), modelDiscards);
    EXPECT_EQ(view->VisibleDummyHandCards(), static_cast<int>(other->Hand().size()));
    EXPECT_EQ(view->nameLabel()->GetText(), "Bea");
  }
  // The private-game button; a first-time player skips the tutorial offered first.
  void OpenPrivateGameQuestion() {
    Tap("PrivateGameButton");
    ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
    if (DialogBody() == Game::GetLocTxt(LKeys::LEARNTOPLAY)) {
      Answer(false);  // skip: the same choice goes on
      ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
    }
    EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::CREATEORJOINROOM));
  }
  std::filesystem::path botLog;
};

TEST_F(OnlinePlayMenu, TheCodeTypedIntoTheJoinWindowLeadsIntoTheBotsRoom) {
  StartOnline();
  const auto codeFile = Scratch("code").string();
  auto bot = Bot({"--create-private", "2", "--stock", "3", "--code-file", codeFile});
  NewPlayer("Robin", 1);
  const std::string code = BotsRoomCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << BotLog();

  OpenPrivateGameQuestion();
  Answer(false);  // join
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::EnterPrivateRoomCodeWindow); }, 3));
  // A code of the wrong length is refused at once.
  Type("RoomCodeField", code.substr(0, 3));
  Tap("JoinButton");
  ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::ENTERVALIDROOMCODE));
  Answer(true);
  FindAs<InputField>("RoomCodeField")->SetText("");
  Type("RoomCodeField", code);
  Tap("JoinButton");
  ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 60, 30))
      << BotLog();
  EXPECT_EQ(Game::playMode(), PlayModes::OnlinePrivate);
  EXPECT_EQ(Game::roomName, code);
  ExpectTheTableFollowsTheOtherPerson();
  EXPECT_FALSE(MultiplayerManager::instance->isMasterClient());
}

TEST_F(OnlinePlayMenu, APrivateRoomMadeInTheMenuIsSharedAndJoinedByItsCode) {
  StartOnline();
  NewPlayer("Robin", 1);
  OpenPrivateGameQuestion();
  Answer(true);  // create
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
  EXPECT_TRUE(Visible("PlayersCountPanel"));
  EXPECT_TRUE(Visible("UseMPTimerPanel"));
  EXPECT_EQ(Game::totalPlayers, 2);  // always two to begin with
  Tap("Players3");
  EXPECT_EQ(Game::totalPlayers, 3);
  Tap("Players2");
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::SharePrivateRoomCodeWindow); }, 60, 30));
  const std::string code = Intro()->privateRoomCodeShareLabel->GetText();
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(code.back(), '2');
  Tap("CopyCodeButton");
  EXPECT_EQ(CountCalls("clipboard " + code), 1);

  auto bot = Bot({"--join", code});
  Tap("WaitButton");
  ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 10, 10));
  ExpectTheTableFollowsTheOtherPerson();
  EXPECT_TRUE(MultiplayerManager::instance->isMasterClient());
}

// A player who quits a running private game from the pause screen is back at the main menu and
// can play again; the other person's game goes on with a computer in the quitter's seat.
TEST_F(OnlinePlayMenu, QuittingFromThePauseScreenLeadsToTheMenuAndTheOthersPlayOnAgainstTheComputer) {
  // This seat waits for its timer: played by itself, on the test's quick clock, it could win the
  // short game before the pause button is pressed.
  TableSceneSettings::autoplay = false;
  StartOnline();
  const auto codeFile = Scratch("code").string();
  // A quitter's seat waits 2 s for a rejoin before it is handed to the computer.
  auto bot = Bot({"--create-private", "2", "--stock", "5", "--code-file", codeFile, "--player-ttl", "2000"});
  NewPlayer("Robin", 1);
  const std::string code = BotsRoomCode(codeFile);
  ASSERT_EQ(code.size(), 4u) << BotLog();
  OpenPrivateGameQuestion();
  Answer(false);  // join
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::EnterPrivateRoomCodeWindow); }, 3));
  Type("RoomCodeField", code);
  Tap("JoinButton");
  ASSERT_TRUE(WaitUntil([&] {
    return TheGame() && ZindleGameManager::instance->localPlayer() && Game::uiScreen == UIScreens::GameplayScreen &&
           !DialogBox::showingLoadingScreen();
  }, 120, 40)) << BotLog();

  Tap("PauseButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 3));
  Tap("QuitButton");
  Answer(true);
  if (WaitUntil([&] { return services->adView()->videoShowing(); }, 2)) {
    Frames(services->adNetwork().settings().interstitialSkipAfter);
    Tap(services->adView()->skipButton());
  }
  ASSERT_TRUE(WaitForTheServer([&] { return AtMainMenu(); }, 20)) 
      << "the quitter did not reach the main menu: screen " << static_cast<int>(Game::uiScreen) << ", game scene "
      << engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)) << ", waiting cover "
      << DialogBox::showingLoadingScreen();
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  EXPECT_FALSE(DialogShowing()) << DialogBody();
  EXPECT_FALSE(services->multiplayer()->inRoom());

  // The other person plays the game to its end, the quitter's seat played by the computer.
  ASSERT_EQ(bot->Wait(60), 0) << bot->Output() << BotLog();
  const auto summary = bot->Summary();
  ASSERT_EQ(summary["games"].size(), 1u) << bot->Output();
  bool quitterSeatTakenOver = false;
  for (const auto& seat : summary["games"][0]["standings"]) {
    if (seat["name"].get<std::string>().rfind("Robin", 0) == 0) quitterSeatTakenOver = seat["ai"].get<bool>();
  }
  EXPECT_TRUE(quitterSeatTakenOver) << bot->Output();

  // And the quitter starts a new game.
  Tap("PlayOnlineButton");
  if (WaitForTheServer([&] { return DialogShowing(); }, 5) && DialogBody() == Game::GetLocTxt(LKeys::LEARNTOPLAY))
    Answer(false);
  ASSERT_TRUE(WaitForTheServer([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }));
  EXPECT_EQ(Game::playMode(), PlayModes::OnlineRandom);
  ASSERT_TRUE(WaitForTheServer([&] { return services->multiplayer()->inRoom(); })) << "no random room was joined";
  ASSERT_TRUE(WaitUntil([&] { return TheGame() != nullptr && ZindleGameManager::instance->localPlayer(); }, 30, 30));
}

TEST_F(OnlinePlayMenu, PlayOnlineAloneGivesThreeComputerSeatsAndATimedTurn) {
  TableSceneSettings::autoplay = false;  // the turn is left to its timer
  StartOnline();
  NewPlayer("Robin", 1);
  // What waits for the server (the reachability check before each choice, the room) is bounded
  // in wall time only; the game's own waits are measured in game time from there.
  Tap("PlayOnlineButton");
  ASSERT_TRUE(WaitForTheServer([&] { return DialogShowing(); }));
  ASSERT_EQ(DialogBody(), Game::GetLocTxt(LKeys::LEARNTOPLAY));
  Answer(false);  // skip the tutorial: the random game goes on
  ASSERT_TRUE(WaitForTheServer([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }));
  EXPECT_EQ(Game::playMode(), PlayModes::OnlineRandom);
  MultiplayerManager* room = services->multiplayer();
  ASSERT_TRUE(WaitForTheServer([&] { return room->inRoom(); })) << "no random room was joined";
  const double joined = clock.Now();
  ASSERT_TRUE(WaitUntil([&] { return TheGame() != nullptr; }, 30, 30));
  EXPECT_GE(clock.Now() - joined, 10.0);  // the master waited for more people first
  int computers = 0;
  for (const auto& p : TheGame()->players()) computers += p->isAI() ? 1 : 0;
  EXPECT_EQ(computers, 3);
  PlayerPtr local = ZindleGameManager::instance->localPlayer();
  ASSERT_TRUE(local);
  // Each turn begins when the room echoes the host's turn change.
  ASSERT_TRUE(WaitForTheServer([&] { return local->isMyTurn() && local->playerTurnStarted(); }));
  UIPlayer* seat = SeatViewOf(local);
  ASSERT_NE(seat, nullptr);
  // The timer runs once the turn's start has come back from the room.
  ASSERT_TRUE(WaitForTheServer([&] { return seat->turnTimerLabel()->ActiveInHierarchy(); }));
  Frames(1.2);
  const int shown = std::stoi(seat->turnTimerLabel()->GetText());
  EXPECT_GE(shown, 15);
  EXPECT_LE(shown, 20);
  Frames(3.0);
  EXPECT_LE(std::stoi(seat->turnTimerLabel()->GetText()), shown - 2);
  // When the time is up a card is discarded for the player (the seat's own timer), and the turn
  // moves on (through the room).
  ASSERT_TRUE(WaitUntil([&] { return local->didTimeout() || local->playedCurrentTurn(); }, 20, 30));
  ASSERT_TRUE(WaitForTheServer([&] { return !local->isMyTurn(); }));
}

}  // namespace
}  // namespace zindle::testing
