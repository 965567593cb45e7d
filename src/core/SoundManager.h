#pragma once
// SoundManager: the app's one sound player, alive for the whole run. It owns the background
// music and the effects, loads effect clips on first use and caches them (a missing clip is
// cached as missing), and obeys the two switches kept in the device preferences: every play
// request checks isSFXEnabled / isMusicEnabled at the moment it plays. The sound itself goes
// through an AudioOutput; without one everything is silent.
//
// The play operations are static and act on `instance` (doing nothing when there is none), so
// callers write SoundManager::PlayOneShot(AudioClips::ClickSoft, 1.0f) anywhere.
#include <array>
#include <optional>
#include <string>

#include "core/AudioClips.h"
#include "core/AudioOutput.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"

namespace zindle {

class Scheduler;

// The designer-set initial volumes of the two sources.
struct SoundSettings {
  float musicVolume = 0.5f;
  float sfxVolume = 1.0f;
};

class SoundManager {
 public:
  // The first SoundManager created becomes `instance`; a later one is a duplicate that stays
  // inert (the owner drops it at once, see IsDuplicate).
  static inline SoundManager* instance = nullptr;
  // (muted)
  static inline Event<bool> onMusicToggleEvent;
  static inline Event<bool> onFXToggleEvent;

  // Repeats are timed on `scheduler` (the thread's current one when null).
  explicit SoundManager(AudioOutput* output = nullptr, SoundSettings settings = {}, Scheduler* scheduler = nullptr);
  ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  bool IsDuplicate() const { return instance != this; }
  // Plays the background music when music is on, and has the output decode every effect (the
  // voice lines in the current language) ahead of its first play.
  void Start();

  float musicVolume() const { return settings_.musicVolume; }
  float sfxVolume() const { return settings_.sfxVolume; }
  static constexpr double iterateOneShotClips = 0.2;  // seconds between repeats

  static void PlayOneShot(AudioClips clipName, float volume = 1.0f);
  static void PlayOneShot(AudioClipHandle clip, float volume = 1.0f);
  static void PlayOneShot(AudioClips clipName, int repeatCount, float volume);
  static void PlaySound(AudioClips clipName, float volume);
  static void PlaySound(AudioClipHandle clip, float volume);
  // The cached clip, loading "FX/<name>" on first use; none when it is missing.
  static std::optional<AudioClipHandle> LoadAudioClipWithName(AudioClips clipName);

  static void PlayBGMusic();
  static void PauseBGMusic();
  static void ResumeBGMusic();
  static void StopAllSFX();

  static void ToggleMusic();
  static void MuteMusic();
  static void UnMuteMusic();
  static void ToggleFX();
  static void MuteSFX();
  static void UnMuteSFX();

  static void ToggleGlobalAudio(bool) {}
  static void DuckAudio(bool) {}

 private:
  struct CacheEntry {
    bool loaded = false;
    std::optional<AudioClipHandle> clip;
    std::string language;  // a voice line: the language it was loaded for
  };
  bool CanPlayEffects() const;
  void PreloadEffects();
  void PlayOneShotNow(AudioClipHandle clip, float volume);

  AudioOutput* output_;
  SoundSettings settings_;
  Scheduler* scheduler_;
  CancellationSource repeats_;
  std::array<CacheEntry, kAudioClipCount> audioClipsMap{};
  bool musicClipSet_ = false;
};

}  // namespace zindle
