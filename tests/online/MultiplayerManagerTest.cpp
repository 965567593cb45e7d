// The room manager against a scripted room: the test plays the service (members, answers,
// events from other members) and reads what the manager sent. Virtual time throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "game/DialogLink.h"
#include "game/GameStateHash.h"
#include "game/NetMoveMessage.h"
#include "game/SceneLink.h"
#include "game/VoiceSessionLink.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "online/MultiplayerManager.h"
#include "online/NetPayload.h"
#include "online/NetPlayerPauseMessage.h"
#include "online/OnlineMenuLink.h"
#include "online/RoomRules.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"

namespace zindle {
namespace {

struct Sent {
  std::uint8_t code;
  Value content;
  RaiseEventOptions options;
};

// The service as one member sees it. Events to All (and to the master when we are it) come back
// to the sender on the next run of the scheduler, as the service delivers them.
class ScriptedRoom : public RoomConnection {
 public:
  Scheduler* scheduler = nullptr;
  MultiplayerManager* manager = nullptr;
  bool connected = false;
  bool inRoom_ = false;
  RoomState state;
  std::vector<Sent> sent;
  std::vector<std::string> calls;
  RoomOptions lastCreate;
  std::string lastCreateName;

  int refuseConnects = 0;
  bool Connect(const RoomClient::ConnectRequest& r) override {
    calls.push_back("Connect " + r.gameVersion);
    if (refuseConnects > 0) {
      --refuseConnects;
      return false;
    }
    return true;
  }
  void Disconnect() override {
    calls.push_back("Disconnect");
    connected = false;
    inRoom_ = false;
  }
  bool JoinRandomRoom() override {
    calls.push_back("JoinRandomRoom");
    return true;
  }
  bool CreateRoom(const std::string& name, const RoomOptions& o) override {
    calls.push_back("CreateRoom");
    lastCreateName = name;
    lastCreate = o;
    return true;
  }
  bool JoinRoom(const std::string& name) override {
    calls.push_back("JoinRoom " + name);
    return true;
  }
  bool LeaveRoom(bool inactive) override {
    calls.push_back(inactive ? "LeaveRoom inactive" : "LeaveRoom");
    return true;
  }
  bool SetRoomProperties(const RoomProperties& p) override {
    for (auto& [k, v] : p) state.properties[k] = v;
    return inRoom_;
  }
  bool SetLocalPlayerProperties(const RoomProperties& p) override {
    for (auto& m : state.members)
      if (m.isLocal)
        for (auto& [k, v] : p) m.properties[k] = v;
    return inRoom_;
  }
  bool SetRoomOpen(bool open) override {
    state.isOpen = open;
    return true;
  }
  bool SetRoomVisible(bool visible) override {
    state.isVisible = visible;
    return true;
  }
  bool RaiseEvent(std::uint8_t code, const RoomBytes& payload, const RaiseEventOptions& options) override {
    auto decoded = NetPayload::Decode(code, payload);
    EXPECT_TRUE(decoded) << "sent an undecodable payload, code " << int(code);
    sent.push_back({code, decoded ? *decoded : Value(), options});
    const bool toSelf = options.receivers == EventReceivers::All ||
                        (options.receivers == EventReceivers::MasterClient && isMasterClient());
    if (toSelf && manager) {
      RoomEvent e{code, state.localActorNumber, payload};
      scheduler->After(0.0, [this, e] { manager->OnRoomServiceEvent(e); });
    }
    return true;
  }
  bool CallRemote(int viewId, const std::string& method, const RoomBytes& args, EventReceivers) override {
    RemoteCall call{viewId, method, args, state.localActorNumber};
    if (manager) scheduler->After(0.0, [this, call] { manager->OnRemoteCall(call); });
    return true;
  }
  // Recovery: reconnect attempts refused while `refuseRejoins` lasts; the master role and the
  // keep-alive as asked.
  int refuseRejoins = 0;
  bool ReconnectAndRejoin() override {
    calls.push_back("ReconnectAndRejoin");
    if (refuseRejoins > 0) {
      --refuseRejoins;
      return false;
    }
    return true;
  }
  bool SetMasterClient(int actor) override {
    calls.push_back("SetMasterClient " + std::to_string(actor));
    state.masterActorNumber = actor;
    return true;
  }
  bool SetKeepAliveInBackground(double seconds) override {
    calls.push_back("KeepAlive " + std::to_string(static_cast<int>(seconds)));
    return connected;
  }
  int GetPing() const override { return 12; }
  std::string bestRegionSummary() const override { return "local;3;local=3"; }
  void ForgetBestRegion() override {}
  bool isConnected() const override { return connected; }
  bool isConnectedAndReady() const override { return connected; }
  bool inLobby() const override { return false; }
  bool inRoom() const override { return inRoom_; }
  const RoomState* currentRoom() const override { return inRoom_ ? &state : nullptr; }
  bool isMasterClient() const override { return inRoom_ && state.masterActorNumber == state.localActorNumber; }
  int localActorNumber() const override { return inRoom_ ? state.localActorNumber : -1; }

  // ---- the service's side ----
  RoomMember& AddMember(int actor, const std::string& backendId, bool local = false) {
    RoomMember m;
    m.actorNumber = actor;
    m.backendId = backendId;
    m.isLocal = local;
    PlayerProfileCC profile(backendId + " Person", backendId, actor, "", 10);
    m.properties[NetPayload::PLAYERPROFILECC] = Compression::ObjectToByteArray(NetPayload::FromProfile(profile));
    if (local) state.localActorNumber = actor;
    auto at = std::find_if(state.members.begin(), state.members.end(),
                           [&](const RoomMember& o) { return o.actorNumber > actor; });
    return *state.members.insert(at, m);  // the service lists members by actor number
  }
  void Enter(int actor, const std::string& backendId) { manager->OnPlayerEnteredRoom(AddMember(actor, backendId)); }
  void From(int actor, NetEvents code, const Value& content) {
    const auto byte = static_cast<std::uint8_t>(code);
    manager->OnRoomServiceEvent({byte, actor, NetPayload::Encode(byte, content)});
  }
  std::vector<const Sent*> SentOf(NetEvents code) const {
    std::vector<const Sent*> out;
    for (const auto& s : sent)
      if (s.code == static_cast<std::uint8_t>(code)) out.push_back(&s);
    return out;
  }
};

struct Menu : OnlineMenuLink {
  std::vector<std::string> calls;
  void OnCreatePrivateRoom() override { calls.push_back("OnCreatePrivateRoom"); }
  void OnCreatePrivateRoomFailed() override { calls.push_back("OnCreatePrivateRoomFailed"); }
  void LoadLevelWithDelay() override { calls.push_back("LoadLevelWithDelay"); }
  void LoadLevelWithoutDelay() override { calls.push_back("LoadLevelWithoutDelay"); }
};

struct Dialogs : DialogLink {
  std::vector<std::string> bodies, toasts, loading;
  std::vector<Callback> callbacks;
  void Show(const std::string&, const std::string& b, const std::string&, Callback cb) override {
    bodies.push_back(b);
    callbacks.push_back(std::move(cb));
  }
  void Show(const std::string&, const std::string& b, const std::string&, const std::string&, Callback cb) override {
    bodies.push_back(b);
    callbacks.push_back(std::move(cb));
  }
  void ShowLoadingScreen(const std::string& s) override { loading.push_back(s); }
  void ShowToastMessage(const std::string& m, float) override { toasts.push_back(m); }
};

class ManagerTest : public ::testing::Test {
 protected:
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  ScriptedRoom room;
  Menu menu;
  Dialogs dialogs;
  std::unique_ptr<MultiplayerManager> mm;
  std::unique_ptr<ZindleGameManager> gm;

