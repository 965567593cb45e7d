#pragma once
// The whole client above the engine in a headless engine on a manual clock: a fresh data
// folder, preferences in memory, the shipped designer settings (or an offline build), the app's
// services with their platform calls recorded, and the intro scene loaded. Helpers press buttons
// and answer dialogs the way a player does (pointer events on the nodes), and run frames; waits
// on a real server pump frames until the answer has arrived.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/AppServices.h"
#include "app/IntroScene.h"
#include "app/IntroScreenUIController.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/Localization.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "engine/Engine.h"
#include "engine/screens/Dialog.h"
#include "engine/screens/DialogBox.h"
#include "engine/screens/UIServices.h"
#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "platform/MainLoop.h"
#include "platform/PreferenceStore.h"
#include "platform/SaveFileStore.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"
#include "table/GameScene.h"

namespace zindle::testing {

class IntroTest : public ::testing::Test {
 protected:
  static constexpr double kFrame = 1.0 / 30.0;

  // Builds everything; `build` adjusts the designer settings before the services start.
  void Start(GameMode mode, AppOptions options = {}, std::function<void(GameData&)> build = {}) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static int counter = 0;
    dataDir = std::filesystem::temp_directory_path() /
              ("zindle-app-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dataDir);
    DataFolder::SetOverride(dataDir);
    Game::ResetState();
    PlayerProfile::Reset();
    UIServices::Reset();
    TableSceneSettings::autoplay = false;
    GameData::ClearCache();
    GameData data = GameData::Current();
    data.gameMode = mode;
    if (build) build(data);
    GameData::SetCurrent(data);
    prefs.emplace(store);
    Localization::Instance().SetLanguage(LanguageCode::en);
    Random::Instance().Seed(seed);
    Game::reachabilityProbe = [this] { return reachable; };
    engine = std::make_unique<Engine>(scheduler, engineOptions);
    options.recordPlatformCalls = true;
    options.wallClock = [this] { return WallNow(); };
    services = std::make_unique<AppServices>(*engine, loop, std::move(options));
    services->RegisterScenes(engine->Scenes());
    engine->Scenes().LoadScene(std::string(Game::INTROSCENENAME));
    Frames(kFrame);
  }

  void TearDown() override {
    services.reset();
    engine.reset();
    Game::reachabilityProbe = {};
    TableSceneSettings::autoplay = false;
    UIServices::Reset();
    GameData::ClearCache();
    PlayerProfile::Reset();
    prefs.reset();
    Game::ResetState();
    DataFolder::SetOverride({});
    SaveFileStore::FlushPending();  // the last turn's save may still be on its way
    std::filesystem::remove_all(dataDir);
  }

  static EngineOptions Options() {
    EngineOptions o;
    o.headless = true;
    return o;
  }

  std::chrono::system_clock::time_point WallNow() const {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(clock.Now()));
  }

  // One frame: work posted from other threads, due tasks, the node tree (not drawn).
  void Frame(double dt = kFrame) {
    scheduler.AdvanceBy(dt);
    loop.RunFrame();
    engine->Update(dt);
  }
  void Frames(double seconds) {
    const double end = clock.Now() + seconds;
    while (clock.Now() + 1e-9 < end) Frame(std::min(kFrame, end - clock.Now()));
  }
  // Runs frames until `done` holds; game time goes on as in the app. Real time is given for
  // answers of a server.
  bool WaitUntil(const std::function<bool()>& done, double gameSeconds = 30, double realSeconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    const double gameEnd = clock.Now() + gameSeconds;
    while (!done()) {
      if (clock.Now() >= gameEnd || std::chrono::steady_clock::now() > deadline) return false;
      Frame();
      if (loopIdleSleep) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  IntroScreenUIController* Intro() const { return CurrentIntroController(); }
  Node* Find(const std::string& name) const { return engine->Scenes().FindObject(name); }
  template <class T>
  T* FindAs(const std::string& name) const {
    return dynamic_cast<T*>(Find(name));
  }
  bool Visible(const std::string& name) const {
    Node* n = Find(name);
    return n && n->ActiveInHierarchy();
  }

  // A press on the node, as a finger does; buttons answer a moment later.
  void Tap(Node* node, double settle = 0.3) {
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->ActiveInHierarchy()) << node->Name() << " is not shown";
    // Buttons pop in when they appear, and panels slide: wait until it has come to rest.
    WaitUntil([&] {
      // The loading cover takes touches until it has faded out.
      Dialog* d = Box();
      const bool covered = d && d->loadingScreen && d->loadingScreen->ActiveInHierarchy();
      return !Game::tweeningUI && !covered && std::abs(node->WorldScale().y - 1.0f) < 0.02f;
    }, 1.5);
    engine->Input().InjectClick(node->WorldPosition());
    Frames(settle);
  }
  void Tap(const std::string& name, double settle = 0.3) {
    Node* node = Find(name);
    ASSERT_NE(node, nullptr) << "no node " << name;
    Tap(node, settle);
  }
  void Type(const std::string& fieldName, const std::string& text) {
    Tap(fieldName, kFrame);
    engine->Input().InjectTextInput(text);
    Frame();
  }

  // The dialog layer of the scene in front.
  Dialog* Box() const { return DialogBox::mBox(); }
  bool DialogShowing() const { return DialogBox::showingDialog(); }
  std::string DialogBody() const { return Box() && Box()->body ? Box()->body->GetText() : ""; }
  std::string DialogTitle() const { return Box() && Box()->title ? Box()->title->GetText() : ""; }
  // Presses a button of the dialog: yes (or OK) or no, and lets its answer arrive.
  void Answer(bool yes) {
    ASSERT_TRUE(DialogShowing()) << "no dialog is showing";
    Dialog* d = Box();
    Node* button = nullptr;
    if (yes) {
      button = d->okButton && d->okButton->ActiveInHierarchy() ? static_cast<Node*>(d->okButton)
                                                                : static_cast<Node*>(d->yesButton);
    } else {
      button = d->noButton;
    }
    Tap(button, 1.2);
  }
  void Back() {
    // The key is ignored while a panel moves.
    WaitUntil([&] { return !Game::tweeningUI; }, 2);
    engine->Input().InjectKeyDown(SDLK_ESCAPE);
    engine->Input().InjectKeyUp(SDLK_ESCAPE);
    Frames(0.7);  // a dialog fades out
  }

  int CountCalls(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : services->platformCalls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  MainLoop loop{scheduler};
  PreferenceStore store;
  std::optional<PlayerPreference> prefs;
  std::filesystem::path dataDir;
  // The window: headless, 1280 x 720 unless a test asks for another shape before Start.
  EngineOptions engineOptions = Options();
  std::unique_ptr<Engine> engine;
  std::unique_ptr<AppServices> services;
  bool reachable = true;
  bool loopIdleSleep = false;
  std::uint64_t seed = 11;
};

}  // namespace zindle::testing
