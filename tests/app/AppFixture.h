#pragma once
// What the app tests share: a clean application state in virtual time (a manual clock behind the
// scheduler and the main loop), an empty preference store, an offline build with a few avatars,
// and dialogs that are recorded and answered by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDialogs.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/PreferenceStore.h"
#include "platform/Scheduler.h"

namespace zindle::testing {

struct RecordingDialogs : AppDialogs {
  std::vector<DialogRequest> shown;
  std::vector<std::string> log;
  bool loading = false;
  std::string loadingText;
  std::function<void()> loadingCancel;

  void ShowDialog(DialogRequest r) override {
    log.push_back("dialog " + r.title + "/" + r.body + "/" + r.yes + (r.twoButtons() ? "/" + r.no : ""));
    shown.push_back(std::move(r));
    open = true;
  }
  bool showingDialog() const override { return open; }
  void CloseDialogWithCancelCallback() override {
    if (!open) return;
    Answer(false, true);
  }
  void ShowLoadingScreen(const std::string& status, bool, std::function<void()> cancel) override {
    log.push_back("loading " + status);
    loading = true;
    loadingText = status;
    loadingCancel = std::move(cancel);
  }
  void HideLoadingScreen() override {
    if (loading) log.push_back("hide loading");
    loading = false;
  }
  bool showingLoadingScreen() const override { return loading; }
  void ShowToast(const std::string& message, float, bool) override { log.push_back("toast " + message); }

  const DialogRequest& last() const { return shown.back(); }
  // Answers the dialog on screen (yes or no, or cancelled).
  void Answer(bool yes, bool cancelled = false) {
    ASSERT_TRUE(open) << "no dialog is showing";
    open = false;
    auto cb = shown.back().callback;
    if (cb) cb(yes, cancelled);
  }
  bool open = false;
};

struct AppFixture : ::testing::Test {
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  MainLoop loop{scheduler};
  PreferenceStore store;
  std::optional<PlayerPreference> prefs;
  RecordingDialogs dialogs;
  bool reachable = true;
  // The local wall clock the wheel reads, moved with the game clock.
  std::chrono::system_clock::time_point wallStart =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

  void SetUp() override {
    Game::ResetState();
    PlayerProfile::Reset();
    prefs.emplace(store);
    Game::reachabilityProbe = [this] { return reachable; };
    Game::logEnabled = false;
    GameData d;
    d.gameMode = GameMode::Offline;
    d.useAds = true;
    d.rewardAdCoins = 10;
    d.guestAvatars = {"Avatars/Guest0", "Avatars/Guest1", "Avatars/Guest2", "Avatars/Guest3"};
    GameData::SetCurrent(d);
  }
  void TearDown() override {
    Game::reachabilityProbe = {};
    Game::logEnabled = true;
    GameData::ClearCache();
    PlayerProfile::Reset();
    prefs.reset();
    Game::ResetState();
  }

  std::chrono::system_clock::time_point WallNow() const {
    return wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(clock.Now()));
  }
  // Advances game time frame by frame, as the running app does.
  void Run(double seconds, double frame = 1.0 / 30) {
    const double end = clock.Now() + seconds;
    while (clock.Now() + 1e-9 < end) {
      const double step = std::min(frame, end - clock.Now());
      scheduler.AdvanceBy(step);
      loop.RunFrame();
    }
    loop.RunFrame();
  }
};

}  // namespace zindle::testing
