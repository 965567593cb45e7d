#pragma once
// The client side of the voice relay: a network thread that joins the channel with the voice
// token (again every half second until the relay answers), keeps the session with a ping every
// second, seals every datagram with the token's session key and numbers it, and hands what the
// relay sends — the own participant id, the channel's roster, other members' Opus frames, a
// refusal — to its callbacks, on the network thread. Datagrams that are not sealed with the
// session's key, or replayed, are dropped.
//
// It speaks UDP first. When the relay does not answer over UDP within a short time, refuses it
// (an ICMP error), or falls silent later, and a WebSocket address was given, it carries the same
// datagrams over the relay's WebSocket instead, for the rest of the session.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "chat/voicewire/VoiceWire.h"

namespace zindle {

struct VoiceRelayCallbacks {
  std::function<void(std::uint16_t self)> onJoined;  // once per session, whichever way it came
  std::function<void(std::vector<voice::RosterEntry>)> onRoster;
  std::function<void(const voice::AudioBody& audio)> onAudio;
  std::function<void(voice::RefusedReason reason)> onRefused;
  std::function<void()> onTimedOut;  // no answer to the joins, or the relay fell silent
};

class VoiceRelayClient {
 public:
  enum class Transport { Udp, WebSocket };

  // `webSocketUrl` (ws:// or wss://, the relay's WebSocket) is the way when UDP does not get
  // through; empty: UDP only.
  VoiceRelayClient(std::string host, std::uint16_t port, std::string token, voice::SessionKey key,
                   VoiceRelayCallbacks callbacks, std::string webSocketUrl = {});
  ~VoiceRelayClient();
  VoiceRelayClient(const VoiceRelayClient&) = delete;
  VoiceRelayClient& operator=(const VoiceRelayClient&) = delete;

  // Resolves the relay and starts the network thread; false with the reason when it cannot.
  bool Start(std::string* error);
  // Leaves the channel and stops the thread.
  void Stop();

  // From any thread.
  void SendAudio(std::uint32_t frameSeq, std::uint8_t flags, std::uint8_t energy, std::span<const std::uint8_t> opus);
  void SetSelfMuted(bool muted);
  // Tells the relay at once when the own speech starts or stops.
  void SetSpeaking(bool speaking);
  void MutePeer(std::uint16_t participant, bool muted);

  bool joined() const { return joined_.load(); }
  Transport transport() const { return webSocket_.load() ? Transport::WebSocket : Transport::Udp; }
  // Tests and tools: this share of outgoing audio datagrams is dropped before it leaves.
  void SetOutgoingLoss(double percent, std::uint64_t seed);

 private:
  using Clock = std::chrono::steady_clock;
  // How one way of reaching the relay ended.
  enum class Outcome { Stopped, Refused, Silent };
  struct Impl;
  void Run();
  Outcome RunUdp();
  Outcome RunWebSocket();
  // Join until answered, then ping; Silent when the relay does not answer in time.
  std::optional<Outcome> KeepSession(Clock::time_point started, Clock::duration firstAnswer);
  // One datagram from the relay, either way; false after a refusal of the join.
  bool HandleIncoming(std::span<const std::uint8_t> datagram);
  void SendSealed(voice::PacketType type, std::span<const std::uint8_t> body);
  void SendPing();

  std::string host_;
  std::uint16_t port_;
  std::string token_;
  voice::SessionKey key_;
  std::uint64_t session_;
  VoiceRelayCallbacks callbacks_;
  std::string webSocketUrl_;
  std::unique_ptr<Impl> impl_;
  std::mutex sendMutex_;
  std::uint32_t outSeq_ = 0;
  std::vector<voice::Bytes> outbox_;  // sealed datagrams for the WebSocket, under sendMutex_
  // The network thread's own.
  std::uint32_t inHighest_ = 0;
  std::uint64_t inWindow_ = 0;
  Clock::time_point lastJoin_, lastPing_, lastHeard_;
  bool everJoined_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> joined_{false};
  std::atomic<bool> webSocket_{false};
  std::atomic<bool> selfMuted_{false};
  std::atomic<bool> speaking_{false};
  double lossPercent_ = 0;
  std::uint64_t lossState_ = 0;
  std::thread thread_;
};

}  // namespace zindle
