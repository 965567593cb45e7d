/*
 * Records the microphone through SDL and hands the sink frames of one fixed size, whatever block
 * size SDL delivers. Start opens the device and unpauses it, after which SDL's audio thread runs
 * Callback, which collects samples in pending_ and cuts them into frames. Stop undoes whatever
 * part of Start was done, so it also serves as cleanup after a failed open and may be called
 * repeatedly.
 */
#include "chat/voice/SdlVoiceCapture.h"

#include "chat/voice/VoiceFormat.h"

namespace zindle {

bool SdlVoiceCapture::Start(FrameSink sink, std::string* error) {
  Stop();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  subsystem_ = true;
  sink_ = std::move(sink);
  SDL_AudioSpec want{};
  want.freq = kVoiceSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(kVoiceFrameSamples);
  want.callback = &SdlVoiceCapture::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(deviceName_.empty() ? nullptr : deviceName_.c_str(), 1, &want, &have, 0);
  if (device_ == 0) {
    // The message is copied before Stop, whose own SDL calls could replace it.
    if (error) *error = std::string("no microphone: ") + SDL_GetError();
    Stop();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

std::vector<std::string> SdlVoiceCapture::DeviceNames() {
  std::vector<std::string> names;
  // SDL counts subsystem users, so this init and quit pair does not shut down a capture that is
  // running.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1); name && *name) names.emplace_back(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

void SdlVoiceCapture::Stop() {
  if (device_ != 0) {
    // Closing ends the callbacks, so pending_ can be cleared below without a race.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  pending_.clear();
}

void SdlVoiceCapture::Callback(void* self, Uint8* stream, int len) {
  auto* capture = static_cast<SdlVoiceCapture*>(self);
  const auto* samples = reinterpret_cast<const std::int16_t*>(stream);
  // Two bytes make a sample. With 320-sample frames, a block of 500 yields one frame and leaves
  // 180 for the next call.
  capture->pending_.insert(capture->pending_.end(), samples, samples + len / 2);
  std::size_t at = 0;
  while (capture->pending_.size() - at >= kVoiceFrameSamples) {
    capture->sink_(std::span<const std::int16_t>(capture->pending_.data() + at, kVoiceFrameSamples));
    at += kVoiceFrameSamples;
  }
  capture->pending_.erase(capture->pending_.begin(), capture->pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace zindle
