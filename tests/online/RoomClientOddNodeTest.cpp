// Nodes that answer differently from the real one: a join answered with a redirect (the client
// follows it to the node that holds the room, and the game sees one joined-room event), and a
// node that is silent or sends damage (the client gives up with a clear cause). The odd nodes
// are small in-test servers speaking the room protocol; the room itself is on the real server.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "online/RoomServerFixture.h"
#include "online/protocol/RoomProtocol.h"

namespace zindle::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A node whose answer to each frame a test chooses: the bytes to send back, or none.
using Script = std::function<std::optional<std::string>(const online::Frame&)>;

// Callers pass the id of the frame they answer, so the answer carries the same request id.
std::string Encode(std::uint32_t requestId, online::RoomMessage m) {
  return online::EncodeFrame(online::Frame{requestId, std::move(m)}).bytes;
}

// Welcomes a Hello (the usual first answer of every script).
std::optional<std::string> Welcome(const online::Frame& f) {
  if (std::holds_alternative<online::Hello>(f.message)) return Encode(f.requestId, online::Welcome{"someone", "far", "fake-node", 10000, 0});
  // Answering pings keeps a node that ignores joins looking alive, so in that case the unanswered
  // join is the only silence the client meets.
  if (auto* ping = std::get_if<online::Ping>(&f.message)) return Encode(f.requestId, online::Pong{ping->clientTimeMs, 0});
  // No value means nothing is written: Serve reads on, and the connection stays open but silent.
  return std::nullopt;
}

// Welcomes every client and answers every join with a redirect to `target`.
// Redirects every join to `target` with `token`; `seen`, when given, gets the token each join brought.
Script Redirecting(std::function<std::string()> target, std::string token = {},
                   std::shared_ptr<std::vector<std::string>> seen = nullptr) {
  // The target is a function because the address may not be known yet when the script is made; it
  // is asked again at each join.
  return [target, token, seen](const online::Frame& f) -> std::optional<std::string> {
    if (auto* join = std::get_if<online::JoinRoom>(&f.message)) {
      if (seen) seen->push_back(join->joinToken);
      return Encode(f.requestId, online::Redirect{target(), join->name, token, 5000});
    }
    return Welcome(f);
  };
}

// Listens on loopback with blocking calls: one thread accepts, and each connection gets its own
// thread in Serve. The script therefore runs on session threads, not on the test's, and several
// connections can call it at once.
class ScriptedNode {
 public:
  explicit ScriptedNode(Script script) : script_(std::move(script)) {
    acceptor_.open(tcp::v4());
    // Port 0 lets the system pick a free port; it is read back below for Url().
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // Started last, so the port is known and the node is listening before the constructor returns.
    thread_ = std::thread([this] {
      while (!stop_) {
        tcp::socket s(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        // Once stop_ is set, the accepted connection may be just the destructor's own wake-up, so
        // it is neither counted nor served.
        if (ec || stop_) break;
        ++connections_;
        sessions_.emplace_back([this, s = std::move(s)]() mutable { Serve(std::move(s)); });
      }
    });
  }
  // Stops in a fixed order: the flag, then a connection to itself that wakes the blocking accept,
  // then the accept thread, after which sessions_ can no longer grow. Only then are the sockets
  // shut down and the sessions joined.
  ~ScriptedNode() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket poke(ioc_);
    poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
    {
      std::lock_guard lock(mutex_);
      // Shutting a socket down makes the session's blocked read fail, which ends Serve. The lock
      // is released before the joins below because Serve takes it once more on its way out.
      for (auto* s : open_) s->shutdown(tcp::socket::shutdown_both, ec);
    }
    for (auto& t : sessions_) t.join();
  }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/rooms"; }
  int connections() const { return connections_; }

