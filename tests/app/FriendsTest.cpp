// The friends feature of the app against a real zindle-server: the player is the app on the
// main menu; the friend is a second account of the same server, logged in over HTTP and connected
// to the room service with its own RoomClient, as another device would be.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/AppFriends.h"
#include "app/OnlineFixture.h"
#include "app/UIFriendItem.h"
#include "app/UIFriendRequestNotification.h"
#include "app/UIFriendsPanel.h"
#include "app/UIGameNotification.h"
#include "app/UIGameRequestNotification.h"
#include "app/UIFriendsWindow.h"
#include "game/ZindleGameManager.h"
#include "online/BotHarness.h"
#include "online/MultiplayerManager.h"
#include "online/NetPayload.h"
#include "core/Compression.h"
#include "core/Localization.h"
#include "online/RoomClient.h"
#include "platform/HttpClient.h"
#include "platform/SaveFileStore.h"
#include "table/GameSceneUIController.h"

namespace zindle::testing {
namespace {

using nlohmann::json;

bool Same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

class FriendsTest : public OnlineIntroTest {
 protected:
  struct Friend {
    std::string ticket;
    std::string id;
    std::unique_ptr<RoomClient> room;
    std::vector<std::pair<std::string, std::string>> received;  // (from, text)
    std::vector<Subscription> subs;
  };

  json Post(const std::string& path, const json& body, const std::string& ticket = "") {
    HttpRequest req;
    req.method = "POST";
    req.url = server->Url() + path;
    req.body = body.dump();
    req.headers.push_back({"Content-Type", "application/json"});
    if (!ticket.empty()) req.headers.push_back({"Authorization", "Bearer " + ticket});
    std::optional<HttpResponse> answer;
    http.Send(std::move(req), [&](HttpResponse r) { answer = std::move(r); });
    EXPECT_TRUE(WaitForTheServer([&] { return answer.has_value(); })) << path;
    if (!answer || !answer->Ok()) {
      ADD_FAILURE() << path << " failed: " << (answer ? answer->body : "no answer");
      return json::object();
    }
    return json::parse(answer->body, nullptr, false);
  }

