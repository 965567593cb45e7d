#pragma once
// Where voice comes from and goes to. A capture source hands over 20 ms frames of 16 kHz mono
// audio on its own thread; a playback sink asks for one frame every 20 ms on its own thread. The
// devices are SDL's (the microphone chosen in the settings, the speakers) or, for tests and
// headless runs, WAV files paced in real time. A missing device is reported by Start's false,
// and voice chat goes on without it.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zindle {

class VoiceCapture {
 public:
  using FrameSink = std::function<void(std::span<const std::int16_t> frame)>;
  virtual ~VoiceCapture() = default;
  virtual bool Start(FrameSink sink, std::string* error) = 0;
  virtual void Stop() = 0;
};

class VoicePlayback {
 public:
  using FrameSource = std::function<void(std::span<std::int16_t> frame)>;
  virtual ~VoicePlayback() = default;
  virtual bool Start(FrameSource source, std::string* error) = 0;
  virtual void Stop() = 0;
};

}  // namespace zindle
