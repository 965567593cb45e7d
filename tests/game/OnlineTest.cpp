#include <gtest/gtest.h>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

// A room that also delivers the announcements sent to everybody back to this device, a frame
// later, as the room service does, and on a turn end asks for the next turn 1 s later (host).
struct LoopbackRoom : RecordingRoom {
  bool loopback = true;
  void Deliver(std::function<void()> f) {
    if (loopback) scheduler->After(0.0, std::move(f));
  }
  void SetTurn(int i) override {
    RecordingRoom::SetTurn(i);
    Deliver([i] { ZindleGameManager::instance->NetworkGameOnSetNextPlayer(i); });
  }
  void OnMyTurnBegin(int i) override {
    RecordingRoom::OnMyTurnBegin(i);
    Deliver([i] { ZindleGameManager::instance->OnNetworkPlayerTurnBegin(i); });
  }
  void OnMyTurnEnd(int i) override {
    RecordingRoom::OnMyTurnEnd(i);
    Deliver([this, i] {
      ZindleGameManager::instance->OnNetworkPlayerTurnEnd(i);
      if (master) ZindleGameManager::instance->SetNextPlayerTurnWithDelay(1.0f);
    });
  }
};

// A private room of four seats: this device (seat 0, "me"), another person (seat 1, "B") and
// two computer seats, created on this device as the host.
struct Online : RulesFixture {
  LoopbackRoom room;
  void SetUp() override {
    room.scheduler = &scheduler;
    RoomLink::SetInstance(&room);
    PlayerProfile::backendID(std::string("me"));
    Game::SetGameMode(PlayModes::OnlinePrivate);
    Game::totalPlayers = 4;
    Game::stockPileCardsCount = 10;
    room.members = {{1, true, PlayerProfileCC("Me Myself", "me", 1, "", 10)},
                    {2, false, PlayerProfileCC("Bea", "B", 2, "", 20)}};
    room.joins = {{1, PlayerProfileCC("Me Myself", "me", 1, "", 10)}, {2, PlayerProfileCC("Bea", "B", 2, "", 20)}};
  }
  void Create() { manager->CreateOnlinePrivateGame(); }
  // The host starts the first turn through the room.
  void StartTurns() { manager->SetNextPlayerTurnWithDelay(0.0f); }
};

TEST_F(Online, SeatsComeFromTheRoomAndEmptySeatsGetComputerPlayers) {
  room.lastProfiles = std::vector<PlayerProfileCC>{PlayerProfileCC("x", "", 0, "", 0), PlayerProfileCC("y", "", 0, "", 0),
                                                   PlayerProfileCC("Old Friend", "F", 5, "", 0)};
  Create();
  ZindleGame& g = game();
  EXPECT_EQ(g.players()[0]->playerType(), PlayerType::LocalPlayer);
  EXPECT_FALSE(g.players()[0]->isAI());
  EXPECT_EQ(g.players()[1]->playerType(), PlayerType::Opponent);
  EXPECT_FALSE(g.players()[1]->isAI());
  // Seat 2 stands in for the last game's person, seat 3 gets a name from the online list.
  EXPECT_TRUE(g.players()[2]->isAI());
  EXPECT_TRUE(g.players()[2]->lastGamesGhost());
  EXPECT_EQ(g.players()[2]->playerName(), "Old");
  EXPECT_TRUE(g.players()[3]->isAI());
  EXPECT_FALSE(g.players()[3]->lastGamesGhost());
  EXPECT_EQ(room.gamesSent, 1);
  ASSERT_TRUE(room.lastProfiles);
  EXPECT_EQ(room.lastProfiles->size(), 4u);
  EXPECT_EQ((*room.lastProfiles)[1].backendID(), "B");
  EXPECT_EQ(g.currentPlayerIndex(), -1);
  EXPECT_EQ(manager->localPlayer(), g.players()[0]);
  // One card set below six stock-pile cards.
  Game::stockPileCardsCount = 5;
  Create();
  EXPECT_EQ(CardIds(game()).size(), 162u);
}

