#pragma once
// MixerAudioOutput: the sound device behind SoundManager, on SDL2_mixer. Music streams from its
// file on the mixer's music stream (always looping); effects are decoded once and played on a set
// of mixer channels: one reserved channel is the effects "source" (PlaySound replaces what it
// plays), the others take overlapping one-shots. When there is no audio device (SDL's audio
// cannot start, the dummy driver aside, or the device cannot be opened) every call still
// succeeds and nothing is heard; clips are then only checked for existence. Only one instance
// can own the mixer at a time; a second one stays silent. Main thread only; clips named to
// PreloadClips are decoded on a thread of the output's own.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/AudioOutput.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace zindle {

class MixerAudioOutput final : public AudioOutput {
 public:
  struct Options {
    int frequency = 22050;     // the clips are made at 22.05 kHz
    int effectChannels = 16;   // one-shots that can overlap, besides the effects source
    int bufferSamples = 1024;
  };

  // Resource names resolve under `assetsRoot` ("FX/ButtonTap" -> <root>/FX/ButtonTap.ogg|.wav).
  explicit MixerAudioOutput(std::filesystem::path assetsRoot);
  MixerAudioOutput(std::filesystem::path assetsRoot, Options options);
  ~MixerAudioOutput() override;
  MixerAudioOutput(const MixerAudioOutput&) = delete;
  MixerAudioOutput& operator=(const MixerAudioOutput&) = delete;

  // True when sound really reaches a device (the dummy driver counts as one).
  bool hasDevice() const { return open_; }
  // Why there is no device; empty when there is one.
  const std::string& silenceReason() const { return silenceReason_; }

  // The file a resource name stands for; none when it does not exist or leaves the assets root.
  std::optional<std::filesystem::path> ResolveResource(std::string_view resourceName) const;

  std::optional<AudioClipHandle> LoadClip(std::string_view resourceName) override;
  // Decodes the clips on a background thread (one at a time, in order), so that their first
  // LoadClip takes the decoded sound instead of decoding it on the frame; a LoadClip of a clip
  // still being decoded waits for it. Names that do not resolve to a file, or are loaded or
  // queued already, are skipped. A second call waits for the first one's decoding to end.
  void PreloadClips(const std::vector<std::string>& resourceNames) override;

  void SetEffectsVolume(float volume) override;
  void PlayOneShot(AudioClipHandle clip, float volume) override;
  void PlayOnEffectsSource(AudioClipHandle clip) override;
  void StopEffects() override;
  // Muted effects stop at once and new ones stay silent until unmuted.
  void SetEffectsMuted(bool muted) override;

  void SetMusicVolume(float volume) override;
  void SetMusicClip(AudioClipHandle clip) override;
  void PlayMusic() override;
  void PauseMusic() override;
  void ResumeMusic() override;
  void StopMusic() override;
  void SetMusicMuted(bool muted) override;
  bool IsMusicPlaying() const override;

  // Effects started so far (one-shots and source plays that reached a mixer channel). Lets
  // headless tests see that a request really played.
  int effectsStarted() const { return effectsStarted_; }
  // Clips that LoadClip took decoded from PreloadClips.
  int clipsDecodedAhead() const { return clipsDecodedAhead_; }

 private:
  struct Clip {
    std::string resource;
    std::filesystem::path file;
    Mix_Chunk* chunk = nullptr;  // decoded effect; null without a device or when used as music
  };

  // A clip given to PreloadClips; guarded by preloadMutex_ once the thread runs.
  struct Preload {
    std::string resource;
    std::filesystem::path file;
    Mix_Chunk* chunk = nullptr;
    bool done = false;   // decoded (or failed to)
    bool taken = false;  // LoadClip has it
  };

  Clip* Find(AudioClipHandle clip);
  // The preloaded sound of a resource, waiting for its decoding; null when it was not preloaded
  // or did not decode (the caller decodes it itself then, for the error).
  Mix_Chunk* TakePreloaded(std::string_view resource);
  void StopPreloading();
  Mix_Chunk* ChunkOf(AudioClipHandle clip);
  void ApplyMusicVolume();
  void Close();

  std::filesystem::path root_;
  Options options_;
  bool open_ = false;
  bool ownsSdlAudio_ = false;
  std::string silenceReason_;
  std::vector<Clip> clips_;  // handle id = index + 1

  float effectsVolume_ = 1.0f;
  bool effectsMuted_ = false;
  float musicVolume_ = 1.0f;
  bool musicMuted_ = false;
  std::optional<AudioClipHandle> musicClip_;
  Mix_Music* music_ = nullptr;
  bool musicPlaying_ = false;  // as the caller sees it, with or without a device
  bool musicPaused_ = false;
  int effectsStarted_ = 0;
  int clipsDecodedAhead_ = 0;

  std::mutex preloadMutex_;
  std::condition_variable preloadDone_;
  std::vector<Preload> preloads_;
  bool stopPreloading_ = false;
  std::thread preloader_;
};

}  // namespace zindle