  void SetUp() override {
    Game::ResetState();
    Game::reachabilityProbe = nullptr;
    PlayerProfile::Reset();
    GameData build;
    build.gameMode = GameMode::Offline;
    GameData::SetCurrent(build);
    Random::Instance().Seed(7);
    PlayerPreference::didShowTutorial(true);
    PlayerProfile::backendID(std::string("me"));
    room.scheduler = &scheduler;
    mm = std::make_unique<MultiplayerManager>(room, scheduler, MultiplayerManager::Options{[] { return "t"; }, 3});
    room.manager = mm.get();
    OnlineMenuLink::SetInstance(&menu);
    DialogLink::SetInstance(&dialogs);
  }
  void TearDown() override {
    gm.reset();
    mm.reset();
    OnlineMenuLink::SetInstance(nullptr);
    DialogLink::SetInstance(nullptr);
    GameData::ClearCache();
    Game::ResetState();
  }
  // Gives each seat of a game made on the master the player of the named account (seat 0 the
  // master's own player when `firstIsLocal`).
  // The game as a member sends it in a room event.
  static Value Copy(const ZindleGame& g) { return NetPayload::FromJson(g.ToJson(SerialForm::Message)); }
  static void SeatAccounts(ZindleGame& game, const std::vector<std::string>& accounts, bool firstIsLocal) {
    for (std::size_t id = 0; id < accounts.size(); ++id) {
      auto p = std::make_shared<Player>(id == 0 && firstIsLocal ? PlayerType::LocalPlayer : PlayerType::Opponent,
                                        static_cast<int>(id), false);
      p->CreatePlayerProfile(PlayerProfileCC(accounts[id], accounts[id], 0, "", 0), false);
      const_cast<std::vector<PlayerPtr>&>(game.players())[id] = p;
    }
  }
  void GameScene() {
    gm = std::make_unique<ZindleGameManager>();
    Game::uiScreen = UIScreens::GameplayScreen;
    gm->Init();  // the game manager acts half a second later
  }
  // Connected, and in a room of `max` seats as actor `me` with master `master`.
  void InRoom(int max, int me, int master) {
    room.connected = true;
    room.inRoom_ = true;
    room.state.name = "ROOM";
    room.state.maxPlayers = max;
    room.state.masterActorNumber = master;
    room.AddMember(me, "me", true);
  }
  void Run(double seconds) { scheduler.AdvanceBy(seconds); }
};

TEST_F(ManagerTest, AloneInARandomRoomThreeComputerSeatsAfterTheWait) {
  Game::SetGameMode(PlayModes::OnlineRandom);
  Game::isNewGame = true;
  GameScene();
  Run(0.5);
  EXPECT_EQ(room.calls.back(), "Connect 3");
  room.connected = true;
  mm->OnConnectedToMaster();
  EXPECT_EQ(room.calls.back(), "JoinRandomRoom");
  mm->OnJoinRandomFailed(RoomError::NoMatchFound, "");
  ASSERT_EQ(room.calls.back(), "CreateRoom");
  EXPECT_EQ(room.lastCreateName.rfind("OnlineRandom", 0), 0u);
  EXPECT_EQ(room.lastCreate.maxPlayers, 4);
  EXPECT_TRUE(room.lastCreate.isVisible);
  EXPECT_EQ(room.lastCreate.playerTtlMs, 20000);
  EXPECT_EQ(room.lastCreate.emptyRoomTtlMs, 10000);
  EXPECT_EQ(room.lastCreate.lobbyProperties, std::vector<std::string>{"GameMode"});
  EXPECT_EQ(*Compression::ByteArrayToObject(room.lastCreate.properties.at("GameMode")), Value("OnlineRandom"));

  InRoom(4, 1, 1);
  mm->OnJoinedRoom();
  EXPECT_EQ(mm->netGameState(), NetGameStates::JoinedGame);
  EXPECT_EQ(NetPayload::ToState(*Compression::ByteArrayToObject(room.state.properties.at("punstate"))),
            NetGameStates::JoinedGame);
  auto profile = mm->GetCustomProperties("ppCc", room.state.members[0]);
  ASSERT_TRUE(profile);
  EXPECT_EQ(NetPayload::ToProfile(*profile)->backendID(), "me");

  Run(9.9);
  EXPECT_TRUE(room.SentOf(NetEvents::START_GAME).empty());
  Run(0.1);
  ASSERT_EQ(room.SentOf(NetEvents::START_GAME).size(), 1u);
  EXPECT_FALSE(room.state.isOpen);
  EXPECT_FALSE(room.state.isVisible);
  Run(0.49);
  EXPECT_TRUE(room.SentOf(NetEvents::SEND_GAME_INSTANCE).empty());
  Run(0.02);
  ASSERT_EQ(room.SentOf(NetEvents::SEND_GAME_INSTANCE).size(), 1u);
  ASSERT_TRUE(gm->gameInstance());
  const auto& seats = gm->gameInstance()->players();
  ASSERT_EQ(seats.size(), 4u);
  EXPECT_EQ(seats[0]->playerProfile().backendID(), "me");
  EXPECT_EQ(seats[0]->playerType(), PlayerType::LocalPlayer);
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(seats[static_cast<std::size_t>(i)]->isAI());
  EXPECT_EQ(seats[0]->StockPile().size(), 10u);
  // Profiles follow the instance; the first turn is announced to everybody.
  const auto at = std::find_if(room.sent.begin(), room.sent.end(), [](const Sent& x) { return x.code == 2; });
  ASSERT_NE(at + 1, room.sent.end());
  EXPECT_EQ((at + 1)->code, static_cast<std::uint8_t>(NetEvents::SEND_PLAYER_PROFILES));
  EXPECT_EQ(mm->netGameState(), NetGameStates::GameStarted);
  Run(0.1);
  auto turns = room.SentOf(NetEvents::SET_TURN);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0]->content, Value(std::int32_t{0}));
  EXPECT_EQ(turns[0]->options.receivers, EventReceivers::All);
  EXPECT_FALSE(room.SentOf(NetEvents::ON_MY_TURN_BEGIN).empty());
}

TEST_F(ManagerTest, AFullRandomRoomStartsAtOnceAndSeatsFollowActorNumbers) {
  Game::SetGameMode(PlayModes::OnlineRandom);
  Game::isNewGame = true;
  GameScene();
  InRoom(4, 1, 1);
  mm->OnJoinedRoom();
  room.Enter(2, "B");
  EXPECT_EQ(dialogs.toasts.back(), "2/4 " + Game::GetLocTxt(LKeys::JOINEDTHEGAME));
  room.Enter(4, "D");
  EXPECT_TRUE(room.SentOf(NetEvents::START_GAME).empty());
  room.Enter(3, "C");  // full: no 10 s wait
  ASSERT_EQ(room.SentOf(NetEvents::START_GAME).size(), 1u);
  // Profiles arrive out of order; one twice; one claims another account and is dropped.
  auto join = [](int actor, const std::string& id) {
    return NetPayload::FromJson(NetJoinGameMessage{actor, PlayerProfileCC(id, id, 0, "", 0)}.ToJson());
  };
  room.From(4, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(4, "D"));
  room.From(4, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(4, "D"));
  room.From(3, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(3, "B"));
  ASSERT_EQ(mm->playerProfiles().size(), 2u);
  room.From(2, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(9, "B"));  // its own actor counts
  EXPECT_TRUE(room.SentOf(NetEvents::SEND_GAME_INSTANCE).empty());
  room.From(3, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(3, "C"));
  ASSERT_EQ(mm->playerProfiles().size(), 4u);
  EXPECT_EQ(mm->playerProfiles()[1].playerID, 2);
  Run(0.2);
  ASSERT_EQ(room.SentOf(NetEvents::SEND_GAME_INSTANCE).size(), 1u);
  const auto& seats = gm->gameInstance()->players();
  const char* ids[] = {"me", "B", "C", "D"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seats[static_cast<std::size_t>(i)]->playerProfile().backendID(), ids[i]);
    EXPECT_FALSE(seats[static_cast<std::size_t>(i)]->isAI());
  }
}

