// The room client against the real zindle-server: connecting and measuring regions, meeting in
// rooms, properties, events with each receiver option, the failures of joining, rejoining after
// a drop, the master client, the lobby, and the paused message queue.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "online/RoomServerFixture.h"
#include "platform/TestCertificate.h"

namespace zindle::testing {
namespace {

// A loopback port that was free a moment ago: nothing listens there.
std::uint16_t FreePort() {
  // The port stays 0 in the zeroed address, so bind makes the system choose one and getsockname
  // reads which. Closing the socket without ever listening leaves a port where a connection finds
  // nobody.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Address and port are kept in network byte order here, hence htonl now and ntohs on return.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Goes in as the size of the buffer and comes back as the size written, so it must be set before
  // the call.
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// Keeps the order of the member list, so comparing with {1, 2, 3} checks the order as well as the
// numbers.
std::vector<int> Actors(const RoomState& room) {
  std::vector<int> out;
  for (const auto& m : room.members) out.push_back(m.actorNumber);
  return out;
}

TEST_F(RoomServerTest, ConnectingMeasuresTheRegionsAndReportsTheBestFirst) {
  // A second region that nobody serves: measured as unreachable, never chosen.
  auto settings = Settings();
  settings.regions.push_back({"nowhere", "ws://127.0.0.1:" + std::to_string(FreePort()) + "/rooms"});
  auto& p = NewPlayer(settings);
  EXPECT_FALSE(p.client->Connect({p.ticket, "7", "atlantis"})) << "a region not in the settings";
  ASSERT_TRUE(p.client->Connect({p.ticket, "7", ""}));
  EXPECT_FALSE(p.client->Connect({p.ticket, "7", ""})) << "already connecting";
  // Read without pumping in between: Connect itself sets the state, and the refused second call
  // has not disturbed it.
  EXPECT_EQ(p.client->state(), RoomClient::State::MeasuringRegions);
  ASSERT_TRUE(PumpUntil([&] { return p.log.connected || !p.log.disconnected.empty(); }));
  ASSERT_EQ(p.log.connected, 1);
  const auto& summary = p.client->bestRegionSummary();
  // The summary starts with the best region's name, up to the first semicolon; a region that could
  // not be reached is listed with -1.
  EXPECT_EQ(summary.substr(0, summary.find(';')), "local") << summary;
  EXPECT_NE(summary.find("nowhere=-1"), std::string::npos) << summary;
  EXPECT_EQ(p.client->connectedRegion(), "local");
  EXPECT_EQ(p.client->backendId(), p.accountId);
  EXPECT_TRUE(p.client->isConnectedAndReady());
  EXPECT_FALSE(p.client->inRoom());
  EXPECT_EQ(p.client->currentRoom(), nullptr);
  // The ping time comes with the first pong.
  ASSERT_TRUE(PumpUntil([&] { return p.client->GetPing() >= 0; }));
  EXPECT_LT(p.client->GetPing(), 1000);
  // A longer silence allowance for an app in the background, and back to the default.
  EXPECT_TRUE(p.client->SetKeepAliveInBackground(240));
  EXPECT_TRUE(p.client->SetKeepAliveInBackground(0));
  // Gives answers time to arrive, so that an empty opFailed means no refusal rather than none yet.
  Pump(0.2);
  EXPECT_TRUE(p.log.opFailed.empty());
  EXPECT_TRUE(p.client->isConnectedAndReady());

  // The stored summary is used without measuring again.
  p.client->Disconnect();
  // The state changes at once, while the disconnected event comes only through the pump, which is
  // why the next line waits for it.
  EXPECT_FALSE(p.client->isConnected());
  ASSERT_TRUE(PumpUntil([&] { return !p.log.disconnected.empty(); }));
  EXPECT_EQ(p.log.disconnected.back(), DisconnectCause::DisconnectByClientLogic);
  ASSERT_TRUE(p.client->Connect({p.ticket, "7", ""}));
  // Going straight to Connecting, without MeasuringRegions, is the proof that the stored summary
  // was used.
  EXPECT_EQ(p.client->state(), RoomClient::State::Connecting);
  ASSERT_TRUE(PumpUntil([&] { return p.log.connected == 2; }));

  // A named region is used even when it is not the best; the summary is measured all the same.
  p.client->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return p.log.disconnected.size() == 2; }));
  // Without this the stored summary would still be there and the next Connect would have nothing
  // to measure.
  p.client->ForgetBestRegion();
  EXPECT_TRUE(p.client->bestRegionSummary().empty());
  ASSERT_TRUE(p.client->Connect({p.ticket, "7", "nowhere"}));
  EXPECT_EQ(p.client->state(), RoomClient::State::MeasuringRegions);
  ASSERT_TRUE(PumpUntil([&] { return p.log.disconnected.size() == 3; }));
  EXPECT_EQ(p.log.disconnected.back(), DisconnectCause::ExceptionOnConnect);
  // The connection to "nowhere" failed, yet the measuring beside it finished and put "local"
  // first.
  EXPECT_EQ(p.client->bestRegionSummary().substr(0, 6), "local;");
}

