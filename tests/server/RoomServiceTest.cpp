// The room service of the real zindle-server, driven over loopback by WebSocket clients: on one
// node, and on two nodes sharing their room directory in PostgreSQL, where every client connects
// to the nodes in turn and follows the redirects to the node that holds its room.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "core/Compression.h"
#include "server/backend/SessionTicket.h"
#include "tests/server/RoomTestClient.h"
#include "tests/server/TestSupport.h"

namespace zindle::server::test {
namespace {

using namespace zindle::online;

// The one key both sides use: Start() writes it to the servers' secret file and Ticket() signs
// with it by default, so a ticket signed with other text fails the signature check.
const std::string kSecret(64, 'a');

// The backend account id (16 upper-case hex digits) a test's player name stands for.
std::string Account(const std::string& name) {
  // Mixes each byte in by XOR and multiply, with unsigned wrap-around, so the same name gives the
  // same id in every call. Tickets and profiles rely on this to agree on who a player is.
  static const char* digits = "0123456789ABCDEF";
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string id(16, '0');
  // Takes four bits at a time from the low end and fills the string from its last position back,
  // so the text reads with the highest digit first and keeps its leading zeros.
  for (int i = 15; i >= 0; --i, h >>= 4) id[i] = digits[h & 15];
  return id;
}

// A "ppCc" value as the game writes it: the tagged encoding of a PlayerProfileCC record.
std::string Profile(const std::string& backendId) {
  // The _backendID goes through the same Account() as the ticket's account, so Profile("a") fits a
  // client made by Client("a") and no other name used here.
  Record r("PlayerProfileCC");
  r.Add("_playerName", "Player").Add("_backendID", Account(backendId)).Add("_avatarID", 1).Add("_avatarURL", "").Add(
      "_totalCoins", 100);
  const Bytes b = Compression::ObjectToByteArray(Value(r));
  return std::string(b.begin(), b.end());
}

// With both TTLs at their default of 0, a dropped member loses its seat at once. Tests about
// rejoining or empty rooms must pass their own times. GameMode is the one room property the lobby
// may show.
RoomOptions Options(std::uint8_t max, std::uint32_t playerTtl = 0, std::uint32_t emptyTtl = 0) {
  RoomOptions o;
  o.maxMembers = max;
  o.playerTtlMs = playerTtl;
  o.emptyRoomTtlMs = emptyTtl;
  o.lobbyProperties = {"GameMode"};
  return o;
}

// The event's index as decimal text, so a receiver can compare what arrives with its own counter
// and notice a lost, doubled or reordered event.
std::string Payload(int i) { return std::to_string(i); }

// The number of nodes the suite runs on.
class RoomServiceTest : public ::testing::TestWithParam<int> {
 protected:
  // A skip here keeps the test body from running, but TearDown() still runs. It then finds no
  // nodes to stop.
  void SetUp() override {
    if (GetParam() > 1 && !PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
  }
  // Each test calls this itself rather than leaving it to SetUp(), because some need extra server
  // options. It must come before Client() or Port(), which use nodes_ without checking that it is
  // filled.
  void Start(std::vector<std::string> extra = {}) {
    const auto secretFile = dir_.Path() / "secret";
    {
      // The inner scope closes the stream, so the secret is flushed to disk before any server
      // process opens the file.
      std::ofstream(secretFile) << kSecret;
    }
    ::chmod(secretFile.c_str(), 0600);
    // The schema is made once, before the loop, and every node gets the same one. That shared
    // schema is what joins the nodes into one directory, while the node names must differ.
    if (GetParam() > 1) schema_ = std::make_unique<PgSchema>(*PostgresUrl());
    for (int node = 0; node < GetParam(); ++node) {
      std::vector<std::string> args = {"--data", dir_.Path().string(), "--secret-file", secretFile.string(),
                                       "--only", "rooms", "--threads", "3"};
      if (schema_) {
        args.insert(args.end(), {"--node", "node-" + std::to_string(node), "--directory", schema_->Url(),
                                 "--directory-schema", schema_->Name()});
      }
      // Appended after the standard arguments and given to each node alike, so limits such as the
      // message rate hold wherever a room ends up.
      args.insert(args.end(), extra.begin(), extra.end());
      nodes_.push_back(std::make_unique<ServerProcess>(args));
      nodes_.back()->Start();
    }
  }
  // Stops the servers while the data directory and the database schema still exist. Both are
  // fixture members and are destroyed later.
  void TearDown() override {
    for (auto& n : nodes_) n->Stop();
  }

  // The first node (the one that holds the rooms the first client makes).
  std::uint16_t Port() const { return nodes_.front()->Port(); }

  // A negative lifetime puts the expiry in the past: -10 gives a ticket that ran out ten seconds
  // ago.
  std::string Ticket(const std::string& account, std::int64_t lifetime = 3600, const std::string& secret = kSecret) {
    return TicketSigner(secret).Issue(TicketClaims{Account(account), "T1", std::time(nullptr) + lifetime});
  }
  // A connected, authenticated client of `account`, on the next node in turn.
  std::unique_ptr<RoomTestClient> Client(const std::string& account, const std::string& version = "12",
                                         int receiveBuffer = 0) {
    // The counter moves on with each client. With two nodes the first client reaches node 0, the
    // second node 1, the third node 0 again; with one node the remainder is 0 each time.
    const auto port = nodes_[nextNode_++ % nodes_.size()]->Port();
    auto c = std::make_unique<RoomTestClient>(port, receiveBuffer);
    c->Hello(Ticket(account), version);
    c->FollowRedirects();
    return c;
  }

  // The lobby as `c` sees it once `done` holds (at once on one node; on several, once the
  // shared directory has heard of the rooms' latest changes). Fails after a bounded wait.
  RoomList ListWhen(RoomTestClient& c, const std::function<bool(const RoomList&)>& done) {
    // Asks again every 10 ms, up to 300 times, so it gives up after a little over three seconds.
    // Running out records a failure without ending the test and returns the last list seen, so a
    // caller must check the size before it indexes the rooms. The same goes for `done`, which may
    // be handed a short or empty list.
    RoomList list;
    for (int i = 0; i < 300; ++i) {
      c.Send(ListRooms{});
      list = c.Expect<RoomList>();
      if (done(list)) return list;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the lobby never showed what was expected";
    return list;
  }

  // The order of these members matters: they are destroyed from last to first, so the server
  // processes go before the schema and the directory they work in.
  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::vector<std::unique_ptr<ServerProcess>> nodes_;
  std::size_t nextNode_ = 0;
};

// Runs each test twice, with one node and with two, and the name becomes the suffix of the test's
// name in the results.
INSTANTIATE_TEST_SUITE_P(Nodes, RoomServiceTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& nodes) { return nodes.param == 1 ? "OneNode" : "TwoNodes"; });

TEST_P(RoomServiceTest, MembersMeetByNameWithActorNumbersInJoinOrder) {
  Start();
  // Fills rooms of two, three and four seats. The names are built from the room's name, so every
  // client has an account of its own across the three rounds.
  for (std::uint8_t n : {2, 3, 4}) {
    const std::string name = "room-" + std::to_string(n);
    std::vector<std::unique_ptr<RoomTestClient>> members;
    members.push_back(Client("a" + name));
    JoinedRoom created = members[0]->Create(name, Options(n));
    EXPECT_TRUE(created.created);
    EXPECT_EQ(created.actor, 1u);
    EXPECT_EQ(created.masterActor, 1u);
    // Here i is the number of members already in, so the newcomer becomes actor i + 1. At i = 2
    // the third member gets actor 3, sees three members, and still finds actor 1 as master.
    for (std::uint8_t i = 1; i < n; ++i) {
      members.push_back(Client("m" + std::to_string(i) + name));
      JoinedRoom joined = members.back()->Join(name);
      EXPECT_EQ(joined.actor, i + 1u);
      EXPECT_EQ(joined.members.size(), i + 1u);
      EXPECT_EQ(joined.masterActor, 1u);
      // Each earlier member must hear of this newcomer. Reading the notice now also keeps a later
      // round from matching an old one.
      for (std::uint8_t k = 0; k < i; ++k) EXPECT_EQ(members[k]->Expect<MemberJoined>().member.actor, i + 1u);
    }
    // One client tries both requests: a refusal leaves the connection usable. Creating under a
    // taken name is refused too; it does not fall back to joining.
    auto extra = Client("late" + name);
    EXPECT_EQ(extra->ResultOf(JoinRoom{name, {}}), ResultCode::RoomFull);
    EXPECT_EQ(extra->ResultOf(CreateRoom{name, Options(2), {}, {}}), ResultCode::RoomNameTaken);
  }
  auto stranger = Client("s");
  EXPECT_EQ(stranger->ResultOf(JoinRoom{"no-such-room", {}}), ResultCode::RoomNotFound);
}

TEST_P(RoomServiceTest, JoinRandomFillsTheOldestRoomFirstAndHonoursTheFilter) {
  Start();
  const Properties random{{"GameMode", "OnlineRandom"}};
  auto a = Client("a");
  auto b = Client("b");
  // Create() returns the server's answer, so "older" exists before "newer" is asked for. The
  // expected filling order depends on that.
  a->Create("older", Options(3), random);
  b->Create("newer", Options(3), random);
  auto hidden = Client("h");
  RoomOptions hiddenOptions = Options(4);
  // This room matches the filter and has free seats, so being invisible is the one thing that
  // keeps the random joiners out of it.
  hiddenOptions.visible = false;
  hidden->Create("hidden", hiddenOptions, random);
  auto other = Client("o");
  other->Create("private", Options(4), {{"GameMode", "OnlinePrivate"}});

  std::vector<std::unique_ptr<RoomTestClient>> joiners;
  std::vector<std::string> rooms;
  // Each room has three seats and its creator holds one, which leaves two. Four joiners therefore
  // fill "older" with the first two and "newer" with the next two.
  for (int i = 0; i < 4; ++i) {
    joiners.push_back(Client("j" + std::to_string(i)));
    joiners.back()->Send(JoinRandomRoom{random, 0, {}});
    rooms.push_back(joiners.back()->Expect<JoinedRoom>().name);
  }
  EXPECT_EQ(rooms, (std::vector<std::string>{"older", "older", "newer", "newer"}));
  // The lobby lists visible rooms with their lobby properties only.
  auto watcher = Client("w");
  // Waits for three rooms, not four, since the hidden one must not show. The size is tested first
  // so that the two index accesses are valid.
  RoomList list = ListWhen(*watcher, [](const RoomList& l) {
    return l.rooms.size() == 3 && l.rooms[0].memberCount == 3 && l.rooms[1].memberCount == 3;
  });
  ASSERT_EQ(list.rooms.size(), 3u);
  EXPECT_EQ(list.rooms[0].name, "older");
  EXPECT_EQ(list.rooms[0].memberCount, 3);
  EXPECT_EQ(list.rooms[0].lobbyProperties, random);
  auto last = Client("last");
  // Both matching rooms are full by now and the hidden one does not count, so nothing is left to
  // match.
  EXPECT_EQ(last->ResultOf(JoinRandomRoom{random, 0, {}}), ResultCode::NoMatchFound);
  // The same filter finds nothing with a size of 3 and finds the four-seat room with 0, so 0
  // places no condition on the size.
  EXPECT_EQ(last->ResultOf(JoinRandomRoom{{{"GameMode", "OnlinePrivate"}}, 3, {}}), ResultCode::NoMatchFound);
  last->Send(JoinRandomRoom{{{"GameMode", "OnlinePrivate"}}, 0, {}});
  EXPECT_EQ(last->Expect<JoinedRoom>().name, "private");
}

TEST_P(RoomServiceTest, ClosedRoomsAndOtherVersionsAreNotJoined) {
  Start();
  auto a = Client("a");
  a->Create("r", Options(4), {{"GameMode", "x"}});
  // This client reports version "13" while the others use "12". A room is looked up within its own
  // version, so by name, by random match and in the lobby "r" does not exist for this client.
  auto b = Client("b", "13");
  EXPECT_EQ(b->ResultOf(JoinRoom{"r", {}}), ResultCode::RoomNotFound);
  EXPECT_EQ(b->ResultOf(JoinRandomRoom{{}, 0, {}}), ResultCode::NoMatchFound);
  b->Send(ListRooms{});
  EXPECT_TRUE(b->Expect<RoomList>().rooms.empty());
  // The same name is free in the other version's namespace.
  EXPECT_EQ(b->ResultOf(CreateRoom{"r", Options(4), {}, {}}), ResultCode::Ok);

  // The first flag is open, the second visible. Clearing both closes the room and takes it out of
  // the lobby.
  a->Send(SetRoomFlags{false, false});
  RoomFlagsChanged flags = a->Expect<RoomFlagsChanged>();
  EXPECT_FALSE(flags.open);
  auto c = Client("c");
  ListWhen(*c, [](const RoomList& l) { return l.rooms.empty(); });  // hidden now
  // A join by name still finds the hidden room and reports it as closed, not as missing.
  EXPECT_EQ(c->ResultOf(JoinRoom{"r", {}}), ResultCode::RoomClosed);
  EXPECT_EQ(c->ResultOf(JoinRandomRoom{{}, 0, {}}), ResultCode::NoMatchFound);
  // Open again but still hidden: the join by name below succeeds, so visibility does not limit
  // those who know the name.
  a->Send(SetRoomFlags{true, false});
  // The two clients use separate connections with no order between them. Waiting for the change
  // makes sure the room is open before c tries to join.
  a->Expect<RoomFlagsChanged>();
  EXPECT_EQ(c->ResultOf(JoinRoom{"r", {}}), ResultCode::Ok);
}

TEST_P(RoomServiceTest, PropertiesReachEveryMemberAndLaterJoiners) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  a->Create("r", Options(4), {{"GameMode", "OnlinePrivate"}}, {{"ppCc", Profile("a")}});
  b->Join("r", {{"ppCc", Profile("b")}, {"pWentToBG", "0"}});
  a->Expect<MemberJoined>();