TEST_F(ManagerTest, AMemberLoadsTheMastersGameAndFollowsItsTurns) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::isNewGame = true;
  GameScene();
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  mm->OnJoinedRoom();
  EXPECT_EQ(menu.calls.back(), "LoadLevelWithoutDelay");
  room.From(1, NetEvents::START_GAME, Value());
  auto answer = room.SentOf(NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]->options.receivers, EventReceivers::MasterClient);
  auto j = NetPayload::ToJson(answer[0]->content);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["playerID"], 2);

  // The master's game: seat 0 is A, seat 1 is this device.
  PlayerProfile::backendID(std::string("A"));
  ZindleGame master(2, 5, PlayModes::OnlinePrivate, false, 1);
  SeatAccounts(master, {"A", "me"}, true);
  PlayerProfile::backendID(std::string("me"));
  const Value instance = Copy(master);
  // From a member that is not the master, or damaged: ignored.
  room.AddMember(3, "X");
  room.From(3, NetEvents::SEND_GAME_INSTANCE, instance);
  EXPECT_FALSE(gm->gameInstance());
  mm->OnRoomServiceEvent({2, 1, RoomBytes{1, 2, 3}});
  EXPECT_FALSE(gm->gameInstance());
  room.From(1, NetEvents::SEND_GAME_INSTANCE, instance);
  ASSERT_TRUE(gm->gameInstance());
  EXPECT_EQ(Game::localPlayerID, 1);
  EXPECT_EQ(mm->netGameState(), NetGameStates::GameStarted);
  room.From(1, NetEvents::SEND_PLAYER_PROFILES,
            NetPayload::FromJoins({{1, PlayerProfileCC("A", "A", 0, "", 0)}, {2, GetProfileCC()}}));
  EXPECT_EQ(mm->playerProfiles().size(), 2u);

  // The master gives this device the turn: it draws, says so, and begins.
  room.From(1, NetEvents::SET_TURN, Value(std::int32_t{1}));
  EXPECT_EQ(gm->gameInstance()->currentPlayerIndex(), 1);
  auto begins = room.SentOf(NetEvents::ON_MY_TURN_BEGIN);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0]->content, Value(std::int32_t{1}));
  // A turn announcement from a non-master is ignored.
  room.From(3, NetEvents::SET_TURN, Value(std::int32_t{0}));
  EXPECT_EQ(gm->gameInstance()->currentPlayerIndex(), 1);

  // The local person discards: the move goes to the others, then the turn end and its hash.
  auto local = gm->localPlayer();
  ASSERT_TRUE(local);
  Run(0.1);
  const CardPtr card = local->Hand().front();
  card->UpdateCard(CardDragSourceType::DiscardPile, 0, 0);
  local->onValidDrop(CellType::DiscardPile, 0, card, CardDragSourceType::Hand);
  Run(0.1);
  auto drops = room.SentOf(NetEvents::ON_VALID_DROP);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0]->options.receivers, EventReceivers::Others);
  auto ends = room.SentOf(NetEvents::ON_MY_TURN_END);
  ASSERT_EQ(ends.size(), 1u);
  auto hashes = room.SentOf(NetEvents::ON_GAME_STATE_HASH);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ((*NetPayload::ToJson(hashes[0]->content))["hash"],
            GameStateHash::ToText(GameStateHash::Of(*gm->gameInstance())));

  // A hash that differs from this copy asks the master for its game; the master's copy repairs it.
  ordered_json other;
  other["playerID"] = 0;
  other["hash"] = "0000000000000000";
  room.From(1, NetEvents::ON_GAME_STATE_HASH, NetPayload::FromJson(other));
  auto asks = room.SentOf(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->options.receivers, EventReceivers::MasterClient);
  int repaired = 0;
  auto sub = MultiplayerManager::onGameRepairedEvent.Subscribe([&] { ++repaired; });
  room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, instance);
  EXPECT_EQ(repaired, 1);
  EXPECT_EQ(mm->repairsRequested(), 1);

  // The game ends when a stock pile is empty.
  room.From(1, NetEvents::ON_STOCK_PILE_COMPLETE, Value());
  EXPECT_EQ(mm->netGameState(), NetGameStates::GameOver);
}

TEST_F(ManagerTest, PrivateRoomCreationAndTheJoinFailureDialogs) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  room.connected = true;
  mm->CreatePrivateRoom(3);
  ASSERT_EQ(room.calls.back(), "CreateRoom");
  EXPECT_EQ(room.lastCreateName.size(), 4u);
  EXPECT_EQ(room.lastCreateName.back(), '3');
  EXPECT_FALSE(room.lastCreate.isVisible);
  EXPECT_EQ(room.lastCreate.maxPlayers, 3);
  mm->OnCreateRoomFailed(RoomError::RoomNameTaken, "");
  EXPECT_EQ(menu.calls.back(), "OnCreatePrivateRoomFailed");

  mm->OnJoinRoomFailed(RoomError::RoomClosed, "");
  ASSERT_EQ(dialogs.bodies.size(), 1u);
  EXPECT_EQ(dialogs.bodies.back(), Game::GetLocTxt(LKeys::ROOMISFULL));
  mm->OnJoinRoomFailed(RoomError::RoomNotFound, "");
  EXPECT_EQ(dialogs.bodies.back(), Game::GetLocTxt(LKeys::INVALIDROOMCODE));
  dialogs.callbacks.back()(true, false);
  EXPECT_EQ(room.calls.back(), "Disconnect");

  Game::SetGameMode(PlayModes::OnlineRandom);
  const auto before = dialogs.bodies.size();
  mm->OnJoinRoomFailed(RoomError::RoomClosed, "");
  EXPECT_EQ(dialogs.bodies.size(), before);
  EXPECT_EQ(room.calls.back(), "JoinRandomRoom");
}

TEST_F(ManagerTest, APrivateRoomStartsOnlyWhenEverySeatHasAPerson) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::isNewGame = true;
  Game::totalPlayers = 3;
  InRoom(3, 1, 1);
  mm->OnJoinedRoom();
  EXPECT_EQ(menu.calls.back(), "OnCreatePrivateRoom");
  GameScene();
  Run(0.5);  // the scene starts the handshake with whoever is there
  EXPECT_EQ(room.SentOf(NetEvents::START_GAME).size(), 1u);
  room.Enter(2, "B");
  EXPECT_NE(menu.calls.back(), "LoadLevelWithDelay");
  room.Enter(3, "C");
  EXPECT_FALSE(room.state.isOpen);
  // The creator waits in the game scene: the start message goes out again half a second later,
  // although one went out a moment ago.
  Run(0.5);
  EXPECT_EQ(room.SentOf(NetEvents::START_GAME).size(), 2u);
  auto join = [](int actor, const std::string& id) {
    return NetPayload::FromJson(NetJoinGameMessage{actor, PlayerProfileCC(id, id, 0, "", 0)}.ToJson());
  };
  room.From(2, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(2, "B"));
  Run(0.5);
  EXPECT_FALSE(gm->gameInstance());
  room.From(3, NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, join(3, "C"));
  Run(0.2);
  ASSERT_TRUE(gm->gameInstance());
  EXPECT_EQ(gm->gameInstance()->players().size(), 3u);

  // A member leaving for good: its seat is the computer's from now on.
  RoomMember leaver = room.state.members[2];
  room.state.members.pop_back();
  mm->OnPlayerLeftRoom(leaver);
  EXPECT_TRUE(gm->gameInstance()->players()[2]->isAI());
  EXPECT_EQ(mm->playerProfiles().size(), 2u);
}

