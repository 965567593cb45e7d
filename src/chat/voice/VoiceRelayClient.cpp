#include "chat/voice/VoiceRelayClient.h"

#include <poll.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>

namespace zindle {

namespace asio = boost::asio;
using asio::ip::udp;
using voice::PacketType;

struct VoiceRelayClient::Impl {
  asio::io_context ioc;
  udp::socket socket{ioc};
  udp::endpoint relay;
};

VoiceRelayClient::VoiceRelayClient(std::string host, std::uint16_t port, std::string token, voice::SessionKey key,
                                   VoiceRelayCallbacks callbacks)
    : host_(std::move(host)),
      port_(port),
      token_(std::move(token)),
      key_(key),
      session_(voice::SessionIdOf(token_)),
      callbacks_(std::move(callbacks)),
      impl_(std::make_unique<Impl>()) {}

VoiceRelayClient::~VoiceRelayClient() { Stop(); }

void VoiceRelayClient::SetOutgoingLoss(double percent, std::uint64_t seed) {
  std::lock_guard lock(sendMutex_);
  lossPercent_ = percent;
  lossState_ = seed * 0x9E3779B97F4A7C15ull + 1;
}

bool VoiceRelayClient::Start(std::string* error) {
  try {
    udp::resolver resolver(impl_->ioc);
    const auto results = resolver.resolve(udp::v4(), host_, std::to_string(port_));
    if (results.empty()) throw std::runtime_error("no address for " + host_);
    impl_->relay = *results.begin();
    impl_->socket.open(udp::v4());
  } catch (const std::exception& e) {
    if (error) *error = std::string("voice relay: ") + e.what();
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void VoiceRelayClient::Stop() {
  if (!running_.exchange(false)) {
    if (thread_.joinable()) thread_.join();
    return;
  }
  if (thread_.joinable()) thread_.join();
  if (joined_.exchange(false)) SendSealed(PacketType::Leave, {});
  boost::system::error_code ec;
  impl_->socket.close(ec);
}

void VoiceRelayClient::SendSealed(PacketType type, std::span<const std::uint8_t> body) {
  std::lock_guard lock(sendMutex_);
  if (!impl_->socket.is_open()) return;
  const voice::Bytes datagram = voice::Seal(type, session_, ++outSeq_, body, key_);
  boost::system::error_code ec;
  impl_->socket.send_to(asio::buffer(datagram), impl_->relay, 0, ec);
}

void VoiceRelayClient::SendAudio(std::uint32_t frameSeq, std::uint8_t flags, std::uint8_t energy,
                                 std::span<const std::uint8_t> opus) {
  if (!joined_.load() || selfMuted_.load() || opus.empty() || opus.size() > voice::kMaxOpusFrame) return;
  {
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

// The thread wakes at least every 100 ms to keep the session and to notice Stop.
void VoiceRelayClient::Run() {
  using Clock = std::chrono::steady_clock;
  const std::span<const std::uint8_t> tokenBytes(reinterpret_cast<const std::uint8_t*>(token_.data()), token_.size());
  auto lastJoin = Clock::now() - std::chrono::seconds(1);
  auto lastPing = Clock::now();
  auto lastHeard = Clock::now();
  const auto started = Clock::now();
  std::array<std::uint8_t, voice::kMaxDatagram + 1> buffer{};
  while (running_.load()) {
    const auto now = Clock::now();
    if (!joined_.load()) {
      if (now - started > std::chrono::seconds(5)) {
        running_ = false;
        if (callbacks_.onTimedOut) callbacks_.onTimedOut();
        return;
      }
      if (now - lastJoin >= std::chrono::milliseconds(500)) {
        SendSealed(PacketType::Join, tokenBytes);
        lastJoin = now;
      }
    } else {
      if (now - lastPing >= std::chrono::seconds(1)) {
        SendPing();
        lastPing = now;
      }
      if (now - lastHeard > std::chrono::seconds(6)) {
        joined_ = false;
        running_ = false;
        if (callbacks_.onTimedOut) callbacks_.onTimedOut();
        return;
      }
    }
    // Asio's blocking receive waits for ever: wait here with a limit, then take what has come.
    pollfd ready{impl_->socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    udp::endpoint from;
    boost::system::error_code ec;
    const std::size_t n = impl_->socket.receive_from(asio::buffer(buffer), from, 0, ec);
    if (ec || from != impl_->relay) continue;
    const std::span<const std::uint8_t> datagram(buffer.data(), n);
    if (auto reason = voice::ReadRefused(datagram)) {
      if (!joined_.load()) {
        running_ = false;
        if (callbacks_.onRefused) callbacks_.onRefused(*reason);
        return;
      }
      continue;
    }
    const auto h = voice::Peek(datagram);
    if (!h || h->session != session_ || !voice::Verify(datagram, key_)) continue;
    // Replays and very late datagrams of the relay are dropped.
    if (h->seq > inHighest_) {
      const std::uint32_t shift = h->seq - inHighest_;
      inWindow_ = shift >= 64 ? 1 : (inWindow_ << shift) | 1;
      inHighest_ = h->seq;
    } else {
      const std::uint32_t back = inHighest_ - h->seq;
      if (back >= 64 || (inWindow_ & (std::uint64_t{1} << back))) continue;
      inWindow_ |= std::uint64_t{1} << back;
    }
    lastHeard = Clock::now();
    switch (h->type) {
      case PacketType::Joined:
        if (auto self = voice::DecodeU16(h->body)) {
          const bool first = !joined_.exchange(true);
          lastPing = Clock::now();
          if (first && callbacks_.onJoined) callbacks_.onJoined(*self);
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
  }
}

}  // namespace zindle
