// Two room nodes of the real zindle-server sharing their room directory in PostgreSQL: members
// on different nodes meet in one room, a room's seats and names hold across the nodes, and a
// node that dies takes its rooms out of the directory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pqxx/pqxx>
#include <thread>
#include <vector>

#include "server/backend/SessionTicket.h"
#include "tests/support/ChildProcess.h"
#include "tests/server/RoomTestClient.h"
#include "tests/server/TestSupport.h"

namespace zindle::server::test {
namespace {

using namespace zindle::online;

const std::string kSecret(64, 'b');

std::string Account(int n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016X", 0xA000 + n);
  return id;
}

RoomOptions Options(std::uint8_t max) {
  RoomOptions o;
  o.maxMembers = max;
  return o;
}

std::uint16_t PortOf(const std::string& url) {
  const auto colon = url.rfind(':');
  const auto slash = url.find('/', colon);
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1, slash - colon - 1)));
}

class RoomDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
    schema_ = std::make_unique<PgSchema>(*PostgresUrl());
    const auto secretFile = dir_.Path() / "secret";
    std::ofstream(secretFile) << kSecret;
    ::chmod(secretFile.c_str(), 0600);
    for (const char* node : {"node-a", "node-b"}) {
      nodes_.push_back(std::make_unique<ServerProcess>(std::vector<std::string>{
          "--data", dir_.Path().string(), "--secret-file", secretFile.string(), "--only", "rooms", "--threads",
          std::to_string(Threads()),
          "--node", node, "--directory", DirectoryUrl(), "--directory-schema", schema_->Name(),
          "--directory-heartbeat-seconds", "0.2", "--directory-expiry-seconds", ExpirySeconds(), "--directory-query-seconds",
          QuerySeconds()}));
      nodes_.back()->Start();
    }
  }
  void TearDown() override {
    for (auto& n : nodes_) n->Stop();
  }
  virtual int Threads() const { return 2; }
  virtual std::string QuerySeconds() const { return "5"; }
  virtual std::string ExpirySeconds() const { return "1"; }
  // The database address the nodes are given.
  virtual std::string DirectoryUrl() { return schema_->Url(); }

  // A transaction of the test's own on the directory's tables, to hold their locks.
  struct Holder {
    explicit Holder(const PgSchema& schema) : conn(schema.Url()), tx(conn) {
      tx.exec("SET search_path TO " + tx.quote_name(schema.Name()));
    }
    pqxx::connection conn;
    pqxx::work tx;
  };

  // Waits (bounded) until node `node`'s lobby shows `room` with `members` seats taken.
  void AwaitListed(int node, const std::string& room, int members) {
    auto watcher = Client(900 + node, Port(node));
    for (int i = 0; i < 200; ++i) {
      watcher->Send(ListRooms{});
      for (const auto& r : watcher->Expect<RoomList>().rooms) {
        if (r.name == room && r.memberCount == members) return;
      }
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << room << " never showed " << members << " members";
  }

  std::uint16_t Port(int node) const { return nodes_[node]->Port(); }
  std::string Ticket(int account) const {
    return TicketSigner(kSecret).Issue(TicketClaims{Account(account), "T1", std::time(nullptr) + 3600});
  }
  std::unique_ptr<RoomTestClient> Client(int account, std::uint16_t port) {
    auto c = std::make_unique<RoomTestClient>(port);
    c->Hello(Ticket(account));
    return c;
  }

  // The first answer to `id`: a Result, a JoinedRoom or a Redirect.
  static std::variant<Result, JoinedRoom, Redirect> AnswerTo(RoomTestClient& c, std::uint32_t id) {
    for (int i = 0; i < 100; ++i) {
      auto frame = c.Next(5s);
      if (!frame) throw std::runtime_error("no answer in time");
      if (frame->requestId != id) continue;
      if (auto* r = std::get_if<Result>(&frame->message)) return *r;
      if (auto* j = std::get_if<JoinedRoom>(&frame->message)) return *j;
      if (auto* d = std::get_if<Redirect>(&frame->message)) return *d;
    }
    throw std::runtime_error("no answer among many frames");
  }

  // Joins the way the client library does: ask `port`'s node, follow a redirect with its token.
  // Answers the result code and keeps the connection that ended in the room.
  // A join-random sent to a room that filled before the directory knew asks again where it is
  // now, as the client library does.
  ResultCode JoinVia(int account, std::uint16_t port, RoomMessage join, std::unique_ptr<RoomTestClient>& kept,
                     Redirect* seen = nullptr) {
    kept = Client(account, port);
    const bool random = std::holds_alternative<JoinRandomRoom>(join);
    auto answer = AnswerTo(*kept, kept->Send(join));
    for (int retries = 2;; --retries) {
      auto* r = std::get_if<Redirect>(&answer);
      if (!r) break;
      if (seen) *seen = *r;
      kept = Client(account, PortOf(r->url));
      answer = AnswerTo(*kept, kept->Send(JoinRoom{r->roomName, {}, r->joinToken}));
      if (std::holds_alternative<Redirect>(answer)) throw std::runtime_error("redirected twice");
      auto* res = std::get_if<Result>(&answer);
      if (!random || retries == 0 || !res || res->code != ResultCode::RoomFull) break;
      answer = AnswerTo(*kept, kept->Send(join));
    }
    if (auto* res = std::get_if<Result>(&answer)) return res->code;
    return ResultCode::Ok;
  }

  // The requests of a client of node a that node a must ask the shared directory about: a create,
  // a join by name of the room `elsewhere` on node b, and a join-random.
  struct DirectoryRequest {
    const char* what;
    RoomMessage message;
  };
  static std::vector<DirectoryRequest> DirectoryRequests() {
    return {{"create", CreateRoom{"orphan", Options(2), {}, {}}},
            {"find", JoinRoom{"elsewhere", {}}},
            {"join-random", JoinRandomRoom{{}, 0, {}}}};
  }
  // While the directory cannot answer, none of them is told a room is missing, or made: each is
  // told the directory is not answering.
  void ExpectDirectoryRequestsBusy() {
    int account = 100;
    for (const auto& [what, message] : DirectoryRequests()) {
      auto c = Client(++account, Port(0));
      auto answer = AnswerTo(*c, c->Send(message));  // throws when no answer comes in 5 s
      ASSERT_TRUE(std::holds_alternative<Result>(answer)) << what;
      EXPECT_EQ(std::get<Result>(answer).code, ResultCode::ServerBusy) << what;
      EXPECT_EQ(std::get<Result>(answer).message, "the room directory is not answering; try again shortly") << what;
    }
  }
  // Once it answers again (tried for a bounded while: the node connects again first), each one
  // succeeds: the refused create left its name free, the room elsewhere is found, a seat is given.
  void ExpectDirectoryRequestsAnswered() {
    int account = 200;
    for (const auto& [what, message] : DirectoryRequests()) {
      std::variant<Result, JoinedRoom, Redirect> answer = Result{};
      for (int attempt = 0; attempt < 20; ++attempt) {
        auto c = Client(++account, Port(0));
        answer = AnswerTo(*c, c->Send(message));
        auto* r = std::get_if<Result>(&answer);
        if (!r || r->code != ResultCode::ServerBusy) break;
        std::this_thread::sleep_for(250ms);
      }
      if (auto* r = std::get_if<Result>(&answer)) {
        ADD_FAILURE() << what << ": " << ResultCodeName(r->code) << " " << r->message;
      } else if (std::string(what) == "find") {
        EXPECT_TRUE(std::holds_alternative<Redirect>(answer)) << what;
      }
    }
  }
  // A room on each node, the one on node a with two members.
  struct RunningRooms {
    std::unique_ptr<RoomTestClient> a, b, elsewhere;
  };
  RunningRooms StartRooms() {
    RunningRooms r{Client(1, Port(0)), Client(2, Port(0)), Client(3, Port(1))};
    r.a->Create("running", Options(4));
    r.b->Join("running");
    r.a->Expect<MemberJoined>();
    r.elsewhere->Create("elsewhere", Options(4));
    return r;
  }
  static void ExpectRunning(RunningRooms& r, const std::string& text) {
    r.a->Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, text});
    EXPECT_EQ(r.b->Expect<EventReceived>(2s).payload, text);
  }

  TempDir dir_;
  std::unique_ptr<PgSchema> schema_;
  std::vector<std::unique_ptr<ServerProcess>> nodes_;
};

