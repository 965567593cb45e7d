#pragma once
// Echo cancellation for voice chat (webrtc-audio-processing): what the speakers play is given as
// the far end, and the microphone's frames are cleaned of its echo before speech detection and
// encoding. Safe to feed from the playback and the capture threads.
#include <cstdint>
#include <memory>
#include <span>

namespace webrtc {
class AudioProcessing;
}

namespace zindle {

class EchoCanceller {
 public:
  // `delayMs`: how long playback takes to reach the microphone again (device buffers).
  explicit EchoCanceller(int delayMs = 60);
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  bool ok() const { return apm_ != nullptr; }
  // One 20 ms frame of what is played.
  void FarEnd(std::span<const std::int16_t> frame);
  // One 20 ms frame of the microphone, cleaned in place.
  void NearEnd(std::span<std::int16_t> frame);

 private:
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  int delayMs_;
};

}  // namespace zindle