TEST_F(RoomServerTest, MembersMeetByNameShareStateAndReachEachReceiver) {
  auto& a = Connected();
  auto& b = Connected();
  auto& c = Connected();
  // Set while a is in no room, so the value is kept by the client until the create carries it to
  // the server. The other members see it further down.
  a.client->SetLocalPlayerProperties({{"ppName", B("Ann")}});
  Create(a, "R3x4", Options(3));
  const RoomState* room = a.client->currentRoom();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->name, "R3x4");
  EXPECT_EQ(room->maxPlayers, 3);
  EXPECT_EQ(room->localActorNumber, 1);
  EXPECT_TRUE(a.client->isMasterClient());
  EXPECT_EQ(S(room->properties.at("GameMode")), "OnlinePrivate");
  EXPECT_EQ(S(a.client->localPlayer()->properties.at("ppName")), "Ann") << "sent with the create";

  // Actor numbers follow the order of entry: a has 1 from creating, b gets 2 and c gets 3. The
  // receivers and expected senders below depend on this order.
  Join(b, "R3x4");
  Join(c, "R3x4");
  for (auto* p : {&a, &b, &c}) {
    // An earlier member learns of a later one by an event, so a and b may still have a shorter
    // list when c's join is done.
    ASSERT_TRUE(PumpUntil([&] { return p->client->currentRoom()->members.size() == 3; }));
    const auto& r = *p->client->currentRoom();
    EXPECT_EQ(Actors(r), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.masterActorNumber, 1);
    EXPECT_EQ(r.Member(1)->backendId, a.accountId);
    EXPECT_EQ(r.Member(2)->backendId, b.accountId);
    EXPECT_EQ(r.Member(3)->backendId, c.accountId);
    EXPECT_EQ(S(r.Member(1)->properties.at("ppName")), "Ann");
  }
  EXPECT_EQ(b.client->localActorNumber(), 2);
  EXPECT_FALSE(b.client->isMasterClient());
  // Two, not three: a member is not told of its own entry.
  ASSERT_EQ(a.log.entered.size(), 2u);
  EXPECT_EQ(a.log.entered[0].actorNumber, 2);
  EXPECT_EQ(a.log.entered[1].backendId, c.accountId);

  // Properties: set by one member, seen by all.
  ASSERT_TRUE(b.client->SetRoomProperties({{"punstate", B("1")}}));
  ASSERT_TRUE(c.client->SetLocalPlayerProperties({{"pWentToBG", B("0")}}));
  // The loop includes the members that made the changes, so their own view must end up the same as
  // the others'.
  for (auto* p : {&a, &b, &c}) {
    ASSERT_TRUE(PumpUntil([&] {
      const auto& r = *p->client->currentRoom();
      return r.properties.count("punstate") && r.Member(3)->properties.count("pWentToBG");
    }));
    EXPECT_EQ(S(p->client->currentRoom()->properties.at("punstate")), "1");
  }
  ASSERT_FALSE(a.log.roomChanges.empty());
  EXPECT_EQ(S(a.log.roomChanges.back().at("punstate")), "1");
  ASSERT_FALSE(a.log.playerChanges.empty());
  EXPECT_EQ(a.log.playerChanges.back().first, 3);
  // An empty value removes the key.
  ASSERT_TRUE(a.client->SetRoomProperties({{"punstate", {}}}));
  ASSERT_TRUE(PumpUntil([&] { return !c.client->currentRoom()->properties.count("punstate"); }));

  // Each receiver option, in the order sent; codes of the service are refused locally.
  ASSERT_TRUE(a.client->RaiseEvent(5, B("others"), {.receivers = EventReceivers::Others}));
  ASSERT_TRUE(a.client->RaiseEvent(6, B("all"), {.receivers = EventReceivers::All}));
  ASSERT_TRUE(b.client->RaiseEvent(7, B("master"), {.receivers = EventReceivers::MasterClient}));
  ASSERT_TRUE(b.client->RaiseEvent(8, B("to3"), {.receivers = EventReceivers::Actors, .targetActors = {3}}));
  ASSERT_TRUE(c.client->CallRemote(1, "ChatMessage", B("hi"), EventReceivers::All));
  EXPECT_FALSE(a.client->RaiseEvent(200, B("x")));
  // Actors without a list of targets would reach nobody, so the call is refused before anything is
  // sent.
  EXPECT_FALSE(a.client->RaiseEvent(9, B("x"), {.receivers = EventReceivers::Actors}));
  // The remote call goes to all, its sender included, so each log must hold exactly one.
  ASSERT_TRUE(PumpUntil([&] { return a.log.calls.size() == 1 && b.log.calls.size() == 1 && c.log.calls.size() == 1; }));
  // Events of a and b travel apart from c's call and may come after it. The extra time also lets
  // an event delivered to a wrong member show up in the lists below.
  Pump(0.2);
  // (Each sender's events keep their order; a and b sent at once, so across senders any order.)
  auto codes = [](const Player& p) {
    // Sorting by code makes the comparison independent of the order in which different senders'
    // events came in.
    std::vector<std::pair<int, int>> out;  // code, sender
    for (const auto& e : p.log.events) out.emplace_back(e.code, e.senderActor);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Actor 1 gets its own 6, sent to all, but not its own 5, sent to others; 7 reaches it as the
  // master. In the same way b sees neither its 7 nor its 8, and only c gets 8.
  EXPECT_EQ(codes(a), (std::vector<std::pair<int, int>>{{6, 1}, {7, 2}}));
  EXPECT_EQ(codes(b), (std::vector<std::pair<int, int>>{{5, 1}, {6, 1}}));
  EXPECT_EQ(codes(c), (std::vector<std::pair<int, int>>{{5, 1}, {6, 1}, {8, 2}}));
  for (const auto& e : c.log.events) {
    if (e.code == 8) {
      EXPECT_EQ(S(e.payload), "to3");
    }
  }
  EXPECT_EQ(a.log.calls[0].viewId, 1);
  EXPECT_EQ(a.log.calls[0].method, "ChatMessage");
  EXPECT_EQ(S(a.log.calls[0].arguments), "hi");
  EXPECT_EQ(a.log.calls[0].senderActor, 3);

  // A fourth is refused: the room is full.
  auto& d = Connected();
  ASSERT_TRUE(d.client->JoinRoom("R3x4"));
  ASSERT_TRUE(PumpUntil([&] { return !d.log.joinFailed.empty(); }));
  EXPECT_EQ(d.log.joinFailed[0].first, RoomError::RoomFull);
  EXPECT_TRUE(d.client->isConnectedAndReady()) << "a refused join leaves the connection as it was";

  // Leaving for good is seen by the others as a member gone from the list.
  ASSERT_TRUE(c.client->LeaveRoom(false));
  // The leaver's confirmation and the others' notice arrive on separate connections, so both are
  // waited for.
  ASSERT_TRUE(PumpUntil([&] { return c.log.leftRoom == 1 && a.log.left.size() == 1; }));
  EXPECT_FALSE(c.client->inRoom());
  EXPECT_TRUE(c.client->isConnectedAndReady());
  // The name outlives the stay in the room.
  EXPECT_EQ(c.client->lastRoomName(), "R3x4");
  EXPECT_EQ(a.log.left[0].actorNumber, 3);
  EXPECT_FALSE(a.log.left[0].isInactive);
  EXPECT_EQ(Actors(*a.client->currentRoom()), (std::vector<int>{1, 2}));
}