TEST_F(RoomDirectoryTest, MembersOnTwoNodesMeetByNameAndAFifthIsRefused) {
  auto host = Client(1, Port(0));
  host->Create("shared", Options(4));
  std::vector<std::unique_ptr<RoomTestClient>> members;
  for (int i = 2; i <= 4; ++i) {
    std::unique_ptr<RoomTestClient> c;
    Redirect redirect;
    ASSERT_EQ(JoinVia(i, Port(1), JoinRoom{"shared", {}}, c, &redirect), ResultCode::Ok);
    EXPECT_EQ(PortOf(redirect.url), Port(0));
    EXPECT_EQ(redirect.roomName, "shared");
    EXPECT_GT(redirect.tokenValidMs, 0u);
    EXPECT_EQ(host->Expect<MemberJoined>().member.actor, static_cast<std::uint32_t>(i));
    members.push_back(std::move(c));
  }
  std::unique_ptr<RoomTestClient> fifth;
  EXPECT_EQ(JoinVia(5, Port(1), JoinRoom{"shared", {}}, fifth), ResultCode::RoomFull);
  // The name is taken on the other node too, and its lobby list shows the full room.
  auto other = Client(6, Port(1));
  EXPECT_EQ(other->ResultOf(CreateRoom{"shared", Options(2), {}, {}}), ResultCode::RoomNameTaken);
  AwaitListed(1, "shared", 4);
}

