// The voice relay of a real zindle-server on loopback, spoken to datagram by datagram: voice
// tokens only for members of a room, the relay's refusals, forwarding inside one channel only,
// replays and forgeries dropped, one participant per member, the per-sender bound and muting.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <poll.h>

#include <fstream>
#include <optional>

#include "chat/voicewire/VoiceWire.h"
#include "tests/server/RoomTestClient.h"
#include "tests/server/TestSupport.h"

namespace zindle::server {
namespace {

using boost::asio::ip::udp;
using json = nlohmann::json;
using test::HttpClient;
namespace v = voice;

constexpr std::int64_t kStart = 1'800'000'000;

// The relay's WebSocket, as a client whose UDP does not get through uses it: one datagram per
// binary message.
struct WebSocketLink {
  explicit WebSocketLink(std::uint16_t port) {
    boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), port);
    boost::beast::get_lowest_layer(ws).connect(at);
    ws.handshake("127.0.0.1", v::kWebSocketPath);
    ws.binary(true);
  }
  void Send(const v::Bytes& datagram) { ws.write(boost::asio::buffer(datagram)); }
  // The next message within `ms`, or none (a read left waiting carries on at the next call).
  std::optional<v::Bytes> Receive(int ms) {
    if (!reading) {
      reading = true;
      done = false;
      ws.async_read(buffer, [this](boost::beast::error_code e, std::size_t) {
        done = true;
        error = e;
      });
    }
    ioc.restart();
    ioc.run_for(std::chrono::milliseconds(ms));
    if (!done) return std::nullopt;
    reading = false;
    if (error) return std::nullopt;
    const auto data = buffer.cdata();
    v::Bytes out(static_cast<const std::uint8_t*>(data.data()), static_cast<const std::uint8_t*>(data.data()) + data.size());
    buffer.consume(buffer.size());
    return out;
  }

  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws{ioc};
  boost::beast::flat_buffer buffer;
  bool reading = false, done = false;
  boost::beast::error_code error;
};

// One member's end of the relay: a UDP socket (or the WebSocket), its token and key.
struct Member {
  explicit Member(std::uint16_t relayPort)
      : socket(ioc, udp::endpoint(udp::v4(), 0)), relay(boost::asio::ip::make_address("127.0.0.1"), relayPort) {}
  void Send(const v::Bytes& datagram) {
    if (ws) return ws->Send(datagram);
    socket.send_to(boost::asio::buffer(datagram), relay);
  }
  void Seal(v::PacketType type, const v::Bytes& body) { Send(v::Seal(type, session, ++seq, body, key)); }
  void Join() {
    const v::Bytes body(token.begin(), token.end());
    Seal(v::PacketType::Join, body);
  }
  void Audio(std::uint32_t frame, const v::Bytes& opus, std::uint8_t flags = v::kFlagSpeaking) {
    v::AudioBody a;
    a.frameSeq = frame;
    a.flags = flags;
    a.energy = 200;
    a.opus = opus;
    Seal(v::PacketType::Audio, v::EncodeAudio(a, false));
  }
  // The next datagram, or none within ~200 ms.
  std::optional<v::Bytes> Receive() {
    if (ws) return ws->Receive(200);
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) return std::nullopt;
    v::Bytes buffer(v::kMaxDatagram + 1);
    udp::endpoint from;
    boost::system::error_code ec;
    const std::size_t n = socket.receive_from(boost::asio::buffer(buffer), from, 0, ec);
    if (ec) return std::nullopt;
    buffer.resize(n);
    return buffer;
  }
  // Datagrams of `type` that arrive within ~200 ms after the last one.
  std::vector<v::Bytes> Drain(v::PacketType type) {
    std::vector<v::Bytes> out;
    while (auto d = Receive()) {
      if (auto h = v::Peek(*d); h && h->type == type && v::Verify(*d, key)) out.push_back(*d);
    }
    return out;
  }
  std::optional<v::RefusedReason> Refusal() {
    while (auto d = Receive())
      if (auto r = v::ReadRefused(*d)) return r;
    return std::nullopt;
  }
  // The latest roster received, after draining what has come.
  std::optional<std::vector<v::RosterEntry>> LatestRoster() {
    std::optional<std::vector<v::RosterEntry>> latest;
    while (auto d = Receive()) {
      auto h = v::Peek(*d);
      if (!h || !v::Verify(*d, key)) continue;
      if (h->type == v::PacketType::Joined) self = v::DecodeU16(h->body).value_or(0);
      if (h->type == v::PacketType::Roster) latest = v::DecodeRoster(h->body);
    }
    return latest;
  }
  void UseToken(const json& answer) {
    token = answer.at("token");
    key = *v::KeyFromHex(answer.at("sessionKey").get<std::string>());
    session = v::SessionIdOf(token);
    seq = 0;
  }

  boost::asio::io_context ioc;
  udp::socket socket;
  udp::endpoint relay;
  std::string account, ticket, token;
  v::SessionKey key{};
  std::uint64_t session = 0;
  std::uint32_t seq = 0;
  std::uint16_t self = 0;
  std::unique_ptr<WebSocketLink> ws;
};

class VoiceRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteClockFile(dir_.Path() / "clock", kStart);
    WriteMembers({});
    server_ = std::make_unique<test::ServerProcess>(std::vector<std::string>{
        "--data", dir_.Path().string(), "--title", "NEW", "--fake-clock-file", (dir_.Path() / "clock").string(),
        "--rate-per-address", "0", "--account-rate", "0", "--login-rate-per-id", "0", "--login-rate-per-address", "0",
        "--voice-port", "0", "--voice-members-file", (dir_.Path() / "members").string()});
    server_->Start();
    relayPort_ = server_->VoiceRelayPort();
    ASSERT_NE(relayPort_, 0);
    http_ = std::make_unique<HttpClient>(server_->Port());
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  void WriteMembers(const std::vector<std::pair<std::string, std::string>>& members) {
    std::ofstream out(dir_.Path() / "members.tmp");
    for (const auto& [account, room] : members) out << account << " " << room << "\n";
    out.close();
    std::filesystem::rename(dir_.Path() / "members.tmp", dir_.Path() / "members");
  }
  std::unique_ptr<Member> NewMember(const std::string& device) {
    auto m = std::make_unique<Member>(relayPort_);
    auto r = http_->Post("/login", {{"titleId", "NEW"}, {"customId", device}, {"createAccount", true}});
    EXPECT_EQ(r.status, 200) << r.raw.body();
    m->account = r.body.value("accountId", "");
    m->ticket = r.body.value("ticket", "");
    return m;
  }
  test::HttpResult AskToken(const Member& m, const std::string& room) {
    return http_->Post("/voice/token", {{"room", room}}, m.ticket);
  }
  // A member with a token for `room`, joined and through its first roster.
  void Joined(Member& m, const std::string& room) {
    auto r = AskToken(m, room);
    ASSERT_EQ(r.status, 200) << r.raw.body();
    m.UseToken(r.body);
    m.Join();
    ASSERT_TRUE(m.LatestRoster().has_value()) << "no roster for " << m.account;
  }

  test::TempDir dir_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<HttpClient> http_;
  std::uint16_t relayPort_ = 0;
};

TEST_F(VoiceRelayTest, TokensAreOnlyForSignedInMembersOfTheRoom) {
  auto a = NewMember("dev-a");
  WriteMembers({{a->account, "ROOM1"}});
  auto ok = AskToken(*a, "ROOM1");
  ASSERT_EQ(ok.status, 200) << ok.raw.body();
  EXPECT_EQ(ok.body.value("expiresAt", 0), kStart + 90);
  EXPECT_EQ(ok.body.value("relayPort", 0), relayPort_);
  EXPECT_EQ(AskToken(*a, "ROOM2").status, 403);
  EXPECT_EQ(http_->Post("/voice/token", {{"room", "ROOM1"}}).status, 401);
  EXPECT_EQ(AskToken(*a, "").status, 400);
  EXPECT_EQ(AskToken(*a, std::string(65, 'x')).status, 400);
}

TEST_F(VoiceRelayTest, ForgedExpiredAndForeignTokensAreRefused) {
  auto a = NewMember("dev-a");
  WriteMembers({{a->account, "ROOM1"}});
  auto r = AskToken(*a, "ROOM1");
  ASSERT_EQ(r.status, 200);

  // A token with another room written into it: its signature no longer holds.
  Member forged(relayPort_);
  forged.UseToken(r.body);
  std::string& t = forged.token;
  const auto dot = t.find('.', t.find('.', t.find('.') + 1) + 1);
  t.replace(dot + 1, t.find('.', dot + 1) - dot - 1, "524f4f4d32");  // "ROOM2"
  forged.session = v::SessionIdOf(t);
  forged.Join();
  EXPECT_EQ(forged.Refusal(), v::RefusedReason::Forged);

  // The right token sealed with a key of one's own.
  Member guessed(relayPort_);
  guessed.UseToken(r.body);
  guessed.key[0] ^= 1;
  guessed.Join();
  EXPECT_EQ(guessed.Refusal(), v::RefusedReason::Forged);

  // A member who has left the room may not use a token made while they were in it.
  WriteMembers({});
  Member left(relayPort_);
  left.UseToken(r.body);
  left.Join();
  EXPECT_EQ(left.Refusal(), v::RefusedReason::NotMember);

  // 90 s later the token has run out.
  WriteMembers({{a->account, "ROOM1"}});
  test::WriteClockFile(dir_.Path() / "clock", kStart + 91);
  Member late(relayPort_);
  late.UseToken(r.body);
  late.Join();
  EXPECT_EQ(late.Refusal(), v::RefusedReason::Expired);
}