TEST_F(RoomServerTest, CachedEventsReachLaterJoinersAndGoWithTheirSender) {
  auto& a = Connected();
  auto& b = Connected();
  Create(a, "cache", Options(4));
  Join(b, "cache");
  ASSERT_TRUE(a.client->RaiseEvent(10, B("from a"), {.caching = EventCaching::AddToRoomCache}));
  // Waiting here fixes the order in the cache: 10 is on the server before b sends 11, and the
  // later joiner is checked for that order.
  ASSERT_TRUE(PumpUntil([&] { return b.log.events.size() == 1; }));
  ASSERT_TRUE(b.client->RaiseEvent(11, B("from b"), {.caching = EventCaching::AddToRoomCache}));
  ASSERT_TRUE(b.client->RaiseEvent(12, B("not kept")));
  // Once a has 11 and 12, the server has handled both, so whatever c receives after joining comes
  // from the cache and not from live sending.
  ASSERT_TRUE(PumpUntil([&] { return a.log.events.size() == 2; }));
  auto& c = Connected();
  Join(c, "cache");
  ASSERT_TRUE(PumpUntil([&] { return c.log.events.size() == 2; }));
  // Cached events keep their code and their original sender; 12 was sent without caching and is
  // missing from the two.
  EXPECT_EQ(c.log.events[0].code, 10);
  EXPECT_EQ(c.log.events[0].senderActor, 1);
  EXPECT_EQ(c.log.events[1].code, 11);
  // b leaves for good: its cached event goes with it.
  ASSERT_TRUE(b.client->LeaveRoom(false));
  // When a has been told, the server has already removed b, so d joins after the cache was
  // trimmed.
  ASSERT_TRUE(PumpUntil([&] { return a.log.left.size() == 1; }));
  auto& d = Connected();
  Join(d, "cache");
  // A fixed time instead of a condition: a wait for one event would end at the first and miss a
  // second one that should not come.
  Pump(0.3);
  ASSERT_EQ(d.log.events.size(), 1u);
  EXPECT_EQ(d.log.events[0].code, 10);
}