TEST_F(RoomDirectoryTest, JoinRandomFindsTheOldestOpenRoomOnAnotherNode) {
  auto first = Client(1, Port(0));
  first->Create("older", Options(2));
  auto second = Client(2, Port(1));
  second->Create("newer", Options(2));
  // From node b, the older room of node a is the one offered.
  std::unique_ptr<RoomTestClient> c;
  Redirect redirect;
  ASSERT_EQ(JoinVia(3, Port(1), JoinRandomRoom{{}, 0, {}}, c, &redirect), ResultCode::Ok);
  EXPECT_EQ(redirect.roomName, "older");
  EXPECT_EQ(first->Expect<MemberJoined>().member.actor, 2u);
  AwaitListed(1, "older", 2);
  // The next one is seated in the newer room on node b itself, without a redirect.
  std::unique_ptr<RoomTestClient> d;
  Redirect none;
  ASSERT_EQ(JoinVia(4, Port(1), JoinRandomRoom{{}, 0, {}}, d, &none), ResultCode::Ok) << "sent to " << none.roomName;
  EXPECT_TRUE(none.url.empty());
  EXPECT_EQ(second->Expect<MemberJoined>().member.actor, 2u);
  AwaitListed(0, "newer", 2);
  // Both full now: nothing left anywhere.
  auto e = Client(5, Port(0));
  EXPECT_EQ(e->ResultOf(JoinRandomRoom{{}, 0, {}}), ResultCode::NoMatchFound);
}