  a->Send(SetRoomProperties{{{"punstate", "1"}}});
  // The sender is told of its own change as well, so both clients must read the message here.
  for (auto* c : {a.get(), b.get()}) {
    RoomPropertiesChanged changed = c->Expect<RoomPropertiesChanged>();
    EXPECT_EQ(changed.byActor, 1u);
    EXPECT_EQ(changed.changed.at("punstate"), "1");
  }
  b->Send(SetMemberProperties{{{"pWentToBG", "1"}}});
  for (auto* c : {a.get(), b.get()}) {
    MemberPropertiesChanged changed = c->Expect<MemberPropertiesChanged>();
    EXPECT_EQ(changed.actor, 2u);
    EXPECT_EQ(changed.changed.at("pWentToBG"), "1");
  }
  a->Send(SetRoomProperties{{{"GameMode", ""}}});  // an empty value removes the key
  // Once b has heard of the removal the room has applied it, so c cannot join early and still find
  // GameMode.
  b->Expect<RoomPropertiesChanged>();

  auto c = Client("c");
  JoinedRoom joined = c->Join("r");
  EXPECT_EQ(joined.roomProperties, (Properties{{"punstate", "1"}}));
  ASSERT_EQ(joined.members.size(), 3u);
  EXPECT_EQ(joined.members[1].accountId, Account("b"));
  EXPECT_EQ(joined.members[1].properties.at("pWentToBG"), "1");