  // A second player of the server, connected to the room service.
  std::unique_ptr<Friend> OtherPlayer(const std::string& name) {
    auto f = std::make_unique<Friend>();
    auto login = Post("/login", {{"titleId", "zindle-main"}, {"customId", name}, {"createAccount", true}});
    f->ticket = login.value("ticket", "");
    f->id = login.value("accountId", "");
    Post("/account/display-name", {{"displayName", name}}, f->ticket);
    RoomClient::Settings s;
    s.regions = {{"local", "ws://127.0.0.1:" + server->Url().substr(server->Url().rfind(':') + 1) + "/rooms"}};
    f->room = std::make_unique<RoomClient>(loop, s);
    Friend* raw = f.get();
    f->subs.push_back(f->room->onDirectMessageEvent.Subscribe(
        [raw](const std::string& from, const std::string& text, bool) { raw->received.emplace_back(from, text); }));
    EXPECT_TRUE(f->room->Connect({f->ticket, std::to_string(GameData::Current().gameVersion), "local"}));
    EXPECT_TRUE(WaitForTheServer([&] { return raw->room->isConnectedAndReady(); }));
    return f;
  }
  // The texts of a kind the friend received.
  static std::vector<std::pair<std::string, std::string>> Of(const Friend& f, const std::string& kind) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& m : f.received)
      if (m.second.size() > kind.size() && m.second.ends_with("|" + kind)) out.push_back(m);
    return out;
  }
  std::vector<std::string> FriendIds(const std::string& ticket) {
    std::vector<std::string> ids;
    const json list = Post("/friends/list", json::object(), ticket);
    for (const auto& f : list["friends"]) ids.push_back(f["accountId"]);
    return ids;
  }
  int Steps(const std::string& achievement) {
    for (const auto& a : backend()->achievements().achievementsData().achievements)
      if (a.achievementID == achievement) return a.completedSteps;
    return -1;
  }
  UIFriendsPanel* Panel() { return Intro()->friendsPanel; }
  // The friends window of the game scene's HUD.
  UIFriendsPanel* HudPanel() {
    auto* hud = GameSceneUIController::instance;
    auto* window = hud ? dynamic_cast<UIFriendsWindow*>(hud->friends()) : nullptr;
    return window ? window->panel() : nullptr;
  }
  // Another device: a zindle-bot process of its own.
  std::unique_ptr<BotProcess> Bot(std::vector<std::string> args) {
    const auto dir = Scratch("bot").string();
    botLog = HelperLog("bot");
    std::vector<std::string> all = {"--server", server->Url(), "--title", "zindle-main", "--data-dir", dir, "--name",
                                    "Bea Bot", "--speed", "4", "--timeout", "60", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<BotProcess>(all, botLog);
  }
  std::string BotLog() const {
    std::ifstream in(botLog);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string BotAccount(const BotProcess& bot) {
    const std::string out = bot.Output();
    const auto at = out.find("account ");
    if (at == std::string::npos) return {};
    return out.substr(at + 8, out.find('\n', at) - at - 8);
  }
  // From the main menu: a private room for two made and waited in, in the game scene.
  void WaitInANewPrivateRoom() {
    Tap("PrivateGameButton");
    ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
    if (DialogBody() == Game::GetLocTxt(LKeys::LEARNTOPLAY)) {
      Answer(false);
      ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
    }
    Answer(true);  // create
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
    Tap("Cards5");
    ASSERT_TRUE(WaitForTheServer([&] { return WindowOpen(UIWindows::SharePrivateRoomCodeWindow); }));
    Tap("WaitButton");
    ASSERT_TRUE(WaitUntil([&] { return GameSceneUIController::instance && Game::uiScreen == UIScreens::GameplayScreen; },
                          10, 10));
  }
  // Ann plays (offline, or waits in her own private room) when Bob's challenge comes.
  void AcceptAChallengeDuringAGame(bool offline);
  std::filesystem::path botLog;
  bool AppOnline() { return services->multiplayer()->isConnectedAndReady(); }

  HttpClient http{loop};
};

TEST_F(FriendsTest, AnEmptyListShowsNoFriendsAndClosesTheWindow) {
  StartOnline();
  NewPlayer("Ann", 1);
  ASSERT_TRUE(Visible("FriendsButton"));
  Tap("FriendsButton");
  ASSERT_TRUE(WaitForTheServer([&] { return DialogShowing() && DialogBody() == Game::GetLocTxt(LKeys::NOFRIENDS); }));
  Answer(true);
  EXPECT_TRUE(WaitUntil([&] { return !Intro()->IsWindowOpen(UIWindows::FriendsWindow) && !Game::tweeningUI; }, 3));
}

TEST_F(FriendsTest, ARequestAcceptedMakesBothFriendsAndTheWindowShowsPresence) {
  StartOnline();
  NewPlayer("Ann", 1);
  const std::string ann = PlayerProfile::backendID();
  // On the menu the app connects to the room service by itself.
  ASSERT_TRUE(WaitForTheServer([&] { return AppOnline(); }));
  auto bob = OtherPlayer("Bob");

  // Bob asks; the app shows the request with the name the text carries, the sender from the service.
  ASSERT_TRUE(bob->room->SendDirectMessage(ann, MultiplayerManager::FriendRequestText("Bob")));
  auto* requests = services->friends()->friendRequests();
  ASSERT_TRUE(WaitForTheServer([&] { return requests->waitingForAnswer(); }));
  EXPECT_EQ(requests->senderID(), bob->id);
  EXPECT_EQ(requests->statusLabel()->GetText(), "Bob " + Game::GetLocTxt(LKeys::SENDINGFREIENDREQUEST));
  ASSERT_TRUE(WaitUntil([&] { return requests->frame()->AnchoredPosition().y < 1; }, 2));
  Tap(requests->acceptButton());

  // Bob hears the answer; its device adds Ann in turn, as the app does on an acceptance.
  ASSERT_TRUE(WaitForTheServer([&] { return !Of(*bob, "ACCEPTED").empty(); }));
  EXPECT_EQ(Of(*bob, "ACCEPTED")[0], (std::pair<std::string, std::string>{
                                        ann, "Ann " + Game::GetLocTxt(LKeys::ACCEPTEDREQUEST) + "|ACCEPTED"}));
  Post("/friends/add", {{"friendAccountId", ann}}, bob->ticket);
  ASSERT_TRUE(WaitForTheServer([&] { return Steps("add1friend") == 1; }));
  EXPECT_EQ(FriendIds(backend()->sessionTicket()), std::vector<std::string>{bob->id});
  EXPECT_EQ(FriendIds(bob->ticket), std::vector<std::string>{ann});

  // The window: Bob's row, online, no challenge button on the menu.
  Tap("FriendsButton");
  ASSERT_TRUE(WaitForTheServer([&] { return Panel()->rows().size() == 1 && Panel()->rows()[0]->item().isOnline; }));
  UIFriendItem* row = Panel()->rows()[0];
  EXPECT_EQ(row->nameLabel()->GetText(), "Bob");
  EXPECT_TRUE(Same(row->presenceDot()->GetColor(), UIFriendItem::kOnlineColor));
  EXPECT_FALSE(row->challengeButton()->ActiveSelf());
  // Bob leaves: the dot turns within seconds while the window is open; he comes back: it turns again.
  bob->room->Disconnect();
  ASSERT_TRUE(WaitForTheServer(
      [&] { return Same(Panel()->rows()[0]->presenceDot()->GetColor(), UIFriendItem::kOfflineColor); }, 5));
  bob->room->Connect({bob->ticket, std::to_string(GameData::Current().gameVersion), "local"});
  ASSERT_TRUE(WaitForTheServer(
      [&] { return Same(Panel()->rows()[0]->presenceDot()->GetColor(), UIFriendItem::kOnlineColor); }, 5));
}

TEST_F(FriendsTest, AChallengeFromAPrivateRoomIsAcceptedOnTheMenuAndSeatsThePlayerThere) {
  StartOnline();
  NewPlayer("Ann", 1);
  const std::string ann = PlayerProfile::backendID();
  ASSERT_TRUE(WaitForTheServer([&] { return AppOnline(); }));
  auto bob = OtherPlayer("Bob");
  Post("/friends/add", {{"friendAccountId", bob->id}}, backend()->sessionTicket());
  Post("/friends/add", {{"friendAccountId", ann}}, bob->ticket);

  // Bob waits in a private room and challenges Ann from it.
  RoomOptions options;
  options.maxPlayers = 2;
  options.isVisible = false;
  options.properties[NetPayload::GAMEMODE] = Compression::ObjectToByteArray(Value(std::string("OnlinePrivate")));
  ASSERT_TRUE(bob->room->CreateRoom("QX7K", options));
  ASSERT_TRUE(WaitForTheServer([&] { return bob->room->inRoom(); }));
  int entered = 0;
  std::string enteredAccount;
  auto sub = bob->room->onPlayerEnteredRoomEvent.Subscribe([&](const RoomMember& m) {
    ++entered;
    enteredAccount = m.backendId;
  });
  ASSERT_TRUE(bob->room->SendDirectMessage(ann, MultiplayerManager::ChallengeText("OnlinePrivate", "QX7K", "Bob", bob->id)));
  // A text claiming to be Bob from another account never reaches Ann.
  auto eve = OtherPlayer("Eve");
  std::optional<RoomError> refused;
  auto refusal = eve->room->onDirectMessageFailedEvent.Subscribe(
      [&](const std::string&, RoomError e, const std::string&) { refused = e; });
  ASSERT_TRUE(eve->room->SendDirectMessage(ann, MultiplayerManager::ChallengeText("OnlinePrivate", "EVIL", "Bob", bob->id)));
  ASSERT_TRUE(WaitForTheServer([&] { return refused.has_value(); }));

  auto* games = services->friends()->gameRequests();
  ASSERT_TRUE(WaitForTheServer([&] { return games->waitingForAnswer(); }));
  EXPECT_EQ(games->senderID(), bob->id);
  EXPECT_EQ(games->roomName(), "QX7K");
  EXPECT_EQ(games->queued(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return games->frame()->AnchoredPosition().y < 1; }, 2));
  Tap(games->acceptButton());

  ASSERT_TRUE(WaitForTheServer([&] { return entered == 1 && services->multiplayer()->joinedRoomName() == "QX7K"; }))
      << "Ann did not take the seat in Bob's room";
  EXPECT_EQ(enteredAccount, ann);
  ASSERT_TRUE(WaitForTheServer([&] { return !Of(*bob, "JOINGAME").empty(); }));
  EXPECT_EQ(Of(*bob, "JOINGAME")[0].first, ann);
}

TEST_F(FriendsTest, OnTheGameplayScreenOnlineFriendsCanBeChallengedOncePerRow) {
  StartOnline();
  NewPlayer("Ann", 1);
  const std::string ann = PlayerProfile::backendID();
  ASSERT_TRUE(WaitForTheServer([&] { return AppOnline(); }));
  auto bob = OtherPlayer("Bob");
  auto cid = OtherPlayer("Cid");
  for (auto* f : {bob.get(), cid.get()}) {
    Post("/friends/add", {{"friendAccountId", f->id}}, backend()->sessionTicket());
    Post("/friends/add", {{"friendAccountId", ann}}, f->ticket);
  }
  cid->room->Disconnect();

  Intro()->ShowFriendsWindow();
  Game::SetUIState(UIScreens::GameplayScreen);  // the window as the game scene shows it
  ASSERT_TRUE(WaitForTheServer([&] { return Panel()->rows().size() == 2 && Panel()->rows()[0]->item().isOnline; }));
  UIFriendItem* online = Panel()->rows()[0];
  UIFriendItem* offline = Panel()->rows()[1];
  EXPECT_EQ(online->item().backendID, bob->id);
  EXPECT_TRUE(Same(offline->presenceDot()->GetColor(), UIFriendItem::kOfflineColor));
  ASSERT_TRUE(online->challengeButton()->ActiveSelf());
  ASSERT_TRUE(offline->challengeButton()->ActiveSelf());
  EXPECT_EQ(online->challengeButton()->ButtonText()->GetText(), Game::GetLocTxt(LKeys::INVITE));
  EXPECT_EQ(offline->challengeButton()->ButtonText()->GetText(), Game::GetLocTxt(LKeys::OFFLINE));
  EXPECT_EQ(offline->challengeButton()->state(), ButtonState::Disabled);

  // A tap on a row (its name or picture) selects it and another deselects it.
  Tap(offline->nameLabel());
  EXPECT_TRUE(offline->item().selected);
  EXPECT_TRUE(offline->FindChild("Selected")->ActiveSelf());
  Tap(offline->picture());
  EXPECT_FALSE(offline->item().selected);

  Tap(online->challengeButton());
  EXPECT_FALSE(online->item().selected) << "the challenge button takes its own tap";
  EXPECT_TRUE(online->challengeSent());
  EXPECT_EQ(online->challengeButton()->ButtonText()->GetText(), Game::GetLocTxt(LKeys::INVITESENT));
  online->ChallengeFriend();  // a second press does nothing
  offline->ChallengeFriend();  // nor does one for an offline friend
  ASSERT_TRUE(WaitForTheServer([&] { return !Of(*bob, "CHALLENGEFRIEND").empty(); }));
  Frames(1.0);
  EXPECT_EQ(Of(*bob, "CHALLENGEFRIEND").size(), 1u);
  const auto challenge = json::parse(Of(*bob, "CHALLENGEFRIEND")[0].second.substr(
      0, Of(*bob, "CHALLENGEFRIEND")[0].second.rfind('|')));
  EXPECT_EQ(challenge["senderID"], ann);
  EXPECT_EQ(challenge["senderName"], "Ann");
  // The banner acknowledges it.
  UIGameNotification* banner = services->friends()->banner();
  EXPECT_EQ(banner->messageLabel()->GetText(), Game::GetLocTxt(LKeys::INVITESENT) + " Bob");
}

TEST_F(FriendsTest, TheProfileWindowShowsTheFriendCodeAndAddsAFriendByTheirs) {
  StartOnline();
  NewPlayer("Ann", 1);
  const std::string ann = PlayerProfile::backendID();
  ASSERT_TRUE(WaitForTheServer([&] { return AppOnline(); }));
  auto bob = OtherPlayer("Bob");

  Intro()->ShowPlayerProfileWindow();
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::ProfileWindow); }, 3));
  // Ann's own short code, as her login answered it.
  const std::string annCode = backend()->friendCode();
  ASSERT_EQ(annCode.size(), 8u);
  EXPECT_EQ(Intro()->profileWindowFriendCodeLabel->GetText(), annCode.substr(0, 4) + "-" + annCode.substr(4));
  // Bob's code as a player types it: small letters, a blank for the dash.
  const std::string bobCode = Post("/login", {{"titleId", "zindle-main"}, {"customId", "Bob"}})["info"]["accountInfo"]["friendCode"];
  std::string typed = bobCode.substr(0, 4) + " " + bobCode.substr(4);
  for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Type("AddByCodeField", typed);
  Tap("AddByCodeButton");
  ASSERT_TRUE(WaitForTheServer([&] { return !Of(*bob, "FRIENDREQUEST").empty(); }));
  EXPECT_EQ(Of(*bob, "FRIENDREQUEST")[0], (std::pair<std::string, std::string>{ann, "Ann|FRIENDREQUEST"}));
  EXPECT_EQ(FriendIds(backend()->sessionTicket()), std::vector<std::string>{bob->id});
  EXPECT_TRUE(WaitForTheServer([&] { return Steps("add1friend") == 1; }));
  // The acknowledgement banner names Bob.
  EXPECT_TRUE(WaitForTheServer([&] {
    return services->friends()->banner()->messageLabel()->GetText() == Game::GetLocTxt(LKeys::SENTFRIENDREQUESTTO) + " Bob";
  }));

  // Codes that add nobody: each says why, and nothing is added.
  std::string unknown = "22222222";
  while (unknown == annCode || unknown == bobCode) unknown[0] = static_cast<char>(unknown[0] + 1);
  const std::pair<std::string, const char*> refusals[] = {
      {"0000-0000", "INVALIDFRIENDCODE"}, {unknown, "UNKNOWNFRIENDCODE"}, {bobCode, "ALREADYFRIENDS"},
      {annCode, "OWNFRIENDCODE"}};
  for (const auto& [code, text] : refusals) {
    FindAs<InputField>("AddByCodeField")->SetText("");
    Type("AddByCodeField", code);
    Tap("AddByCodeButton");
    ASSERT_TRUE(WaitForTheServer([&] { return DialogShowing(); })) << code;
    EXPECT_EQ(DialogBody(), Localization::Instance().GetLocalizedString(text)) << code;
    Answer(true);
  }
  EXPECT_EQ(FriendIds(backend()->sessionTicket()).size(), 1u);
}