TEST_F(ManagerTest, ChatLinesCarryTheSendersOwnAccount) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(2, 1, 1);
  room.AddMember(2, "B");
  std::vector<std::pair<std::string, std::string>> got;
  auto sub = Game::onMessageRecievedEvent.Subscribe([&](std::string s, std::string m) { got.emplace_back(s, m); });
  mm->SendMessageToRoomChat("hello");
  Run(0.0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(std::string("me"), std::string("hello")));
  // Actor 2 claiming to be "me" is not believed.
  Value::Array forged{Value("hi"), Value("me")};
  mm->OnRemoteCall({1, "ChatMessage", Compression::ObjectToByteArray(Value(forged)), 2});
  EXPECT_EQ(got.size(), 1u);
  Value::Array honest{Value("hi"), Value("B")};
  mm->OnRemoteCall({1, "ChatMessage", Compression::ObjectToByteArray(Value(honest)), 2});
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(ManagerTest, AConnectionThatFailsIsReportedToTheMenusAndARefusedStartIsTriedAgain) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  std::vector<bool> answers;
  auto sub = MultiplayerManager::onConnectedToMaster.Subscribe([&](bool ready) { answers.push_back(ready); });
  // The client still closes the last connection: the start is refused twice, then goes through.
  room.refuseConnects = 2;
  mm->Connect();
  Run(1.1);
  EXPECT_EQ(std::count(room.calls.begin(), room.calls.end(), "Connect 3"), 3);
  // The service cannot be reached.
  mm->OnDisconnected(DisconnectCause::ExceptionOnConnect);
  ASSERT_EQ(answers, std::vector<bool>{false});
  // Refused every time: given up after a bounded number of tries, and reported.
  room.refuseConnects = 100;
  mm->Connect();
  Run(10.0);
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  EXPECT_LE(std::count(room.calls.begin(), room.calls.end(), "Connect 3"), 3 + 11);
}

TEST_F(ManagerTest, VersionGate) {
  struct Case {
    int remote;
    bool blocks;
  } cases[] = {{-1, false}, {3, false}, {2, false}, {4, true}};
  for (const auto& c : cases) {
    Game::remoteGameVersion = c.remote;
    EXPECT_EQ(mm->CheckForNewVersion(), c.blocks) << c.remote;
  }
  EXPECT_EQ(dialogs.bodies.back(), Game::GetLocTxt(LKeys::UPDATEGAME));
}

// ---- recovery: the background and a lost connection ----

TEST_F(ManagerTest, GoingToTheBackgroundHandsTheMasterRoleOnlyToAMemberInTheForeground) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(4, 1, 1);
  auto background = [&](int actor, bool away) {
    for (auto& m : room.state.members)
      if (m.actorNumber == actor) m.properties["pWentToBG"] = Compression::ObjectToByteArray(Value(away));
  };
  room.AddMember(2, "B");
  room.AddMember(3, "C").isInactive = true;
  room.AddMember(4, "D");
  background(2, true);
  mm->SetNetGameState(NetGameStates::GameStarted);
  Game::uiScreen = UIScreens::GameplayScreen;
  struct Case {
    bool timer;
    bool bAway, dAway;
    std::string master;  // the call made, or none
    std::string keepAlive;
  } cases[] = {
      {true, true, false, "SetMasterClient 4", "KeepAlive 30"},   // B away, C inactive: D
      {false, false, false, "SetMasterClient 2", "KeepAlive 120"},
      {true, true, true, "", "KeepAlive 30"},                     // nobody in the foreground: it stays
  };
  for (const auto& c : cases) {
    room.state.masterActorNumber = 1;
    room.calls.clear();
    Game::useMultiplayerTimer = c.timer;
    background(1, false);
    background(2, c.bAway);
    background(4, c.dAway);
    mm->OnPaused(true);
    const auto has = [&](const std::string& call) {
      return std::find(room.calls.begin(), room.calls.end(), call) != room.calls.end();
    };
    if (c.master.empty()) {
      EXPECT_EQ(room.state.masterActorNumber, 1);
    } else {
      EXPECT_TRUE(has(c.master)) << c.master;
    }
    EXPECT_TRUE(has(c.keepAlive)) << c.keepAlive;
    EXPECT_EQ(mm->GetCustomProperties("pWentToBG", room.state.members[0]), Value(true));
    const auto pauses = room.SentOf(NetEvents::ON_PLAYER_PAUSED);
    ASSERT_FALSE(pauses.empty());
    auto j = NetPayload::ToJson(pauses.back()->content);
    ASSERT_TRUE(j);
    EXPECT_TRUE(NetPlayerPauseMessage::FromJson(*j).isPaused);
    mm->OnPaused(false);
    EXPECT_EQ(mm->GetCustomProperties("pWentToBG", room.state.members[0]), Value(false));
  }
}

TEST_F(ManagerTest, ALostConnectionIsRetriedNineTimesASecondApartThenTheGameEnds) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(2, 1, 1);
  mm->OnJoinedRoom();
  mm->SetNetGameState(NetGameStates::GameStarted);
  Game::uiScreen = UIScreens::GameplayScreen;
  room.refuseRejoins = 100;
  room.connected = false;
  room.inRoom_ = false;
  room.calls.clear();
  mm->OnDisconnected(DisconnectCause::Exception);
  EXPECT_EQ(dialogs.loading.back(), Game::GetLocTxt(LKeys::RETRYINGCONNECTION));
  mm->OnDisconnected(DisconnectCause::Exception);  // a second report starts no second run
  const auto attempts = [&] { return std::count(room.calls.begin(), room.calls.end(), "ReconnectAndRejoin"); };
  Run(0.99);
  EXPECT_EQ(attempts(), 0);
  Run(0.02);
  EXPECT_EQ(attempts(), 1);
  Run(7.9);
  EXPECT_EQ(attempts(), 8);
  EXPECT_TRUE(dialogs.bodies.empty());
  Run(0.2);  // the ninth attempt, refused: the end of the run
  EXPECT_EQ(attempts(), 9);
  Run(3.0);
  EXPECT_EQ(attempts(), 9);
  ASSERT_FALSE(dialogs.bodies.empty());
  EXPECT_EQ(dialogs.bodies.back(), Game::GetLocTxt(LKeys::NETGOTDISCONNECTED));
  EXPECT_NE(std::find(dialogs.toasts.begin(), dialogs.toasts.end(), Game::GetLocTxt(LKeys::CONNECTFAILED)),
            dialogs.toasts.end());
  EXPECT_TRUE(mm->manualDisconnection());
}

// Attempts that are accepted and whose connection then fails go on once a second in the same
// outage, past nine while the seat may still wait (the seat's time-to-live bounds them, by the
// wall clock): the loading screen is shown once and the lost seat counted once.
TEST_F(ManagerTest, AttemptsFailingAfterTheyStartedGoOnOnceASecondInOneOutage) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  mm->OnJoinedRoom();
  mm->SetNetGameState(NetGameStates::GameStarted);
  Game::uiScreen = UIScreens::GameplayScreen;
  room.inRoom_ = false;
  room.connected = false;
  dialogs.loading.clear();
  mm->OnDisconnected(DisconnectCause::Exception);
  const auto attempts = [&] { return std::count(room.calls.begin(), room.calls.end(), "ReconnectAndRejoin"); };
  for (int i = 1; i <= 12; ++i) {
    Run(1.01);
    ASSERT_EQ(attempts(), i);
    mm->OnDisconnected(DisconnectCause::ExceptionOnConnect);  // that attempt's connection failed
  }
  EXPECT_EQ(dialogs.loading, std::vector<std::string>{Game::GetLocTxt(LKeys::RETRYINGCONNECTION)});
  EXPECT_EQ(mm->rejoinsTried(), 1);
  EXPECT_TRUE(mm->handlingReconnection());
  EXPECT_TRUE(dialogs.bodies.empty());
}

struct VoiceSession : VoiceSessionLink {
  std::vector<std::string> calls;
  void InitVoiceChatIfEnabled() override { calls.push_back("init"); }
  void LogoutVoiceChat() override { calls.push_back("logout"); }
  void RestartVoiceChat() override { calls.push_back("restart"); }
};

