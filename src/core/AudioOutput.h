#pragma once
// AudioOutput: the sound device as SoundManager sees it — one looping music source and one
// effects source. The engine layer implements it (SDL2_mixer); with none installed the game is
// silent and nothing fails. All calls are made on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

struct AudioClipHandle {
  std::uint32_t id = 0;
  friend bool operator==(AudioClipHandle, AudioClipHandle) = default;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Loads a clip by resource name ("FX/ButtonTap", or the music's resource); none when missing.
  virtual std::optional<AudioClipHandle> LoadClip(std::string_view resourceName) = 0;
  // Clips that will be loaded later: an output may decode them now, away from the frames that
  // first play them. LoadClip still decides what exists; this only saves it the time.
  virtual void PreloadClips(const std::vector<std::string>& resourceNames) { (void)resourceNames; }

  // Effects source.
  virtual void SetEffectsVolume(float volume) = 0;
  // Plays the clip once at `volume` over whatever plays (the source's volume is unchanged).
  virtual void PlayOneShot(AudioClipHandle clip, float volume) = 0;
  // Makes the clip the source's clip and starts it, replacing the current effect; the source
  // plays at its own volume.
  virtual void PlayOnEffectsSource(AudioClipHandle clip) = 0;
  virtual void StopEffects() = 0;
  // Silences the source, including what plays on it now, until unmuted. Effects are only
  // started while they are switched on, so stopping what plays is enough where the output
  // cannot mute a source.
  virtual void SetEffectsMuted(bool muted) {
    if (muted) StopEffects();
  }

  // Music source (always looping).
  virtual void SetMusicVolume(float volume) = 0;
  virtual void SetMusicClip(AudioClipHandle clip) = 0;
  virtual void PlayMusic() = 0;    // from the start of the clip
  virtual void PauseMusic() = 0;
  virtual void ResumeMusic() = 0;  // where it was paused; from the start when it was not
  virtual void StopMusic() = 0;
  virtual void SetMusicMuted(bool muted) = 0;
  virtual bool IsMusicPlaying() const = 0;
};

}  // namespace zindle