TEST_F(FriendsTest, AFriendChallengedFromTheGameSceneOfAPrivateRoomAcceptsOnTheMenuAndIsSeated) {
  if (!std::filesystem::exists(BotBinary())) GTEST_SKIP() << "no zindle-bot at " << BotBinary();
  StartOnline();
  NewPlayer("Ann", 1);
  const std::string ann = PlayerProfile::backendID();
  // Bea, on her own device at its menu, lists Ann; Ann lists her.
  auto bea = Bot({"--accept-challenge", "--befriend", ann});
  ASSERT_TRUE(bea->WaitFor("waiting for a challenge", 30)) << bea->Output() << BotLog();
  const std::string beaId = BotAccount(*bea);
  ASSERT_FALSE(beaId.empty()) << bea->Output();
  Post("/friends/add", {{"friendAccountId", beaId}}, backend()->sessionTicket());

  WaitInANewPrivateRoom();
  const std::string code = services->multiplayer()->joinedRoomName();
  ASSERT_EQ(code.size(), 4u);
  auto* hud = GameSceneUIController::instance;
  ASSERT_TRUE(hud->friendsButton()->ActiveInHierarchy());
  Tap(hud->friendsButton());
  ASSERT_TRUE(WaitForTheServer([&] {
    return HudPanel() && HudPanel()->rows().size() == 1 && HudPanel()->rows()[0]->item().isOnline;
  }));
  UIFriendItem* row = HudPanel()->rows()[0];
  EXPECT_EQ(row->item().backendID, beaId);
  ASSERT_TRUE(row->challengeButton()->ActiveInHierarchy());
  Tap(row->challengeButton());
  EXPECT_TRUE(row->challengeSent());

  ASSERT_TRUE(bea->WaitFor("challenge from Ann to room " + code, 20)) << bea->Output() << BotLog();
  ASSERT_TRUE(bea->WaitFor("joined room " + code, 20)) << bea->Output() << BotLog();
  // The room is full: the game starts with Bea in the other seat.
  ASSERT_TRUE(WaitForTheServer([&] {
    ZindleGame* game = ZindleGameManager::instance ? ZindleGameManager::instance->gameInstance() : nullptr;
    if (!game) return false;
    for (const auto& p : game->players())
      if (p && p->playerType() == PlayerType::Opponent && !p->isAI()) return p->playerProfile().backendID() == beaId;
    return false;
  })) << BotLog();
}

