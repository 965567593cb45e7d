/*
 * Checks sound playback against an output that records its calls, with a hand-driven clock
 * stamping each one. The static functions act through SoundManager::instance, which is the first
 * manager built, while the on/off switches are kept in PlayerPreference. Repeated effects wait in
 * the scheduler, so a test must advance it before comparing the recorded calls. Clip lookups are
 * cached, found or missing, which is why loads are recorded apart from plays. The closing tests
 * tie the clip enumeration to its name table and to the files on disk.
 */
#include "core/SoundManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "CoreStateFixture.h"
#include "core/Localization.h"
#include "platform/Scheduler.h"

namespace zindle {
namespace {

using Calls = std::vector<std::string>;

// Members are declared in order of dependency: the scheduler uses the clock, and the manager holds
// a pointer to the audio output. Destruction runs in reverse, so neither is left with a dead
// object.
struct SoundManagerTest : testing::CoreStateFixture {
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  testing::RecordingAudioOutput audio;
  // Optional so that a test can run without a manager, end one midway or build one with other
  // settings.
  std::optional<SoundManager> sound;

  void SetUp() override {
    CoreStateFixture::SetUp();
    // With a clock attached, recorded calls begin with their time, such as "t=200ms"; without one
    // they have no such prefix.
    audio.clock = &clock;
  }
  void TearDown() override {
    // Members are destroyed only after TearDown has finished, so the manager is ended here, while
    // the base fixture is still set up.
    sound.reset();
    CoreStateFixture::TearDown();
  }
  void Create() {
    sound.emplace(&audio, SoundSettings{0.4f, 0.9f});
    // Forgets what construction recorded, so expected lists start with the test's own actions.
    audio.calls.clear();
  }
};

TEST_F(SoundManagerTest, EffectsOffPlaysNothingAndNothingIsReplayedLater) {
  PlayerPreference::isSFXEnabled(false);
  Create();
  SoundManager::PlayOneShot(AudioClips::ButtonTap);
  SoundManager::PlaySound(AudioClips::Slide, 0.5f);
  SoundManager::UnMuteSFX();
  // Gives anything wrongly queued while effects were off the time to play. The dropped sounds must
  // not turn up after the unmute.
  scheduler.AdvanceBy(5.0);
  EXPECT_EQ(audio.calls, (Calls{"t=0ms unmute sfx"}));
  SoundManager::PlayOneShot(AudioClips::ButtonTap);
  EXPECT_EQ(audio.calls.back(), "t=5000ms oneshot FX/ButtonTap 1.00");
}

TEST_F(SoundManagerTest, RepeatedOneShotPlaysTimesApart) {
  Create();
  // Three repeats 0.2 seconds apart play at 0, 200 and 400 ms, the first one immediately.
  SoundManager::PlayOneShot(AudioClips::SlideTwo, 3, 1.0f);
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(audio.calls, (Calls{"t=0ms oneshot FX/SlideTwo 1.00", "t=200ms oneshot FX/SlideTwo 1.00",
                                "t=400ms oneshot FX/SlideTwo 1.00"}));
  EXPECT_EQ(audio.loads, (Calls{"FX/SlideTwo"}));  // loaded once, then cached
}

TEST_F(SoundManagerTest, RepeatsCheckTheSwitchWhenTheyPlayAndEndWithTheManager) {
  Create();
  SoundManager::PlayOneShot(AudioClips::Slide, 4, 0.5f);
  scheduler.AdvanceBy(0.25);
  // Repeats fall due at 0, 200, 400 and 600 ms. The switch is off from 250 to 450 ms, so the third
  // is skipped and not made up for later, and the manager ends at 450 ms, before the fourth.
  PlayerPreference::isSFXEnabled(false);
  scheduler.AdvanceBy(0.2);
  PlayerPreference::isSFXEnabled(true);
  sound.reset();  // the fourth repeat dies with the manager
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(audio.calls, (Calls{"t=0ms oneshot FX/Slide 0.50", "t=200ms oneshot FX/Slide 0.50"}));
  EXPECT_EQ(scheduler.PendingCount(), 0u);

  Create();
  SoundManager::PlayOneShot(AudioClips::Slide, 3, 1.0f);
  // Stopping has to cancel the two waiting repeats as well as silence the output. The clock was
  // not reset, so the times read 0.25 + 0.2 + 1.0 seconds, or 1450 ms.
  SoundManager::StopAllSFX();
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(audio.calls, (Calls{"t=1450ms oneshot FX/Slide 1.00", "t=1450ms stop sfx"}));
}

TEST_F(SoundManagerTest, UnMuteStartsMusicThatNeverStarted) {
  PlayerPreference::isMusicEnabled(false);
  Create();
  sound->Start();
  EXPECT_FALSE(audio.musicPlaying);
  // Resuming only continues music that is allowed to play; it does not override the stored switch.
  SoundManager::ResumeBGMusic();
  EXPECT_FALSE(audio.musicPlaying);
  std::vector<bool> toggles;
  auto sub = SoundManager::onMusicToggleEvent.Subscribe([&](bool muted) { toggles.push_back(muted); });
  // Start skipped the music while it was off, so unmuting has to set the clip and begin playback
  // too, not just lift the mute.
  SoundManager::UnMuteMusic();
  EXPECT_TRUE(audio.musicPlaying);
  EXPECT_TRUE(PlayerPreference::isMusicEnabled());
  EXPECT_EQ(audio.calls, (Calls{"t=0ms music clip Music/Background", "t=0ms music unmute", "t=0ms music play"}));
  SoundManager::ToggleMusic();
  EXPECT_FALSE(PlayerPreference::isMusicEnabled());
  EXPECT_EQ(audio.calls.back(), "t=0ms music mute");
  // The event carries the muted state, the opposite of isMusicEnabled: false for the unmute, then
  // true for the toggle.
  EXPECT_EQ(toggles, (std::vector<bool>{false, true}));
}

TEST_F(SoundManagerTest, StartPlaysMusicWhenOnAndSetsTheVolumes) {
  // Built directly, because Create would erase the volume calls this test expects.
  sound.emplace(&audio, SoundSettings{0.4f, 0.9f});
  sound->Start();
  EXPECT_EQ(audio.calls, (Calls{"t=0ms music volume 0.40", "t=0ms sfx volume 0.90",
                                "t=0ms music clip Music/Background", "t=0ms music play"}));
  audio.calls.clear();
  SoundManager::PauseBGMusic();
  SoundManager::ResumeBGMusic();
  // Paused music is resumed, not played again from a newly set clip.
  EXPECT_EQ(audio.calls, (Calls{"t=0ms music pause", "t=0ms music resume"}));
}

TEST_F(SoundManagerTest, MissingClipsAreCachedAsMissing) {
  audio.missing = {"FX/Ding"};
  Create();
  SoundManager::PlayOneShot(AudioClips::Ding);
  SoundManager::PlaySound(AudioClips::Ding, 1.0f);
  SoundManager::PlayOneShot(AudioClips::Ding, 3, 1.0f);
  scheduler.AdvanceBy(1.0);
  EXPECT_TRUE(audio.calls.empty());
  // Three play requests cause one load attempt, because the failure is remembered like a loaded
  // clip.
  EXPECT_EQ(audio.loads, (Calls{"FX/Ding"}));
  EXPECT_FALSE(SoundManager::LoadAudioClipWithName(AudioClips::Ding));
  // 99 lies beyond the 33 clips, so the lookup must reject it before using it as an index.
  EXPECT_FALSE(SoundManager::LoadAudioClipWithName(static_cast<AudioClips>(99)));
}

TEST_F(SoundManagerTest, PlaySoundReplacesAtItsVolume) {
  Create();
  SoundManager::PlaySound(AudioClips::LevelWin, 0.7f);
  // The volume is set on the output before the clip starts, whereas a one-shot carries its volume
  // in its own call.
  EXPECT_EQ(audio.calls, (Calls{"t=0ms sfx volume 0.70", "t=0ms source FX/LevelWin"}));
}

TEST_F(SoundManagerTest, EffectSwitchIsStoredAndAnnounced) {
  Create();
  std::vector<bool> toggles;
  auto sub = SoundManager::onFXToggleEvent.Subscribe([&](bool muted) { toggles.push_back(muted); });
  SoundManager::ToggleFX();
  EXPECT_FALSE(PlayerPreference::isSFXEnabled());
  SoundManager::ToggleFX();
  EXPECT_TRUE(PlayerPreference::isSFXEnabled());
  EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
  EXPECT_EQ(audio.calls, (Calls{"t=0ms mute sfx", "t=0ms unmute sfx"}));
}

TEST_F(SoundManagerTest, OnlyTheFirstManagerPlays) {
  Create();
  testing::RecordingAudioOutput other;
  // A second manager does not take over the instance. Its Start does nothing, and static calls
  // still reach the first output, once each.
  SoundManager duplicate(&other);
  EXPECT_TRUE(duplicate.IsDuplicate());
  EXPECT_EQ(SoundManager::instance, &*sound);
  duplicate.Start();
  SoundManager::PlayOneShot(AudioClips::ClickSoft, 1.0f);
  EXPECT_TRUE(other.calls.empty());
  EXPECT_EQ(audio.calls.size(), 1u);
}

TEST_F(SoundManagerTest, SilentWithoutOutputOrManager) {
  SoundManager::PlayOneShot(AudioClips::ClickSoft, 1.0f);  // no manager at all
  // The switch is stored even with no manager to carry out the mute.
  SoundManager::MuteMusic();
  EXPECT_FALSE(PlayerPreference::isMusicEnabled());
  // A manager without an output must accept the same calls. Apart from the last check, this part
  // passes by not crashing.
  sound.emplace(nullptr);
  sound->Start();
  SoundManager::PlayOneShot(AudioClips::ClickSoft, 2, 1.0f);
  SoundManager::PlaySound(AudioClips::ClickSoft, 1.0f);
  SoundManager::UnMuteMusic();
  SoundManager::StopAllSFX();
  scheduler.AdvanceBy(1.0);
  EXPECT_FALSE(SoundManager::LoadAudioClipWithName(AudioClips::ClickSoft));
}

// The spoken lines speak the player's language; a line missing in it is spoken in English; other
// clips have one file for all languages.
TEST_F(SoundManagerTest, VoiceLinesSpeakTheCurrentLanguage) {
  Create();
  Localization::Instance().SetLanguage(LanguageCode::de);
  SoundManager::PlayOneShot(AudioClips::VoiceTutStepTwo);
  SoundManager::PlayOneShot(AudioClips::ButtonTap);
  audio.missing = {"FX/fr/VoiceYouWon"};
  Localization::Instance().SetLanguage(LanguageCode::fr);
  SoundManager::PlayOneShot(AudioClips::VoiceTutStepTwo);
  SoundManager::PlayOneShot(AudioClips::VoiceYouWon);
  Localization::Instance().SetLanguage(LanguageCode::en);
  SoundManager::PlayOneShot(AudioClips::VoiceTutStepTwo);
  SoundManager::PlayOneShot(AudioClips::ButtonTap);
  // The cache tells languages apart, so the tutorial line is loaded once for each of the three,
  // while ButtonTap is loaded once in all. The missing French line is followed by a load of the
  // English file, which sits directly in FX without a language folder.
  EXPECT_EQ(audio.loads, (Calls{"FX/de/VoiceTutStepTwo", "FX/ButtonTap", "FX/fr/VoiceTutStepTwo", "FX/fr/VoiceYouWon",
                                "FX/VoiceYouWon", "FX/VoiceTutStepTwo"}));
}

TEST(AudioClips, NamesAndResources) {
  // With 33 names the last clip must have value 32, which catches an enumerator added without its
  // name or the other way round.
  EXPECT_EQ(kAudioClipNames.size(), 33u);
  EXPECT_EQ(static_cast<int>(AudioClips::VoiceYouWon), 32);
  EXPECT_EQ(AudioClipResource(AudioClips::ButtonTap), "FX/ButtonTap");
  EXPECT_EQ(AudioClipName(AudioClips::coinSlide), "coinSlide");
  // Names follow the enumerators letter for letter. They are also the file names, so respelling
  // one means renaming its sound file too.
  EXPECT_EQ(AudioClipName(AudioClips::VioceTutTurnEnd), "VioceTutTurnEnd");
  for (int i = 0; i < kAudioClipCount; ++i) {
    auto clip = static_cast<AudioClips>(i);
    // Besides checking the lookup, the round trip would fail if two clips shared a name, since one
    // name can lead back to only one clip.
    EXPECT_EQ(AudioClipFromName(AudioClipName(clip)), clip);
  }
  EXPECT_FALSE(AudioClipFromName("buttontap"));
}

TEST(AudioClips, EveryClipIsShipped) {
  for (auto name : kAudioClipNames) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ZINDLE_ASSETS_DIR) / "FX" / (std::string(name) + ".ogg")))
        << name;
  }
  // Every spoken line in every language.
  for (int i = 0; i < kAudioClipCount; ++i) {
    const auto clip = static_cast<AudioClips>(i);
    // Other clips have a single file for all languages, already checked above.
    if (!IsVoiceClip(clip)) continue;
    for (LanguageCode code : kAllLanguages) {
      // The path comes from the function under test, not from a pattern repeated here. Adding a
      // language to kAllLanguages therefore makes this fail until each spoken line has its file.
      const std::string resource = AudioClipResource(clip, LanguageCodeName(code));
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ZINDLE_ASSETS_DIR) / (resource + ".ogg"))) << resource;
    }
  }
}

}  // namespace
}  // namespace zindle
