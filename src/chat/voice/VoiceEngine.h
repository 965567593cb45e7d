#pragma once
// The audio path of one voice session. The capture thread detects speech, encodes what is spoken
// with Opus and sends it to the relay; the network thread files each received frame in its
// speaker's jitter buffer; the playback thread takes one frame per speaker every 20 ms, decodes it
// (rebuilding or concealing lost ones), and mixes the speakers. What the game must know — the
// session joined or refused, the roster, the own speech starting or stopping — is handed to
// `post`, which runs it on the game's main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "chat/voice/EchoCanceller.h"
#include "chat/voice/JitterBuffer.h"
#include "chat/voice/OpusVoiceDecoder.h"
#include "chat/voice/OpusVoiceEncoder.h"
#include "chat/voice/SpeechDetector.h"
#include "chat/voice/VoiceAudioDevices.h"
#include "chat/voice/VoiceRelayClient.h"

namespace zindle {

struct VoiceEngineEvents {
  std::function<void(std::uint16_t self)> onJoined;
  std::function<void(std::vector<voice::RosterEntry>)> onRoster;
  std::function<void(voice::RefusedReason)> onRefused;
  std::function<void()> onLost;  // the relay stopped answering or never did
  std::function<void(bool speaking, double energy)> onLocalSpeech;
};

struct VoiceEngineOptions {
  std::string relayHost;
  std::uint16_t relayPort = 0;
  std::string token;
  voice::SessionKey sessionKey{};
  std::string webSocketUrl;  // the relay's WebSocket, for when UDP does not get through
  double outgoingLossPercent = 0;  // tests only
  std::uint64_t lossSeed = 1;
};

class VoiceEngine {
 public:
  using Post = std::function<void(std::function<void()>)>;
  VoiceEngine(VoiceEngineOptions options, std::unique_ptr<VoiceCapture> capture,
              std::unique_ptr<VoicePlayback> playback, Post post, VoiceEngineEvents events);
  ~VoiceEngine();

  // Joins the relay and opens the devices; a device that cannot open leaves that direction
  // silent (the reason in `deviceError`). False only when the relay cannot be reached at all.
  bool Start(std::string* error);
  void Stop();

  void SetInputMuted(bool muted);
  void SetPeerMuted(std::uint16_t participant, bool muted);
  const std::string& deviceError() const { return deviceError_; }
  // The relay is reached over its WebSocket (UDP did not get through).
  bool usingWebSocket() const {
    return relay_ && relay_->transport() == VoiceRelayClient::Transport::WebSocket;
  }

  // The cost of the audio work so far: encoded and decoded frames and the time they took.
  struct Costs {
    std::uint64_t encoded = 0, decoded = 0;
    double encodeSeconds = 0, decodeSeconds = 0;
  };
  Costs costs() const;

 private:
  struct Peer {
    JitterBuffer jitter;
    std::unique_ptr<OpusVoiceDecoder> decoder;
  };
  void OnCapturedFrame(std::span<const std::int16_t> frame);
  void OnAudio(const voice::AudioBody& audio);
  void FillPlayback(std::span<std::int16_t> out);

  VoiceEngineOptions options_;
  std::unique_ptr<VoiceCapture> capture_;
  std::unique_ptr<VoicePlayback> playback_;
  Post post_;
  std::shared_ptr<VoiceEngineEvents> events_;
  std::unique_ptr<VoiceRelayClient> relay_;
  OpusVoiceEncoder encoder_;
  SpeechDetector detector_;
  EchoCanceller echo_;
  std::vector<std::int16_t> cleaned_;
  std::uint32_t frameSeq_ = 0;
  std::atomic<bool> inputMuted_{false};
  std::string deviceError_;

  mutable std::mutex peersMutex_;
  std::map<std::uint16_t, Peer> peers_;
  std::set<std::uint16_t> mutedPeers_;
  Costs costs_;
  std::vector<std::int16_t> scratch_;
  std::vector<std::int32_t> mix_;
};

}  // namespace zindle
