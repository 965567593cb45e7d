#pragma once
// The microphone through SDL's audio capture, converted by SDL to 16 kHz mono and cut into 20 ms
// frames. The device is the one named in the settings, or the system's default when none is; a
// named device that is not there opens nothing (no voice from this device, never another one).
#include <SDL.h>

#include <string>
#include <vector>

#include "chat/voice/VoiceAudioDevices.h"

namespace zindle {

class SdlVoiceCapture final : public VoiceCapture {
 public:
  explicit SdlVoiceCapture(std::string deviceName = {}) : deviceName_(std::move(deviceName)) {}
  ~SdlVoiceCapture() override { Stop(); }
  bool Start(FrameSink sink, std::string* error) override;
  void Stop() override;
  // The names of the capture devices SDL sees now; empty without an audio driver.
  static std::vector<std::string> DeviceNames();

 private:
  static void Callback(void* self, Uint8* stream, int len);
  std::string deviceName_;
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  FrameSink sink_;
  std::vector<std::int16_t> pending_;
};

}  // namespace zindle