TEST_F(RoomDirectoryTest, JoinRandomPassesOverARoomThatFilledBeforeTheDirectoryKnew) {
  auto first = Client(1, Port(0));
  first->Create("older", Options(2));
  auto second = Client(2, Port(1));
  second->Create("newer", Options(2));
  // The older room's row is locked: node a cannot record that it filled up, and every node
  // still reads it with a free seat.
  Holder lock(*schema_);
  lock.tx.exec("SELECT 1 FROM room_directory WHERE name = 'older' FOR UPDATE");
  std::unique_ptr<RoomTestClient> c;
  ASSERT_EQ(JoinVia(3, Port(0), JoinRandomRoom{{}, 0, {}}, c), ResultCode::Ok);
  EXPECT_EQ(first->Expect<MemberJoined>().member.actor, 2u);
  // Node b offers the full room; node a refuses it, and the join asked again there ends in the
  // newer room.
  std::unique_ptr<RoomTestClient> d;
  Redirect last;
  ASSERT_EQ(JoinVia(4, Port(1), JoinRandomRoom{{}, 0, {}}, d, &last), ResultCode::Ok);
  EXPECT_EQ(last.roomName, "newer");
  EXPECT_EQ(second->Expect<MemberJoined>().member.actor, 2u);
  lock.tx.abort();
}

TEST_F(RoomDirectoryTest, AJoinTokenOnlyAdmitsItsAccountToItsRoom) {
  auto host = Client(1, Port(0));
  host->Create("guarded", Options(4));
  auto asker = Client(2, Port(1));
  auto answer = AnswerTo(*asker, asker->Send(JoinRoom{"guarded", {}}));
  ASSERT_TRUE(std::holds_alternative<Redirect>(answer));
  const std::string token = std::get<Redirect>(answer).joinToken;
  auto cases = std::vector<std::pair<int, std::string>>{
      {3, token},                                   // another account
      {2, token.substr(0, token.size() - 1) + (token.back() == '0' ? "1" : "0")},  // altered
      {2, "j1.garbage"},
  };
  for (const auto& [account, t] : cases) {
    auto c = Client(account, Port(0));
    EXPECT_EQ(c->ResultOf(JoinRoom{"guarded", {}, t}), ResultCode::NotAllowed) << t;
  }
  auto otherHost = Client(4, Port(0));
  otherHost->Create("other-room", Options(4));  // a token names one room only
  auto c = Client(2, Port(0));
  EXPECT_EQ(c->ResultOf(JoinRoom{"other-room", {}, token}), ResultCode::NotAllowed);
  EXPECT_EQ(c->ResultOf(JoinRoom{"guarded", {}, token}), ResultCode::Ok);
}

TEST_F(RoomDirectoryTest, APrivateNameIsCreatedOnceAcrossNodes) {
  std::vector<std::unique_ptr<RoomTestClient>> a, b;
  for (int i = 0; i < 10; ++i) {
    a.push_back(Client(100 + i, Port(0)));
    b.push_back(Client(200 + i, Port(1)));
  }
  for (int i = 0; i < 10; ++i) {
    RoomOptions o = Options(2);
    o.visible = false;
    const std::string name = "code-" + std::to_string(i);
    // Both requests are in flight at once.
    const auto ida = a[i]->Send(CreateRoom{name, o, {}, {}});
    const auto idb = b[i]->Send(CreateRoom{name, o, {}, {}});
    int created = 0, taken = 0;
    for (auto [c, id] : {std::pair{a[i].get(), ida}, std::pair{b[i].get(), idb}}) {
      auto answer = AnswerTo(*c, id);
      if (std::holds_alternative<JoinedRoom>(answer)) ++created;
      if (auto* r = std::get_if<Result>(&answer); r && r->code == ResultCode::RoomNameTaken) ++taken;
    }
    EXPECT_EQ(created, 1) << name;
    EXPECT_EQ(taken, 1) << name;
  }
}