TEST_F(ManagerTest, AnAcceptedRejoinEndsTheRetriesAndTheRejoinedMemberAsksForTheGame) {
  VoiceSession voice;
  VoiceSessionLink::SetInstance(&voice);
  struct Uninstall {
    ~Uninstall() { VoiceSessionLink::SetInstance(nullptr); }
  } uninstall;
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  mm->OnJoinedRoom();
  mm->SetNetGameState(NetGameStates::GameStarted);
  Game::uiScreen = UIScreens::GameplayScreen;
  room.refuseRejoins = 2;
  room.inRoom_ = false;
  mm->OnDisconnected(DisconnectCause::ClientTimeout);
  EXPECT_EQ(voice.calls, std::vector<std::string>{"logout"}) << "the voice channel goes with the connection";
  Run(3.1);
  EXPECT_EQ(std::count(room.calls.begin(), room.calls.end(), "ReconnectAndRejoin"), 3);
  Run(5.0);
  EXPECT_EQ(std::count(room.calls.begin(), room.calls.end(), "ReconnectAndRejoin"), 3);
  // The service gives the seat back.
  room.inRoom_ = true;
  mm->OnJoinedRoom();
  EXPECT_FALSE(mm->handlingReconnection());
  EXPECT_EQ(mm->rejoinsSucceeded(), 1);
  EXPECT_EQ(voice.calls.back(), "restart") << "voice signs in again once the seat is back";
  EXPECT_EQ(dialogs.toasts.back(), Game::GetLocTxt(LKeys::REJOINEDTHEGAME));
  EXPECT_TRUE(Game::handlingDisconnectedPlayerSync) << "no play before the game has loaded";
  Run(0.6);
  ASSERT_EQ(room.SentOf(NetEvents::ON_PLAYER_RECONNECTED).size(), 1u);
  EXPECT_EQ(room.SentOf(NetEvents::ON_PLAYER_RECONNECTED)[0]->options.receivers, EventReceivers::Others);
  EXPECT_TRUE(dialogs.bodies.empty());
}


// Leaving the room: one this member asked for never brings it back in; one it did not ask for is
// retried like a lost connection; at the menu the connection is closed, with a notice only when
// the leave came unasked.
TEST_F(ManagerTest, LeavingTheRoomIsRetriedOnlyWhenItCameUnasked) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  mm->OnJoinedRoom();
  mm->SetNetGameState(NetGameStates::GameStarted);
  Game::uiScreen = UIScreens::GameplayScreen;
  const auto attempts = [&] { return std::count(room.calls.begin(), room.calls.end(), "ReconnectAndRejoin"); };

  mm->LeaveRoomForGood();
  room.inRoom_ = false;
  mm->OnLeftRoom();
  Run(3.0);
  EXPECT_EQ(attempts(), 0);
  EXPECT_FALSE(mm->handlingReconnection());

  room.inRoom_ = true;
  mm->OnLeftRoom();  // put out without asking
  EXPECT_TRUE(mm->handlingReconnection());
  EXPECT_EQ(dialogs.loading.back(), Game::GetLocTxt(LKeys::RETRYINGCONNECTION));
  Run(1.1);
  EXPECT_EQ(attempts(), 1);
  EXPECT_EQ(mm->rejoinsTried(), 1);

  struct Case {
    bool asked;
    bool toast;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked ? "asked for" : "unasked");
    dialogs.toasts.clear();
    room.calls.clear();
    room.inRoom_ = true;
    Game::uiScreen = UIScreens::MainMenuScreen;
    if (c.asked) mm->LeaveRoom();
    mm->OnLeftRoom();
    const bool toast = std::find(dialogs.toasts.begin(), dialogs.toasts.end(),
                                 Game::GetLocTxt(LKeys::NETGOTDISCONNECTED)) != dialogs.toasts.end();
    EXPECT_EQ(toast, c.toast);
    EXPECT_NE(std::find(room.calls.begin(), room.calls.end(), "Disconnect"), room.calls.end());
    EXPECT_TRUE(mm->manualDisconnection());
    mm->OnJoinedRoom();  // clears the manual flag for the next case
  }
}

// A member that leaves for good: its profile goes from the start handshake's list and from the
// last game's, the game hears of it; one that only became inactive still counts in the room.
TEST_F(ManagerTest, AMemberLeavingForGoodIsForgottenAndAnInactiveOneStillCounts) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  InRoom(3, 1, 1);
  room.AddMember(2, "B");
  room.AddMember(3, "C");
  mm->OnMCReceiveOtherPlayersProfile({2, PlayerProfileCC("B Person", "B", 2, "", 10)});
  mm->OnMCReceiveOtherPlayersProfile({3, PlayerProfileCC("C Person", "C", 3, "", 10)});
  mm->CachePlayerProfiles({PlayerProfileCC("me", "me", 0, "", 0), PlayerProfileCC("B Person", "B", 2, "", 10),
                           PlayerProfileCC("C Person", "C", 3, "", 10)});
  std::vector<int> left;
  auto sub = mm->onNetPlayerLeftTheRoomEvent.Subscribe([&](const RoomPlayer& p) { left.push_back(p.actorNumber); });

  room.state.members[1].isInactive = true;
  mm->OnPlayerLeftRoom(room.state.members[1]);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(mm->totalActivePlayers(), 3) << "the seat waits for it";
  EXPECT_EQ(mm->players().size(), 3u);

  RoomMember gone = room.state.members[2];
  room.state.members.erase(room.state.members.begin() + 2);
  mm->OnPlayerLeftRoom(gone);
  EXPECT_EQ(left, std::vector<int>{3});
  EXPECT_EQ(mm->totalActivePlayers(), 2);
  for (const auto& p : mm->playerProfiles()) EXPECT_NE(p.profile.backendID(), "C");
  ASSERT_TRUE(mm->lastGamePlayerProfiles());
  ASSERT_EQ(mm->lastGamePlayerProfiles()->size(), 2u);
  EXPECT_EQ((*mm->lastGamePlayerProfiles())[1].backendID(), "B");
}

// The master reopens a private room that lost a player before its game began; every member
// shows how many players are missing and the room's code. Only the master can say so.
TEST_F(ManagerTest, AReopenedPrivateRoomShowsWhoIsMissingAndTheCode) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::totalPlayers = 4;
  InRoom(4, 2, 1);
  room.AddMember(1, "A");
  room.AddMember(3, "C");
  room.From(3, NetEvents::ON_REOPEN_ROOM, Value());
  EXPECT_TRUE(dialogs.loading.empty());
  EXPECT_FALSE(Game::reOpenedRoomAndWaitingForMorePlayers);
  room.From(1, NetEvents::ON_REOPEN_ROOM, Value());
  EXPECT_TRUE(Game::reOpenedRoomAndWaitingForMorePlayers);
  ASSERT_FALSE(dialogs.loading.empty());
  EXPECT_EQ(dialogs.loading.back(), RoomRules::WaitingForPlayersNotice(1, "ROOM"));

  // On the master: the room opens again, hidden from the lobby, and everyone is told.
  room.state.masterActorNumber = 2;
  room.state.isOpen = false;
  room.state.isVisible = true;
  mm->OpenRoomAndWaitAgain();
  EXPECT_TRUE(room.state.isOpen);
  EXPECT_FALSE(room.state.isVisible);
  ASSERT_EQ(room.SentOf(NetEvents::ON_REOPEN_ROOM).size(), 1u);
  EXPECT_EQ(room.SentOf(NetEvents::ON_REOPEN_ROOM)[0]->options.receivers, EventReceivers::All);
  ASSERT_EQ(mm->playerProfiles().size(), 1u);
  EXPECT_EQ(mm->playerProfiles()[0].playerID, 2);
}

// A rejoined master's own seat replaces this device's copy of it, but only when the member who
// sends it owns that seat.
TEST_F(ManagerTest, ARejoinedMastersSeatIsTakenOnlyFromItsOwner) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::isNewGame = true;
  GameScene();
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  room.AddMember(3, "X");
  mm->OnJoinedRoom();
  ZindleGame master(2, 5, PlayModes::OnlinePrivate, false, 1);
  SeatAccounts(master, {"A", "me"}, false);
  room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(master));
  ASSERT_TRUE(gm->gameInstance());
  const PlayerPtr before = gm->gameInstance()->FindPlayerWithID(0);

  auto seat = std::make_shared<Player>(PlayerType::LocalPlayer, 0, false);
  seat->CreatePlayerProfile(PlayerProfileCC("A", "A", 0, "", 0), false);
  const Value payload = NetPayload::FromJson(seat->ToJson(SerialForm::Message));
  room.From(3, NetEvents::ON_SYNC_DISCONNECTED_PLAYER, payload);  // not the seat's owner
  EXPECT_EQ(gm->gameInstance()->FindPlayerWithID(0), before);
  room.From(1, NetEvents::ON_SYNC_DISCONNECTED_PLAYER, payload);
  EXPECT_NE(gm->gameInstance()->FindPlayerWithID(0), before);
  EXPECT_EQ(gm->gameInstance()->FindPlayerWithID(0)->playerProfile().backendID(), "A");
}

