#pragma once
// The other players' voices to the speakers through an SDL audio device of its own (16 kHz mono;
// SDL converts for the hardware), pulled one 20 ms frame at a time.
#include <SDL.h>

#include <string>
#include <vector>

#include "chat/voice/VoiceAudioDevices.h"

namespace zindle {

class SdlVoicePlayback final : public VoicePlayback {
 public:
  SdlVoicePlayback() = default;
  ~SdlVoicePlayback() override { Stop(); }
  bool Start(FrameSource source, std::string* error) override;
  void Stop() override;

 private:
  static void Callback(void* self, Uint8* stream, int len);
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  FrameSource source_;
  std::vector<std::int16_t> ready_;
};

}  // namespace zindle