TEST_F(Online, TimedTurnRunsTwentySecondsPlusThreePerBuildPilePlay) {
  Create();
  std::vector<int> ticks;
  auto sub = seat(0).onTimerTickEvent.Subscribe([&](int t) { ticks.push_back(t); });
  std::vector<std::pair<CardPtr, int>> forced;
  auto sub2 = seat(0).onOnlineGameForceDiscardEvent.Subscribe(
      [&](const CardPtr& c, int pile, CardDragSourceType) { forced.emplace_back(c, pile); });
  StartTurns();
  scheduler.RunDue();  // SET_TURN 0 comes back
  scheduler.RunDue();  // ON_MY_TURN_BEGIN 0 comes back: the timer starts
  EXPECT_TRUE(room.Logged("SetTurn 0"));
  EXPECT_TRUE(room.Logged("OnMyTurnBegin 0"));
  ASSERT_EQ(ticks, std::vector<int>{20});
  const double start = clock.Now();
  Arrange(game(), seat(0), {11}, {1, 2, 9, 9, 9});
  AdvanceTo(start + 5);
  seat(0).onValidDrop(CellType::BuildPile, 0, seat(0).Hand()[0], CardDragSourceType::Hand);
  AdvanceTo(start + 10);
  seat(0).onValidDrop(CellType::BuildPile, 0, seat(0).Hand()[0], CardDragSourceType::Hand);
  EXPECT_EQ(room.moves.size(), 2u) << "every play is reported";
  EXPECT_EQ(room.buildPileSyncs.size(), 2u);
  AdvanceTo(start + 26 - 0.001);
  EXPECT_EQ(ticks.back(), 1);
  AdvanceTo(start + 26);
  EXPECT_EQ(ticks.back(), 0);
  EXPECT_TRUE(seat(0).didTimeout());
  EXPECT_TRUE(forced.empty());
  AdvanceTo(start + 26.5);
  ASSERT_EQ(forced.size(), 1u) << "0.5 s after the timer showed 0";
  const NetMoveMessage& report = room.moves.back();
  EXPECT_EQ(report.cardDropCellType, CellType::DiscardPile);
  EXPECT_EQ(report.dropCellID, forced[0].second);
  EXPECT_EQ(report.cardDragSourceType, CardDragSourceType::Hand);
  EXPECT_EQ(report.card, forced[0].first);
  EXPECT_EQ(report.player->id(), 0);
  EXPECT_TRUE(seat(0).playedCurrentTurn());
  AdvanceTo(start + 26.7);
  EXPECT_TRUE(room.Logged("OnMyTurnEnd 0"));
  // The host passes the turn on a second after the turn-end report.
  AdvanceTo(start + 27.7);
  EXPECT_TRUE(room.Logged("SetTurn 1"));
}

TEST_F(Online, TheDrawIsReportedByCountAndOnlyTheOwnerDraws) {
  Create();
  Arrange(game(), seat(0), {5}, {1, 2});
  Arrange(game(), seat(1), {5}, {3});
  StartTurns();
  scheduler.RunDue();
  EXPECT_EQ(seat(0).Hand().size(), 5u);
  EXPECT_TRUE(room.Logged("OnCardAddedToHand 3"));
  // Seat 1 belongs to another device: its turn starts here without a draw or a report.
  GameTestAccess::currentIndex(game()) = 0;
  manager->NetworkGameOnSetNextPlayer(1);
  EXPECT_EQ(seat(1).Hand().size(), 1u);
  EXPECT_FALSE(room.Logged("OnMyTurnBegin 1"));
  // That device reports its draw; this one takes the same number from the front of its deck.
  const CardPtr next = game().GetDeck()->cards().front();
  manager->OnCardsAddedToHand(4);
  EXPECT_EQ(seat(1).Hand().size(), 5u);
  EXPECT_EQ(seat(1).Hand()[1], next);
}

TEST_F(Online, TheHostPlaysComputerSeatsAndReportsEveryMove) {
  Create();
  Arrange(game(), seat(2), {9, 1}, {2, 3, 7, 7, 8});
  GameTestAccess::currentIndex(game()) = 1;
  manager->SetNextPlayerTurnWithDelay(0.0f);
  scheduler.RunDue();
  scheduler.RunDue();
  EXPECT_TRUE(room.Logged("OnMyTurnBegin 2")) << "the host reports the computer's turn";
  Advance(10);
  std::vector<NetMoveMessage> seat2;
  for (const auto& m : room.moves) {
    if (m.playerID == 2) seat2.push_back(m);
  }
  // 1 from the stock pile, then 2 and 3 from the hand, then a discard.
  ASSERT_EQ(seat2.size(), 4u);
  room.moves = seat2;
  EXPECT_EQ(room.moves[0].cardDragSourceType, CardDragSourceType::StockPile);
  EXPECT_EQ(room.moves[1].cardDropCellType, CellType::BuildPile);
  EXPECT_EQ(room.moves[3].cardDropCellType, CellType::DiscardPile);
  EXPECT_GE(room.buildPileSyncs.size(), 3u);
  EXPECT_TRUE(room.Logged("OnMyTurnEnd 2"));
  // Online the computer waits between 1 and 2 s between moves.
  EXPECT_GE(Player::AIPLAYERCARDTHROWINTERVAL, 1.0);
  EXPECT_LE(Player::AIPLAYERCARDTHROWINTERVAL, 2.0);
  EXPECT_NEAR(room.moveTimes[1] - room.moveTimes[0], Player::AIPLAYERCARDTHROWINTERVAL, 1e-6);
}