  // A table over its limit is refused and changes nothing.
  Properties big;
  // Two of these values, about 12,000 bytes, fit in the room's table. The third would bring it to
  // about 18,000 and is refused, so the limit is tested on the whole table and not on a single
  // request.
  for (int i = 0; i < 3; ++i) big["k" + std::to_string(i)] = std::string(6000, 'v');
  Properties half{{"k0", big["k0"]}, {"k1", big["k1"]}};
  c->Send(SetRoomProperties{half});
  c->Expect<RoomPropertiesChanged>();
  EXPECT_EQ(c->ResultOf(SetRoomProperties{{{"k2", big["k2"]}}}), ResultCode::TooLarge);
}

TEST_P(RoomServiceTest, EventsGoToTheChosenReceivers) {
  Start();
  std::vector<std::unique_ptr<RoomTestClient>> m;
  for (int i = 0; i < 4; ++i) m.push_back(Client("p" + std::to_string(i)));
  m[0]->Create("r", Options(4));
  // Joining one after another makes m[i] actor i + 1, which the expectations below rely on. The
  // sender, m[1], is actor 2.
  for (int i = 1; i < 4; ++i) m[i]->Join("r");
  struct Case {
    Receivers receivers;
    std::vector<std::uint32_t> targets;
    std::vector<bool> gets;  // per actor 1..4
  };
  // The last case lists the sender itself, which then gets its own event, names actor 4 twice,
  // which must deliver once, and names actor 9, who is not in the room and is passed over.
  const std::vector<Case> cases = {
      {Receivers::Others, {}, {true, false, true, true}},
      {Receivers::All, {}, {true, true, true, true}},
      {Receivers::MasterClient, {}, {true, false, false, false}},
      {Receivers::List, {2, 4, 4, 9}, {false, true, false, true}},
  };
  std::uint8_t code = 1;
  for (const Case& c : cases) {
    m[1]->Send(RaiseEvent{code, c.receivers, c.targets, EventCaching::None, "x"});
    // A marker to everyone: whoever was not a receiver sees the marker first.
    m[1]->Send(RaiseEvent{99, Receivers::All, {}, EventCaching::None, ""});
    for (int i = 0; i < 4; ++i) {
      EventReceived e = m[i]->Expect<EventReceived>();
      if (c.gets[i]) {
        EXPECT_EQ(e.code, code) << "actor " << i + 1;
        EXPECT_EQ(e.sender, 2u);
        EXPECT_EQ(e.payload, "x");
        e = m[i]->Expect<EventReceived>();
      }
      EXPECT_EQ(e.code, 99) << "actor " << i + 1 << " case " << int(code);
    }
    // A new code for each case keeps a late event of one case from passing as the next one's.
    ++code;
  }
  // A remote call is an event of the service's range; other codes of that range are refused.
  const std::string call = EncodeRemoteCall({1, "ChatMessage", "hello"}).bytes;
  m[2]->Send(RaiseEvent{kRemoteCallEventCode, Receivers::All, {}, EventCaching::None, call});
  EventReceived rpc = m[0]->Expect<EventReceived>();
  EXPECT_EQ(rpc.code, kRemoteCallEventCode);
  EXPECT_EQ(DecodeRemoteCall(rpc.payload)->method, "ChatMessage");
  EXPECT_EQ(m[2]->ResultOf(RaiseEvent{201, Receivers::All, {}, EventCaching::None, ""}), ResultCode::BadRequest);
  // The right code is not enough: the payload must also decode as a remote call, and "xx" does
  // not.
  EXPECT_EQ(m[2]->ResultOf(RaiseEvent{kRemoteCallEventCode, Receivers::All, {}, EventCaching::None, "xx"}),
            ResultCode::BadRequest);
}

TEST_P(RoomServiceTest, CachedEventsReachLaterJoinersAndLeaveWithTheirSender) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  a->Create("r", Options(4));
  b->Join("r");
  a->Send(RaiseEvent{7, Receivers::Others, {}, EventCaching::AddToRoomCache, "from a"});
  EXPECT_EQ(b->Expect<EventReceived>().code, 7);  // two senders have no order between them: wait
  b->Send(RaiseEvent{8, Receivers::Others, {}, EventCaching::AddToRoomCache, "from b"});
  b->Send(RaiseEvent{9, Receivers::Others, {}, EventCaching::AddToRoomCache, "removed"});
  // Takes back the cached event with code 9 from the same sender. The cached 8 stays, as c's join
  // shows below.
  b->Send(RaiseEvent{9, Receivers::Others, {}, EventCaching::RemoveFromRoomCache, ""});
  // Not cached, so c must not see it. When a has received it, the room has handled everything b
  // sent before it, and c can join.
  b->Send(RaiseEvent{10, Receivers::Others, {}, EventCaching::None, "marker"});
  while (a->Expect<EventReceived>().code != 10) {
  }

