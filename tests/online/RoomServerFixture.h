/*
 * Gives each test a fresh server process and data directory, and players whose client callbacks
 * are recorded for the test to inspect. NewPlayer logs in over HTTP, builds a client and
 * subscribes its RoomLog; Connected goes on to open the room connection, and Create and Join then
 * move the player into a room. These steps send a request and turn loop_ through PumpUntil until
 * the answer shows, so a test that waits without pumping the loop makes no progress.
 */
#pragma once
// The room client against the real zindle-server on a loopback port: players log in to the
// backend for their tickets and connect to the room service on the same port. Every client runs
// on one main loop, pumped by the test with bounded waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/ServerHarness.h"
#include "online/RoomClient.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

namespace zindle::testing {

inline RoomBytes B(const std::string& s) { return RoomBytes(s.begin(), s.end()); }
inline std::string S(const RoomBytes& b) { return std::string(b.begin(), b.end()); }

// Everything one client reported, in order.
struct RoomLog {
  // Nothing here is reset between steps, so a test that repeats an action compares with the count
  // it saw before, as Join does.
  int connected = 0;
  int joinedLobby = 0;
  int leftLobby = 0;
  int created = 0;
  int joined = 0;
  int leftRoom = 0;
  std::vector<std::pair<RoomError, std::string>> createFailed, joinFailed, randomFailed, opFailed;
  std::vector<RoomMember> entered, left, masters;
  std::vector<DisconnectCause> disconnected;
  std::vector<RoomEvent> events;
  std::vector<RemoteCall> calls;
  std::vector<RoomProperties> roomChanges;
  std::vector<std::pair<int, RoomProperties>> playerChanges;
  std::vector<std::vector<LobbyRoom>> lists;
};

// One player: a backend account and its room client.
struct Player {
  std::string accountId;
  std::string ticket;
  std::unique_ptr<RoomClient> client;
  RoomLog log;
  // Declared last so that it is destroyed first, while the client and the log the handlers write
  // to still exist.
  SubscriptionBag subs;

  // The handlers capture this, so the Player must stay at the same address once it has subscribed;
  // NewPlayer has it on the heap before calling here.
  void Listen() {
    auto& c = *client;
    subs += c.onConnectedToMasterEvent.Subscribe([this] { ++log.connected; });
    subs += c.onJoinedLobbyEvent.Subscribe([this] { ++log.joinedLobby; });
    subs += c.onLeftLobbyEvent.Subscribe([this] { ++log.leftLobby; });
    subs += c.onRoomListUpdateEvent.Subscribe([this](const std::vector<LobbyRoom>& l) { log.lists.push_back(l); });
    subs += c.onCreatedRoomEvent.Subscribe([this] { ++log.created; });
    subs += c.onJoinedRoomEvent.Subscribe([this] { ++log.joined; });
    subs += c.onCreateRoomFailedEvent.Subscribe([this](RoomError e, const std::string& m) { log.createFailed.emplace_back(e, m); });
    subs += c.onJoinRoomFailedEvent.Subscribe([this](RoomError e, const std::string& m) { log.joinFailed.emplace_back(e, m); });
    subs += c.onJoinRandomFailedEvent.Subscribe([this](RoomError e, const std::string& m) { log.randomFailed.emplace_back(e, m); });
    subs += c.onOperationFailedEvent.Subscribe([this](RoomError e, const std::string& m) { log.opFailed.emplace_back(e, m); });
    subs += c.onPlayerEnteredRoomEvent.Subscribe([this](const RoomMember& m) { log.entered.push_back(m); });
    subs += c.onPlayerLeftRoomEvent.Subscribe([this](const RoomMember& m) { log.left.push_back(m); });
    subs += c.onMasterClientSwitchedEvent.Subscribe([this](const RoomMember& m) { log.masters.push_back(m); });
    subs += c.onLeftRoomEvent.Subscribe([this] { ++log.leftRoom; });
    subs += c.onDisconnectedEvent.Subscribe([this](DisconnectCause cause) { log.disconnected.push_back(cause); });
    subs += c.onEventReceivedEvent.Subscribe([this](const RoomEvent& e) { log.events.push_back(e); });
    subs += c.onRemoteCallEvent.Subscribe([this](const RemoteCall& call) { log.calls.push_back(call); });
    subs += c.onRoomPropertiesChangedEvent.Subscribe([this](const RoomProperties& p) { log.roomChanges.push_back(p); });
    subs += c.onPlayerPropertiesChangedEvent.Subscribe(
        [this](const RoomMember& m, const RoomProperties& p) { log.playerChanges.emplace_back(m.actorNumber, p); });
  }
};

class RoomServerTest : public ::testing::Test {
 protected:
  // Whether the server binary has the room service at all (a tree built before it has none).
  static bool ServerHasRooms() {
    // The static local runs the server binary once per test process and keeps the answer for later
    // tests.
    static const bool has = [] {
      if (!std::filesystem::exists(ServerBinary())) return true;  // Start reports the missing binary
      auto [pid, fd] = SpawnServer({"--help"}, /*quiet=*/true);
      std::string out;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      int status = 0;
      ::waitpid(pid, &status, 0);
      return out.find("--rooms-") != std::string::npos;
    }();
    return has;
  }

