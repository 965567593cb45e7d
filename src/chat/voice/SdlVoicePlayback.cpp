/*
 * Plays voice through SDL's default output device, pulling whole frames from the source as the
 * device needs them. Start stores the source before it opens and unpauses the device, because
 * SDL's audio thread then calls Callback, which uses it. Samples that a request does not use stay
 * in ready_ for the next one, and Stop closes the device before clearing them.
 */
#include "chat/voice/SdlVoicePlayback.h"

#include <algorithm>
#include <cstring>

#include "chat/voice/VoiceFormat.h"

namespace zindle {

bool SdlVoicePlayback::Start(FrameSource source, std::string* error) {
  Stop();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  subsystem_ = true;
  source_ = std::move(source);
  SDL_AudioSpec want{};
  want.freq = kVoiceSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(kVoiceFrameSamples);
  want.callback = &SdlVoicePlayback::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    if (error) *error = std::string("no speakers: ") + SDL_GetError();
    Stop();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlVoicePlayback::Stop() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  ready_.clear();
}

void SdlVoicePlayback::Callback(void* self, Uint8* stream, int len) {
  auto* playback = static_cast<SdlVoicePlayback*>(self);
  const std::size_t wanted = static_cast<std::size_t>(len) / 2;
  while (playback->ready_.size() < wanted) {
    const std::size_t at = playback->ready_.size();
    // New samples start as zeros, so a source that writes nothing plays as silence.
    playback->ready_.resize(at + kVoiceFrameSamples, 0);
    playback->source_(std::span<std::int16_t>(playback->ready_.data() + at, kVoiceFrameSamples));
  }
  // For a request of 512 samples, two frames of 320 are pulled and 128 remain for the next call.
  std::memcpy(stream, playback->ready_.data(), wanted * 2);
  playback->ready_.erase(playback->ready_.begin(), playback->ready_.begin() + static_cast<std::ptrdiff_t>(wanted));
}

}  // namespace zindle
