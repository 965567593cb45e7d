#pragma once
// Opus decoding of one speaker's frames: a frame as sent, a lost frame rebuilt from the redundancy
// of the next one, or a lost frame concealed from what came before.
#include <cstdint>
#include <span>

#include "chat/voice/VoiceFormat.h"

struct OpusDecoder;

namespace zindle {

class OpusVoiceDecoder {
 public:
  OpusVoiceDecoder();
  ~OpusVoiceDecoder();
  OpusVoiceDecoder(const OpusVoiceDecoder&) = delete;
  OpusVoiceDecoder& operator=(const OpusVoiceDecoder&) = delete;

  // Each fills `out` (kVoiceFrameSamples samples); false (and silence) on a damaged packet.
  bool Decode(std::span<const std::uint8_t> packet, std::span<std::int16_t> out);
  // The frame before `nextPacket`, from its forward error correction.
  bool DecodeFromNext(std::span<const std::uint8_t> nextPacket, std::span<std::int16_t> out);
  void Conceal(std::span<std::int16_t> out);

 private:
  OpusDecoder* decoder_ = nullptr;
};

}  // namespace zindle
