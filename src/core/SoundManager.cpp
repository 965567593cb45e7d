/*
 * Turns play requests into calls on an AudioOutput after checking the stored switches. Effects
 * asked for by name pass through the cache in LoadAudioClipWithName and then go out as one-shots
 * or on the effects source. Repeats are scheduled with a token from repeats_, which StopAllSFX and
 * the destructor cancel. The mute calls store the switch, then tell the output, then raise their
 * event; the storing and the event happen even when no manager exists.
 */
#include "core/SoundManager.h"

#include "core/GameData.h"
#include "core/Localization.h"
#include "core/PlayerPreference.h"
#include "platform/Scheduler.h"

#include <string>
#include <vector>

namespace zindle {

SoundManager::SoundManager(AudioOutput* output, SoundSettings settings, Scheduler* scheduler)
    : output_(output), settings_(settings), scheduler_(scheduler) {
  // Returning before the output is touched keeps a duplicate from resetting the volumes the first
  // manager set.
  if (instance) return;  // a duplicate: inert
  instance = this;
  if (output_) {
    output_->SetMusicVolume(settings_.musicVolume);
    output_->SetEffectsVolume(settings_.sfxVolume);
  }
}

// Repeats look up `instance` when they fire, so uncancelled ones could play through a manager
// created later. A duplicate must not clear `instance`, or dropping it would silence the live
// manager.
SoundManager::~SoundManager() {
  repeats_.Cancel();
  if (instance == this) instance = nullptr;
}

void SoundManager::Start() {
  if (IsDuplicate()) return;
  PlayBGMusic();
  PreloadEffects();
}

// Only the output prepares the clips here; audioClipsMap is not touched and still fills on first
// use.
void SoundManager::PreloadEffects() {
  if (!output_) return;
  const std::string language(LanguageCodeName(Localization::Instance().CurrentLanguage()));
  std::vector<std::string> resources;
  for (int i = 0; i < kAudioClipCount; ++i) {
    const auto clip = static_cast<AudioClips>(i);
    resources.push_back(IsVoiceClip(clip) ? AudioClipResource(clip, language) : AudioClipResource(clip));
  }
  output_->PreloadClips(resources);
}

bool SoundManager::CanPlayEffects() const { return output_ && PlayerPreference::isSFXEnabled(); }

void SoundManager::PlayOneShotNow(AudioClipHandle clip, float volume) {
  if (CanPlayEffects()) output_->PlayOneShot(clip, volume);
}

// Each entry holds one clip and the language it was loaded for. Other clips than voice lines use
// an empty language, so they load once; a voice line is loaded again whenever the language differs
// from the one in its entry.
std::optional<AudioClipHandle> SoundManager::LoadAudioClipWithName(AudioClips clipName) {
  SoundManager* self = instance;
  const auto index = static_cast<std::size_t>(clipName);
  if (!self || index >= self->audioClipsMap.size()) return std::nullopt;
  CacheEntry& entry = self->audioClipsMap[index];
  // A voice line speaks the current language; a line not recorded in it is spoken in English.
  const std::string language = IsVoiceClip(clipName)
                                   ? std::string(LanguageCodeName(Localization::Instance().CurrentLanguage()))
                                   : std::string();
  if (!entry.loaded || entry.language != language) {
    // Cached even when missing, so a missing file is looked for once only.
    entry.loaded = true;
    entry.language = language;
    // The old clip goes first, so a failed load leaves none rather than the line in the previous
    // language.
    entry.clip.reset();
    if (self->output_) {
      entry.clip = self->output_->LoadClip(AudioClipResource(clipName, language));
      // The English clip is kept under the language asked for, so the next request finds it
      // without trying both files again.
      if (!entry.clip && !language.empty()) entry.clip = self->output_->LoadClip(AudioClipResource(clipName));
    }
  }
  return entry.clip;
}

void SoundManager::PlayOneShot(AudioClips clipName, float volume) {
  SoundManager* self = instance;
  // Tested before the lookup, so no clip is loaded while effects are off.
  if (!self || !self->CanPlayEffects()) return;
  if (auto clip = LoadAudioClipWithName(clipName)) self->PlayOneShotNow(*clip, volume);
}

void SoundManager::PlayOneShot(AudioClipHandle clip, float volume) {
  if (SoundManager* self = instance) self->PlayOneShotNow(clip, volume);
}

// The first play comes at once and the others 0.2 seconds apart: a count of 3 plays at 0, 0.2 and
// 0.4 seconds. Without a scheduler only the first is played.
void SoundManager::PlayOneShot(AudioClips clipName, int repeatCount, float volume) {
  SoundManager* self = instance;
  if (!self || repeatCount <= 0) return;
  PlayOneShot(clipName, volume);
  Scheduler* scheduler = self->scheduler_ ? self->scheduler_ : Scheduler::CurrentOrNull();
  if (!scheduler) return;
  // Each repeat checks the switch when its time comes; a repeat while effects are off is lost.
  for (int i = 1; i < repeatCount; ++i) {
    scheduler->After(iterateOneShotClips * i, [clipName, volume] { PlayOneShot(clipName, volume); },
                     self->repeats_.Token());
  }
}

void SoundManager::PlaySound(AudioClips clipName, float volume) {
  SoundManager* self = instance;
  if (!self || !self->CanPlayEffects()) return;
  if (auto clip = LoadAudioClipWithName(clipName)) PlaySound(*clip, volume);
}

void SoundManager::PlaySound(AudioClipHandle clip, float volume) {
  SoundManager* self = instance;
  if (!self || !self->CanPlayEffects()) return;
  // Unlike a one-shot's volume, this one is set on the output itself and stays until
  // SetEffectsVolume is called again.
  self->output_->SetEffectsVolume(volume);
  self->output_->PlayOnEffectsSource(clip);
}

// The clip is given to the output once, even with music off, so that a later unmute can play it.
// An empty name or a failed load leaves musicClipSet_ false, and the next call tries again.
void SoundManager::PlayBGMusic() {
  SoundManager* self = instance;
  if (!self || !self->output_) return;
  if (!self->musicClipSet_) {
    const std::string& resource = GameData::Current().backgroundMusicClip;
    auto clip = resource.empty() ? std::nullopt : self->output_->LoadClip(resource);
    if (!clip) return;
    self->output_->SetMusicClip(*clip);
    self->musicClipSet_ = true;
  }
  if (PlayerPreference::isMusicEnabled()) self->output_->PlayMusic();
}

void SoundManager::PauseBGMusic() {
  if (SoundManager* self = instance; self && self->output_) self->output_->PauseMusic();
}

void SoundManager::ResumeBGMusic() {
  SoundManager* self = instance;
  if (!self || !self->output_ || !PlayerPreference::isMusicEnabled()) return;
  // With no clip set there is nothing to resume, so the music is started from the beginning of the
  // normal path.
  if (!self->musicClipSet_) {
    PlayBGMusic();
    return;
  }
  self->output_->ResumeMusic();
}

void SoundManager::StopAllSFX() {
  SoundManager* self = instance;
  if (!self) return;
  // Pending repeats belong to the effects that are being stopped.
  self->repeats_.Cancel();
  // A new source gives later repeats a token that has not been cancelled.
  self->repeats_ = CancellationSource();
  if (self->output_) self->output_->StopEffects();
}

void SoundManager::ToggleMusic() {
  if (PlayerPreference::isMusicEnabled()) {
    MuteMusic();
  } else {
    UnMuteMusic();
  }
}

void SoundManager::MuteMusic() {
  PlayerPreference::isMusicEnabled(false);
  if (SoundManager* self = instance; self && self->output_) self->output_->SetMusicMuted(true);
  // The event carries the muted state, the opposite of the stored switch.
  onMusicToggleEvent.Raise(true);
}

void SoundManager::UnMuteMusic() {
  // Stored before anything else because PlayBGMusic reads the switch and would not play if it were
  // still off.
  PlayerPreference::isMusicEnabled(true);
  if (SoundManager* self = instance; self && self->output_) {
    self->output_->SetMusicMuted(false);
    // Music that was off at Start has a clip at most but was never played, so lifting the mute
    // alone would not be enough.
    if (!self->output_->IsMusicPlaying()) PlayBGMusic();
  }
  onMusicToggleEvent.Raise(false);
}

void SoundManager::ToggleFX() {
  if (PlayerPreference::isSFXEnabled()) {
    MuteSFX();
  } else {
    UnMuteSFX();
  }
}

// Mutes the output but leaves pending repeats scheduled, unlike StopAllSFX; they are heard if
// effects are on again when they fall due.
void SoundManager::MuteSFX() {
  PlayerPreference::isSFXEnabled(false);
  if (SoundManager* self = instance; self && self->output_) self->output_->SetEffectsMuted(true);
  onFXToggleEvent.Raise(true);
}

void SoundManager::UnMuteSFX() {
  PlayerPreference::isSFXEnabled(true);
  if (SoundManager* self = instance; self && self->output_) self->output_->SetEffectsMuted(false);
  onFXToggleEvent.Raise(false);
}

}  // namespace zindle