// A master back after a lost connection asks one member in the foreground for the game. When
// that member drops before answering, another is asked; with nobody else, the same one once it
// is back. Members asking this master meanwhile get the game only once it has come; one that
// leaves for good with nobody left to ask lets the master go on from its own copy.
TEST_F(ManagerTest, ARejoinedMasterWhoseAskedMemberDropsAsksAnotherOrTheSameOneBack) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  GameScene();
  InRoom(3, 1, 1);
  room.AddMember(2, "B");
  room.AddMember(3, "C");
  mm->OnJoinedRoom();
  mm->OnMCReceiveOtherPlayersProfile({2, PlayerProfileCC("B Person", "B", 2, "", 10)});
  mm->OnMCReceiveOtherPlayersProfile({3, PlayerProfileCC("C Person", "C", 3, "", 10)});
  mm->SetNetGameState(NetGameStates::GameStarted);
  ZindleGame current(3, 5, PlayModes::OnlinePrivate, false, 1);
  for (int id = 0; id < 3; ++id) {
    const std::string who = id == 0 ? "me" : id == 1 ? "B" : "C";
    auto p = std::make_shared<Player>(PlayerType::Opponent, id, false);
    p->CreatePlayerProfile(PlayerProfileCC(who, who, 0, "", 0), false);
    const_cast<std::vector<PlayerPtr>&>(current.players())[static_cast<std::size_t>(id)] = p;
  }
  const Value game = Copy(current);

  // The connection goes and the seat comes back, the master role with it.
  room.inRoom_ = false;
  mm->OnDisconnected(DisconnectCause::ClientTimeout);
  Run(1.1);
  room.inRoom_ = true;
  mm->OnJoinedRoom();
  auto asked = [&] {
    std::vector<int> to;
    for (const Sent* s : room.SentOf(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE))
      to.insert(to.end(), s->options.targetActors.begin(), s->options.targetActors.end());
    return to;
  };
  ASSERT_EQ(asked(), std::vector<int>{2});
  EXPECT_TRUE(Game::handlingDisconnectedPlayerSync);

  room.state.members[1].isInactive = true;  // B drops before answering
  mm->OnPlayerLeftRoom(room.state.members[1]);
  EXPECT_EQ(asked(), (std::vector<int>{2, 3})) << "C, in the foreground, is asked";

  RoomMember c = room.state.members[2];  // C leaves for good; B is still away
  room.state.members.pop_back();
  mm->OnPlayerLeftRoom(c);
  EXPECT_EQ(asked(), (std::vector<int>{2, 3}));
  EXPECT_TRUE(Game::handlingDisconnectedPlayerSync) << "still waiting for B";

  room.state.members[1].isInactive = false;  // B is back and asks the master for the game
  mm->OnPlayerEnteredRoom(room.state.members[1]);
  EXPECT_EQ(asked(), (std::vector<int>{2, 3, 2}));
  room.From(2, NetEvents::ON_PLAYER_RECONNECTED, Value(1));
  EXPECT_TRUE(room.SentOf(NetEvents::ON_MC_SENDS_LATEST_INSTANCE).empty()) << "no copy left behind goes out";

  room.From(3, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, game);  // not the asked member: ignored
  EXPECT_FALSE(gm->gameInstance());
  room.From(2, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, game);
  ASSERT_TRUE(gm->gameInstance());
  for (int id = 0; id < 3; ++id) {  // B's game
    ASSERT_TRUE(gm->gameInstance()->FindPlayerWithID(id));
    EXPECT_EQ(gm->gameInstance()->FindPlayerWithID(id)->playerProfile().backendID(),
              current.FindPlayerWithID(id)->playerProfile().backendID());
  }
  const auto answers = room.SentOf(NetEvents::ON_MC_SENDS_LATEST_INSTANCE);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]->options.targetActors, std::vector<int>{2});
  auto sentBack = NetPayload::ToJson(answers[0]->content);
  ASSERT_TRUE(sentBack);
  EXPECT_EQ(GameStateHash::Of(*ZindleGame::FromJson(*sentBack, SerialForm::Message)),
            GameStateHash::Of(*gm->gameInstance()));

  // Once more, now with the only other member leaving for good: the master goes on alone.
  room.inRoom_ = false;
  mm->OnDisconnected(DisconnectCause::ClientTimeout);
  Run(1.1);
  room.inRoom_ = true;
  mm->OnJoinedRoom();
  ASSERT_EQ(asked().back(), 2);
  RoomMember b = room.state.members[1];
  room.state.members.pop_back();
  mm->OnPlayerLeftRoom(b);
  EXPECT_FALSE(Game::handlingDisconnectedPlayerSync) << "the game goes on here";
}

// A member whose copy differs asks the master for its game; should the answer never come (the
// connection went, or the master changed, before it did), the next differing hash asks again.
TEST_F(ManagerTest, ARepairWhoseAnswerWasLostIsAskedAgain) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::isNewGame = true;
  GameScene();
  InRoom(3, 2, 1);
  room.AddMember(1, "A");
  room.AddMember(3, "C");
  mm->OnJoinedRoom();
  ZindleGame master(3, 5, PlayModes::OnlinePrivate, false, 1);
  SeatAccounts(master, {"A", "me", "C"}, false);
  room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(master));
  ASSERT_TRUE(gm->gameInstance());
  ordered_json wrong;
  wrong["playerID"] = 0;
  wrong["hash"] = "0000000000000000";
  const Value differing = NetPayload::FromJson(wrong);
  const auto asks = [&] { return room.SentOf(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE).size(); };
  room.From(1, NetEvents::ON_GAME_STATE_HASH, differing);
  ASSERT_EQ(asks(), 1u);
  room.From(1, NetEvents::ON_GAME_STATE_HASH, differing);
  EXPECT_EQ(asks(), 1u) << "one question at a time";

  // The connection goes before the answer; the seat comes back and the current game with it.
  room.inRoom_ = false;
  mm->OnDisconnected(DisconnectCause::ClientTimeout);
  Run(1.1);
  room.inRoom_ = true;
  mm->OnJoinedRoom();
  Run(2.5);
  room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, Copy(master));
  room.From(1, NetEvents::ON_GAME_STATE_HASH, differing);
  EXPECT_EQ(asks(), 2u);

  // The master changes before it answered.
  room.state.masterActorNumber = 3;
  mm->OnMasterClientSwitched(room.state.members[2]);
  room.From(3, NetEvents::ON_GAME_STATE_HASH, differing);
  EXPECT_EQ(asks(), 3u);
  EXPECT_EQ(mm->repairsRequested(), 3);
}

// A private room of three (the master "A" actor 1, this member "me" actor 2 in seat 1, "C" actor 3)
// in which this member loses the connection and rejoins while its seat, its hand still empty,
// has the turn. `master` is the master's copy; the test plays onto it what this member sends, as
// every other member does with it.
class RejoinTest : public ManagerTest {
 protected:
  struct Hud : GameHud {
    std::vector<std::string> shownWithHash;  // the game's hash each time the game-over showed
    void ShowGameOverScreen() override {
      auto* m = ZindleGameManager::instance;
      shownWithHash.push_back(m && m->gameInstance() ? GameStateHash::ToText(GameStateHash::Of(*m->gameInstance())) : "");
    }
  } hud;
  std::shared_ptr<ZindleGame> master;
  std::size_t sentBeforeReload = 0;

