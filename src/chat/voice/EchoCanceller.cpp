/*
 * Takes the sound of the speakers out of microphone frames with WebRTC's audio processing. FarEnd
 * supplies the played audio as the reference and NearEnd cleans the captured audio against it,
 * both through one shared processing object. When that object cannot be set up, ok() is false and
 * both methods leave their frames untouched.
 */
#include "chat/voice/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <mutex>

#include "chat/voice/VoiceFormat.h"

namespace zindle {

namespace {
// At 16 kHz a 20 ms frame is 320 samples, so each half is 160.
constexpr std::size_t kHalf = kVoiceFrameSamples / 2;  // the library works on 10 ms

void Fill(webrtc::AudioFrame& f, const std::int16_t* samples) {
  f.sample_rate_hz_ = kVoiceSampleRate;
  f.num_channels_ = 1;
  f.samples_per_channel_ = kHalf;
  std::copy(samples, samples + kHalf, f.data_);
}
}  // namespace

EchoCanceller::EchoCanceller(int delayMs) : apm_(webrtc::AudioProcessing::Create()), delayMs_(delayMs) {
  if (!apm_) return;
  apm_->echo_cancellation()->enable_drift_compensation(false);
  if (apm_->echo_cancellation()->Enable(true) != 0) apm_.reset();
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::FarEnd(std::span<const std::int16_t> frame) {
  if (!apm_ || frame.size() != kVoiceFrameSamples) return;
  for (std::size_t half = 0; half < 2; ++half) {
    webrtc::AudioFrame f;
    Fill(f, frame.data() + half * kHalf);
    apm_->ProcessReverseStream(&f);
  }
}

void EchoCanceller::NearEnd(std::span<std::int16_t> frame) {
  if (!apm_ || frame.size() != kVoiceFrameSamples) return;
  for (std::size_t half = 0; half < 2; ++half) {
    webrtc::AudioFrame f;
    Fill(f, frame.data() + half * kHalf);
    // With echo cancellation on, the library expects the delay anew before each ProcessStream
    // call.
    apm_->set_stream_delay_ms(delayMs_);
    // A half that fails to process keeps its microphone samples.
    if (apm_->ProcessStream(&f) == 0) std::copy(f.data_, f.data_ + kHalf, frame.data() + half * kHalf);
  }
}

}  // namespace zindle