TEST_F(RoomDirectoryTest, AKilledNodesRoomsLeaveTheDirectory) {
  auto doomed = Client(1, Port(1));
  doomed->Create("doomed", Options(4));
  auto asker = Client(2, Port(0));
  auto answer = AnswerTo(*asker, asker->Send(JoinRoom{"doomed", {}}));
  ASSERT_TRUE(std::holds_alternative<Redirect>(answer));
  nodes_[1]->Kill();
  nodes_.pop_back();
  // After the expiry (1 s) node a no longer finds the room, and the next heartbeat deletes its row.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    std::this_thread::sleep_for(100ms);
    pqxx::connection conn(schema_->Url());
    pqxx::nontransaction tx(conn);
    gone = tx.exec("SELECT count(*) FROM " + tx.quote_name(schema_->Name()) + ".room_directory")[0][0].as<int>() == 0;
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(asker->ResultOf(JoinRoom{"doomed", {}}), ResultCode::RoomNotFound);
  // The name is free again.
  EXPECT_EQ(asker->ResultOf(CreateRoom{"doomed", Options(4), {}, {}}), ResultCode::Ok);
}

// One room thread per node: a directory call that waited on the database there would stall
// every room of the node.
class RoomDirectoryOneThreadTest : public RoomDirectoryTest {
 protected:
  int Threads() const override { return 1; }
};

TEST_F(RoomDirectoryOneThreadTest, ASlowDirectoryDoesNotHoldUpTheRoomsOfANode) {
  auto a = Client(1, Port(0));
  a->Create("busy", Options(4));
  auto b = Client(2, Port(0));
  b->Join("busy");
  a->Expect<MemberJoined>();
  // The test holds the directory's table: every write to it waits.
  Holder lock(*schema_);
  lock.tx.exec("LOCK TABLE room_directory IN ACCESS EXCLUSIVE MODE");
  // A third member joins (the room's new seat count waits for the table) and another room is
  // being created (its row waits too); meanwhile the room's events flow.
  auto c = Client(3, Port(0));
  c->Join("busy");
  auto creator = Client(4, Port(0));
  const auto createId = creator->Send(CreateRoom{"waiting", Options(2), {}, {}});
  for (int i = 0; i < 20; ++i) {
    a->Send(RaiseEvent{1, Receivers::Others, {}, EventCaching::None, std::to_string(i)});
    for (auto* receiver : {b.get(), c.get()}) {
      EXPECT_EQ(receiver->Expect<EventReceived>(2s).payload, std::to_string(i));
    }
  }
  EXPECT_TRUE(creator->Silent(200ms)) << "the creation cannot be done while the table is held";
  lock.tx.abort();
  auto answer = AnswerTo(*creator, createId);
  ASSERT_TRUE(std::holds_alternative<JoinedRoom>(answer));
  EXPECT_TRUE(std::get<JoinedRoom>(answer).created);
  AwaitListed(1, "busy", 3);
}

// Directory queries with a short time limit; no node is taken for gone while the test holds the
// directory (its heartbeats wait too).
class RoomDirectoryTimeLimitTest : public RoomDirectoryTest {
 protected:
  std::string QuerySeconds() const override { return "0.4"; }
  std::string ExpirySeconds() const override { return "30"; }
};

TEST_F(RoomDirectoryTimeLimitTest, RequestsThatWaitTooLongOnTheDirectoryAreToldItIsBusyAndRoomsGoOn) {
  auto rooms = StartRooms();
  {
    Holder lock(*schema_);
    lock.tx.exec("LOCK TABLE room_directory IN ACCESS EXCLUSIVE MODE");
    // Without a time limit no answer would come while the lock is held.
    ExpectDirectoryRequestsBusy();
    ExpectRunning(rooms, "still here");
  }
  ExpectDirectoryRequestsAnswered();
}