  auto c = Client("c");
  c->Join("r");
  EventReceived first = c->Expect<EventReceived>();
  EventReceived second = c->Expect<EventReceived>();
  EXPECT_EQ(first.payload, "from a");
  EXPECT_EQ(first.sender, 1u);
  EXPECT_EQ(second.payload, "from b");
  // Neither the removed event nor the marker may follow the two cached ones.
  EXPECT_TRUE(c->Silent());

  b->Send(LeaveRoom{false});
  b->Expect<LeftRoom>();
  // Waiting for this notice makes sure b's cached event is gone before d joins; a's own event
  // remains.
  EXPECT_EQ(a->Expect<MemberLeft>().actor, 2u);
  auto d = Client("d");
  d->Join("r");
  EXPECT_EQ(d->Expect<EventReceived>().payload, "from a");
  EXPECT_TRUE(d->Silent());
}

TEST_P(RoomServiceTest, InactiveMemberRejoinsWithItsSeatWithinTheTtl) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  // An inactive seat is kept for 1.5 seconds, which is the time b2 has below to connect and
  // rejoin.
  a->Create("r", Options(4, 1500, 5000));
  b->Join("r", {{"ppCc", Profile("b")}});
  a->Expect<MemberJoined>();
  b->Drop();
  MemberLeft gone = a->Expect<MemberLeft>();
  EXPECT_EQ(gone.actor, 2u);
  EXPECT_TRUE(gone.becameInactive);
  // Changed while b is away, so the rejoin can be seen to bring the room's current state and not
  // the one b left.
  a->Send(SetRoomProperties{{{"punstate", "2"}}});
  a->Expect<RoomPropertiesChanged>();

