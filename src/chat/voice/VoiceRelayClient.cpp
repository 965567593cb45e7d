/*
 * Carries one voice session on a single network thread. Start prepares the UDP socket and launches
 * Run, which tries RunUdp and then, if that falls silent, RunWebSocket. Both loops let KeepSession
 * time the joins, pings and silence, and give what arrives to HandleIncoming. Calls from other
 * threads meet the network thread in SendSealed, where sendMutex_ guards the outgoing number, the
 * outbox and the choice of transport.
 */
#include "chat/voice/VoiceRelayClient.h"

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>

#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"
#include "platform/WebSocketClient.h"

namespace zindle {

namespace asio = boost::asio;
using asio::ip::udp;
using voice::PacketType;

namespace {
// How long the joins go unanswered over UDP before the WebSocket is tried; without a WebSocket,
// before the relay is given up.
constexpr auto kUdpFirstAnswer = std::chrono::milliseconds(2000);
constexpr auto kFirstAnswer = std::chrono::seconds(5);
constexpr auto kJoinEvery = std::chrono::milliseconds(500);
constexpr auto kPingEvery = std::chrono::seconds(1);
constexpr auto kSilence = std::chrono::seconds(6);
// Datagrams waiting for the WebSocket: half a second of audio; more are dropped as late.
constexpr std::size_t kMaxOutbox = 25;
}  // namespace

struct VoiceRelayClient::Impl {
  asio::io_context ioc;
  udp::socket socket{ioc};
  udp::endpoint relay;
};

// session_ is computed from the member token_, since the parameter has been moved from by then;
// token_ must stay declared before session_.
VoiceRelayClient::VoiceRelayClient(std::string host, std::uint16_t port, std::string token, voice::SessionKey key,
                                   VoiceRelayCallbacks callbacks, std::string webSocketUrl)
    : host_(std::move(host)),
      port_(port),
      token_(std::move(token)),
      key_(key),
      session_(voice::SessionIdOf(token_)),
      callbacks_(std::move(callbacks)),
      webSocketUrl_(std::move(webSocketUrl)),
      impl_(std::make_unique<Impl>()) {}

VoiceRelayClient::~VoiceRelayClient() { Stop(); }

// The 1 added gives seed 0 a usable start: the generator in SendAudio never leaves a zero state.
void VoiceRelayClient::SetOutgoingLoss(double percent, std::uint64_t seed) {
  std::lock_guard lock(sendMutex_);
  lossPercent_ = percent;
  lossState_ = seed * 0x9E3779B97F4A7C15ull + 1;
}

// Resolving blocks the caller. When UDP cannot be set up but a WebSocket address exists, the
// closed socket is what tells Run to skip RunUdp, and Start still returns true.
bool VoiceRelayClient::Start(std::string* error) {
  try {
    udp::resolver resolver(impl_->ioc);
    const auto results = resolver.resolve(udp::v4(), host_, std::to_string(port_));
    if (results.empty()) throw std::runtime_error("no address for " + host_);
    impl_->relay = *results.begin();
    impl_->socket.open(udp::v4());
    // Connected: the relay's datagrams only, and a refusal (ICMP) is reported on receive.
    impl_->socket.connect(impl_->relay);
  } catch (const std::exception& e) {
    if (webSocketUrl_.empty()) {
      if (error) *error = std::string("voice relay: ") + e.what();
      return false;
    }
    // No UDP at all: the WebSocket it is.
    boost::system::error_code ec;
    impl_->socket.close(ec);
  }
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// When the thread has already ended by itself, only the join is left. Do not call this from a
// callback: callbacks run on the network thread, which cannot join itself.
void VoiceRelayClient::Stop() {
  if (!running_.exchange(false)) {
    if (thread_.joinable()) thread_.join();
    return;
  }
  // The thread polls and reads the socket, so it has to end before the socket closes; Leave goes
  // out in between, once.
  if (thread_.joinable()) thread_.join();
  // Over the WebSocket, the connection's end tells the relay.
  if (joined_.exchange(false) && !webSocket_.load()) SendSealed(PacketType::Leave, {});
  boost::system::error_code ec;
  impl_->socket.close(ec);
}

// Numbering, sealing and sending happen under one lock, so datagrams from different threads leave
// in the order of their numbers. A full outbox drops the datagram before it gets a number.
void VoiceRelayClient::SendSealed(PacketType type, std::span<const std::uint8_t> body) {
  std::lock_guard lock(sendMutex_);
  if (webSocket_.load()) {
    if (outbox_.size() >= kMaxOutbox) return;
    outbox_.push_back(voice::Seal(type, session_, ++outSeq_, body, key_));
    return;
  }
  if (!impl_->socket.is_open()) return;
  const voice::Bytes datagram = voice::Seal(type, session_, ++outSeq_, body, key_);
  boost::system::error_code ec;
  impl_->socket.send(asio::buffer(datagram), 0, ec);
}

void VoiceRelayClient::SendAudio(std::uint32_t frameSeq, std::uint8_t flags, std::uint8_t energy,
                                 std::span<const std::uint8_t> opus) {
  if (!joined_.load() || selfMuted_.load() || opus.empty() || opus.size() > voice::kMaxOpusFrame) return;
  {
    // One step of a xorshift generator, then a draw from 0 to 9999: a loss of 2.5 percent drops
    // draws below 250. The lock ends with this block because SendSealed takes the same mutex,
    // which is not recursive.
    std::lock_guard lock(sendMutex_);
    if (lossPercent_ > 0) {
      lossState_ ^= lossState_ << 13;
      lossState_ ^= lossState_ >> 7;
      lossState_ ^= lossState_ << 17;
      if (static_cast<double>(lossState_ % 10000) < lossPercent_ * 100) return;
    }
  }
  voice::AudioBody a;
  a.frameSeq = frameSeq;
  a.flags = flags;
  a.energy = energy;
  a.opus = opus;
  SendSealed(PacketType::Audio, voice::EncodeAudio(a, false));
}

// Each ping carries both flags, so a change lost on the way is repeated by the next ping.
void VoiceRelayClient::SendPing() {
  const std::uint8_t flags = static_cast<std::uint8_t>((selfMuted_.load() ? voice::kFlagSelfMuted : 0) |
                                                       (speaking_.load() ? voice::kFlagSpeaking : 0));
  SendSealed(PacketType::Ping, std::span<const std::uint8_t>(&flags, 1));
}

void VoiceRelayClient::SetSelfMuted(bool muted) {
  selfMuted_ = muted;
  if (joined_.load()) SendPing();
}

void VoiceRelayClient::SetSpeaking(bool speaking) {
  if (speaking_.exchange(speaking) != speaking && joined_.load()) SendPing();
}

void VoiceRelayClient::MutePeer(std::uint16_t participant, bool muted) {
  if (joined_.load()) SendSealed(PacketType::MutePeer, voice::EncodeMutePeer(participant, muted));
}

// Only Silent leads on to the WebSocket or to onTimedOut: HandleIncoming has already reported a
// refusal, and Stopped was asked for.
void VoiceRelayClient::Run() {
  Outcome outcome = impl_->socket.is_open() ? RunUdp() : Outcome::Silent;
  if (outcome == Outcome::Silent && running_.load() && !webSocketUrl_.empty()) outcome = RunWebSocket();
  if (outcome == Outcome::Silent) {
    running_ = false;
    joined_ = false;
    if (callbacks_.onTimedOut) callbacks_.onTimedOut();
  }
}

// An empty result means carry on. With a limit of 2 s, unanswered joins go out at about 0, 0.5, 1
// and 1.5 s before the wait ends.
std::optional<VoiceRelayClient::Outcome> VoiceRelayClient::KeepSession(Clock::time_point started,
                                                                       Clock::duration firstAnswer) {
  const auto now = Clock::now();
  if (!joined_.load()) {
    if (now - started > firstAnswer) return Outcome::Silent;
    if (now - lastJoin_ >= kJoinEvery) {
      const std::span<const std::uint8_t> token(reinterpret_cast<const std::uint8_t*>(token_.data()), token_.size());
      SendSealed(PacketType::Join, token);
      lastJoin_ = now;
    }
    return std::nullopt;
  }
  if (now - lastHeard_ > kSilence) return Outcome::Silent;
  if (now - lastPing_ >= kPingEvery) {
    SendPing();
    lastPing_ = now;
  }
  return std::nullopt;
}

// The thread wakes at least every 100 ms to keep the session and to notice Stop.
VoiceRelayClient::Outcome VoiceRelayClient::RunUdp() {
  const auto started = Clock::now();
  // Backdated by more than kJoinEvery, so the first KeepSession joins at once.
  lastJoin_ = started - std::chrono::seconds(1);
  lastHeard_ = started;
  const auto firstAnswer = webSocketUrl_.empty() ? Clock::duration(kFirstAnswer) : Clock::duration(kUdpFirstAnswer);
  // The extra byte lets an overlong datagram arrive with a size that Peek rejects, instead of
  // being cut to an allowed one.
  std::array<std::uint8_t, voice::kMaxDatagram + 1> buffer{};
  while (running_.load()) {
    if (auto ended = KeepSession(started, firstAnswer)) return *ended;
    // Asio's blocking receive waits for ever: wait here with a limit, then take what has come.
    pollfd ready{impl_->socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    boost::system::error_code ec;
    const std::size_t n = impl_->socket.receive(asio::buffer(buffer), 0, ec);
    // Nothing listens on the relay's port (or a firewall says so): UDP does not get through.
    if (ec == asio::error::connection_refused && !webSocketUrl_.empty()) return Outcome::Silent;
    if (ec) continue;
    if (!HandleIncoming(std::span<const std::uint8_t>(buffer.data(), n))) return Outcome::Refused;
  }
  return Outcome::Stopped;
}

// The same session over the relay's WebSocket: its own small main loop on this thread, so what
// arrives is handled here, as the UDP datagrams are.
VoiceRelayClient::Outcome VoiceRelayClient::RunWebSocket() {
  SteadyClock clock;
  Scheduler scheduler(clock);
  MainLoop loop(scheduler);
  WebSocketClient::Options options;
  options.connectTimeoutSeconds = 3;
  options.idleTimeoutSeconds = 8;
  options.maxMessageBytes = voice::kMaxDatagram;
  options.maxQueuedBytes = 64 * 1024;
  WebSocketClient client(loop, options);
  bool open = false, closed = false, refused = false;
  WebSocketClient::Handlers handlers;
  handlers.onOpen = [&] { open = true; };
  handlers.onMessage = [&](WebSocketClient::Bytes data, bool binary) {
    if (binary && !refused && !HandleIncoming(data)) refused = true;
  };
  handlers.onClose = [&](WebSocketClose) { closed = true; };
  {
    // SendSealed reads webSocket_ under this lock, so a datagram goes wholly one way or the other.
    // outSeq_ runs on, so the new way does not reuse numbers under the same key.
    std::lock_guard lock(sendMutex_);
    outbox_.clear();
    joined_ = false;  // joined again over the new way before any audio goes out
    webSocket_ = true;
  }
  // The relay numbers what it sends per session; a session it made again starts from 1.
  inHighest_ = 0;
  inWindow_ = 0;
  WebSocketClient::Connection connection = client.Connect(webSocketUrl_, std::move(handlers));
  const auto started = Clock::now();
  lastJoin_ = started - std::chrono::seconds(1);
  lastHeard_ = started;
  std::vector<voice::Bytes> out;
  while (running_.load()) {
    loop.RunFrame();
    if (refused) return Outcome::Refused;
    if (closed) return Outcome::Silent;
    if (!open) {
      if (Clock::now() - started > kFirstAnswer) return Outcome::Silent;
    } else if (auto ended = KeepSession(started, kFirstAnswer)) {
      return *ended;
    }
    {
      std::lock_guard lock(sendMutex_);
      out.swap(outbox_);
    }
    if (open)
      for (voice::Bytes& datagram : out) connection.Send(std::move(datagram));
    out.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return Outcome::Stopped;
}

// A refusal carries no MAC, so it counts only while a join is unanswered. Other datagrams that
// fail a check are dropped with true, which keeps the caller's loop going.
bool VoiceRelayClient::HandleIncoming(std::span<const std::uint8_t> datagram) {
  if (auto reason = voice::ReadRefused(datagram)) {
    if (joined_.load()) return true;
    running_ = false;
    if (callbacks_.onRefused) callbacks_.onRefused(*reason);
    return false;
  }
  const auto h = voice::Peek(datagram);
  if (!h || h->session != session_ || !voice::Verify(datagram, key_)) return true;
  // Replays and very late datagrams of the relay are dropped.
  if (h->seq > inHighest_) {
    const std::uint32_t shift = h->seq - inHighest_;
    inWindow_ = shift >= 64 ? 1 : (inWindow_ << shift) | 1;
    inHighest_ = h->seq;
  } else {
    const std::uint32_t back = inHighest_ - h->seq;
    if (back >= 64 || (inWindow_ & (std::uint64_t{1} << back))) return true;
    inWindow_ |= std::uint64_t{1} << back;
  }
  // Only accepted datagrams count, so replays do not hold off kSilence.
  lastHeard_ = Clock::now();
  switch (h->type) {
    case PacketType::Joined:
      if (auto self = voice::DecodeU16(h->body)) {
        joined_ = true;
        lastPing_ = Clock::now();
        // Joins are repeated, and RunWebSocket joins anew; everJoined_ keeps onJoined to one call.
        // joined_ is already set, so the callback can send.
        if (!std::exchange(everJoined_, true) && callbacks_.onJoined) callbacks_.onJoined(*self);
      }
      break;
    case PacketType::Roster:
      if (auto roster = voice::DecodeRoster(h->body); roster && callbacks_.onRoster) callbacks_.onRoster(std::move(*roster));
      break;
    case PacketType::AudioForward:
      if (auto audio = voice::DecodeAudio(h->body, true); audio && callbacks_.onAudio) callbacks_.onAudio(*audio);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace zindle
