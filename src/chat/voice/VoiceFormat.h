#pragma once
// The one audio format of voice chat: 16 kHz mono, 16-bit samples, 20 ms frames.
#include <cstddef>

namespace zindle {

inline constexpr int kVoiceSampleRate = 16000;
inline constexpr std::size_t kVoiceFrameSamples = 320;  // 20 ms
inline constexpr double kVoiceFrameSeconds = 0.02;

}  // namespace zindle