  // The seat is still the account's: joining by name is refused, a rejoin gets it back.
  auto b2 = Client("b");
  EXPECT_EQ(b2->ResultOf(JoinRoom{"r", {}}), ResultCode::InactiveSeatExists);
  b2->Send(RejoinRoom{"r"});
  JoinedRoom back = b2->Expect<JoinedRoom>();
  EXPECT_TRUE(back.rejoined);
  EXPECT_EQ(back.actor, 2u);
  EXPECT_EQ(back.roomProperties.at("punstate"), "2");
  ASSERT_EQ(back.members.size(), 2u);
  // The member's own properties were kept with the seat; the rejoin request itself sends none.
  EXPECT_EQ(back.members[1].properties.at("ppCc"), Profile("b"));
  MemberJoined rejoined = a->Expect<MemberJoined>();
  EXPECT_TRUE(rejoined.rejoined);
  EXPECT_EQ(rejoined.member.actor, 2u);

  // While active, a join by name of the same account is refused.
  auto b3 = Client("b");
  EXPECT_EQ(b3->ResultOf(JoinRoom{"r", {}}), ResultCode::AlreadyActive);

  // Leaving as inactive, then the TTL runs out: the seat is gone for good.
  b2->Send(LeaveRoom{true});
  EXPECT_TRUE(b2->Expect<LeftRoom>().becameInactive);
  EXPECT_TRUE(a->Expect<MemberLeft>().becameInactive);
  MemberLeft forGood = a->Expect<MemberLeft>(4s);
  EXPECT_EQ(forGood.actor, 2u);
  EXPECT_FALSE(forGood.becameInactive);
  EXPECT_EQ(b3->ResultOf(RejoinRoom{"r"}), ResultCode::NoInactiveSeat);
  // Actor numbers are never reused.
  EXPECT_EQ(b3->Join("r").actor, 3u);
}

TEST_P(RoomServiceTest, RejoinTakesOverASeatWhoseOldConnectionLingers) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  a->Create("r", Options(4, 5000));
  b->Join("r");
  a->Expect<MemberJoined>();
  // The first connection has not been closed, so the seat is still active here. The rejoin is
  // granted anyway and the old connection is closed as replaced.
  auto b2 = Client("b");
  b2->Send(RejoinRoom{"r"});
  EXPECT_EQ(b2->Expect<JoinedRoom>().actor, 2u);
  EXPECT_EQ(b->WaitClosed(), static_cast<int>(RoomCloseCode::Replaced));
  a->Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, "still here"});
  EXPECT_EQ(b2->Expect<EventReceived>().payload, "still here");
}