  // A game dealt as the master deals one, but for the hand of seat 1, played out in its last turn.
  static std::shared_ptr<ZindleGame> Dealt() {
    auto g = std::make_shared<ZindleGame>(3, 5, PlayModes::OnlinePrivate, false, 1);
    SeatAccounts(*g, {"A", "me", "C"}, false);
    for (const auto& p : g->players()) {
      p->AddCardsToStockPile(*g->GetCardsFromDeckForHand(5, false), false);
      if (p->id() != 1) p->AddCardsToHand(*g->GetCardsFromDeckForHand(ZindleGame::HANDCARDSSIZE, false), false);
    }
    return g;
  }
  void RejoinWhileOwnSeatHasTheTurn() {
    Game::SetGameMode(PlayModes::OnlinePrivate);
    Game::isNewGame = true;
    GameScene();
    gm->SetHud(&hud);
    InRoom(3, 2, 1);
    room.AddMember(1, "A");
    room.AddMember(3, "C");
    mm->OnJoinedRoom();
    master = Dealt();
    room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(*master));
    ASSERT_TRUE(gm->gameInstance());
    ASSERT_TRUE(gm->localPlayer()->Hand().empty());

    room.inRoom_ = false;
    mm->OnDisconnected(DisconnectCause::ClientTimeout);
    Run(1.1);
    room.inRoom_ = true;
    mm->OnJoinedRoom();
    Run(2.5);
    ASSERT_EQ(room.SentOf(NetEvents::ON_PLAYER_RECONNECTED).size(), 1u);
    // Meanwhile the master gave seat 1 the turn; it has not begun (its person was away).
    master->SetCurrentPlayerIndex(1);
    sentBeforeReload = room.sent.size();
    room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, Copy(*master));
    Run(0.1);
    room.From(1, NetEvents::ON_MC_SENDS_CURRENT_PLAYER_DATA, Value(std::int32_t{1}));
    Run(0.1);
  }
  // What this member sent since it reloaded, played onto the master's copy as the others do.
  void PlayWhatWasSentOntoTheMastersCopy() {
    for (std::size_t i = sentBeforeReload; i < room.sent.size(); ++i) {
      const Sent& e = room.sent[i];
      if (e.code == static_cast<std::uint8_t>(NetEvents::SYNC_DECK)) {
        master->OnSyncDeck(Deck::FromJson(*NetPayload::ToJson(e.content)));
      } else if (e.code == static_cast<std::uint8_t>(NetEvents::ON_CARD_ADDED_TO_HAND)) {
        auto cards = master->GetCardsFromDeckForHand(*e.content.AsInt32(), false);
        ASSERT_TRUE(cards);
        master->currentPlayer()->AddCardsToHand(*cards, false);
      }
    }
    sentBeforeReload = room.sent.size();
  }
  std::string Hash(const ZindleGame& g) const { return GameStateHash::ToText(GameStateHash::Of(g)); }
};

// The rejoined member's turn begins with its hand drawn once, and the others, hearing how many
// cards the seat drew, end with the same deck and hand (the deck sent as well had them draw twice).
TEST_F(RejoinTest, AHandDrawnAfterTheReloadIsDrawnOnceAsTheOthersSeeIt) {
  RejoinWhileOwnSeatHasTheTurn();
  EXPECT_EQ(gm->localPlayer()->Hand().size(), static_cast<std::size_t>(ZindleGame::HANDCARDSSIZE));
  EXPECT_EQ(room.SentOf(NetEvents::ON_MY_TURN_BEGIN).size(), 1u) << "the own turn goes on";
  PlayWhatWasSentOntoTheMastersCopy();
  EXPECT_EQ(Hash(*gm->gameInstance()), Hash(*master));
}

// The end of a game this member loaded anew while it was played is checked against the master's
// copy before it is shown: a finished copy of the same deal that differs replaces the own; a copy
// of another deal, one from before the end, or none in time leave the own copy as it is.
enum class FinalAnswer { DifferingEnd, OtherDeal, BeforeTheEnd, None };
class RejoinEndTest : public RejoinTest, public ::testing::WithParamInterface<FinalAnswer> {};

TEST_P(RejoinEndTest, AGameLoadedAnewWhilePlayedEndsAsTheMastersCopyOnceItIsChecked) {
  const FinalAnswer answer = GetParam();
  RejoinWhileOwnSeatHasTheTurn();
  PlayWhatWasSentOntoTheMastersCopy();
  const std::string own = Hash(*gm->gameInstance());
  // The master saw a last move this member did not: C played out its stock pile.
  auto end = master->ToJson(SerialForm::Message);
  end["_players"][2]["stockPile"] = ordered_json::array();
  const auto other = Dealt();
  auto otherEnd = other->ToJson(SerialForm::Message);
  otherEnd["_players"][2]["stockPile"] = ordered_json::array();
  const int repairs = mm->repairsRequested();

  room.From(3, NetEvents::ON_STOCK_PILE_COMPLETE, Value());
  EXPECT_EQ(mm->netGameState(), NetGameStates::GameOver);
  EXPECT_TRUE(hud.shownWithHash.empty()) << "the end waits for the master's copy";
  auto asks = room.SentOf(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks.back()->options.receivers, EventReceivers::MasterClient);
  room.From(3, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, NetPayload::FromJson(end));  // not from the master
  EXPECT_TRUE(hud.shownWithHash.empty());
  switch (answer) {
    case FinalAnswer::DifferingEnd: room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, NetPayload::FromJson(end)); break;
    case FinalAnswer::OtherDeal: room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, NetPayload::FromJson(otherEnd)); break;
    case FinalAnswer::BeforeTheEnd: room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, Copy(*master)); break;
    case FinalAnswer::None: break;
  }
  if (answer == FinalAnswer::BeforeTheEnd || answer == FinalAnswer::None) {
    EXPECT_TRUE(hud.shownWithHash.empty());
    Run(3.1);
  }
  ASSERT_EQ(hud.shownWithHash.size(), 1u);
  if (answer == FinalAnswer::DifferingEnd) {
    EXPECT_EQ(hud.shownWithHash[0], Hash(*ZindleGame::FromJson(end, SerialForm::Message)));
    EXPECT_EQ(mm->repairsRequested(), repairs + 1);
  } else {
    EXPECT_EQ(hud.shownWithHash[0], own);
    EXPECT_EQ(mm->repairsRequested(), repairs);
  }
  Run(5.0);
  EXPECT_EQ(hud.shownWithHash.size(), 1u) << "shown once";
}

INSTANTIATE_TEST_SUITE_P(Answers, RejoinEndTest,
                         ::testing::Values(FinalAnswer::DifferingEnd, FinalAnswer::OtherDeal, FinalAnswer::BeforeTheEnd,
                                           FinalAnswer::None));

// The start of this member's turn comes back through the room after its person already
// discarded: no turn timer starts for the turn that is over (one would discard a card of this
// seat later, in another seat's turn, and end a turn again).
TEST_F(ManagerTest, ATurnStartHeardAfterTheTurnWasPlayedStartsNoTimer) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::isNewGame = true;
  Game::useMultiplayerTimer = true;
  GameScene();
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  mm->OnJoinedRoom();
  ZindleGame master(2, 5, PlayModes::OnlinePrivate, false, 1);
  SeatAccounts(master, {"A", "me"}, false);
  room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(master));
  room.From(1, NetEvents::SET_TURN, Value(std::int32_t{1}));
  auto local = gm->localPlayer();
  ASSERT_TRUE(local && local->isMyTurn());
  const CardPtr card = local->Hand().front();
  card->UpdateCard(CardDragSourceType::DiscardPile, 0, 0);
  local->onValidDrop(CellType::DiscardPile, 0, card, CardDragSourceType::Hand);  // before the echo
  Run(0.1);
  ASSERT_EQ(room.SentOf(NetEvents::ON_MY_TURN_END).size(), 1u);
  const std::size_t hand = local->Hand().size();
  Run(Player::PLAYERTURNTIMER + 5.0);
  EXPECT_EQ(room.SentOf(NetEvents::ON_MY_TURN_END).size(), 1u);
  EXPECT_EQ(local->Hand().size(), hand);
}

