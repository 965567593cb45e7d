#pragma once
// Opus encoding of voice frames (libopus, VoIP mode) with in-band forward error correction, so a
// receiver can rebuild a lost frame from the one after it.
#include <cstdint>
#include <span>
#include <vector>

#include "chat/voice/VoiceFormat.h"

struct OpusEncoder;

namespace zindle {

class OpusVoiceEncoder {
 public:
  // `expectedLossPercent` tunes how much redundancy goes into each frame. Throws
  // std::runtime_error when libopus refuses the settings.
  explicit OpusVoiceEncoder(int bitrate = 24000, int expectedLossPercent = 10);
  ~OpusVoiceEncoder();
  OpusVoiceEncoder(const OpusVoiceEncoder&) = delete;
  OpusVoiceEncoder& operator=(const OpusVoiceEncoder&) = delete;

  // One 20 ms frame (kVoiceFrameSamples samples) -> one Opus packet; empty on failure.
  std::vector<std::uint8_t> Encode(std::span<const std::int16_t> frame);

 private:
  OpusEncoder* encoder_ = nullptr;
};

}  // namespace zindle