// A TCP relay between the nodes and PostgreSQL that the test cuts, as when the database is lost:
// open connections are closed and new ones refused.
class CuttableRelay {
 public:
  explicit CuttableRelay(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // the nodes are forked later
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~CuttableRelay() { Cut(); }
  std::uint16_t Port() const { return port_; }
  void Cut() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // While on, nothing is read or passed on either way (the sockets stay open and new connections
  // are still taken), as when a link swallows every packet; off, everything held flows again.
  void Blackhole(bool on) { blackhole_ = on; }

 private:
  int ConnectToTarget() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  static bool Pass(int from, int to) {
    char buf[16384];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = ::send(to, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
      if (w <= 0) return false;
      sent += w;
    }
    return true;
  }
  void Run() {
    std::vector<std::pair<int, int>> links;
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      const bool held = blackhole_;
      for (auto [c, u] : links) {
        fds.push_back({held ? -1 : c, POLLIN, 0});  // a negative descriptor is not polled
        fds.push_back({held ? -1 : u, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      std::vector<bool> dead(links.size(), false);
      for (std::size_t i = 0; i < links.size(); ++i) {
        const auto [c, u] = links[i];
        if ((fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) && !Pass(c, u)) dead[i] = true;
        if (!dead[i] && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) && !Pass(u, c)) dead[i] = true;
      }
      for (std::size_t i = links.size(); i-- > 0;) {
        if (!dead[i]) continue;
        ::close(links[i].first);
        ::close(links[i].second);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents & POLLIN) {
        const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        const int u = ConnectToTarget();
        if (u < 0) {
          ::close(c);
          continue;
        }
        links.emplace_back(c, u);
      }
    }
    for (auto [c, u] : links) {
      ::close(c);
      ::close(u);
    }
    ::close(listener_);
  }

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> blackhole_{false};
  std::thread thread_;
};

// The nodes reach the database through a relay the test can cut.
class RoomDirectoryLostDatabaseTest : public RoomDirectoryTest {
 protected:
  std::string DirectoryUrl() override {
    // postgresql://user:password@127.0.0.1:PORT/database
    std::string url = schema_->Url();
    const auto at = url.rfind('@');
    const auto colon = url.find(':', at);
    const auto slash = url.find('/', colon);
    if (!relay_) {
      relay_ = std::make_unique<CuttableRelay>(static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1, slash - colon - 1))));
    }
    return url.substr(0, colon + 1) + std::to_string(relay_->Port()) + url.substr(slash);
  }
  std::unique_ptr<CuttableRelay> relay_;
};

TEST_F(RoomDirectoryLostDatabaseTest, RequestsWithTheDatabaseGoneAreToldItIsBusyAndRunningRoomsGoOn) {
#if defined(__SANITIZE_ADDRESS__)
  // libpqxx 6.4 leaks the PGresult of a query cut off by a lost connection (inside the library),
  // so the leak checker fails the node's exit here; the behaviour is the same in the plain build.
  GTEST_SKIP() << "libpqxx leaks a result when the database connection is lost";
#endif
  auto rooms = StartRooms();
  relay_->Cut();
  ExpectDirectoryRequestsBusy();
  ExpectRunning(rooms, "still here");
}

// The link to the database swallows every packet for a while: no answer and no error come back,
// so only the node's own limits end its waits.
class RoomDirectoryBlackholeTest : public RoomDirectoryLostDatabaseTest {
 protected:
  std::string QuerySeconds() const override { return "0.4"; }
  std::string ExpirySeconds() const override { return "30"; }
};

TEST_F(RoomDirectoryBlackholeTest, RequestsOverASilentLinkAreToldItIsBusyAndTheNodeConnectsAgainAfter) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "libpqxx leaks a result when the database connection is lost";
#endif
  auto rooms = StartRooms();
  relay_->Blackhole(true);
  ExpectDirectoryRequestsBusy();
  ExpectRunning(rooms, "still here");
  relay_->Blackhole(false);
  ExpectDirectoryRequestsAnswered();
  ExpectRunning(rooms, "and after");
}

