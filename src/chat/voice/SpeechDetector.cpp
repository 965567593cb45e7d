/*
 * Measures each frame's loudness and keeps a speaking state across calls, so frames must be given
 * in order; Reset returns it to silence.
 */
#include "chat/voice/SpeechDetector.h"

#include <algorithm>
#include <cmath>

namespace zindle {

double SpeechDetector::Rms(std::span<const std::int16_t> frame) {
  if (frame.empty()) return 0;
  double sum = 0;
  for (std::int16_t s : frame) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(frame.size())) / 32768.0;
}

double SpeechDetector::ToDb(double rms) { return rms <= 1e-9 ? -180.0 : 20.0 * std::log10(rms); }

void SpeechDetector::Reset() {
  speaking_ = false;
  quietFrames_ = 0;
}

SpeechDetector::Result SpeechDetector::Process(std::span<const std::int16_t> frame) {
  Result r;
  r.energy = Rms(frame);
  const double db = ToDb(r.energy);
  // -60 dB gives 0, -30 dB gives 127 and 0 dB gives 255.
  r.level = static_cast<std::uint8_t>(std::clamp((db + 60.0) / 60.0 * 255.0, 0.0, 255.0));
  const bool was = speaking_;
  if (db >= thresholdDb_) {
    speaking_ = true;
    // With a hang-over of 15, the 16th quiet frame in a row ends speech, and one loud frame
    // restarts the count.
    quietFrames_ = 0;
  } else if (speaking_ && ++quietFrames_ > hangoverFrames_) {
    speaking_ = false;
  }
  r.speaking = speaking_;
  r.changed = was != speaking_;
  return r;
}

}  // namespace zindle