TEST_P(RoomServiceTest, AnEmptyRoomStaysForItsTtlThenGoes) {
  Start();
  auto a = Client("a");
  a->Create("r", Options(2, 0, 800));
  a->Send(LeaveRoom{false});
  a->Expect<LeftRoom>();
  auto b = Client("b");
  // The room outlived its last member and kept its counter, so the newcomer is actor 2. This join
  // must arrive within the 800 ms.
  EXPECT_EQ(b->Join("r").actor, 2u);
  b->Send(LeaveRoom{false});
  b->Expect<LeftRoom>();
  // Well past the 800 ms, so the room is gone. Creating "r" again then makes a fresh room whose
  // numbering starts at 1.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(b->ResultOf(JoinRoom{"r", {}}), ResultCode::RoomNotFound);
  EXPECT_EQ(b->Create("r", Options(2)).actor, 1u);
}

TEST_P(RoomServiceTest, MasterIsReElectedOnDropAndHandedOverOnRequest) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  auto c = Client("c");
  a->Create("r", Options(4));
  b->Join("r");
  c->Join("r");
  // Actor 2 is not the master and so may not hand the role over, even to another member who is
  // present.
  EXPECT_EQ(b->ResultOf(SetMaster{3}), ResultCode::NotAllowed);
  // No player TTL is set, so actor 1 leaves for good. Of actors 2 and 3, the lower number takes
  // over.
  a->Drop();
  for (auto* m : {b.get(), c.get()}) {
    MasterChanged mc = m->Expect<MasterChanged>();
    EXPECT_EQ(mc.masterActor, 2u);
    EXPECT_EQ(mc.previousActor, 1u);
  }
  EXPECT_EQ(b->ResultOf(SetMaster{1}), ResultCode::InvalidTarget);
  b->Send(SetMaster{3});
  for (auto* m : {b.get(), c.get()}) EXPECT_EQ(m->Expect<MasterChanged>().masterActor, 3u);
  // The master sends to the master: the event comes back to c, which shows that delivery follows
  // the new role.
  c->Send(RaiseEvent{5, Receivers::MasterClient, {}, EventCaching::None, "to master"});
  EXPECT_EQ(c->Expect<EventReceived>().payload, "to master");
}

TEST_P(RoomServiceTest, BadTicketsAreRefused) {
  Start();
  TicketClaims claims{Account("a"), "T1", std::time(nullptr) + 3600};
  std::string forged = TicketSigner(kSecret).Issue(claims);
  // Swaps the last character for one that surely differs: '0' becomes '1' and anything else
  // becomes '0'.
  forged.back() = forged.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string ticket;
    ResultCode code;
  };
  const std::vector<Case> cases = {
      {"forged", forged, ResultCode::TicketBadSignature},
      {"expired", Ticket("a", -10), ResultCode::TicketExpired},
      {"foreign", TicketSigner(std::string(64, 'b')).Issue(claims), ResultCode::TicketBadSignature},
      {"malformed", "not-a-ticket", ResultCode::TicketMalformed},
  };
  for (const Case& c : cases) {
    // Connects directly instead of through Client(), which would already have sent a good ticket.
    RoomTestClient client(Port());
    EXPECT_EQ(client.ResultOf(Hello{c.ticket, "12"}), c.code) << c.what;
    EXPECT_EQ(client.WaitClosed(), static_cast<int>(RoomCloseCode::AuthFailed)) << c.what;
  }
  RoomTestClient early(Port());
  // Asking for anything before the Hello ends the connection as a protocol error.
  early.Send(ListRooms{});
  EXPECT_EQ(early.WaitClosed(), static_cast<int>(RoomCloseCode::ProtocolError));
}

TEST_P(RoomServiceTest, AProfileNamingAnotherAccountIsRefused) {
  Start();
  auto a = Client("a");
  EXPECT_EQ(a->ResultOf(CreateRoom{"r", Options(4), {}, {{"ppCc", Profile("someone-else")}}}), ResultCode::NotAllowed);
  EXPECT_EQ(a->ResultOf(CreateRoom{"r", Options(4), {}, {{"ppCc", "garbage"}}}), ResultCode::NotAllowed);
  // The two refused attempts left no room behind, so the name is still free.
  a->Create("r", Options(4), {}, {{"ppCc", Profile("a")}});
  auto b = Client("b");
  EXPECT_EQ(b->ResultOf(JoinRoom{"r", {{"ppCc", Profile("a")}}}), ResultCode::NotAllowed);
  // A profile may also be an encoded string of JSON text. It is accepted because its _backendID is
  // b's own.
  const Bytes json = Compression::ObjectToByteArray(Value(R"({"_playerName":"B","_backendID":")" + Account("b") + "\"}"));
  b->Join("r", {{"ppCc", std::string(json.begin(), json.end())}});
  EXPECT_EQ(b->ResultOf(SetMemberProperties{{{"ppCc", Profile("a")}}}), ResultCode::NotAllowed);
  b->Send(SetMemberProperties{{{"ppCc", Profile("b")}}});
  // This is the first property change a hears of, so the refused one just before was not passed
  // on.
  EXPECT_EQ(a->Expect<MemberPropertiesChanged>().changed.at("ppCc"), Profile("b"));
}