// An outage past the expiry: the first node to beat again takes the other for gone, with its rooms.
class RoomDirectoryLongOutageTest : public RoomDirectoryLostDatabaseTest {
 protected:
  std::string QuerySeconds() const override { return "0.4"; }
};

TEST_F(RoomDirectoryLongOutageTest, ANodeTakenForGoneRegistersAgainWithItsRooms) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "libpqxx leaks a result when the database connection is lost";
#endif
  auto rooms = StartRooms();
  relay_->Blackhole(true);
  std::this_thread::sleep_for(1500ms);  // no heartbeat reaches the directory for more than the expiry (1 s)
  relay_->Blackhole(false);
  // Each node's room is found from the other node again (bounded: the nodes beat every 0.2 s).
  bool found = false;
  for (int i = 0; i < 50 && !found; ++i) {
    auto fromA = Client(300 + i, Port(0));
    auto fromB = Client(400 + i, Port(1));
    const auto a = AnswerTo(*fromA, fromA->Send(JoinRoom{"elsewhere", {}}));
    const auto b = AnswerTo(*fromB, fromB->Send(JoinRoom{"running", {}}));
    found = std::holds_alternative<Redirect>(a) && std::holds_alternative<Redirect>(b);
    if (!found) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(found) << "a node taken for gone never came back to the directory";
  // Both nodes make rooms again, and the names they hold are still theirs.
  for (int node : {0, 1}) {
    auto maker = Client(500 + node, Port(node));
    EXPECT_EQ(maker->ResultOf(CreateRoom{"after-" + std::to_string(node), Options(2), {}, {}}), ResultCode::Ok) << node;
    auto taker = Client(510 + node, Port(node));
    EXPECT_EQ(taker->ResultOf(CreateRoom{node == 0 ? "elsewhere" : "running", Options(2), {}, {}}),
              ResultCode::RoomNameTaken)
        << node;
  }
  ExpectRunning(rooms, "and after");
}

TEST_F(RoomDirectoryTest, TheCommandLineClientFollowsARedirectToTheNodeThatHoldsTheRoom) {
  ASSERT_TRUE(std::filesystem::exists(ZINDLE_ROOM_TOOL_BINARY)) << "build the zindle-room target";
  auto tool = [&](int account, int node, std::vector<std::string> command) {
    const auto ticketFile = dir_.Path() / ("ticket-" + std::to_string(account));
    std::ofstream(ticketFile) << Ticket(account) << "\n";
    std::vector<std::string> args = {"--server", "ws://127.0.0.1:" + std::to_string(Port(node)) + "/rooms",
                                     "--ticket-file", ticketFile.string(), "--game-version", "12"};
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.begin(), ZINDLE_ROOM_TOOL_BINARY);
    return std::make_unique<zindle::testing::ChildProcess>(std::move(args));
  };
  // The room is made on node b; every other client asks node a.
  auto watcher = tool(1, 1, {"create", "T1", "--watch", "--seconds", "30"});
  ASSERT_TRUE(watcher->WaitFor("joined room=T1 actor=1")) << watcher->output();

  auto sender = tool(2, 0, {"send", "T1", "--code", "17", "--text", "across", "--to", "all"});
  EXPECT_EQ(sender->Finish(), 0) << sender->output();
  EXPECT_NE(sender->output().find("joined room=T1 actor=2"), std::string::npos) << sender->output();
  EXPECT_NE(sender->output().find("sent code=17"), std::string::npos) << sender->output();
  ASSERT_TRUE(watcher->WaitFor("event code=17 from=2")) << watcher->output();
  EXPECT_NE(watcher->output().find("text=across"), std::string::npos) << watcher->output();

  auto joiner = tool(3, 0, {"random", "--watch", "--seconds", "30"});
  ASSERT_TRUE(joiner->WaitFor("joined room=T1 actor=3")) << joiner->output();
  EXPECT_TRUE(watcher->WaitFor("entered actor=3")) << watcher->output();
}

}  // namespace
}  // namespace zindle::server::test