TEST_F(RoomServerTest, JoinFailuresCarryTheirReasons) {
  auto& owner = Connected();
  auto closed = Options(4);
  Create(owner, "taken", closed);
  // The room is created open and closed only now; this call merely starts the change, and the pump
  // below gives the server time to apply it before other connections try to join.
  ASSERT_TRUE(owner.client->SetRoomOpen(false));
  auto& p = Connected();
  auto& other = Connected("8");  // another game version
  Pump(0.2);

  struct Case {
    const char* name;
    Player* who;
    std::function<bool(RoomClient&)> start;
    RoomError expected;
    // Points to the list of the player's log where this failure must land, so a refusal reported
    // through the wrong callback makes the wait run out.
    std::vector<std::pair<RoomError, std::string>> RoomLog::*list;
  };
  const std::vector<Case> cases = {
      {"create an existing name", &p, [](RoomClient& c) { return c.CreateRoom("taken", Options(2)); },
       RoomError::RoomNameTaken, &RoomLog::createFailed},
      {"join a closed room", &p, [](RoomClient& c) { return c.JoinRoom("taken"); }, RoomError::RoomClosed,
       &RoomLog::joinFailed},
      {"join a missing room", &p, [](RoomClient& c) { return c.JoinRoom("none"); }, RoomError::RoomNotFound,
       &RoomLog::joinFailed},
      {"rejoin without a seat", &p, [](RoomClient& c) { return c.RejoinRoom("taken"); }, RoomError::NoInactiveSeat,
       &RoomLog::joinFailed},
      {"random with no open room", &p, [](RoomClient& c) { return c.JoinRandomRoom(); }, RoomError::NoMatchFound,
       &RoomLog::randomFailed},
      {"another version sees no room", &other, [](RoomClient& c) { return c.JoinRoom("taken"); },
       RoomError::RoomNotFound, &RoomLog::joinFailed},
  };
  for (const auto& c : cases) {
    auto& log = c.who->log.*(c.list);
    // Cases share players and the logs are never cleared: p alone adds three entries to
    // joinFailed. Only growth past this count belongs to the current case.
    const auto before = log.size();
    ASSERT_TRUE(c.start(*c.who->client)) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return log.size() > before; })) << c.name;
    EXPECT_EQ(log.back().first, c.expected) << c.name << ": " << log.back().second;
    // A refusal must leave the client on the master, otherwise the next case with the same player
    // could not start.
    EXPECT_EQ(c.who->client->state(), RoomClient::State::ConnectedToMaster) << c.name;
  }
  // Operations that need a room, or a valid value, do not start.
  EXPECT_FALSE(p.client->SetRoomProperties({{"k", B("v")}}));
  EXPECT_FALSE(p.client->RaiseEvent(1, B("x")));
  EXPECT_FALSE(p.client->LeaveRoom(true));
  EXPECT_FALSE(p.client->CreateRoom(std::string(65, 'n'), Options(2))) << "a name over the limit";
  EXPECT_FALSE(p.client->CreateRoom("big", Options(40))) << "more members than a room holds";
  // These calls are refused by their return value alone; no failure event follows for them.
  EXPECT_TRUE(p.log.opFailed.empty());
}