TEST_P(RoomServiceTest, TenThousandEventsArriveInOrderAtThreeReceivers) {
  // A rate of 0 lifts the message limit, which would otherwise cut off a sender this fast.
  Start({"--rooms-message-rate", "0"});
  auto sender = Client("s");
  sender->Create("r", Options(4));
  std::vector<std::unique_ptr<RoomTestClient>> receivers;
  for (int i = 0; i < 3; ++i) {
    receivers.push_back(Client("r" + std::to_string(i)));
    receivers.back()->Join("r");
  }
  constexpr int kEvents = 10'000;
  std::vector<std::thread> readers;
  // Sized before the threads start, with one element for each, so no lock is needed. The totals
  // are read after all threads have been joined.
  std::vector<int> inOrder(3, 0);
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      for (int i = 0; i < kEvents; ++i) {
        auto frame = receivers[r]->Next(10s);
        if (!frame) return;
        auto* e = std::get_if<EventReceived>(&frame->message);
        if (!e) {
          // Other messages, such as a later receiver joining, must not use up an index, so the
          // same one is tried again.
          --i;
          continue;
        }
        // Stops at the first wrong payload and leaves the count short. If event 5 were lost, "6"
        // would arrive at i = 5 and the count would stay at 5.
        if (e->payload != Payload(i)) return;
        ++inOrder[r];
      }
    });
  }
  for (int i = 0; i < kEvents; ++i) sender->Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, Payload(i)});
  for (auto& t : readers) t.join();
  EXPECT_EQ(inOrder, (std::vector<int>{kEvents, kEvents, kEvents}));
}

TEST_P(RoomServiceTest, MisbehavingClientsAreCutOffWhileTheRoomGoesOn) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  a->Create("r", Options(4));
  b->Join("r");
  struct Case {
    const char* what;
    std::function<void(RoomTestClient&)> misbehave;
    int closeCode;
  };
  // The raw frames give their length explicitly because they contain zero bytes, at which a plain
  // C string would end. 1009 is the standard WebSocket code for a message that is too big.
  const std::vector<Case> cases = {
      {"malformed", [](RoomTestClient& c) { c.SendRaw(std::string("\x01\x0c\x00\x00\x00\x00\xff", 7)); },
       static_cast<int>(RoomCloseCode::ProtocolError)},
      {"unknown type", [](RoomTestClient& c) { c.SendRaw(std::string("\x01\x3f\x00\x00\x00\x00", 6)); },
       static_cast<int>(RoomCloseCode::ProtocolError)},
      {"service message", [](RoomTestClient& c) { c.Send(Pong{1, 2}); }, static_cast<int>(RoomCloseCode::ProtocolError)},
      {"text frame", [](RoomTestClient& c) { c.SendRaw("hello", false); }, static_cast<int>(RoomCloseCode::ProtocolError)},
      {"other version", [](RoomTestClient& c) { c.SendRaw(std::string("\x07\x0f\x00\x00\x00\x00", 6)); },
       static_cast<int>(RoomCloseCode::UnsupportedVersion)},
      {"oversize", [](RoomTestClient& c) { c.SendRaw(std::string(70 * 1024, 'x')); }, 1009},
      {"flood",
       [](RoomTestClient& c) {
         // Start() was given no rate option here, so the server's default limit applies. The loop
         // ends early once the connection is closed.
         for (int i = 0; i < 2000 && !c.Closed(); ++i) c.Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, ""});
       },
       static_cast<int>(RoomCloseCode::RateExceeded)},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto bad = Client("bad" + std::to_string(n++));
    // The room has four seats and no player TTL, so each offender's seat is free again for the
    // next one.
    bad->Join("r");
    a->Expect<MemberJoined>();
    b->Expect<MemberJoined>();
    c.misbehave(*bad);
    const std::optional<int> code = bad->WaitClosed();
    ASSERT_TRUE(code.has_value()) << c.what;
    // An oversize frame may be cut while the client is still writing it: then the close frame
    // cannot arrive and the client sees the connection end.
    if (c.closeCode != 1009 || *code != 0) {
      EXPECT_EQ(*code, c.closeCode) << c.what << ": " << bad->CloseText();
    }
    // The others go on: the member left, and their events still flow.
    EXPECT_EQ(a->Expect<MemberLeft>().becameInactive, false) << c.what;
    b->Expect<MemberLeft>();
    // Drops the messages that Expect() passed over, so that they do not pile up from one case to
    // the next.
    a->Skipped().clear();
    b->Skipped().clear();
    a->Send(RaiseEvent{2, Receivers::Others, {}, EventCaching::None, c.what});
    // Events from the flooding client may still be queued at b. They are read past until the one
    // from actor 1 arrives.
    for (;;) {
      EventReceived e = b->Expect<EventReceived>();
      if (e.sender == 1) {
        EXPECT_EQ(e.payload, c.what);
        break;
      }
    }
  }
}

