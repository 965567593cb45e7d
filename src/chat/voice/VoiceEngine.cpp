/*
 * Runs voice chat between the audio devices and the relay. Captured frames are cleaned of echo,
 * checked for speech, encoded and sent. Received packets wait in a jitter buffer per sender until
 * playback asks for a frame; then they are decoded, summed and also given to the echo canceller as
 * its reference. The capture, network and playback paths meet in the peers, the muted set and the
 * costs, which peersMutex_ guards.
 */
#include "chat/voice/VoiceEngine.h"

#include <algorithm>
#include <chrono>

#include "chat/voice/VoiceFormat.h"

namespace zindle {

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

VoiceEngine::VoiceEngine(VoiceEngineOptions options, std::unique_ptr<VoiceCapture> capture,
                         std::unique_ptr<VoicePlayback> playback, Post post, VoiceEngineEvents events)
    : options_(std::move(options)),
      capture_(std::move(capture)),
      playback_(std::move(playback)),
      post_(std::move(post)),
      events_(std::make_shared<VoiceEngineEvents>(std::move(events))),
      scratch_(kVoiceFrameSamples),
      mix_(kVoiceFrameSamples) {}

VoiceEngine::~VoiceEngine() { Stop(); }

bool VoiceEngine::Start(std::string* error) {
  // The callbacks hold the events, not the engine: one still queued on the main thread after the
  // engine is gone finds them and nothing else.
  std::weak_ptr<VoiceEngineEvents> events = events_;
  // Wraps a relay callback so that its handler runs wherever post_ runs it, and is skipped if the
  // events are gone by then.
  auto later = [this, events](auto call) {
    post_([events, call] {
      if (auto e = events.lock()) call(*e);
    });
  };
  VoiceRelayCallbacks callbacks;
  callbacks.onJoined = [later](std::uint16_t self) {
    later([self](VoiceEngineEvents& e) {
      if (e.onJoined) e.onJoined(self);
    });
  };
  callbacks.onRoster = [later](std::vector<voice::RosterEntry> roster) {
    later([roster = std::move(roster)](VoiceEngineEvents& e) {
      if (e.onRoster) e.onRoster(roster);
    });
  };
  callbacks.onRefused = [later](voice::RefusedReason reason) {
    later([reason](VoiceEngineEvents& e) {
      if (e.onRefused) e.onRefused(reason);
    });
  };
  callbacks.onTimedOut = [later] {
    later([](VoiceEngineEvents& e) {
      if (e.onLost) e.onLost();
    });
  };
  callbacks.onAudio = [this](const voice::AudioBody& audio) { OnAudio(audio); };
  relay_ = std::make_unique<VoiceRelayClient>(options_.relayHost, options_.relayPort, options_.token,
                                              options_.sessionKey, std::move(callbacks), options_.webSocketUrl);
  if (options_.outgoingLossPercent > 0) relay_->SetOutgoingLoss(options_.outgoingLossPercent, options_.lossSeed);
  // The relay starts before the devices because their callbacks send through relay_. If it fails,
  // no device has been opened yet.
  if (!relay_->Start(error)) {
    relay_.reset();
    return false;
  }
  std::string why;
  // A device that fails is discarded and its reason kept, while Start still succeeds, so the other
  // direction works on.
  if (playback_ && !playback_->Start([this](std::span<std::int16_t> out) { FillPlayback(out); }, &why)) {
    deviceError_ = why;
    playback_.reset();
  }
  if (capture_ && !capture_->Start([this](std::span<const std::int16_t> f) { OnCapturedFrame(f); }, &why)) {
    deviceError_ = deviceError_.empty() ? why : deviceError_ + "; " + why;
    capture_.reset();
  }
  return true;
}

void VoiceEngine::Stop() {
  // Devices first: their threads call into the relay and the peers.
  if (capture_) capture_->Stop();
  if (playback_) playback_->Stop();
  if (relay_) relay_->Stop();
}

// The flag is atomic because the capture thread reads it for every frame.
void VoiceEngine::SetInputMuted(bool muted) {
  inputMuted_ = muted;
  if (relay_) relay_->SetSelfMuted(muted);
}

void VoiceEngine::SetPeerMuted(std::uint16_t participant, bool muted) {
  {
    // The lock ends before the relay is called, so that call does not hold up playback or incoming
    // audio.
    std::lock_guard lock(peersMutex_);
    if (muted) {
      mutedPeers_.insert(participant);
    } else {
      mutedPeers_.erase(participant);
    }
  }
  if (relay_) relay_->MutePeer(participant, muted);
}

VoiceEngine::Costs VoiceEngine::costs() const {
  std::lock_guard lock(peersMutex_);
  return costs_;
}

void VoiceEngine::OnCapturedFrame(std::span<const std::int16_t> captured) {
  // The other players' voices from the speakers are taken out of the microphone's frame first.
  cleaned_.assign(captured.begin(), captured.end());
  echo_.NearEnd(cleaned_);
  const std::span<const std::int16_t> frame(cleaned_);
  const SpeechDetector::Result speech = detector_.Process(frame);
  // Silent and muted frames are counted too, so a pause appears to receivers as a jump in the
  // numbers. If speech stops after frame 100 and resumes at 151, their jitter buffers skip ahead
  // instead of concealing 50 frames.
  ++frameSeq_;
  if (speech.changed) {
    // While muted, the relay is told that nobody is speaking, though the local speech event below
    // still reports the real state.
    if (relay_) relay_->SetSpeaking(speech.speaking && !inputMuted_.load());
    std::weak_ptr<VoiceEngineEvents> events = events_;
    const bool speaking = speech.speaking;
    const double energy = speech.energy;
    post_([events, speaking, energy] {
      if (auto e = events.lock(); e && e->onLocalSpeech) e->onLocalSpeech(speaking, energy);
    });
  }
  // Only speech goes out; a muted microphone sends nothing.
  if (!speech.speaking || inputMuted_.load() || !relay_) return;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> packet = encoder_.Encode(frame);
  const double took = Seconds(started);
  {
    // Encoding is timed outside the lock, which is held only to add up the figures.
    std::lock_guard lock(peersMutex_);
    ++costs_.encoded;
    costs_.encodeSeconds += took;
  }
  relay_->SendAudio(frameSeq_, voice::kFlagSpeaking, speech.level, packet);
}

void VoiceEngine::OnAudio(const voice::AudioBody& audio) {
  std::lock_guard lock(peersMutex_);
  // Frames of a muted sender are dropped before a peer entry or decoder is made for them.
  if (mutedPeers_.count(audio.sender)) return;
  Peer& peer = peers_[audio.sender];
  // A sender gets its decoder with its first frame, so FillPlayback can use the decoder of any
  // peer it finds.
  if (!peer.decoder) peer.decoder = std::make_unique<OpusVoiceDecoder>();
  peer.jitter.Push(audio.frameSeq, std::vector<std::uint8_t>(audio.opus.begin(), audio.opus.end()));
}

void VoiceEngine::FillPlayback(std::span<std::int16_t> out) {
  // Held for the whole mix, since the network thread may add peers or push frames meanwhile.
  std::lock_guard lock(peersMutex_);
  std::fill(mix_.begin(), mix_.end(), 0);
  bool any = false;
  for (auto& [id, peer] : peers_) {
    if (mutedPeers_.count(id)) continue;
    JitterBuffer::Out frame = peer.jitter.Pop();
    if (frame.kind == JitterBuffer::Kind::None) continue;
    const auto started = std::chrono::steady_clock::now();
    switch (frame.kind) {
      case JitterBuffer::Kind::Packet:
        peer.decoder->Decode(frame.packet, scratch_);
        break;
      case JitterBuffer::Kind::FromNext:
        peer.decoder->DecodeFromNext(frame.packet, scratch_);
        break;
      // Only Conceal arrives here, as None was skipped above.
      default:
        peer.decoder->Conceal(scratch_);
        break;
    }
    ++costs_.decoded;
    costs_.decodeSeconds += Seconds(started);
    // The sum is kept in 32 bits and clamped once at the end: two voices at 30000 add up to 60000
    // and come out as 32767.
    for (std::size_t i = 0; i < kVoiceFrameSamples; ++i) mix_[i] += scratch_[i];
    any = true;
  }
  // When nobody has a frame, the output is left as the caller prepared it.
  if (any) {
    for (std::size_t i = 0; i < out.size() && i < kVoiceFrameSamples; ++i)
      out[i] = static_cast<std::int16_t>(std::clamp(mix_[i], -32768, 32767));
  }
  // The reference is given for silent frames too, so that it keeps pace with what the speakers
  // play.
  echo_.FarEnd(out);
}

}  // namespace zindle