TEST_F(VoiceRelayTest, AudioReachesTheOtherMembersOfTheChannelOnly) {
  auto a = NewMember("dev-a"), b = NewMember("dev-b"), c = NewMember("dev-c");
  WriteMembers({{a->account, "ROOM1"}, {b->account, "ROOM1"}, {c->account, "ROOM2"}});
  Joined(*a, "ROOM1");
  Joined(*b, "ROOM1");
  Joined(*c, "ROOM2");
  auto roster = a->LatestRoster();
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->size(), 2u);
  EXPECT_EQ((*roster)[0].account, a->account);
  EXPECT_EQ((*roster)[1].account, b->account);

  const v::Bytes opus = {0x0b, 0x41, 0x42, 0x43};
  a->Audio(7, opus);
  auto got = b->Drain(v::PacketType::AudioForward);
  ASSERT_EQ(got.size(), 1u);
  auto audio = v::DecodeAudio(v::Peek(got[0])->body, true);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->sender, a->self);
  EXPECT_EQ(audio->frameSeq, 7u);
  EXPECT_EQ(v::Bytes(audio->opus.begin(), audio->opus.end()), opus);
  EXPECT_TRUE(c->Drain(v::PacketType::AudioForward).empty()) << "another room's channel hears nothing";
  EXPECT_TRUE(a->Drain(v::PacketType::AudioForward).empty()) << "nobody hears themselves";

  // A replayed or altered datagram goes nowhere.
  v::AudioBody again;
  again.frameSeq = 8;
  again.opus = opus;
  const v::Bytes datagram = v::Seal(v::PacketType::Audio, a->session, ++a->seq, v::EncodeAudio(again, false), a->key);
  a->Send(datagram);
  a->Send(datagram);
  v::Bytes altered = v::Seal(v::PacketType::Audio, a->session, ++a->seq, v::EncodeAudio(again, false), a->key);
  altered[20] ^= 0x40;
  a->Send(altered);
  EXPECT_EQ(b->Drain(v::PacketType::AudioForward).size(), 1u);

  // Garbage of every size changes nothing for anyone.
  for (std::size_t n : {0u, 1u, 5u, 40u, 1199u, 1500u}) a->Send(v::Bytes(n, 0x5a));
  a->Audio(20, opus);
  EXPECT_EQ(b->Drain(v::PacketType::AudioForward).size(), 1u);
}

TEST_F(VoiceRelayTest, AMemberJoiningTwiceIsOneParticipant) {
  auto a = NewMember("dev-a"), b = NewMember("dev-b");
  WriteMembers({{a->account, "ROOM1"}, {b->account, "ROOM1"}});
  Joined(*a, "ROOM1");
  const std::uint16_t first = a->self;
  Joined(*b, "ROOM1");
  Joined(*a, "ROOM1");  // a new token, as after a reconnection
  EXPECT_EQ(a->self, first);
  auto roster = b->LatestRoster();
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->size(), 2u);
  EXPECT_EQ((*roster)[0].account, a->account);
  EXPECT_EQ((*roster)[0].id, first);
}

TEST_F(VoiceRelayTest, EachSenderIsHeldToItsRateAndMutingStopsDelivery) {
  auto a = NewMember("dev-a"), b = NewMember("dev-b");
  WriteMembers({{a->account, "ROOM1"}, {b->account, "ROOM1"}});
  Joined(*a, "ROOM1");
  Joined(*b, "ROOM1");
  const v::Bytes opus(60, 0x11);
  for (std::uint32_t i = 1; i <= 300; ++i) a->Audio(i, opus);
  const auto flood = b->Drain(v::PacketType::AudioForward);
  EXPECT_GE(flood.size(), 20u);
  EXPECT_LE(flood.size(), 40u) << "a burst of 25 and the rate of the moments after it";

  // B stops hearing A.
  b->Seal(v::PacketType::MutePeer, v::EncodeMutePeer(a->self, true));
  b->LatestRoster();
  a->Audio(1000, opus);
  EXPECT_TRUE(b->Drain(v::PacketType::AudioForward).empty());
  b->Seal(v::PacketType::MutePeer, v::EncodeMutePeer(a->self, false));
  b->LatestRoster();
  a->Audio(1001, opus);
  EXPECT_EQ(b->Drain(v::PacketType::AudioForward).size(), 1u);

  // A mutes itself: the relay forwards nothing of A and tells B.
  const v::Bytes muted = {v::kFlagSelfMuted};
  a->Seal(v::PacketType::Ping, muted);
  auto roster = b->LatestRoster();
  ASSERT_TRUE(roster);
  EXPECT_TRUE((*roster)[0].flags & v::kFlagSelfMuted);
  a->Audio(1002, opus);
  EXPECT_TRUE(b->Drain(v::PacketType::AudioForward).empty());
}

