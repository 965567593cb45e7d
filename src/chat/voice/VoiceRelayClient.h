#pragma once
// The client side of the voice relay: one UDP socket and a network thread. It joins the channel
// with the voice token (again every half second until the relay answers), keeps the session with
// a ping every second, seals every datagram with the token's session key and numbers it, and
// hands what the relay sends — the own participant id, the channel's roster, other members' Opus
// frames, a refusal — to its callbacks, on the network thread. Datagrams that are not sealed
// with the session's key, or replayed, are dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "chat/voicewire/VoiceWire.h"

namespace zindle {

struct VoiceRelayCallbacks {
  std::function<void(std::uint16_t self)> onJoined;
  std::function<void(std::vector<voice::RosterEntry>)> onRoster;
  std::function<void(const voice::AudioBody& audio)> onAudio;
  std::function<void(voice::RefusedReason reason)> onRefused;
  std::function<void()> onTimedOut;  // no answer to the joins, or the relay fell silent
};

class VoiceRelayClient {
 public:
  VoiceRelayClient(std::string host, std::uint16_t port, std::string token, voice::SessionKey key,
                   VoiceRelayCallbacks callbacks);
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
  // Tests and tools: this share of outgoing audio datagrams is dropped before it leaves.
  void SetOutgoingLoss(double percent, std::uint64_t seed);

 private:
  struct Impl;
  void Run();
  void SendSealed(voice::PacketType type, std::span<const std::uint8_t> body);
  void SendPing();

  std::string host_;
  std::uint16_t port_;
  std::string token_;
  voice::SessionKey key_;
  std::uint64_t session_;
  VoiceRelayCallbacks callbacks_;
  std::unique_ptr<Impl> impl_;
  std::mutex sendMutex_;
  std::uint32_t outSeq_ = 0;
  std::uint32_t inHighest_ = 0;
  std::uint64_t inWindow_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> joined_{false};
  std::atomic<bool> selfMuted_{false};
  std::atomic<bool> speaking_{false};
  double lossPercent_ = 0;
  std::uint64_t lossState_ = 0;
  std::thread thread_;
};

}  // namespace zindle
