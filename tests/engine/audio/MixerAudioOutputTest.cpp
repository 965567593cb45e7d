/*
 * Tests the mixer-backed audio output against SDL's dummy driver, so the results do not depend on
 * sound hardware. A test picks the driver first and then builds an output on an asset folder,
 * loads clips by resource name into handles, and plays those handles as one-shots, on the effects
 * source or as music. What happened is read back from counters and state, such as effectsStarted
 * and IsMusicPlaying, not from the sound itself. Further tests cover failed loads, decoding ahead,
 * a missing device and a second output, and the last one drives the output through SoundManager.
 */
#include "engine/audio/MixerAudioOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AudioClips.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/Scheduler.h"

namespace zindle {
namespace {

// The build supplies this folder as a macro, so the tests do not depend on the working directory.
const std::filesystem::path kAssets = ZINDLE_ASSETS_DIR;

// Runs one test with SDL's audio driver chosen by name, restoring the environment afterwards.
class AudioDriver {
 public:
  // SDL reads this variable when it opens audio, so the guard must be declared before the output.
  // Being destroyed in reverse order, the output is then closed before the old value comes back.
  explicit AudioDriver(const char* driver) {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("SDL_AUDIODRIVER")) saved_ = old;
    setenv("SDL_AUDIODRIVER", driver, 1);
  }
  ~AudioDriver() {
    if (saved_) setenv("SDL_AUDIODRIVER", saved_->c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
  }

 private:
  // Empty means the variable was not set at all, in which case the destructor removes it instead
  // of setting it to an empty string.
  std::optional<std::string> saved_;
};

TEST(MixerAudioOutput, EveryClipHasAFileThatDecodes) {
  AudioDriver driver("dummy");
  MixerAudioOutput out(kAssets);
  ASSERT_TRUE(out.hasDevice()) << out.silenceReason();
  for (int i = 0; i < kAudioClipCount; ++i) {
    const auto clip = static_cast<AudioClips>(i);
    const std::string resource = AudioClipResource(clip);
    auto file = out.ResolveResource(resource);
    ASSERT_TRUE(file) << resource << " has no file under " << kAssets;
    EXPECT_EQ(file->parent_path().filename(), "FX");
    // The stem is compared as text because a file system that ignores case would also find a
    // wrongly spelled file.
    EXPECT_EQ(file->stem(), std::string(AudioClipName(clip)));  // spelled exactly, case included
    EXPECT_TRUE(out.LoadClip(resource)) << resource << " does not decode";
  }
}

TEST(MixerAudioOutput, BackgroundMusicLoopsPausesAndResumes) {
  AudioDriver driver("dummy");
  MixerAudioOutput out(kAssets);
  ASSERT_TRUE(out.hasDevice()) << out.silenceReason();
  auto music = out.LoadClip("Music/Background");
  ASSERT_TRUE(music);
  EXPECT_FALSE(out.IsMusicPlaying());
  out.PlayMusic();  // no clip yet: nothing to play
  EXPECT_FALSE(out.IsMusicPlaying());
  out.SetMusicClip(*music);
  out.PlayMusic();
  EXPECT_TRUE(out.IsMusicPlaying());
  out.SetMusicMuted(true);
  EXPECT_TRUE(out.IsMusicPlaying()) << "muting keeps the music running";
  out.PauseMusic();
  EXPECT_FALSE(out.IsMusicPlaying());
  out.ResumeMusic();
  EXPECT_TRUE(out.IsMusicPlaying());
  out.StopMusic();
  EXPECT_FALSE(out.IsMusicPlaying());
  out.ResumeMusic();  // resuming stopped music starts it again
  EXPECT_TRUE(out.IsMusicPlaying());
}

TEST(MixerAudioOutput, EffectsOverlapAndTheSourceReplaces) {
  AudioDriver driver("dummy");
  // Two channels are fewer than the five one-shots below, which forces the output to reuse a
  // channel that is still busy.
  MixerAudioOutput out(kAssets, {.frequency = 22050, .effectChannels = 2, .bufferSamples = 1024});
  ASSERT_TRUE(out.hasDevice()) << out.silenceReason();
  auto tap = out.LoadClip("FX/ButtonTap");
  auto voice = out.LoadClip("FX/VoiceTutStepZero");
  ASSERT_TRUE(tap && voice);
  EXPECT_EQ(out.LoadClip("FX/ButtonTap"), tap) << "a resource loads once";
  // More one-shots than channels: the oldest makes room, none is refused.
  for (int i = 0; i < 5; ++i) out.PlayOneShot(*voice, 1.0f);
  EXPECT_EQ(out.effectsStarted(), 5);
  out.PlayOnEffectsSource(*tap);
  out.PlayOnEffectsSource(*voice);
  // The counter records starts, not sounds still playing, so the second call on the effects source
  // counts although it replaces the first: 5 + 2 = 7.
  EXPECT_EQ(out.effectsStarted(), 7);
  out.PlayOneShot(AudioClipHandle{999}, 1.0f);  // unknown handle: ignored
  EXPECT_EQ(out.effectsStarted(), 7);
  out.SetEffectsMuted(true);
  out.PlayOneShot(*tap, 1.0f);
  out.PlayOnEffectsSource(*tap);
  EXPECT_EQ(out.effectsStarted(), 7) << "muted effects stay silent";
  out.SetEffectsMuted(false);
  out.PlayOneShot(*tap, 1.0f);
  EXPECT_EQ(out.effectsStarted(), 8);
  out.StopEffects();
}

TEST(MixerAudioOutput, MissingBrokenAndEscapingResourcesLoadNothing) {
  AudioDriver driver("dummy");
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("zindle-audio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "FX");
  std::ofstream(dir / "FX" / "Broken.ogg") << "not a sound";
  std::ofstream(dir / "Outside.wav") << "RIFF";
  {
    // The root is the inner folder, which puts Outside.wav one level above it. The relative and
    // the absolute name below both point there.
    MixerAudioOutput out(dir / "FX");
    ASSERT_TRUE(out.hasDevice()) << out.silenceReason();
    EXPECT_FALSE(out.LoadClip("NoSuchClip"));
    EXPECT_FALSE(out.LoadClip("Broken")) << "a file that does not decode is no clip";
    EXPECT_FALSE(out.LoadClip("../Outside"));
    EXPECT_FALSE(out.LoadClip((dir / "Outside").string()));
    EXPECT_FALSE(out.LoadClip(""));
  }
  // The output went out of scope above, so it no longer uses the folder when it is deleted.
  std::filesystem::remove_all(dir);
}

TEST(MixerAudioOutput, PreloadedClipsAreTakenDecodedAndTheRestLoadsAsBefore) {
  AudioDriver driver("dummy");
  const auto dir = std::filesystem::temp_directory_path() / ("zindle-preload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "FX");
  std::filesystem::copy_file(kAssets / "FX" / "Ding.ogg", dir / "FX" / "Ding.ogg");
  std::filesystem::copy_file(kAssets / "FX" / "Slide.ogg", dir / "FX" / "Slide.ogg");
  std::ofstream(dir / "FX" / "Broken.ogg") << "not a sound";
  {
    MixerAudioOutput out(dir);
    ASSERT_TRUE(out.hasDevice()) << out.silenceReason();
    auto slide = out.LoadClip("FX/Slide");  // loaded before: not decoded again
    ASSERT_TRUE(slide);
    // Of these six entries Ding alone adds to clipsDecodedAhead: Slide is already loaded, Ding is
    // listed twice but is one clip, and the broken, missing and escaping names yield nothing. Bad
    // names in the list must not stop the good ones.
    out.PreloadClips({"FX/Ding", "FX/Slide", "FX/Broken", "FX/NoSuchClip", "../FX/Ding", "FX/Ding"});
    auto ding = out.LoadClip("FX/Ding");
    ASSERT_TRUE(ding);
    EXPECT_EQ(out.clipsDecodedAhead(), 1);
    EXPECT_EQ(out.LoadClip("FX/Ding"), ding) << "one clip per resource";
    EXPECT_EQ(out.LoadClip("FX/Slide"), slide);
    EXPECT_FALSE(out.LoadClip("FX/Broken")) << "a file that does not decode is still no clip";
    EXPECT_FALSE(out.LoadClip("FX/NoSuchClip"));
    EXPECT_FALSE(out.LoadClip("../FX/Ding"));
    out.PlayOneShot(*ding, 1.0f);
    out.PlayOnEffectsSource(*ding);
    EXPECT_EQ(out.effectsStarted(), 2) << "a preloaded clip plays";
    EXPECT_EQ(out.clipsDecodedAhead(), 1);
  }
  {
    // Closed while decoding, and with sounds decoded that nobody asked for.
    MixerAudioOutput out(kAssets);
    std::vector<std::string> all;
    for (int i = 0; i < kAudioClipCount; ++i) all.push_back(AudioClipResource(static_cast<AudioClips>(i)));
    out.PreloadClips(all);
  }
  std::filesystem::remove_all(dir);
}

TEST(MixerAudioOutput, WithoutADeviceEverythingIsSilentAndNothingFails) {
  // SDL knows no driver of this name, so opening audio fails even on a machine that has a sound
  // card.
  AudioDriver driver("no-such-driver");
  MixerAudioOutput out(kAssets);
  EXPECT_FALSE(out.hasDevice());
  EXPECT_FALSE(out.silenceReason().empty());
  auto tap = out.LoadClip("FX/ButtonTap");
  ASSERT_TRUE(tap) << "clips still resolve, so a cache of them stays meaningful";
  EXPECT_FALSE(out.LoadClip("FX/NoSuchClip"));
  out.SetEffectsVolume(0.5f);
  out.PlayOneShot(*tap, 1.0f);
  out.PlayOnEffectsSource(*tap);
  out.StopEffects();
  EXPECT_EQ(out.effectsStarted(), 0);
  // The music source still keeps its state, so switching music on and off behaves the same.
  auto music = out.LoadClip("Music/Background");
  ASSERT_TRUE(music);
  out.SetMusicClip(*music);
  out.PlayMusic();
  EXPECT_TRUE(out.IsMusicPlaying());
  out.PauseMusic();
  EXPECT_FALSE(out.IsMusicPlaying());
}

TEST(MixerAudioOutput, OnlyOneOutputOwnsTheMixer) {
  AudioDriver driver("dummy");
  MixerAudioOutput first(kAssets);
  ASSERT_TRUE(first.hasDevice()) << first.silenceReason();
  {
    // The inner scope destroys the second output while the first is still in use. Its destructor
    // must not close a mixer it never got, or the one-shot below would not start.
    MixerAudioOutput second(kAssets);
    EXPECT_FALSE(second.hasDevice());
  }
  // The silent second one leaves the first one's mixer alone.
  auto tap = first.LoadClip("FX/ButtonTap");
  ASSERT_TRUE(tap);
  first.PlayOneShot(*tap, 1.0f);
  EXPECT_EQ(first.effectsStarted(), 1);
}

}  // namespace
}  // namespace zindle

namespace zindle {
namespace {

// The sound manager's rules on the real output: switches, repeats and the background music.
TEST(MixerAudioOutput, SoundManagerPlaysThroughItAndObeysTheSwitches) {
  AudioDriver driver("dummy");
  PreferenceStore store;
  PlayerPreference preferences(store);  // first launch: music and effects on
  ManualClock clock;
  Scheduler scheduler(clock);
  MixerAudioOutput out(kAssets);
  ASSERT_TRUE(out.hasDevice()) << out.silenceReason();
  // The sound manager is declared last and so destroyed first, while the output and scheduler it
  // was given pointers to still exist. The static calls below reach this instance.
  SoundManager sound(&out, {}, &scheduler);
  sound.Start();
  EXPECT_TRUE(out.IsMusicPlaying()) << "the skin's background music plays";

  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  EXPECT_EQ(out.effectsStarted(), 1);
  // All effects were requested in advance, yet the count is 1: it goes up when a clip decoded
  // ahead is taken for use, not when it is decoded.
  EXPECT_EQ(out.clipsDecodedAhead(), 1) << "Start had every effect decoded ahead of its first play";
  SoundManager::PlayOneShot(AudioClips::SlideTwo, 3, 1.0f);
  // The repeats start at 0, 0.2 and 0.4 s, so 0.5 s covers all three: 1 + 3 = 4.
  scheduler.AdvanceBy(0.5);
  EXPECT_EQ(out.effectsStarted(), 4) << "three repeats, 0.2 s apart";

  SoundManager::MuteSFX();
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  // Switching effects on again must not bring back the tap asked for while they were off, so the
  // count stays at 4.
  SoundManager::UnMuteSFX();
  EXPECT_EQ(out.effectsStarted(), 4) << "nothing played while off, and nothing replayed";

  SoundManager::MuteMusic();
  // The switch is also written to the preferences, not just to the output.
  EXPECT_FALSE(PlayerPreference::isMusicEnabled());
  SoundManager::UnMuteMusic();
  EXPECT_TRUE(out.IsMusicPlaying());
}

}  // namespace
}  // namespace zindle