TEST_P(RoomServiceTest, ASlowReceiverIsCutOffWithoutSlowingTheOthers) {
  // The rate limit is off, so the send queue of 1 MiB is what cuts the slow client off. It holds
  // about 17 of the 60 KiB events.
  Start({"--rooms-message-rate", "0", "--rooms-send-queue-bytes", "1048576"});
  auto sender = Client("s");
  sender->Create("r", Options(4, 5000));
  auto fast = Client("f");
  fast->Join("r");
  // A small receive buffer, and nothing reads from this client, so the server's queue for it soon
  // fills.
  auto slow = Client("slow", "12", 4096);
  slow->Join("r");
  sender->Expect<MemberJoined>();
  sender->Expect<MemberJoined>();
  fast->Expect<MemberJoined>();
  const std::string payload(60 * 1024, 'p');
  constexpr int kEvents = 300;  // ~18 MB: far past what the socket buffers and the queue hold
  std::atomic<int> got{0};
  std::atomic<bool> readerDone{false};
  std::thread reader([&] {
    // The bound of three times the events ends the loop even if many other frames come in between.
    for (int i = 0; i < kEvents * 3 && got < kEvents; ++i) {
      auto frame = fast->Next(10s);
      if (!frame) break;
      if (std::holds_alternative<EventReceived>(frame->message)) ++got;
    }
    // Set also when the reader gives up early, so the sender does not go on waiting for a count
    // that no longer grows.
    readerDone = true;
  });
  // The sender keeps at most a few events ahead of the fast reader, as a game's pace would; the
  // slow reader falls behind without bound.
  for (int i = 0; i < kEvents && !readerDone; ++i) {
    // Sends once the fast reader is at most 8 events behind: with i = 20 it waits until got
    // reaches 12. The wait ends after 10,000 rounds at the latest, so a stuck reader cannot hang
    // the test.
    for (int spin = 0; i - got > 8 && spin < 10'000 && !readerDone; ++spin) std::this_thread::sleep_for(1ms);
    sender->Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, payload});
  }
  reader.join();
  EXPECT_EQ(got, kEvents);
  // The slow member was cut and went inactive; it may come back.
  MemberLeft left = sender->Expect<MemberLeft>();
  EXPECT_EQ(left.actor, 3u);
  EXPECT_TRUE(left.becameInactive);
  auto back = Client("slow");
  back->Send(RejoinRoom{"r"});
  EXPECT_EQ(back->Expect<JoinedRoom>().actor, 3u);
}

TEST_P(RoomServiceTest, SilentConnectionsAreDroppedUnlessTheyAskForLonger) {
  Start({"--rooms-silence-seconds", "1"});
  auto a = Client("a");
  a->Create("r", Options(4, 5000));
  auto quiet = Client("q");
  quiet->Join("r");
  auto patient = Client("p");
  // Asked for before joining, so the longer time already holds when this client stops reading.
  patient->Send(SetKeepAlive{10'000});
  EXPECT_EQ(patient->Expect<Result>().code, ResultCode::Ok);
  patient->Join("r");
  a->Expect<MemberJoined>();
  a->Expect<MemberJoined>();
  // Neither reads (so neither answers pings); only the one that asked for longer stays.
  MemberLeft left = a->Expect<MemberLeft>(5s);
  EXPECT_EQ(left.actor, 2u);
  // Longer than the one-second limit, so if the patient client were dropped too, its notice would
  // arrive within this wait.
  EXPECT_TRUE(a->Silent(1500ms));
  patient->Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, "still here"});
  EXPECT_EQ(a->Expect<EventReceived>().payload, "still here");
}

TEST_P(RoomServiceTest, OperatorSeesTheRoomFigures) {
  Start();
  auto a = Client("a");
  auto b = Client("b");
  a->Create("r", Options(4));
  b->Join("r");
  // The first client connects to the first node, so the room is made there and b ends up there as
  // well. That node therefore counts both connections, even when there are two nodes.
  HttpClient http(Port());
  HttpResult stats = http.Get("/rooms/stats");
  ASSERT_EQ(stats.status, 200);
  EXPECT_EQ(stats.body["rooms"], 1);
  EXPECT_EQ(stats.body["members"], 2);
  EXPECT_EQ(stats.body["connections"], 2);
  EXPECT_EQ(stats.body["region"], "local");
  // The operator's command must report the same figures as the HTTP page, from the same node and
  // data directory.
  ProcessResult admin = RunServerCommand(
      {"admin", "--data", dir_.Path().string(), "rooms", "--port", std::to_string(Port())});
  EXPECT_EQ(admin.exitCode, 0);
  EXPECT_NE(admin.out.find("rooms: 1"), std::string::npos) << admin.out;
  EXPECT_NE(admin.out.find("activeMembers: 2"), std::string::npos) << admin.out;
}

}  // namespace
}  // namespace zindle::server::test