TEST_F(RoomServerTest, ADroppedMemberRejoinsItsSeatAndTheMasterMoves) {
  auto& a = Connected();
  auto& b = Connected();
  auto& c = Connected();
  Create(a, "seat", Options(4, 3000));
  Join(b, "seat");
  Join(c, "seat");
  ASSERT_TRUE(b.client->SetLocalPlayerProperties({{"ppName", B("Bo")}}));
  // Once a sees the name, the server holds it, so the later rejoin can be checked for giving it
  // back.
  ASSERT_TRUE(PumpUntil([&] { return a.client->currentRoom()->Member(2)->properties.count("ppName"); }));

  // The master hands the role over on request; everyone is told.
  EXPECT_FALSE(b.client->SetMasterClient(3)) << "only the master hands it over";
  ASSERT_TRUE(a.client->SetMasterClient(2));
  for (auto* p : {&a, &b, &c}) {
    ASSERT_TRUE(PumpUntil([&] { return !p->log.masters.empty(); }));
    EXPECT_EQ(p->log.masters.back().actorNumber, 2);
  }
  EXPECT_TRUE(b.client->isMasterClient());
  EXPECT_FALSE(a.client->isMasterClient());

  // b's connection drops: it stays in the room, inactive, and the master moves on.
  b.client->Disconnect();
  // The first entry in masters is the handover to 2, so the second is the move caused by the drop.
  ASSERT_TRUE(PumpUntil([&] { return !a.log.left.empty() && a.log.masters.size() == 2; }));
  EXPECT_EQ(a.log.left[0].actorNumber, 2);
  EXPECT_TRUE(a.log.left[0].isInactive);
  EXPECT_TRUE(a.client->currentRoom()->Member(2)->isInactive);
  // All three are still listed, but b's seat does not count as active.
  EXPECT_EQ(a.client->currentRoom()->ActiveCount(), 2);
  EXPECT_EQ(a.log.masters.back().actorNumber, 1) << "the lowest active actor";

  // Joining by name again is refused; rejoining gives back the seat and its properties.
  ASSERT_TRUE(PumpUntil([&] { return !b.log.disconnected.empty(); }));
  ASSERT_TRUE(b.client->Connect({b.ticket, "7", "local"}));
  ASSERT_TRUE(PumpUntil([&] { return b.log.connected == 2; }));
  ASSERT_TRUE(b.client->JoinRoom("seat"));
  ASSERT_TRUE(PumpUntil([&] { return !b.log.joinFailed.empty(); }));
  // This is the answer even though the seat is inactive by now: a plain join does not take over a
  // seat the account still has.
  EXPECT_EQ(b.log.joinFailed[0].first, RoomError::MemberStillActive);
  // The refused join left b connected, so it has to disconnect before it can reconnect and rejoin
  // in one step.
  b.client->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return b.log.disconnected.size() == 2; }));
  // Takes no arguments: ticket, region and room name are those the client kept from before.
  ASSERT_TRUE(b.client->ReconnectAndRejoin());
  // The earlier refusal is already in joinFailed, so only a second entry would mean that this
  // rejoin failed.
  ASSERT_TRUE(PumpUntil([&] { return b.client->inRoom() || b.log.joinFailed.size() > 1; }));
  EXPECT_EQ(b.log.connected, 2) << "a rejoin goes straight back into the room";
  EXPECT_EQ(b.client->localActorNumber(), 2);
  EXPECT_EQ(S(b.client->localPlayer()->properties.at("ppName")), "Bo");
  ASSERT_TRUE(PumpUntil([&] { return !a.client->currentRoom()->Member(2)->isInactive; }));
  ASSERT_FALSE(a.log.entered.empty());
  // The others see a return as an entry with the old actor number, not as a new member.
  EXPECT_EQ(a.log.entered.back().actorNumber, 2);

  // c leaves as inactive; after the player TTL it is gone for good, and every member is told.
  ASSERT_TRUE(c.client->LeaveRoom(true));
  ASSERT_TRUE(PumpUntil([&] { return a.log.left.size() == 2 && c.log.leftRoom == 1; }));
  EXPECT_TRUE(a.log.left[1].isInactive);
  ASSERT_TRUE(c.client->RejoinRoom("seat")) << "still within the TTL";
  ASSERT_TRUE(PumpUntil([&] { return c.client->inRoom(); }));
  EXPECT_EQ(c.client->localActorNumber(), 3);
  ASSERT_TRUE(c.client->LeaveRoom(true));
  // The fourth entry is the one awaited: b's drop, c's first leaving, c's second leaving, then c's
  // removal when its seat expires. The longer limit of 10 leaves room for that expiry.
  ASSERT_TRUE(PumpUntil([&] { return a.log.left.size() == 4 && b.log.left.size() >= 2; }, 10));
  EXPECT_FALSE(a.log.left[3].isInactive);
  EXPECT_EQ(a.client->currentRoom()->Member(3), nullptr);
  // The call starts because c is still connected to the master; the refusal comes from the server,
  // which no longer has the seat.
  ASSERT_TRUE(c.client->RejoinRoom("seat"));
  ASSERT_TRUE(PumpUntil([&] { return !c.log.joinFailed.empty(); }));
  EXPECT_EQ(c.log.joinFailed.back().first, RoomError::NoInactiveSeat);
}

