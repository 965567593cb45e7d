// Friends' presence and direct messages of the room service, on a real zindle-server running the
// backend and the rooms in one process: accounts and friends lists made over HTTP, players as
// WebSocket clients.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/server/RoomTestClient.h"
#include "tests/server/TestSupport.h"

namespace zindle::server::test {
namespace {

using namespace zindle::online;
using nlohmann::json;

struct Player {
  std::string ticket;
  std::string id;
};

class FriendsServiceTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--data", dir_.Path().string(), "--title", "T", "--threads", "3",
                                     "--rate-per-address", "0", "--account-rate", "0", "--login-rate-per-id", "0",
                                     "--login-rate-per-address", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerProcess>(args);
    server_->Start();
    http_ = std::make_unique<HttpClient>(server_->Port());
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }
  Player Login(const std::string& customId) {
    auto r = http_->Post("/login", {{"titleId", "T"}, {"customId", customId}, {"createAccount", true}});
    EXPECT_EQ(r.status, 200) << r.raw.body();
    return {r.body.value("ticket", ""), r.body.value("accountId", "")};
  }
  void Befriend(const Player& who, const Player& other) {
    auto r = http_->Post("/friends/add", {{"friendAccountId", other.id}}, who.ticket);
    ASSERT_EQ(r.status, 200) << r.raw.body();
  }
  std::unique_ptr<RoomTestClient> Connect(const Player& p) {
    auto c = std::make_unique<RoomTestClient>(server_->Port());
    c->Hello(p.ticket);
    return c;
  }
  static Result Send(RoomTestClient& c, const std::string& to, const std::string& text) {
    c.Send(SendDirectMessage{to, text});
    return c.Expect<Result>();
  }
  static std::string Challenge(const std::string& senderId) {
    return json{{"gameMode", "OnlinePrivate"}, {"roomName", "AB12"}, {"senderName", "Ann"}, {"senderID", senderId}}.dump() +
           "|CHALLENGEFRIEND";
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(FriendsServiceTest, PresenceFollowsConnectionsOfMutualFriendsOnly) {
  Start();
  const Player ann = Login("ann"), bob = Login("bob"), cid = Login("cid");
  Befriend(ann, bob);
  Befriend(bob, ann);
  Befriend(ann, cid);  // cid never added ann: ann does not see cid's state

  auto c = Connect(cid);
  auto a = Connect(ann);
  a->Send(WatchPresence{true});
  auto list = a->Expect<FriendsPresence>();
  ASSERT_EQ(list.friends.size(), 2u);
  EXPECT_EQ(list.friends[0], (FriendPresence{bob.id, false}));
  EXPECT_EQ(list.friends[1], (FriendPresence{cid.id, false}));

  auto b = Connect(bob);
  EXPECT_EQ(a->Expect<PresenceChanged>(3s).presence, (FriendPresence{bob.id, true}));
  b->Drop();
  EXPECT_EQ(a->Expect<PresenceChanged>(3s).presence, (FriendPresence{bob.id, false}));
  c.reset();
  EXPECT_TRUE(a->Silent(500ms));  // cid's leaving is not shown either

  // Asking again gives the current state; a stop ends the changes.
  auto b2 = Connect(bob);
  a->Expect<PresenceChanged>(3s);
  a->Send(WatchPresence{true});
  EXPECT_EQ(a->Expect<FriendsPresence>().friends[0], (FriendPresence{bob.id, true}));
  a->Send(WatchPresence{false});
  EXPECT_EQ(a->Expect<Result>().code, ResultCode::Ok);
  b2.reset();
  EXPECT_TRUE(a->Silent(500ms));
}

TEST_F(FriendsServiceTest, DirectMessagesCarryTheServiceSenderAndFollowTheRulesOfTheirKind) {
  Start();
  const Player ann = Login("ann"), bob = Login("bob"), eve = Login("eve");
  Befriend(bob, ann);  // bob holds ann: ann may challenge bob, eve may not
  auto a = Connect(ann);
  auto b = Connect(bob);
  auto e = Connect(eve);

  // Anyone may ask; the addressee learns who asked from the service.
  EXPECT_EQ(Send(*e, bob.id, "Eve|FRIENDREQUEST").code, ResultCode::Ok);
  auto got = b->Expect<DirectMessageReceived>();
  EXPECT_EQ(got.from, eve.id);
  EXPECT_EQ(got.text, "Eve|FRIENDREQUEST");
  EXPECT_FALSE(got.queued);

  // Answers only go to a player who asked.
  EXPECT_EQ(Send(*b, ann.id, "Bob accepted|ACCEPTED").code, ResultCode::NotAllowed);
  EXPECT_EQ(Send(*b, eve.id, "Bob accepted|ACCEPTED").code, ResultCode::Ok);
  EXPECT_EQ(e->Expect<DirectMessageReceived>().from, bob.id);
  EXPECT_EQ(Send(*b, eve.id, "Bob again|ACCEPTED").code, ResultCode::NotAllowed);  // answered once

  struct Case {
    const char* what;
    RoomTestClient* from;
    std::string to, text;
    ResultCode code;
  };
  const Case cases[] = {
      {"a friend's challenge", a.get(), bob.id, Challenge(ann.id), ResultCode::Ok},
      {"a challenge claiming another sender", a.get(), bob.id, Challenge(eve.id), ResultCode::NotAllowed},
      {"eve claiming to be ann", e.get(), bob.id, Challenge(ann.id), ResultCode::NotAllowed},
      {"a stranger's challenge", e.get(), bob.id, Challenge(eve.id), ResultCode::NotAllowed},
      {"a challenge that is not JSON", a.get(), bob.id, "AB12|CHALLENGEFRIEND", ResultCode::BadRequest},
      {"a stranger joining", e.get(), bob.id, "Eve joins|JOINGAME", ResultCode::NotAllowed},
      {"no kind", a.get(), bob.id, "hello", ResultCode::BadRequest},
      {"an unknown kind", a.get(), bob.id, "hello|SPAM", ResultCode::BadRequest},
      {"to oneself", a.get(), ann.id, "Ann|FRIENDREQUEST", ResultCode::BadRequest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Send(*c.from, c.to, c.text).code, c.code) << c.what;
  }
  // Of all these, bob received the one allowed challenge only.
  got = b->Expect<DirectMessageReceived>();
  EXPECT_EQ(got.from, ann.id);
  EXPECT_EQ(got.text, Challenge(ann.id));
  EXPECT_TRUE(b->Silent(300ms));
}

TEST_F(FriendsServiceTest, FriendRequestsAreRateLimitedPerSender) {
  Start({"--rooms-friend-request-rate", "0.1", "--rooms-friend-request-burst", "3"});
  const Player ann = Login("ann"), bob = Login("bob");
  std::vector<Player> others;
  for (int i = 0; i < 4; ++i) others.push_back(Login("p" + std::to_string(i)));
  auto a = Connect(ann);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send(*a, others[i].id, "Ann|FRIENDREQUEST").code, ResultCode::Ok);
  EXPECT_EQ(Send(*a, others[3].id, "Ann|FRIENDREQUEST").code, ResultCode::RateLimited);
  // Another sender has a bucket of its own.
  auto b = Connect(bob);
  EXPECT_EQ(Send(*b, others[3].id, "Bob|FRIENDREQUEST").code, ResultCode::Ok);
}

TEST_F(FriendsServiceTest, TextsForAnAbsentPlayerWaitTheQueueTimeAndNoLonger) {
  Start({"--rooms-message-queue-seconds", "1.5", "--rooms-message-queue-count", "2"});
  const Player ann = Login("ann"), bob = Login("bob");
  auto a = Connect(ann);
  auto sent = Send(*a, bob.id, "Ann|FRIENDREQUEST");
  EXPECT_EQ(sent.code, ResultCode::Ok);
  EXPECT_EQ(sent.message, "kept until the player connects");
  EXPECT_EQ(Send(*a, bob.id, "Ann again|FRIENDREQUEST").code, ResultCode::Ok);
  EXPECT_EQ(Send(*a, bob.id, "Ann thrice|FRIENDREQUEST").code, ResultCode::TooLarge);  // bounded per addressee

  auto b = Connect(bob);
  auto first = b->Expect<DirectMessageReceived>();
  EXPECT_EQ(first.from, ann.id);
  EXPECT_EQ(first.text, "Ann|FRIENDREQUEST");
  EXPECT_TRUE(first.queued);
  EXPECT_EQ(b->Expect<DirectMessageReceived>().text, "Ann again|FRIENDREQUEST");
  b.reset();

  // Kept once: a second connection gets nothing more; one sent now is gone after the queue time.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Send(*a, bob.id, "late|FRIENDREQUEST").code, ResultCode::Ok);
  std::this_thread::sleep_for(1800ms);
  auto b2 = Connect(bob);
  EXPECT_TRUE(b2->Silent(500ms));
}

// Senders choose the addressees: what the node keeps for absent players is bounded in bytes, a
// full store says so (busy, not "the player has too many"), and texts whose time is up make room.
TEST_F(FriendsServiceTest, TextsKeptForAbsentPlayersAreBoundedInBytesWhateverAddresseesSendersMakeUp) {
  Start({"--rooms-message-queue-bytes", "8192", "--rooms-message-queue-seconds", "1", "--rooms-friend-request-rate",
         "10", "--rooms-friend-request-burst", "20"});
  const Player ann = Login("ann"), bob = Login("bob");
  auto a = Connect(ann);
  const std::string text = std::string(2000, 'x') + "|FRIENDREQUEST";  // a kind anyone may be sent
  int kept = 0;
  Result last;
  for (int i = 0; i < 10; ++i) {
    last = Send(*a, "made-up-" + std::to_string(i), text);
    if (last.code != ResultCode::Ok) break;
    ++kept;
  }
  EXPECT_GE(kept, 1);
  EXPECT_LE(kept, 4);  // 8192 bytes hold at most four texts of 2000
  EXPECT_EQ(last.code, ResultCode::ServerBusy) << last.message;
  EXPECT_EQ(Send(*a, bob.id, text).code, ResultCode::ServerBusy);

  std::this_thread::sleep_for(1200ms);  // the made-up addressees' texts expire
  EXPECT_EQ(Send(*a, bob.id, text).code, ResultCode::Ok);
  auto b = Connect(bob);
  EXPECT_EQ(b->Expect<DirectMessageReceived>().text, text);
}

TEST_F(FriendsServiceTest, ARoomNodeAloneRefusesPresenceAndChallengesButPassesRequests) {
  // Tickets are checked with the shared secret; without a backend there are no friends lists.
  Start();
  const Player ann = Login("ann"), bob = Login("bob");
  Befriend(bob, ann);
  server_->Stop();
  server_ = std::make_unique<ServerProcess>(
      std::vector<std::string>{"--data", dir_.Path().string(), "--only", "rooms", "--threads", "2"});
  server_->Start();
  auto a = Connect(ann);
  auto b = Connect(bob);
  a->Send(WatchPresence{true});
  EXPECT_EQ(a->Expect<Result>().code, ResultCode::NotAllowed);
  EXPECT_EQ(Send(*a, bob.id, Challenge(ann.id)).code, ResultCode::NotAllowed);
  EXPECT_EQ(Send(*a, bob.id, "Ann|FRIENDREQUEST").code, ResultCode::Ok);
  EXPECT_EQ(b->Expect<DirectMessageReceived>().from, ann.id);
}

}  // namespace
}  // namespace zindle::server::test
