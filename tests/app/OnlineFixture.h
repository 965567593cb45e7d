#pragma once
// The client of IntroFixture in an online build against a real zindle-server on loopback, with
// a helper that takes a new player from the splash to the main menu through the panels.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/IntroFixture.h"
#include "backend/BackendManager.h"
#include "backend/ServerHarness.h"
#include "engine/screens/UIWindow.h"

namespace zindle::testing {

class OnlineIntroTest : public IntroTest {
 protected:
  // Starts the server (with operator commands run first) and the client.
  void StartOnline(const std::vector<std::vector<std::string>>& adminCommands = {}, AppOptions options = {}) {
    serverDir = std::filesystem::temp_directory_path() /
                ("zindle-app-server-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(serverDir);
    server = std::make_unique<ServerHarness>(serverDir);
    // The tests play minutes of game time and whole videos in a second: no request-rate limit,
    // and no shortest length of a game or a video (those are checked by the server's own tests).
    ASSERT_TRUE(server->Start({"--title", "zindle-main", "--account-rate", "0", "--min-seconds-per-stock-card", "0",
                               "--rewarded-video-seconds", "0"}));
    for (const auto& command : adminCommands) {
      std::vector<std::string> args = command;
      args.insert(args.begin() + 1, {"--title", "zindle-main"});
      ASSERT_EQ(server->Admin(args).exitCode, 0) << command[0];
    }
    loopIdleSleep = true;
    options.backendUrl = server->Url();
    Start(GameMode::Online, std::move(options), [](GameData& d) {
      d.backendTitleID = "zindle-main";
      d.newBackendTitleID = "zindle-main";
    });
  }
  void TearDown() override {
    IntroTest::TearDown();
    server.reset();
    std::filesystem::remove_all(serverDir);
    for (const auto& path : scratch_) std::filesystem::remove_all(path);
    // A helper's log is how a failure of a multi-process test is read: it stays then.
    for (const auto& path : logs_) {
      if (!HasFailure()) {
        std::filesystem::remove(path);
      } else if (std::filesystem::exists(path)) {
        std::cerr << "kept for reading: " << path.string() << "\n";
      }
    }
  }
  // A file or folder of this test's own beside the server's folder (a helper's data folder, a
  // file helpers exchange), removed when the test ends.
  std::filesystem::path Scratch(const std::string& suffix) {
    scratch_.push_back(serverDir.string() + "-" + suffix);
    return scratch_.back();
  }
  // A helper process's log beside the server's folder: removed when the test passes, kept and
  // named when it fails.
  std::filesystem::path HelperLog(const std::string& suffix) {
    logs_.push_back(serverDir.string() + "-" + suffix + ".log");
    return logs_.back();
  }

  bool AtMainMenu() const {
    return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI && Visible("MainMenuScreen") &&
           engine->Scenes().IsLoaded(std::string(Game::INTROSCENENAME));
  }
  bool WindowOpen(UIWindows w) const { return Intro()->IsWindowOpen(w) && !Game::tweeningUI; }

  // From the splash, as a first-time player: English, the name and an avatar.
  void NewPlayer(const std::string& name, int avatar) {
    Frames(2.1);
    ASSERT_EQ(Game::uiScreen, UIScreens::LoginScreen);
    Tap("Lang_en");
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::GuestLoginWindow); }, 3));
    Tap("GuestAvatar" + std::to_string(avatar));
    Type("NameField", name);
    Tap("SubmitButton");
    ASSERT_TRUE(WaitUntil([&] { return AtMainMenu(); }, 60, 30)) << "the login did not reach the main menu";
    ASSERT_TRUE(backend() && backend()->loggedInToCurrentSession());
  }
  BackendManager* backend() const { return services->backend(); }
  // Runs frames until `done` holds, for a step that waits for the server: only wall time bounds
  // it. The test's clock runs many times faster than the wall clock, so a bound in game time
  // would give a loaded machine's server a small fraction of a second.
  bool WaitForTheServer(const std::function<bool()>& done, double realSeconds = 30) {
    return WaitUntil(done, 1e9, realSeconds);
  }

  std::filesystem::path serverDir;
  std::unique_ptr<ServerHarness> server;

 private:
  std::vector<std::filesystem::path> scratch_;
  std::vector<std::filesystem::path> logs_;
};

}  // namespace zindle::testing
