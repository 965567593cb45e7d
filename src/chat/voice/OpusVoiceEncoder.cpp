/*
 * Compresses voice frames into Opus packets with one libopus encoder whose state carries over from
 * frame to frame, so frames must be given in the order they were captured.
 */
#include "chat/voice/OpusVoiceEncoder.h"

#include <opus/opus.h>

#include <stdexcept>
#include <string>

namespace zindle {

OpusVoiceEncoder::OpusVoiceEncoder(int bitrate, int expectedLossPercent) {
  int error = OPUS_OK;
  encoder_ = opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK || !encoder_) throw std::runtime_error(std::string("opus encoder: ") + opus_strerror(error));
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitrate));
  opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
  // In-band redundancy is only spent when some loss is expected, so this setting is needed beside
  // the FEC switch.
  opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(expectedLossPercent));
  opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(5));
}

OpusVoiceEncoder::~OpusVoiceEncoder() {
  if (encoder_) opus_encoder_destroy(encoder_);
}

std::vector<std::uint8_t> OpusVoiceEncoder::Encode(std::span<const std::int16_t> frame) {
  if (frame.size() != kVoiceFrameSamples) return {};
  // The buffer size is also the upper limit for a packet. At 24000 bit/s a 20 ms frame averages 60
  // bytes.
  std::vector<std::uint8_t> packet(400);
  const opus_int32 n = opus_encode(encoder_, frame.data(), static_cast<int>(frame.size()), packet.data(),
                                   static_cast<opus_int32>(packet.size()));
  if (n <= 0) return {};
  packet.resize(static_cast<std::size_t>(n));
  return packet;
}

}  // namespace zindle
