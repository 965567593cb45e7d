/*
 * Turns one speaker's Opus packets into 16-bit samples, one voice frame per call. Decode,
 * DecodeFromNext and Conceal all advance the same libopus state, so they must be called in playout
 * order and each speaker needs a decoder of its own.
 */
#include "chat/voice/OpusVoiceDecoder.h"

#include <opus/opus.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zindle {

OpusVoiceDecoder::OpusVoiceDecoder() {
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(kVoiceSampleRate, 1, &error);
  if (error != OPUS_OK || !decoder_) throw std::runtime_error(std::string("opus decoder: ") + opus_strerror(error));
}

OpusVoiceDecoder::~OpusVoiceDecoder() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

namespace {
// Success means exactly one full frame: a libopus error is negative, and a packet holding a
// shorter frame is refused as well. Otherwise the output is overwritten with silence, so a caller
// may mix it without checking the result.
bool Finish(int n, std::span<std::int16_t> out) {
  if (n == static_cast<int>(kVoiceFrameSamples)) return true;
  std::fill(out.begin(), out.end(), std::int16_t{0});
  return false;
}
}  // namespace

bool OpusVoiceDecoder::Decode(std::span<const std::uint8_t> packet, std::span<std::int16_t> out) {
  if (out.size() != kVoiceFrameSamples || packet.empty()) return Finish(-1, out);
  return Finish(opus_decode(decoder_, packet.data(), static_cast<opus_int32>(packet.size()), out.data(),
                            static_cast<int>(kVoiceFrameSamples), 0),
                out);
}

bool OpusVoiceDecoder::DecodeFromNext(std::span<const std::uint8_t> nextPacket, std::span<std::int16_t> out) {
  if (out.size() != kVoiceFrameSamples || nextPacket.empty()) return Finish(-1, out);
  // The final 1 asks libopus for the redundant copy of the previous frame, not for this packet's
  // own audio.
  return Finish(opus_decode(decoder_, nextPacket.data(), static_cast<opus_int32>(nextPacket.size()), out.data(),
                            static_cast<int>(kVoiceFrameSamples), 1),
                out);
}

void OpusVoiceDecoder::Conceal(std::span<std::int16_t> out) {
  if (out.size() != kVoiceFrameSamples) return;
  // A null packet tells libopus that the frame was lost, and it extrapolates from its state.
  Finish(opus_decode(decoder_, nullptr, 0, out.data(), static_cast<int>(kVoiceFrameSamples), 0), out);
}

}  // namespace zindle