TEST_F(RoomServerTest, RefusedTicketsEndTheConnectionWithTheirCause) {
  auto& p = NewPlayer();
  struct Case {
    const char* name;
    std::string ticket;
  };
  std::string tampered = p.ticket;
  // Picks a letter that differs from the one there, so the ticket is sure to change: an A becomes
  // B, anything else becomes A.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  // Both calls fail before a connection is tried and leave no disconnected event, which the counts
  // further down rely on.
  EXPECT_FALSE(p.client->Connect({"", "7", "local"})) << "no ticket";
  EXPECT_FALSE(p.client->Connect({p.ticket, "", "local"})) << "no version";
  for (const auto& c : std::vector<Case>{{"forged", tampered}, {"not a ticket", "hello"}, {"oversized", std::string(2000, 'v')}}) {
    const auto before = p.log.disconnected.size();
    ASSERT_TRUE(p.client->Connect({c.ticket, "7", "local"})) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return p.log.disconnected.size() > before; })) << c.name;
    EXPECT_EQ(p.log.disconnected.back(), DisconnectCause::InvalidAuthentication) << c.name;
    EXPECT_EQ(p.log.connected, 0) << c.name;
  }
  // The server going away ends a live connection, and the client says so.
  ASSERT_TRUE(p.client->Connect({p.ticket, "7", "local"}));
  ASSERT_TRUE(PumpUntil([&] { return p.log.connected == 1; }));
  server_->Stop();
  // Three refused tickets gave three entries, so the fourth is the stop of the server and the
  // fifth is the failed reconnect.
  ASSERT_TRUE(PumpUntil([&] { return p.log.disconnected.size() == 4; }));
  // Only the client's own cause is ruled out, since the exact one depends on how the connection
  // breaks.
  EXPECT_NE(p.log.disconnected.back(), DisconnectCause::DisconnectByClientLogic);
  EXPECT_FALSE(p.client->isConnected());
  EXPECT_TRUE(p.client->Reconnect()) << "starts; fails with no server";
  ASSERT_TRUE(PumpUntil([&] { return p.log.disconnected.size() == 5; }));
  EXPECT_EQ(p.log.disconnected.back(), DisconnectCause::ExceptionOnConnect);
}

