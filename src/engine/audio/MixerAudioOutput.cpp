#include "engine/audio/MixerAudioOutput.h"

#include "core/Game.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

namespace zindle {

namespace {

// The mixer and the music stream are process-wide; the first output owns them.
bool mixerTaken = false;

constexpr int kSourceChannel = 0;  // the effects source; one-shots never land on it
constexpr int kOneShotGroup = 1;

int ToMixVolume(float volume) {
  if (!std::isfinite(volume)) return 0;
  return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

// A resource name is a relative path inside the assets: no root, no "..".
bool IsSafeResourceName(std::string_view name) {
  if (name.empty()) return false;
  std::filesystem::path p{std::string(name)};
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// Decodes a whole file. The stream is closed here rather than by the mixer, which leaves it open
// when the data cannot be decoded.
Mix_Chunk* DecodeFile(const std::filesystem::path& file) {
  SDL_RWops* rw = SDL_RWFromFile(file.string().c_str(), "rb");
  if (!rw) return nullptr;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 0);
  SDL_RWclose(rw);
  return chunk;
}

}  // namespace

MixerAudioOutput::MixerAudioOutput(std::filesystem::path assetsRoot)
    : MixerAudioOutput(std::move(assetsRoot), Options{}) {}

MixerAudioOutput::MixerAudioOutput(std::filesystem::path assetsRoot, Options options)
    : root_(std::move(assetsRoot)), options_(options) {
  if (mixerTaken) {
    silenceReason_ = "another audio output owns the mixer";
    return;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    silenceReason_ = std::string("audio unavailable: ") + SDL_GetError();
    Game::LogWarning(silenceReason_ + "; the game runs without sound");
    return;
  }
  ownsSdlAudio_ = true;
  // Ogg Vorbis is what the clips are made in; WAV needs no decoder library.
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(options_.frequency, MIX_DEFAULT_FORMAT, 2, options_.bufferSamples) != 0) {
    silenceReason_ = std::string("no audio device: ") + Mix_GetError();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ownsSdlAudio_ = false;
    Game::LogWarning(silenceReason_ + "; the game runs without sound");
    return;
  }
  const int channels = 1 + std::max(1, options_.effectChannels);
  Mix_AllocateChannels(channels);
  Mix_ReserveChannels(1);  // channel 0 only plays when asked for by number
  Mix_GroupChannels(kSourceChannel + 1, channels - 1, kOneShotGroup);
  Mix_Volume(kSourceChannel, ToMixVolume(effectsVolume_));
  mixerTaken = true;
  open_ = true;
  ApplyMusicVolume();
}

MixerAudioOutput::~MixerAudioOutput() { Close(); }

void MixerAudioOutput::StopPreloading() {
  {
    std::lock_guard lock(preloadMutex_);
    stopPreloading_ = true;
  }
  if (preloader_.joinable()) preloader_.join();
  // Decoded but never asked for.
  for (auto& p : preloads_) {
    if (p.chunk && !p.taken) Mix_FreeChunk(p.chunk);
    p.chunk = nullptr;
    p.done = true;
  }
  stopPreloading_ = false;
}

void MixerAudioOutput::PreloadClips(const std::vector<std::string>& resourceNames) {
  if (!open_) return;  // without a device nothing is decoded
  if (preloader_.joinable()) preloader_.join();
  std::vector<std::size_t> queued;
  {
    std::lock_guard lock(preloadMutex_);
    for (const std::string& name : resourceNames) {
      const bool loaded = std::any_of(clips_.begin(), clips_.end(), [&](const Clip& c) { return c.resource == name; });
      const bool listed =
          std::any_of(preloads_.begin(), preloads_.end(), [&](const Preload& p) { return p.resource == name; });
      if (loaded || listed) continue;
      auto file = ResolveResource(name);
      if (!file) continue;  // LoadClip reports it when it is asked for
      preloads_.push_back(Preload{name, *file});
      queued.push_back(preloads_.size() - 1);
    }
  }
  if (queued.empty()) return;
  preloader_ = std::thread([this, queued] {
    for (std::size_t i : queued) {
      std::filesystem::path file;
      {
        std::lock_guard lock(preloadMutex_);
        if (stopPreloading_) break;
        file = preloads_[i].file;
      }
      Mix_Chunk* chunk = DecodeFile(file);
      {
        std::lock_guard lock(preloadMutex_);
        preloads_[i].chunk = chunk;
        preloads_[i].done = true;
      }
      preloadDone_.notify_all();
    }
    // Whatever was left when asked to stop counts as done (not decoded).
    {
      std::lock_guard lock(preloadMutex_);
      for (std::size_t i : queued) preloads_[i].done = true;
    }
    preloadDone_.notify_all();
    SDL_TLSCleanup();  // the error texts SDL kept for this thread
  });
}

Mix_Chunk* MixerAudioOutput::TakePreloaded(std::string_view resource) {
  std::unique_lock lock(preloadMutex_);
  for (auto& p : preloads_) {
    if (p.resource != resource || p.taken) continue;
    preloadDone_.wait(lock, [&p] { return p.done; });
    p.taken = true;
    Mix_Chunk* chunk = p.chunk;
    p.chunk = nullptr;
    return chunk;
  }
  return nullptr;
}

void MixerAudioOutput::Close() {
  StopPreloading();
  if (open_) {
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    if (music_) Mix_FreeMusic(music_);
    for (auto& clip : clips_)
      if (clip.chunk) Mix_FreeChunk(clip.chunk);
    Mix_CloseAudio();
    Mix_Quit();
    mixerTaken = false;
    open_ = false;
  }
  music_ = nullptr;
  for (auto& clip : clips_) clip.chunk = nullptr;
  if (ownsSdlAudio_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ownsSdlAudio_ = false;
  }
}

std::optional<std::filesystem::path> MixerAudioOutput::ResolveResource(std::string_view resourceName) const {
  if (!IsSafeResourceName(resourceName)) return std::nullopt;
  const std::filesystem::path base = root_ / std::filesystem::path{std::string(resourceName)};
  std::error_code ec;
  // A name with its own extension is taken as it stands; otherwise the formats we ship.
  if (base.has_extension() && std::filesystem::is_regular_file(base, ec)) return base;
  for (const char* ext : {".ogg", ".wav"}) {
    std::filesystem::path candidate = base;
    candidate += ext;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<AudioClipHandle> MixerAudioOutput::LoadClip(std::string_view resourceName) {
  for (std::size_t i = 0; i < clips_.size(); ++i)
    if (clips_[i].resource == resourceName) return AudioClipHandle{static_cast<std::uint32_t>(i + 1)};
  auto file = ResolveResource(resourceName);
  if (!file) {
    Game::LogWarning("sound not found: " + std::string(resourceName));
    return std::nullopt;
  }
  Clip clip{std::string(resourceName), *file, nullptr};
  if (open_) {
    clip.chunk = TakePreloaded(resourceName);
    if (clip.chunk) ++clipsDecodedAhead_;
    if (!clip.chunk) clip.chunk = DecodeFile(*file);
    if (!clip.chunk) {  // present but not a sound we can decode
      Game::LogWarning("sound not loaded: " + file->string() + ": " + Mix_GetError());
      return std::nullopt;
    }
  }
  clips_.push_back(std::move(clip));
  return AudioClipHandle{static_cast<std::uint32_t>(clips_.size())};
}

MixerAudioOutput::Clip* MixerAudioOutput::Find(AudioClipHandle clip) {
  if (clip.id == 0 || clip.id > clips_.size()) return nullptr;
  return &clips_[clip.id - 1];
}

Mix_Chunk* MixerAudioOutput::ChunkOf(AudioClipHandle clip) {
  Clip* c = Find(clip);
  if (!c || !open_) return nullptr;
  if (!c->chunk) c->chunk = DecodeFile(c->file);  // was used as music before
  return c->chunk;
}

void MixerAudioOutput::SetEffectsVolume(float volume) {
  effectsVolume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  if (open_) Mix_Volume(kSourceChannel, ToMixVolume(effectsVolume_));
}

// A one-shot plays at the source's volume times its own, like any effect of that source.
void MixerAudioOutput::PlayOneShot(AudioClipHandle clip, float volume) {
  if (effectsMuted_) return;
  Mix_Chunk* chunk = ChunkOf(clip);
  if (!chunk) return;
  int channel = Mix_GroupAvailable(kOneShotGroup);
  if (channel < 0) {
    // Every channel is busy: the oldest one-shot makes room for the new one.
    channel = Mix_GroupOldest(kOneShotGroup);
    if (channel < 0) return;
    Mix_HaltChannel(channel);
  }
  // The channel is idle, so its volume can be set before it starts.
  Mix_Volume(channel, ToMixVolume(effectsVolume_ * (std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f)));
  if (Mix_PlayChannel(channel, chunk, 0) >= 0) ++effectsStarted_;
}

void MixerAudioOutput::PlayOnEffectsSource(AudioClipHandle clip) {
  if (effectsMuted_) return;
  Mix_Chunk* chunk = ChunkOf(clip);
  if (!chunk) return;
  Mix_HaltChannel(kSourceChannel);
  if (Mix_PlayChannel(kSourceChannel, chunk, 0) >= 0) ++effectsStarted_;
}

void MixerAudioOutput::StopEffects() {
  if (open_) Mix_HaltChannel(-1);  // the music stream is not a channel
}

void MixerAudioOutput::SetEffectsMuted(bool muted) {
  effectsMuted_ = muted;
  if (muted) StopEffects();
}

void MixerAudioOutput::SetMusicVolume(float volume) {
  musicVolume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  ApplyMusicVolume();
}

void MixerAudioOutput::ApplyMusicVolume() {
  if (open_) Mix_VolumeMusic(musicMuted_ ? 0 : ToMixVolume(musicVolume_));
}

void MixerAudioOutput::SetMusicClip(AudioClipHandle clip) {
  Clip* c = Find(clip);
  if (!c) return;
  if (musicClip_ == clip) return;
  StopMusic();
  if (music_) {
    Mix_FreeMusic(music_);
    music_ = nullptr;
  }
  musicClip_ = clip;
  if (!open_) return;
  // Music streams from its file; the decoded copy LoadClip made is not needed for it.
  if (c->chunk) {
    Mix_FreeChunk(c->chunk);
    c->chunk = nullptr;
  }
  music_ = Mix_LoadMUS(c->file.string().c_str());
}

void MixerAudioOutput::PlayMusic() {
  if (!musicClip_) return;
  musicPlaying_ = true;
  musicPaused_ = false;
  if (open_ && music_) {
    Mix_PlayMusic(music_, -1);
    ApplyMusicVolume();
  }
}

void MixerAudioOutput::PauseMusic() {
  if (!musicPlaying_) return;
  musicPaused_ = true;
  if (open_ && music_) Mix_PauseMusic();
}

void MixerAudioOutput::ResumeMusic() {
  if (musicPlaying_ && musicPaused_) {
    musicPaused_ = false;
    if (open_ && music_) Mix_ResumeMusic();
    return;
  }
  if (!musicPlaying_) PlayMusic();
}

void MixerAudioOutput::StopMusic() {
  musicPlaying_ = false;
  musicPaused_ = false;
  if (open_ && music_) Mix_HaltMusic();
}

void MixerAudioOutput::SetMusicMuted(bool muted) {
  musicMuted_ = muted;
  ApplyMusicVolume();
}

bool MixerAudioOutput::IsMusicPlaying() const {
  if (!musicPlaying_ || musicPaused_) return false;
  if (open_ && music_) return Mix_PlayingMusic() != 0 && Mix_PausedMusic() == 0;
  return true;
}

}  // namespace zindle
