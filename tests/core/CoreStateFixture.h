/*
 * Gives tests a known starting state and test doubles that write down what they are asked. The
 * fixture puts a recording backend link and a network probe into global hooks before each test and
 * takes them out afterwards, since both point into the fixture object. The recorders turn requests
 * into short lines of text, so a test compares plain lists of strings.
 */
#pragma once
// A clean application state for each test: Game's start values, an empty preference store in
// memory behind a fresh PlayerPreference, a chosen build mode, a recording backend and a
// network switch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/AudioOutput.h"
#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

namespace zindle::testing {

// Callbacks run before the method returns, so the code under test sees its answer inside the call.
// The two query methods leave no line in calls.
struct RecordingBackendLink : BackendLink {
  bool loggedIn = true;
  std::string url;
  std::vector<std::string> calls;

  bool loggedInToCurrentSession() const override { return loggedIn; }
  std::string profileURL() const override { return url; }
  void UpdateUserData(std::string_view key, std::string_view value, bool isPrivate) override {
    calls.push_back("data " + std::string(key) + "=" + std::string(value) + (isPrivate ? " private" : " public"));
  }
  void SpinWheel(std::string_view kind, std::function<void(SpinAnswer)> done) override {
    calls.push_back("spin " + std::string(kind));
    if (done) done(spinAnswer);
  }
  void StartRewardGrant(std::string_view purpose) override { calls.push_back("video start " + std::string(purpose)); }
  void ClaimRewardGrant(std::function<void(bool, int)> done) override {
    calls.push_back("video claim");
    if (done) done(true, 10);
  }
  void ClaimAchievementReward(std::string_view id) override { calls.push_back("claim " + std::string(id)); }
  void SpendOnUndo() override { calls.push_back("undo"); }
  void ReportGameStart(int stockSize, bool restored, bool online) override {
    calls.push_back("game start " + std::to_string(stockSize) + (restored ? " restored" : "") + (online ? " online" : ""));
  }
  void ReportGameEnd(bool won) override { calls.push_back(won ? "game won" : "game lost"); }
  // Handed out by SpinWheel; a test that wants another answer must set it before the spin.
  SpinAnswer spinAnswer{true, 0, 50, 0, 0, 50, ""};
  void SubmitStatistic(std::string_view name, int value) override {
    calls.push_back("stat " + std::string(name) + " " + std::to_string(value));
  }
  void AdvanceAchievement(std::string_view id, int steps) override {
    calls.push_back("achievement " + std::string(id) + " " + std::to_string(steps));
  }
  void GetProfileImage(std::string_view backendID, std::string_view avatarURL,
                       std::function<void(Picture)> callback) override {
    calls.push_back("image " + std::string(backendID) + " " + std::string(avatarURL));
    Picture p;
    p.url = std::string(avatarURL);
    callback(p);
  }
};

// Records what the sound manager asks of the device, as readable lines, with the clock's time.
struct RecordingAudioOutput : AudioOutput {
  // While this is null, the lines carry no time.
  const Clock* clock = nullptr;
  std::vector<std::string> missing;  // resources that do not exist
  std::vector<std::string> resources;  // handle id - 1 -> resource
  std::vector<std::string> calls;
  // Holds the resources in missing too, because a request is noted before the lookup.
  std::vector<std::string> loads;
  bool musicPlaying = false;

  // Handle ids start at 1, so 0 or an id not given out reads as "?".
  std::string Name(AudioClipHandle h) const { return h.id >= 1 && h.id <= resources.size() ? resources[h.id - 1] : "?"; }
  void Record(std::string line) {
    // Adding 0.5 rounds to the nearest millisecond: 1.4999 s gives 1500.4 and reads t=1500ms.
    if (clock) line = "t=" + std::to_string(static_cast<int>(clock->Now() * 1000 + 0.5)) + "ms " + line;
    calls.push_back(std::move(line));
  }
  std::optional<AudioClipHandle> LoadClip(std::string_view resource) override {
    loads.emplace_back(resource);
    for (auto& m : missing)
      if (m == resource) return std::nullopt;
    // Loading the same resource twice gives two handles with the same name.
    resources.emplace_back(resource);
    return AudioClipHandle{static_cast<std::uint32_t>(resources.size())};
  }
  // to_string writes six decimals and the cut keeps two without rounding: 0.999 reads "0.99".
  void SetEffectsVolume(float v) override { Record("sfx volume " + std::to_string(v).substr(0, 4)); }
  void PlayOneShot(AudioClipHandle c, float v) override { Record("oneshot " + Name(c) + " " + std::to_string(v).substr(0, 4)); }
  void PlayOnEffectsSource(AudioClipHandle c) override { Record("source " + Name(c)); }
  void StopEffects() override { Record("stop sfx"); }
  void SetEffectsMuted(bool m) override { Record(m ? "mute sfx" : "unmute sfx"); }
  void SetMusicVolume(float v) override { Record("music volume " + std::to_string(v).substr(0, 4)); }
  void SetMusicClip(AudioClipHandle c) override { Record("music clip " + Name(c)); }
  // musicPlaying follows play, pause, resume and stop; muting or a new clip leaves it as it was.
  void PlayMusic() override {
    musicPlaying = true;
    Record("music play");
  }
  void PauseMusic() override {
    musicPlaying = false;
    Record("music pause");
  }
  void ResumeMusic() override {
    musicPlaying = true;
    Record("music resume");
  }
  void StopMusic() override {
    musicPlaying = false;
    Record("music stop");
  }
  void SetMusicMuted(bool m) override { Record(m ? "music mute" : "music unmute"); }
  bool IsMusicPlaying() const override { return musicPlaying; }
};

struct CoreStateFixture : ::testing::Test {
  PreferenceStore store;
  std::optional<PlayerPreference> prefs;
  RecordingBackendLink backend;
  bool reachable = true;

  // Game and PlayerProfile keep their state outside the fixture, so it is reset before the
  // preferences are created. A derived fixture must call this first and then make its own changes,
  // such as another build mode, or they would be overwritten.
  void SetUp() override {
    Game::ResetState();
    PlayerProfile::Reset();
    prefs.emplace(store);
    // Reads the flag at each call, so a test can drop the network midway. It captures this, which
    // is why TearDown clears it.
    Game::reachabilityProbe = [this] { return reachable; };
    UseBuild(GameMode::Offline);
    SetBackendLink(&backend);
  }
  void TearDown() override {
    // The recorder dies with the fixture, so the global link must not keep pointing at it.
    SetBackendLink(nullptr);
    Game::reachabilityProbe = {};
    Game::logSink = {};
    Game::logEnabled = true;
    GameData::ClearCache();
    PlayerProfile::Reset();
    prefs.reset();
    Game::ResetState();
  }
  // Replaces the whole current GameData, so a test can call it again to switch the build.
  static void UseBuild(GameMode mode) {
    GameData d;
    d.gameMode = mode;
    d.guestAvatars = {"Avatars/Guest0", "Avatars/Guest1"};
    d.backgroundMusicClip = "Music/Background";
    GameData::SetCurrent(d);
  }
};

}  // namespace zindle::testing