TEST_F(RoomServerTest, AnExpiredTicketIsToldApartFromAForgedOne) {
  // The server reads its time from a file: log in, then move the time past the ticket's hours.
  server_.reset();
  const auto clockFile = dataDir_ / "now";
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The stream is a temporary that closes at the end of the statement, so the file is written out
  // before the next step. Each call replaces the old content.
  auto setTime = [&](long long t) { std::ofstream(clockFile) << t << "\n"; };
  setTime(now);
  server_ = std::make_unique<ServerHarness>(dataDir_);
  ASSERT_TRUE(server_->Start({"--account-rate", "0", "--ticket-hours", "1", "--fake-clock-file", clockFile.string()}));
  // The ticket must be issued while the clock still shows the first time, so the player is made
  // before the clock moves.
  auto& p = NewPlayer();
  // Two hours, 7200 seconds, against a ticket life of one hour, so the ticket is clearly past its
  // end.
  setTime(now + 2 * 3600);
  // The queue is paused: the refusal and the close wait, and keep their order.
  p.client->SetMessageQueueRunning(false);
  ASSERT_TRUE(p.client->Connect({p.ticket, "7", "local"}));
  Pump(0.5);
  EXPECT_TRUE(p.log.disconnected.empty());
  p.client->SetMessageQueueRunning(true);
  ASSERT_TRUE(PumpUntil([&] { return !p.log.disconnected.empty(); }));
  // The first entry must be the reason for the refusal; the close that follows it must not get in
  // ahead with a general cause.
  EXPECT_EQ(p.log.disconnected[0], DisconnectCause::AuthenticationTicketExpired);
  EXPECT_EQ(p.log.connected, 0);
}

TEST_F(RoomServerTest, AFullNodeSaysSo) {
  server_.reset();
  server_ = std::make_unique<ServerHarness>(dataDir_);
  // Room for a single connection, which the first player takes before the second one tries.
  ASSERT_TRUE(server_->Start({"--account-rate", "0", "--rooms-max-connections", "1"}));
  auto& first = Connected();
  auto& second = NewPlayer();
  ASSERT_TRUE(second.client->Connect({second.ticket, "7", "local"}));
  ASSERT_TRUE(PumpUntil([&] { return !second.log.disconnected.empty(); }));
  EXPECT_EQ(second.log.disconnected[0], DisconnectCause::MaxConcurrentUsersReached);
  // Turning the second player away must not cost the first one its connection.
  EXPECT_TRUE(first.client->isConnectedAndReady());
}

TEST_F(RoomServerTest, OverTlsTheCertificateAndTheNameAreChecked) {
  // A certificate for the name "localhost" only, not for the address.
  const auto cert = TestCertificate::Make("localhost", "");
  const auto [certFile, keyFile] = WriteCertificateFiles(cert, dataDir_);
  // The old server is gone before the new one starts on the same data directory.
  server_.reset();
  server_ = std::make_unique<ServerHarness>(dataDir_);
  ASSERT_TRUE(server_->Start({"--account-rate", "0", "--tls-cert", certFile, "--tls-key", keyFile}));
  // Certificate and name are set before the first Connected(), so that these clients trust the
  // certificate and use the name it was made for.
  caPem_ = cert.certPem;
  host_ = "localhost";
  auto& a = Connected();
  auto& b = Connected();
  // A search that may match only at position 0, which makes it a test for the beginning of the
  // address.
  EXPECT_EQ(RoomsUrl().rfind("wss://localhost:", 0), 0u);
  Create(a, "tls", Options(2));
  Join(b, "tls");
  ASSERT_TRUE(a.client->RaiseEvent(3, B("sealed")));
  ASSERT_TRUE(PumpUntil([&] { return b.log.events.size() == 1; }));
  EXPECT_EQ(S(b.log.events[0].payload), "sealed");

  // Not trusted, or trusted but reached under a name it was not made for: no connection.
  struct Case {
    const char* name;
    std::string trusted;
    std::string url;
  };
  const std::string port = std::to_string(server_->Port());
  const std::vector<Case> cases = {
      {"unknown issuer", "", "wss://localhost:" + port + "/rooms"},
      {"another name", cert.certPem, "wss://127.0.0.1:" + port + "/rooms"},
  };
  for (const auto& c : cases) {
    auto settings = Settings();
    settings.extraCaPem = c.trusted;
    // The system store is used only where no certificate is given, so that case fails for lack of
    // trust in the issuer. The other case trusts the certificate and can fail only over the name.
    settings.useSystemCaStore = c.trusted.empty();
    settings.regions = {{"local", c.url}};
    auto& p = NewPlayer(settings);
    ASSERT_TRUE(p.client->Connect({p.ticket, "7", "local"})) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return !p.log.disconnected.empty(); })) << c.name;
    // The ticket is valid in both cases, so the failure belongs to the connection and not to
    // authentication.
    EXPECT_EQ(p.log.disconnected[0], DisconnectCause::ExceptionOnConnect) << c.name;
    EXPECT_EQ(p.log.connected, 0) << c.name;
  }
}