TEST_F(VoiceRelayTest, AMemberWhoLeavesTheRoomLeavesTheChannel) {
  auto a = NewMember("dev-a"), b = NewMember("dev-b");
  WriteMembers({{a->account, "ROOM1"}, {b->account, "ROOM1"}});
  Joined(*a, "ROOM1");
  Joined(*b, "ROOM1");
  WriteMembers({{a->account, "ROOM1"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  auto roster = a->LatestRoster();
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->size(), 1u);
  EXPECT_EQ((*roster)[0].account, a->account);
}

TEST_F(VoiceRelayTest, AMemberOverTheWebSocketIsAMemberLikeAnyOther) {
  auto a = NewMember("dev-a"), b = NewMember("dev-b");
  b->ws = std::make_unique<WebSocketLink>(server_->Port());
  WriteMembers({{a->account, "ROOM1"}, {b->account, "ROOM1"}});

  // The same checks as over UDP: a token sealed with a key of one's own is refused.
  Member guessed(relayPort_);
  guessed.ws = std::make_unique<WebSocketLink>(server_->Port());
  guessed.UseToken(AskToken(*b, "ROOM1").body);
  guessed.key[0] ^= 1;
  guessed.Join();
  EXPECT_EQ(guessed.Refusal(), v::RefusedReason::Forged);

  Joined(*a, "ROOM1");
  Joined(*b, "ROOM1");
  auto roster = a->LatestRoster();
  ASSERT_TRUE(roster);
  EXPECT_EQ(roster->size(), 2u);

  // Audio goes both ways between the UDP member and the WebSocket one, and nothing else gets in.
  const v::Bytes opus = {0x0b, 0x41, 0x42, 0x43};
  a->Audio(7, opus);
  auto got = b->Drain(v::PacketType::AudioForward);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(v::DecodeAudio(v::Peek(got[0])->body, true)->sender, a->self);
  b->Audio(9, opus);
  b->Send(v::Seal(v::PacketType::Audio, b->session, ++b->seq, v::Bytes(12, 1), guessed.key));
  got = a->Drain(v::PacketType::AudioForward);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(v::DecodeAudio(v::Peek(got[0])->body, true)->frameSeq, 9u);

  // Garbage and text on the WebSocket change nothing; the connection's end is the member's.
  b->Send(v::Bytes(40, 0x5a));
  b->ws->ws.text(true);
  b->Send(v::Bytes{'h', 'i'});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  roster = a->LatestRoster();
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->size(), 1u) << "a text message ends the connection, and B with it";
  EXPECT_EQ((*roster)[0].account, a->account);
}

TEST_F(VoiceRelayTest, ASeatLostPastItsTimeToLiveLeavesTheChannel) {
  // The room service of the same process says who is seated: no members file.
  server_->Stop();
  server_ = std::make_unique<test::ServerProcess>(std::vector<std::string>{
      "--data", dir_.Path().string(), "--title", "NEW", "--fake-clock-file", (dir_.Path() / "clock").string(),
      "--rate-per-address", "0", "--account-rate", "0", "--login-rate-per-id", "0", "--login-rate-per-address", "0",
      "--voice-port", "0"});
  server_->Start();
  relayPort_ = server_->VoiceRelayPort();
  http_ = std::make_unique<HttpClient>(server_->Port());
  auto a = NewMember("dev-a"), b = NewMember("dev-b");
  test::RoomTestClient roomA(server_->Port()), roomB(server_->Port());
  roomA.Hello(a->ticket);
  roomB.Hello(b->ticket);
  online::RoomOptions options;
  options.maxMembers = 2;
  options.playerTtlMs = 1500;
  roomA.Create("ROOM1", options);
  roomB.Join("ROOM1");
  Joined(*a, "ROOM1");
  Joined(*b, "ROOM1");

  // B's room connection drops: its seat waits for it, and so does its place in the channel.
  roomB.Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const std::uint8_t idle = 0;
  b->Seal(v::PacketType::Ping, v::Bytes{idle});
  auto roster = b->LatestRoster();
  ASSERT_TRUE(roster);
  EXPECT_EQ(roster->size(), 2u) << "an inactive seat keeps its voice";

  // Past the time-to-live the seat is given up, and B is out of the channel.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  roster = a->LatestRoster();
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->size(), 1u);
  EXPECT_EQ((*roster)[0].account, a->account);
  b->Seal(v::PacketType::Ping, v::Bytes{idle});
  EXPECT_FALSE(b->LatestRoster()) << "the relay no longer answers B's session";
}

}  // namespace
}  // namespace zindle::server