TEST_F(Online, AGuestDeviceDoesNotPlayComputerSeats) {
  room.master = false;
  Create();
  GameTestAccess::currentIndex(game()) = 2;
  manager->NetworkGameOnSetNextPlayer(3);
  Advance(10);
  EXPECT_TRUE(room.moves.empty());
  EXPECT_FALSE(room.Logged("OnMyTurnBegin 3"));
}

TEST_F(Online, RemoteMovesAreAppliedToThisDevicesCopy) {
  Create();
  ArrangeBuildPile(game(), 1, {1, 2, 3, 4});
  ArrangeBuildPile(game(), 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  GameTestAccess::currentIndex(game()) = 1;
  // Seat 1's device reports a wild card onto pile 1 (topped by 4): it is a 5 here too.
  auto mover = Player::FromJson(seat(1).ToJson(SerialForm::Message), SerialForm::Message);
  auto wild = Card::FromJson(TakeRanks(game(), {0}).at(0)->ToJson());
  NetMoveMessage move(1, mover, CellType::BuildPile, 1, CardDragSourceType::Hand, wild);
  const auto received = NetMoveMessage::FromJson(move.ToJson());
  manager->OnPlayerValidDrop(&received);
  EXPECT_EQ(game().GetBuildPile(1)->back()->rank(), 5);
  EXPECT_TRUE(seat(1).playerTurnStarted());
  EXPECT_FALSE(seat(1).playedCurrentTurn());
  // A 12 that completes pile 2: the clip after 0.5 s. The pile goes back into the deck on the
  // mover's device only; this copy waits for its deck and piles.
  const int deck = game().remainingCardsInDeck();
  auto twelve = Card::FromJson(TakeRanks(game(), {12}).at(0)->ToJson());
  NetMoveMessage complete(1, mover, CellType::BuildPile, 2, CardDragSourceType::Hand, twelve);
  table.clips.clear();
  manager->OnPlayerValidDrop(&complete);
  ASSERT_FALSE(table.clips.empty());
  EXPECT_EQ(table.clips.back().key, "complete");
  EXPECT_FLOAT_EQ(table.clips.back().delay, 0.5f);
  Advance(2.0);
  EXPECT_EQ(game().GetBuildPile(2)->size(), 12u);
  EXPECT_EQ(game().remainingCardsInDeck(), deck - 1);
  EXPECT_EQ(room.decksSent, 0);
  EXPECT_FALSE(room.Logged("OnBuildPileComplete 2"));
  // A reported discard ends that seat's turn here.
  NetMoveMessage discard(1, mover, CellType::DiscardPile, 0, CardDragSourceType::Hand, twelve);
  manager->OnPlayerValidDrop(&discard);
  EXPECT_TRUE(seat(1).playedCurrentTurn());
  EXPECT_FALSE(seat(1).playerTurnStarted());
}

// The deck after a completed build pile is the mover's: its SYNC_DECK may arrive before this
// device's own one-second completion check would have run, and nothing here shuffles afterwards.
TEST_F(Online, ACompletedPileIsShuffledOnlyByTheMoverAndEveryDeckStaysTheSame) {
  Create();
  ArrangeBuildPile(game(), 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  GameTestAccess::currentIndex(game()) = 1;
  auto mover = Player::FromJson(seat(1).ToJson(SerialForm::Message), SerialForm::Message);
  auto twelve = Card::FromJson(TakeRanks(game(), {12}).at(0)->ToJson());
  NetMoveMessage complete(1, mover, CellType::BuildPile, 2, CardDragSourceType::Hand, twelve);
  const auto received = NetMoveMessage::FromJson(complete.ToJson());
  manager->OnPlayerValidDrop(&received);

  // The mover's device: the same pile completed there and shuffled into its deck.
  auto moverCopy = ZindleGame::FromJsonText(game().ToJsonText(SerialForm::Message), SerialForm::Message);
  ASSERT_TRUE(moverCopy);
  RoomLink::SetInstance(nullptr);  // the copy's own reports are not this device's
  moverCopy->MoveBuildPileToTempStack(2);
  RoomLink::SetInstance(&room);
  auto sentDeck = Deck::FromJson(moverCopy->GetDeck()->ToJson());
  const auto sentPiles = NetBuildPilesSyncMessage::FromJson(moverCopy->GetBuildPiles(1).ToJson());

  Advance(0.4);  // the mover's reports arrive before this device's check would be due
  manager->SyncDeck(sentDeck);
  manager->SyncBuildPiles(sentPiles);
  manager->OnBuildPileComplete(2);
  Advance(2.0);
  std::vector<int> here, there;
  for (const auto& c : game().GetDeck()->cards()) here.push_back(c->uniqueID());
  for (const auto& c : moverCopy->GetDeck()->cards()) there.push_back(c->uniqueID());
  EXPECT_EQ(here, there);
  EXPECT_TRUE(game().GetBuildPile(2)->empty());
  EXPECT_EQ(room.decksSent, 0);
}

TEST_F(Online, AReceivedGameFindsItsOwnSeatOrSendsThePlayerBack) {
  room.master = false;
  Create();
  const std::string payload = game().ToJsonText(SerialForm::Message);
  Game::useMultiplayerTimer = false;
  auto received = ZindleGame::FromJsonText(payload, SerialForm::Message);
  ASSERT_TRUE(received);
  manager->LoadNetworkGame(received);
  EXPECT_EQ(Game::localPlayerID, 0);
  EXPECT_TRUE(Game::useMultiplayerTimer) << "the host's timer switch is taken over";
  EXPECT_EQ(seat(0).playerType(), PlayerType::LocalPlayer);
  EXPECT_EQ(seat(1).playerType(), PlayerType::Opponent);
  EXPECT_TRUE(dialogs.dialogs.empty());
  // A device with no seat in the game.
  PlayerProfile::backendID(std::string("stranger"));
  manager->LoadNetworkGame(ZindleGame::FromJsonText(payload, SerialForm::Message));
  ASSERT_EQ(dialogs.dialogs.size(), 1u);
  EXPECT_EQ(dialogs.dialogs[0].body, Game::GetLocTxt(LKeys::NETGOTDISCONNECTED));
}

TEST_F(Online, APersonLeavingDuringSomeoneElsesUnstartedTurnGivesThatSeatTheTurnAgain) {
  Game::uiScreen = UIScreens::GameplayScreen;
  Create();
  GameTestAccess::currentIndex(game()) = 3;  // seat 3's turn was announced but has not begun
  room.log.clear();
  room.loopback = false;
  RoomPlayer leaver{2, false, PlayerProfileCC("Bea", "B", 2, "", 20)};
  room.onNetPlayerLeftTheRoomEvent.Raise(leaver);  // the manager did not subscribe yet
  manager->OnNetPlayerLeftTheRoom(leaver);
  EXPECT_TRUE(seat(1).isAI());
  ASSERT_EQ(dialogs.toasts.size(), 1u);
  EXPECT_EQ(dialogs.toasts[0], "Bea " + Game::GetLocTxt(LKeys::LEFTTHEGAME) + ". \n" +
                                   Game::GetLocTxt(LKeys::AIWILLPLAYAS) + " Bea.");
  Advance(0.099);
  EXPECT_FALSE(room.Logged("SetTurn 3"));
  Advance(0.001);
  EXPECT_TRUE(room.Logged("SetTurn 3"));
}

TEST_F(Online, APersonLeavingInTheirOwnTurnIsReplacedByTheComputerWithoutANewDraw) {
  Game::uiScreen = UIScreens::GameplayScreen;
  Create();
  GameTestAccess::currentIndex(game()) = 1;
  Arrange(game(), seat(1), {9, 1}, {2, 3});
  PlayerTestAccess::turnStarted(seat(1)) = true;  // their turn had begun on their device
  room.moves.clear();
  manager->OnNetPlayerLeftTheRoom(RoomPlayer{2, false, PlayerProfileCC("Bea", "B", 2, "", 20)});
  EXPECT_EQ(seat(1).Hand().size(), 2u) << "no new draw";
  Advance(5);
  EXPECT_FALSE(room.moves.empty()) << "the computer plays the seat now";
  EXPECT_EQ(room.moves[0].playerID, 1);
}

TEST_F(Online, APersonLeavingBeforeTheStartMakesTheHostLookForPlayersAgain) {
  Game::SetGameMode(PlayModes::OnlineRandom);
  Create();
  Game::SetGameMode(PlayModes::OnlineRandom);
  room.state = NetGameStates::JoinedGame;
  manager->OnNetPlayerLeftTheRoom(RoomPlayer{2, false, PlayerProfileCC("Bea", "B", 2, "", 20)});
  EXPECT_TRUE(room.Logged("CheckIfAnyRandomPlayerFound"));
}

TEST_F(Online, DropsAreIgnoredWithoutConnection) {
  Create();
  StartTurns();
  scheduler.RunDue();
  scheduler.RunDue();
  Game::reachabilityProbe = [] { return false; };
  const auto hand = seat(0).Hand();
  seat(0).onValidDrop(CellType::BuildPile, 0, hand[0], CardDragSourceType::Hand);
  EXPECT_EQ(seat(0).Hand(), hand);
  EXPECT_TRUE(room.moves.empty());
}

}  // namespace
}  // namespace zindle::testing