TEST_F(RoomServerTest, TheLobbyListsVisibleRoomsWithTheirLobbyProperties) {
  auto& a = Connected();
  auto& b = Connected();
  auto& watcher = Connected();
  auto visible = Options(4);
  visible.isVisible = true;
  // Not one of the room's lobby properties, so the list checked below must show GameMode and
  // nothing else.
  visible.properties["secret"] = B("hidden from the lobby");
  Create(a, "OnlineRandom 10:00:00", visible);
  auto hidden = Options(2);
  hidden.isVisible = false;
  Create(b, "1234", hidden);
  ASSERT_TRUE(watcher.client->JoinLobby());
  ASSERT_TRUE(PumpUntil([&] { return watcher.log.joinedLobby == 1 && !watcher.log.lists.empty(); }));
  EXPECT_TRUE(watcher.client->inLobby());
  // Refers into the log, so it is to be read only before the next pump, which may add another
  // list.
  const auto& rooms = watcher.log.lists.back();
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].name, "OnlineRandom 10:00:00");
  EXPECT_EQ(rooms[0].memberCount, 1);
  EXPECT_EQ(rooms[0].maxPlayers, 4);
  EXPECT_TRUE(rooms[0].isOpen);
  EXPECT_EQ(rooms[0].properties, (RoomProperties{{"GameMode", B("OnlinePrivate")}}));
  // The list follows changes while in the lobby.
  ASSERT_TRUE(a.client->SetRoomVisible(false));
  // The last list is looked up afresh on each try, as an update adds a new list instead of
  // changing the old one.
  ASSERT_TRUE(PumpUntil([&] { return watcher.log.lists.back().empty(); }, 6));
  // Joining a room leaves the lobby; join-random finds an open, visible room.
  ASSERT_TRUE(a.client->SetRoomVisible(true));
  // The change of visibility and the random join go over different connections, so the server gets
  // time to apply the first.
  Pump(0.1);
  ASSERT_TRUE(watcher.client->JoinRandomRoom({{"GameMode", B("OnlinePrivate")}}, 4));
  ASSERT_TRUE(PumpUntil([&] { return watcher.client->inRoom() || !watcher.log.randomFailed.empty(); }));
  ASSERT_TRUE(watcher.client->inRoom());
  EXPECT_EQ(watcher.client->currentRoom()->name, "OnlineRandom 10:00:00");
  EXPECT_EQ(watcher.log.leftLobby, 1);
  EXPECT_FALSE(watcher.client->inLobby());
}

TEST_F(RoomServerTest, APausedMessageQueueHoldsRoomTrafficInOrder) {
  auto& a = Connected();
  auto& b = Connected();
  Create(a, "pause", Options(4));
  Join(b, "pause");
  b.client->SetMessageQueueRunning(false);
  // The codes 0 to 4 double as sequence numbers for the check of the order.
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(a.client->RaiseEvent(i, B(std::to_string(i))));
  ASSERT_TRUE(a.client->SetRoomProperties({{"punstate", B("2")}}));
  Pump(0.5);
  EXPECT_TRUE(b.log.events.empty());
  EXPECT_TRUE(b.log.roomChanges.empty());
  // The pause holds back the room state as well as the callbacks, so the client's view stays as it
  // was when the queue stopped.
  EXPECT_FALSE(b.client->currentRoom()->properties.count("punstate"));
  b.client->SetMessageQueueRunning(true);
  ASSERT_TRUE(PumpUntil([&] { return b.log.events.size() == 5 && b.log.roomChanges.size() == 1; }));
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(b.log.events[i].code, i);
  EXPECT_EQ(S(b.client->currentRoom()->properties.at("punstate")), "2");
  // Many events keep their order.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(a.client->RaiseEvent(1, B(std::to_string(i))));
  // The 5 events from the paused part are still in the log, hence 305.
  ASSERT_TRUE(PumpUntil([&] { return b.log.events.size() == 305; }));
  // The index skips those 5 entries: payload "0" is at 5 and "299" at 304.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(S(b.log.events[5 + static_cast<std::size_t>(i)].payload), std::to_string(i));
}

}  // namespace
}  // namespace zindle::testing