// The master moves the turn on only at the end of the current seat's turn: a stray end of
// another seat's turn would skip the seat whose turn it is.
TEST_F(ManagerTest, TheMasterMovesTheTurnOnOnlyAtTheCurrentSeatsEnd) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  gm = std::make_unique<ZindleGameManager>();  // a game under way: the scene's start is long past
  Game::uiScreen = UIScreens::GameplayScreen;
  InRoom(2, 1, 1);
  room.AddMember(2, "B");
  mm->OnJoinedRoom();
  PlayerProfile::backendID(std::string("me"));
  auto game = std::make_shared<ZindleGame>(2, 5, PlayModes::OnlinePrivate, false, 1);
  SeatAccounts(*game, {"me", "B"}, true);
  gm->LoadNetworkGame(game);
  game->SetCurrentPlayerIndex(1);
  const auto turns = [&] { return room.SentOf(NetEvents::SET_TURN).size(); };
  room.From(2, NetEvents::ON_MY_TURN_END, Value(std::int32_t{0}));
  Run(2.0);
  EXPECT_EQ(turns(), 0u);
  room.From(2, NetEvents::ON_MY_TURN_END, Value(std::int32_t{1}));
  Run(1.1);
  ASSERT_EQ(turns(), 1u);
  EXPECT_EQ(room.SentOf(NetEvents::SET_TURN)[0]->content, Value(std::int32_t{0}));
}

// A member cut off on the game-over screen while the room went on to its next game rejoins, gets
// that game and loads it into a fresh game scene: it plays it as a game under way.
TEST_F(RejoinTest, ARejoinFromTheGameOverScreenPlaysTheRoomsCurrentGame) {
  struct Scenes : SceneLink {
    int loads = 0;
    void LoadScene(std::string_view) override { ++loads; }
  } scenes;
  SceneLink::SetInstance(&scenes);
  struct Uninstall {
    ~Uninstall() { SceneLink::SetInstance(nullptr); }
  } uninstall;
  Game::SetGameMode(PlayModes::OnlinePrivate);
  GameScene();
  gm->SetHud(&hud);
  InRoom(3, 2, 1);
  room.AddMember(1, "A");
  room.AddMember(3, "C");
  mm->OnJoinedRoom();
  master = Dealt();
  room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(*master));
  room.From(3, NetEvents::ON_STOCK_PILE_COMPLETE, Value());
  ASSERT_EQ(hud.shownWithHash.size(), 1u);
  Game::uiScreen = UIScreens::GameOverScreen;

  room.inRoom_ = false;
  mm->OnDisconnected(DisconnectCause::ClientTimeout);
  Run(1.1);
  room.state.properties[MultiplayerManager::NETSTATE] =
      Compression::ObjectToByteArray(NetPayload::FromState(NetGameStates::GameStarted));
  room.inRoom_ = true;
  mm->OnJoinedRoom();
  Run(2.5);
  ASSERT_EQ(room.SentOf(NetEvents::ON_PLAYER_RECONNECTED).size(), 1u);
  const auto next = Dealt();
  room.From(1, NetEvents::ON_MC_SENDS_LATEST_INSTANCE, Copy(*next));
  EXPECT_EQ(scenes.loads, 1) << "a fresh game scene";
  gm.reset();
  gm = std::make_unique<ZindleGameManager>();
  Game::uiScreen = UIScreens::GameplayScreen;
  mm->OnGameSceneReady();
  ASSERT_TRUE(gm->gameInstance());
  EXPECT_EQ(Hash(*gm->gameInstance()), Hash(*next));
  EXPECT_EQ(mm->netGameState(), NetGameStates::GameStarted) << "the game is under way, not over";
}

// A member that played the whole game from its start shows the end at once, asking nothing.
TEST_F(RejoinTest, AGamePlayedFromItsStartEndsAtOnce) {
  Game::SetGameMode(PlayModes::OnlinePrivate);
  Game::isNewGame = true;
  GameScene();
  gm->SetHud(&hud);
  InRoom(2, 2, 1);
  room.AddMember(1, "A");
  mm->OnJoinedRoom();
  master = std::make_shared<ZindleGame>(2, 5, PlayModes::OnlinePrivate, false, 1);
  SeatAccounts(*master, {"A", "me"}, false);
  room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(*master));
  room.From(1, NetEvents::ON_STOCK_PILE_COMPLETE, Value());
  EXPECT_EQ(hud.shownWithHash.size(), 1u);
  EXPECT_TRUE(room.SentOf(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE).empty());
}

}  // namespace
}  // namespace zindle

namespace zindle {
namespace {

// A private room of two in which the master (actor 1, "A") sends this member ("me") the next game
// while it is still on the game-over screen.
class HeldGameTest : public ManagerTest {
 protected:
  void NextGameArrivesOnTheGameOverScreen() {
    Game::SetGameMode(PlayModes::OnlinePrivate);
    Game::isNewGame = false;
    GameScene();
    InRoom(2, 2, 1);
    room.AddMember(1, "A");
    PlayerProfile::backendID(std::string("A"));
    ZindleGame master(2, 5, PlayModes::OnlinePrivate, false, 1);
    SeatAccounts(master, {"A", "me"}, true);
    PlayerProfile::backendID(std::string("me"));
    Game::uiScreen = UIScreens::GameOverScreen;
    room.From(1, NetEvents::SEND_GAME_INSTANCE, Copy(master));
    room.From(1, NetEvents::SEND_PLAYER_PROFILES,
              NetPayload::FromJoins({{1, PlayerProfileCC("A", "A", 0, "", 0)}, {2, GetProfileCC()}}));
  }
};

// A member still on the game-over screen when the next game arrives holds it until its game scene
// is up; the master's first turn may come meanwhile. If that member then takes the master role,
// its copy is everyone's reference, so the turns that came early must be in it.
TEST_F(HeldGameTest, TurnsThatComeBeforeTheGameSceneIsUpGoIntoTheHeldGame) {
  // The replay countdown is still running here: the game, its profiles and the master's turn come.
  NextGameArrivesOnTheGameOverScreen();
  room.From(1, NetEvents::SET_TURN, Value(std::int32_t{0}));
  room.From(1, NetEvents::ON_MY_TURN_BEGIN, Value(std::int32_t{0}));
  EXPECT_FALSE(gm->gameInstance()) << "the game waits for its scene";

  // The game scene comes up (its start forgets the events of the game before), then the master is cut.
  mm->ResetEventsReceived();
  Game::uiScreen = UIScreens::GameplayScreen;
  mm->OnGameSceneReady();
  ASSERT_TRUE(gm->gameInstance());
  EXPECT_EQ(gm->gameInstance()->currentPlayerIndex(), 0) << "the master's turn is in the held game";
  EXPECT_EQ(mm->netGameState(), NetGameStates::GameStarted);

  room.state.masterActorNumber = 2;
  room.state.members.erase(room.state.members.begin());
  mm->OnMasterClientSwitched(*room.state.Member(2));
  Run(4.0);
  EXPECT_TRUE(room.SentOf(NetEvents::START_GAME).empty()) << "the new master keeps the game under way";
  EXPECT_EQ(gm->gameInstance()->currentPlayerIndex(), 0);
}

// A game held on the game-over screen is dropped with the room: an offline game started after the
// player went back to the menu is not replaced by it.
TEST_F(HeldGameTest, AHeldGameGoesWithTheRoomAndNeverReplacesALaterGame) {
  NextGameArrivesOnTheGameOverScreen();
  EXPECT_FALSE(gm->gameInstance()) << "the game waits for its scene";

  mm->DisconnectFromRoomService();  // the player quits to the menu
  Game::SetGameMode(PlayModes::Offline);
  Game::uiScreen = UIScreens::GameplayScreen;
  mm->OnGameSceneReady();
  EXPECT_FALSE(gm->gameInstance()) << "the online game held before is gone";
}

}  // namespace
}  // namespace zindle