// A challenge accepted while the player is already playing: the game is left as a quit leaves it
// (an offline game stays saved; an own waiting room is given up), and the challenger's room is
// joined from the main menu.
void FriendsTest::AcceptAChallengeDuringAGame(bool offline) {
  {
    StartOnline();
    NewPlayer("Ann", 1);
    const std::string ann = PlayerProfile::backendID();
    ASSERT_TRUE(WaitForTheServer([&] { return AppOnline(); }));
    auto bob = OtherPlayer("Bob");
    Post("/friends/add", {{"friendAccountId", bob->id}}, backend()->sessionTicket());
    Post("/friends/add", {{"friendAccountId", ann}}, bob->ticket);

    std::string ownRoom;
    if (offline) {
      Tap("PlayButton");
      ASSERT_TRUE(DialogShowing());
      Answer(false);  // no tutorial
      ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
      Tap("Cards5");
      ASSERT_TRUE(WaitForTheServer([&] {
        return ZindleGameManager::instance && ZindleGameManager::instance->gameInstance() &&
               Game::uiScreen == UIScreens::GameplayScreen;
      }));
      Frames(3.0);  // the first turns: the game is saved as they begin
    } else {
      WaitInANewPrivateRoom();
      ownRoom = services->multiplayer()->joinedRoomName();
      ASSERT_EQ(ownRoom.size(), 4u);
    }

    RoomOptions options;
    options.maxPlayers = 2;
    options.isVisible = false;
    options.properties[NetPayload::GAMEMODE] = Compression::ObjectToByteArray(Value(std::string("OnlinePrivate")));
    ASSERT_TRUE(bob->room->CreateRoom("QX7K", options));
    ASSERT_TRUE(WaitForTheServer([&] { return bob->room->inRoom(); }));
    int entered = 0;
    auto sub = bob->room->onPlayerEnteredRoomEvent.Subscribe([&](const RoomMember& m) { entered += m.backendId == ann; });
    ASSERT_TRUE(bob->room->SendDirectMessage(ann, MultiplayerManager::ChallengeText("OnlinePrivate", "QX7K", "Bob", bob->id)));
    auto* games = services->friends()->gameRequests();
    ASSERT_TRUE(WaitForTheServer([&] { return games->waitingForAnswer(); }));
    ASSERT_TRUE(WaitUntil([&] { return games->frame()->AnchoredPosition().y < 1; }, 2));
    Tap(games->acceptButton());

    ASSERT_TRUE(WaitForTheServer([&] { return entered == 1 && services->multiplayer()->joinedRoomName() == "QX7K"; }))
        << "Ann did not take the seat in Bob's room";
    EXPECT_EQ(Game::playMode(), PlayModes::OnlinePrivate);
    EXPECT_TRUE(services->friends()->pendingRoom().empty());
    if (offline) {
      SaveFileStore saves(SaveFileStore::DefaultFolder());
      EXPECT_TRUE(ZindleGameManager::ReadSavedGame(saves)) << "the offline game was not kept";
    } else {
      // Bob's room, not the own one, is where Ann is: a third player finds her room empty.
      auto cid = OtherPlayer("Cid");
      std::optional<bool> joined;
      auto ok = cid->room->onJoinedRoomEvent.Subscribe([&] { joined = true; });
      auto failed = cid->room->onJoinRoomFailedEvent.Subscribe([&](auto&&...) { joined = false; });
      ASSERT_TRUE(cid->room->JoinRoom(ownRoom));
      ASSERT_TRUE(WaitForTheServer([&] { return joined.has_value(); }));
      if (*joined) {
        int others = 0;
        for (const auto& m : cid->room->currentRoom()->members) others += m.backendId == ann && !m.isInactive;
        EXPECT_EQ(others, 0) << "Ann is still in her own room";
      }
    }
  }
}

TEST_F(FriendsTest, AChallengeAcceptedDuringAnOfflineGameKeepsItSavedAndSeatsThePlayerInTheChallengersRoom) {
  AcceptAChallengeDuringAGame(true);
}

TEST_F(FriendsTest, AChallengeAcceptedWhileWaitingInAnOwnRoomGivesItUpForTheChallengers) {
  AcceptAChallengeDuringAGame(false);
}

}  // namespace
}  // namespace zindle::testing