  void SetUp() override {
    if (!ServerHasRooms()) GTEST_SKIP() << "this zindle-server has no room service";
    // The process id and test name keep test processes that run side by side apart; remove_all
    // then clears what an earlier run with the same id left.
    dataDir_ = std::filesystem::temp_directory_path() /
               ("zindle-rooms-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dataDir_);
    server_ = std::make_unique<ServerHarness>(dataDir_);
    ASSERT_TRUE(server_->Start({"--account-rate", "0"}));
  }
  // Clients go before the server they talk to, and the directory goes after the harness that was
  // started on it. This also runs after a skipped SetUp, with no players, no server and an empty
  // path, and then has nothing to do.
  void TearDown() override {
    players_.clear();
    server_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  std::string RoomsUrl() const {
    return std::string(caPem_.empty() ? "ws" : "wss") + "://" + host_ + ":" + std::to_string(server_->Port()) + "/rooms";
  }
  std::string BackendUrl() const {
    return std::string(caPem_.empty() ? "http" : "https") + "://" + host_ + ":" + std::to_string(server_->Port());
  }

  // Reads caPem_ and host_ at the time of the call, so both have to be set before a player is
  // created. With a certificate set, the addresses change to wss and the system store is switched
  // off.
  RoomClient::Settings Settings() const {
    RoomClient::Settings s;
    s.regions = {{"local", RoomsUrl()}};
    s.operationTimeoutSeconds = 5;
    s.connectTimeoutSeconds = 5;
    s.extraCaPem = caPem_;
    s.useSystemCaStore = caPem_.empty();
    return s;
  }

  // Logs a new device in to the backend: its account id and ticket.
  std::pair<std::string, std::string> Login(const std::string& deviceId) {
    HttpClient http(loop_, {.extraCaPem = caPem_, .useSystemCaStore = caPem_.empty()});
    std::optional<HttpResponse> got;
    http.SendJson("POST", BackendUrl() + "/login", {{"titleId", "NEW"}, {"customId", deviceId}, {"createAccount", true}},
                  {}, [&](HttpResponse r) { got = std::move(r); });
    EXPECT_TRUE(PumpUntil([&] { return got.has_value(); }));
    // The failure is recorded but does not stop the test; the caller gets two empty strings.
    if (!got || !got->Ok()) {
      ADD_FAILURE() << "login failed: " << (got ? got->errorMessage + " " + got->body : "no answer");
      return {};
    }
    auto j = got->Json().value();
    return {j["accountId"].get<std::string>(), j["ticket"].get<std::string>()};
  }

  // A logged-in player whose client is not yet connected.
  Player& NewPlayer(std::optional<RoomClient::Settings> settings = std::nullopt) {
    auto p = std::make_unique<Player>();
    // The player count makes ids differ within a test, the process id between runs: the second
    // player of process 4242 is device-1-4242.
    auto [account, ticket] = Login("device-" + std::to_string(players_.size()) + "-" + std::to_string(::getpid()));
    p->accountId = account;
    p->ticket = ticket;
    p->client = std::make_unique<RoomClient>(loop_, settings ? *settings : Settings());
    p->Listen();
    players_.push_back(std::move(p));
    // The vector owns pointers, so this reference stays valid when later players make it grow.
    return *players_.back();
  }

  // A player connected to the service (fails the test when it does not get there).
  Player& Connected(const std::string& version = "7") {
    auto& p = NewPlayer();
    EXPECT_TRUE(p.client->Connect({p.ticket, version, "local"}));
    // A disconnect ends the wait too, so a refused connection fails at once and not after ten
    // seconds.
    EXPECT_TRUE(PumpUntil([&] { return p.log.connected == 1 || !p.log.disconnected.empty(); }));
    EXPECT_EQ(p.log.connected, 1) << "not connected";
    return p;
  }

  // A room with the game's usual options.
  static RoomOptions Options(int maxPlayers, int ttlMs = 20000) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.playerTtlMs = ttlMs;
    o.emptyRoomTtlMs = 10000;
    o.properties = {{"GameMode", B("OnlinePrivate")}};
    o.lobbyProperties = {"GameMode"};
    return o;
  }

  // For a player that has not created or joined a room before: an earlier join would end the wait
  // at once, and created must be exactly 1. A failed ASSERT returns from this helper only, not
  // from the test that called it.
  void Create(Player& p, const std::string& name, const RoomOptions& options) {
    ASSERT_TRUE(p.client->CreateRoom(name, options));
    ASSERT_TRUE(PumpUntil([&] { return p.log.joined > 0 || !p.log.createFailed.empty(); }));
    ASSERT_EQ(p.log.created, 1);
    ASSERT_TRUE(p.client->inRoom());
  }
  void Join(Player& p, const std::string& name) {
    // Counting from the current value allows a second join by the same player. An earlier entry in
    // joinFailed would end the wait before the answer, so the player must have none.
    const int before = p.log.joined;
    ASSERT_TRUE(p.client->JoinRoom(name));
    ASSERT_TRUE(PumpUntil([&] { return p.log.joined > before || !p.log.joinFailed.empty(); }));
    ASSERT_EQ(p.log.joined, before + 1) << (p.log.joinFailed.empty() ? "" : p.log.joinFailed.back().second);
  }

  // Each turn runs a frame, asks done and sleeps a millisecond. The last done() call catches a
  // condition met just as time ran out; with zero seconds no frame runs and that call alone
  // decides.
  bool PumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      loop_.RunFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Takes the full time whatever arrives, which suits checks that something does not happen.
  void Pump(double seconds) { PumpUntil([] { return false; }, seconds); }

  // The order matters: the scheduler is built on the clock and the loop on the scheduler, while
  // players_ comes last so that its clients are destroyed before the loop they were given.
  SteadyClock clock_;
  Scheduler scheduler_{clock_};
  MainLoop loop_{scheduler_};
  std::filesystem::path dataDir_;
  std::string caPem_;  // set when the server speaks TLS: the certificate the clients trust
  std::string host_ = "127.0.0.1";  // the server's name in the clients' addresses
  std::unique_ptr<ServerHarness> server_;
  std::vector<std::unique_ptr<Player>> players_;
};

}  // namespace zindle::testing