 private:
  void Serve(tcp::socket socket) {
    {
      std::lock_guard lock(mutex_);
      // The list points at this call's own socket, so the entry must be removed before Serve
      // returns.
      open_.push_back(&socket);
    }
    try {
      // The stream only borrows the socket, so the destructor can reach the same socket through
      // open_.
      websocket::stream<tcp::socket&> ws(socket);
      ws.accept();
      ws.binary(true);
      for (;;) {
        beast::flat_buffer in;
        ws.read(in);
        auto decoded = online::DecodeFrame(beast::buffers_to_string(in.data()));
        // A frame that does not decode ends the session, and the socket closes on return.
        if (!decoded.Ok()) break;
        if (auto bytes = script_(*decoded.frame)) ws.write(asio::buffer(*bytes));
      }
    } catch (const std::exception&) {
      // The client went away.
    }
    // Both ways out of the loop, the break and the exception, come through here.
    std::lock_guard lock(mutex_);
    open_.remove(&socket);
  }

  Script script_;
  asio::io_context ioc_;
  // Built from ioc_, so it must stay declared after it.
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
  std::vector<std::thread> sessions_;
  std::mutex mutex_;
  std::list<tcp::socket*> open_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

TEST_F(RoomServerTest, AJoinFollowsARedirectToTheNodeThatHoldsTheRoom) {
  ScriptedNode far(Redirecting([this] { return RoomsUrl(); }));
  auto& host = Connected();
  Create(host, "R1", Options(4));

  auto settings = Settings();
  // The redirect's address is also listed as region "local", the name expected after the hop.
  settings.regions = {{"far", far.Url()}, {"local", RoomsUrl()}};
  auto& guest = NewPlayer(settings);
  ASSERT_TRUE(guest.client->Connect({guest.ticket, "7", "far"}));
  ASSERT_TRUE(PumpUntil([&] { return guest.log.connected == 1; }));
  EXPECT_EQ(guest.client->connectedRegion(), "far");
  guest.client->SetLocalPlayerProperties({{"ppName", B("Gus")}});
  ASSERT_TRUE(guest.client->JoinRoom("R1"));
  // Failures end the wait too, so a wrong outcome shows at once instead of after the timeout.
  ASSERT_TRUE(PumpUntil([&] { return guest.log.joined > 0 || !guest.log.joinFailed.empty() || !guest.log.disconnected.empty(); }));
  ASSERT_EQ(guest.log.joined, 1);
  EXPECT_TRUE(guest.log.joinFailed.empty());
  EXPECT_TRUE(guest.log.disconnected.empty()) << "the hop is not a disconnection";
  EXPECT_EQ(guest.log.connected, 1) << "nor a new connection to the master";
  EXPECT_EQ(guest.client->connectedRegion(), "local");
  EXPECT_EQ(guest.client->backendId(), guest.accountId);
  EXPECT_EQ(guest.client->localActorNumber(), 2);
  EXPECT_EQ(S(guest.client->localPlayer()->properties.at("ppName")), "Gus") << "its properties went along";
  ASSERT_TRUE(PumpUntil([&] { return !host.log.entered.empty(); }));
  EXPECT_EQ(host.log.entered[0].backendId, guest.accountId);

  // A node that keeps redirecting to itself: the join fails after a few hops.
  std::atomic<ScriptedNode*> self{nullptr};
  auto tokens = std::make_shared<std::vector<std::string>>();
  ScriptedNode circle(Redirecting([&] { return self.load()->Url(); }, "hop-token", tokens));
  // The node's address exists only after construction; it is set before any client connects, and
  // the script first reads it when a join arrives.
  self = &circle;
  settings.regions = {{"circle", circle.Url()}};
  auto& lost = NewPlayer(settings);
  ASSERT_TRUE(lost.client->Connect({lost.ticket, "7", "circle"}));
  ASSERT_TRUE(PumpUntil([&] { return lost.log.connected == 1; }));
  ASSERT_TRUE(lost.client->JoinRoom("R1"));
  ASSERT_TRUE(PumpUntil([&] { return !lost.log.joinFailed.empty() || !lost.log.disconnected.empty(); }));
  ASSERT_EQ(lost.log.joinFailed.size(), 1u);
  EXPECT_EQ(lost.log.joinFailed[0].first, RoomError::ServerError);
  EXPECT_FALSE(lost.client->inRoom());
  // The first join had no token; every redirected one presented the token of its redirect.
  ASSERT_GE(tokens->size(), 2u);
  EXPECT_EQ(tokens->front(), "");
  for (std::size_t i = 1; i < tokens->size(); ++i) EXPECT_EQ((*tokens)[i], "hop-token");
}

TEST_F(RoomServerTest, ARandomJoinSentToARoomThatFilledIsAskedAgainWhereItWasSent) {
  // The far node's directory still offers a room that has filled meanwhile.
  auto& host = Connected();
  // One seat, taken by the host itself, so the room is full from the start.
  Create(host, "Full", Options(1));
  auto& other = Connected();
  Create(other, "Open", Options(4));
  ScriptedNode far([this](const online::Frame& f) -> std::optional<std::string> {
    if (std::holds_alternative<online::JoinRandomRoom>(f.message)) {
      return Encode(f.requestId, online::Redirect{RoomsUrl(), "Full", "", 5000});
    }
    return Welcome(f);
  });
  auto settings = Settings();
  settings.regions = {{"far", far.Url()}, {"local", RoomsUrl()}};
  auto& guest = NewPlayer(settings);
  ASSERT_TRUE(guest.client->Connect({guest.ticket, "7", "far"}));
  ASSERT_TRUE(PumpUntil([&] { return guest.log.connected == 1; }));
  ASSERT_TRUE(guest.client->JoinRandomRoom());
  ASSERT_TRUE(PumpUntil([&] { return guest.log.joined > 0 || !guest.log.randomFailed.empty(); }));
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(guest.log.randomFailed.empty()) << guest.log.randomFailed.front().second;
  ASSERT_EQ(guest.log.joined, 1);
  EXPECT_EQ(guest.client->currentRoom()->name, "Open");
}

TEST_F(RoomServerTest, ASilentOrDamagingNodeEndsTheConnectionWithACause) {
  struct Case {
    const char* name;
    Script script;
    bool reachesMaster;  // the Hello is answered
    DisconnectCause expected;
  };
  const std::vector<Case> cases = {
      {"no answer to the hello", [](const online::Frame&) { return std::nullopt; }, false,
       DisconnectCause::ExceptionOnConnect},
      {"damaged answer to the hello", [](const online::Frame&) { return std::optional<std::string>("\x01\x40garbage"); },
       false, DisconnectCause::ExceptionOnConnect},
      {"no answer to the join",
       [](const online::Frame& f) -> std::optional<std::string> {
         if (std::holds_alternative<online::JoinRoom>(f.message)) return std::nullopt;
         return Welcome(f);
       },
       true, DisconnectCause::ClientTimeout},
      {"damaged answer to the join",
       [](const online::Frame& f) -> std::optional<std::string> {
         if (std::holds_alternative<online::JoinRoom>(f.message)) return std::string("\x01\x43\x00\x00\x00\x00\xff");
         return Welcome(f);
       },
       true, DisconnectCause::Exception},
  };
  for (const auto& c : cases) {
    ScriptedNode node(c.script);
    auto settings = Settings();
    settings.regions = {{"odd", node.Url()}};
    // One second each, so that the silent cases end soon: a silent hello counts as a failed
    // connect, a silent join as ClientTimeout.
    settings.connectTimeoutSeconds = 1;
    settings.operationTimeoutSeconds = 1;
    auto& p = NewPlayer(settings);
    ASSERT_TRUE(p.client->Connect({p.ticket, "7", "odd"})) << c.name;
    ASSERT_TRUE(PumpUntil([&] { return p.log.connected || !p.log.disconnected.empty(); })) << c.name;
    // A node that never welcomes must not produce a connected event, so the join is tried only in
    // the cases that got one.
    EXPECT_EQ(p.log.connected, c.reachesMaster ? 1 : 0) << c.name;
    if (c.reachesMaster) {
      ASSERT_TRUE(p.client->JoinRoom("R1")) << c.name;
      ASSERT_TRUE(PumpUntil([&] { return !p.log.disconnected.empty(); })) << c.name;
    }
    // One failure must give exactly one disconnected event, not one for each step that gives up.
    ASSERT_EQ(p.log.disconnected.size(), 1u) << c.name;
    EXPECT_EQ(p.log.disconnected[0], c.expected) << c.name << ": " << ToString(p.log.disconnected[0]);
    EXPECT_EQ(p.log.joined, 0) << c.name;
    EXPECT_FALSE(p.client->isConnected()) << c.name;
  }
}

}  // namespace
}  // namespace zindle::testing
