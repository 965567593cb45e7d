// zindle: the game client. Opens the window (or, with --headless, draws into memory with the
// software renderer), starts the persistent managers and runs the boot scene, which loads the
// intro scene after a second.
//
// Headless runs are for smoke tests and operators: the clock then advances exactly one frame
// (1/30 s) per frame, so `--frames N` always shows the same moment of the app, and
// `--screenshot PATH` writes the last frame as a PNG.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppServices.h"
#include "app/IntroScene.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/GameManager.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/EffectPlayer.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/audio/MixerAudioOutput.h"
#include "engine/screens/BootLoader.h"
#include "engine/screens/DialogBox.h"
#include "engine/screens/UIController.h"
#include "engine/screens/UIScreen.h"
#include "engine/styles/CanvasScaler.h"
#include "engine/styles/UIImage.h"
#include "engine/styles/UIRootScaler.h"
#include "engine/styles/UIStyleLibrary.h"
#include "engine/styles/UIText.h"
#include "game/ZindleGameManager.h"
#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "platform/LogFile.h"
#include "platform/MainLoop.h"
#include "platform/SaveFileStore.h"
#include "platform/PreferenceStore.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"
#include "table/GameScene.h"
#include "table/TableApp.h"

namespace zindle {
namespace {

constexpr const char* kBootSceneName = "Boot";

// Wall time of each frame of a headless run: written one a line in milliseconds, summed up on
// standard output as "frames N median M p99 P max X (ms)".
class FrameTimes {
 public:
  void Add(std::chrono::steady_clock::duration d) { ms_.push_back(std::chrono::duration<double, std::milli>(d).count()); }
  bool Write(const std::string& path) const {
    std::ofstream out(path);
    for (double ms : ms_) out << ms << "\n";
    std::vector<double> sorted = ms_;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
      return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
    };
    std::printf("frames %zu median %.2f p99 %.2f max %.2f (ms)\n", sorted.size(), at(0.5), at(0.99),
                sorted.empty() ? 0.0 : sorted.back());
    return static_cast<bool>(out.flush());
  }

 private:
  std::vector<double> ms_;
};

struct Options {
  bool headless = false;
  std::string dataDir;
  int frames = 0;  // 0: until the window is closed
  std::string screenshot;
  std::optional<std::uint64_t> seed;
  bool log = false;
  std::string server;  // the backend service; empty: offline play
  VoiceChatOptions voice;
  std::string frameTimes;  // where to write how long each frame took, from the table's opening
  std::string window;      // "WxH": the window's (or the headless picture's) size in pixels
  TableOptions table;
};

// The splash shown while the app starts: the title over a fan of cards and a spinning loader.
class SplashController : public UIController {
 public:
  SplashController() : UIController("SplashController") {}
  void InitApp() override {
    UIController::InitApp();
    ShowScreen(UIScreens::SplashScreen);
    // Hiding the panels stopped the loader; it spins for as long as the splash shows.
    if (EffectPlayer* s = spinner.Get()) s->Play("loading_spinner", LoopModes::Loop);
  }
  NodeHandle<EffectPlayer> spinner;
};

void BuildBootScene(Scene& scene) {
  auto* background = scene.Root().AddChild<UIImage>("Background", UIStyleLibrary::Current().Image("SplashBackground"));
  background->Stretch();
  scene.Root().AddChild<BootLoader>(1.0, std::string(Game::INTROSCENENAME));
}

void BuildIntroScene(Scene& scene, CanvasScaler* canvas) {
  Node& root = scene.Root();
  const UIStyleLibrary& styles = UIStyleLibrary::Current();
  if (canvas && Engine::CurrentOrNull()) {
    auto* scaler = root.AddChild<UIRootScaler>();
    scaler->uiCam = UIRootScaler::WindowCamera(Engine::Current().GetWindow());
    scaler->canvasScaler = canvas;
    scaler->followWindow = true;
    scaler->Apply();
  }
  auto* controller = root.AddChild<SplashController>();
  auto* splash = controller->AddChild<UIScreen>(UIScreens::SplashScreen);
  splash->hasEntryAnimation = false;
  splash->showBannerAd = false;
  controller->AddScreen(splash);

  auto* background = splash->AddChild<UIImage>("Background", styles.Image("SplashBackground"));
  background->Stretch();

  controller->spinner = BuildSplashArt(splash).spinner->Handle<EffectPlayer>();

  root.AddChild<DialogBox>();  // on top of the panels
}

// "WxH" (e.g. "450x800"), each side 64 to 8192 pixels; none for anything else.
std::optional<std::pair<int, int>> ParseWindowSize(const std::string& text) {
  int w = 0, h = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X')) return std::nullopt;
  if (w < 64 || h < 64 || w > 8192 || h > 8192) return std::nullopt;
  return std::make_pair(w, h);
}

int Run(const Options& opt) {
  if (opt.seed) Random::Instance().Seed(*opt.seed);
  if (!opt.dataDir.empty()) DataFolder::SetOverride(opt.dataDir);
  if (auto ec = DataFolder::Ensure()) {
    std::fprintf(stderr, "zindle: cannot use the data folder %s: %s\n", DataFolder::Path().string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  // Warnings reach the player's data folder in every build, beside standard error.
  LogFile::Default().Open(DataFolder::Path() / "zindle.log");
  if (opt.headless) {
    // A headless run makes no sound and needs no display.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }

  PreferenceStore store(PreferenceStore::DefaultFile());
  PlayerPreference preferences(store);

  SteadyClock steady;
  ManualClock manual;
  Clock& clock = opt.headless ? static_cast<Clock&>(manual) : static_cast<Clock&>(steady);
  Scheduler scheduler(clock);
  MainLoop loop(scheduler);
  GameManager gameManager(&loop, GameManagerOptions{.keepLog = opt.log});

  EngineOptions engineOptions;
  engineOptions.headless = opt.headless;
  if (!opt.window.empty()) {
    const auto size = ParseWindowSize(opt.window);
    engineOptions.width = size->first;
    engineOptions.height = size->second;
  }
  engineOptions.clearColor = Color::RGBA8(20, 40, 74);
  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(scheduler, engineOptions);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zindle: cannot open the window: %s\n", e.what());
    return 1;
  }
  Window& window = engine->GetWindow();

  MixerAudioOutput audio(ZINDLE_ASSETS_DIR);
  SoundManager sound(&audio);
  sound.Start();

  UseTableCardColors();  // the splash's cards and the table's are one set of colours
  CanvasScaler canvas(&window);
  SceneManager& scenes = engine->Scenes();
  scenes.Register(kBootSceneName, BuildBootScene);
  scenes.Register(std::string(Game::INTROSCENENAME), [&canvas](Scene& s) { BuildIntroScene(s, &canvas); });
  TableApp tableApp(*engine, opt.table);
  tableApp.RegisterScenes();
  // The table's demo options open a game straight after the splash; otherwise the intro
  // scene's menus run the app.
  const bool tableDemo = opt.table.resume || opt.table.autoplay || opt.table.untilGameOver || opt.table.stock > 0;
  std::unique_ptr<AppServices> app;
  if (tableDemo) {
    tableApp.OpenGameAfterIntro();
  } else {
    AppOptions appOptions;
    appOptions.backendUrl = opt.server;
    appOptions.voice = opt.voice;
    app = std::make_unique<AppServices>(*engine, loop, std::move(appOptions));
    app->RegisterScenes(scenes);
  }
  scenes.LoadScene(kBootSceneName);
  engine->Attach(loop);
  // The table's demo runs without the app's services: its game manager hears the app's pause,
  // and F11 switches fullscreen here too.
  Subscription demoPause;
  Subscription demoFullscreen;
  if (!app) {
    if (PlayerPreference::fullscreen()) window.SetFullscreen(true);
    demoFullscreen = engine->Input().onKeyDownEvent.Subscribe([&window](SDL_Keycode key) {
      if (key == SDLK_F11 && window.SetFullscreen(!window.IsFullscreen())) PlayerPreference::fullscreen(window.IsFullscreen());
    });
    demoPause = engine->onAppPauseEvent.Subscribe([](bool paused) {
      if (auto* manager = ZindleGameManager::instance) manager->OnApplicationPause(paused);
    });
  }

  int rc = 0;
  if (opt.headless) {
    const double frame = 1.0 / loop.targetFrameRate;
    const int frames = opt.frames > 0 ? opt.frames : tableApp.MaxFrames(loop.targetFrameRate);
    FrameTimes times;
    for (int i = 0; i < frames && !engine->QuitRequested(); ++i) {
      manual.Advance(frame);
      const auto start = std::chrono::steady_clock::now();
      loop.RunFrame();
      if (!opt.frameTimes.empty() && tableApp.tableOpen()) times.Add(std::chrono::steady_clock::now() - start);
    }
    if (!opt.frameTimes.empty() && !times.Write(opt.frameTimes)) {
      std::fprintf(stderr, "zindle: cannot write the frame times to %s\n", opt.frameTimes.c_str());
      rc = 1;
    }
  } else if (opt.frames > 0) {
    for (int i = 0; i < opt.frames && !loop.QuitRequested(); ++i) loop.RunFrame();
  } else {
    loop.Run();
  }

  if (opt.table.untilGameOver && !tableApp.finished()) {
    std::fprintf(stderr, "zindle: the game did not end\n");
    rc = 1;
  }
  if (!opt.screenshot.empty()) {
    std::string error;
    if (!engine->SaveScreenshot(opt.screenshot, &error)) {
      std::fprintf(stderr, "zindle: cannot write the screenshot %s: %s\n", opt.screenshot.c_str(), error.c_str());
      rc = 1;
    }
  }
  PlayerPreference::Save();
  SaveFileStore::FlushPending();  // the last turn's save reaches the disk before the app ends
  return rc;
}

}  // namespace
}  // namespace zindle

int main(int argc, char** argv) {
  zindle::Options opt;
  CLI::App app{"Zindle, the card game"};
  app.add_flag("--headless", opt.headless, "Draw into memory with the software renderer; no window, no sound");
  app.add_option("--data-dir", opt.dataDir, "Folder for preferences and saved games (default: the user's data folder)");
  app.add_option("--frames", opt.frames, "Run this many frames, then exit (headless: required)")
      ->check(CLI::Range(1, 1'000'000));
  app.add_option("--screenshot", opt.screenshot, "Write the last frame as a PNG to this file on exit");
  app.add_option("--seed", opt.seed, "Seed of the random generator, for replayable runs");
  app.add_flag("--log", opt.log, "Keep the developer log on");
  app.add_option("--server", opt.server, "Address of the backend service, e.g. http://127.0.0.1:8420 (default: play offline)");
  app.add_option("--voice-input", opt.voice.inputFile, "Voice chat from this WAV file (16 kHz mono) instead of the microphone");
  app.add_option("--voice-output", opt.voice.outputFile, "Voice chat into this WAV file instead of the speakers");
  app.add_option("--voice-server", opt.voice.relay, "The voice relay as host:port (default: the settings' voiceServer)");
  app.add_flag("--resume", opt.table.resume, "Resume the saved offline game");
  app.add_flag("--autoplay", opt.table.autoplay, "Let the computer play your seat, by the same drags a person makes");
  app.add_option("--stock", opt.table.stock, "Cards in each stock pile of a new game (5 to 30)")
      ->check(CLI::Range(zindle::TableApp::MINSTOCK, zindle::TableApp::MAXSTOCK));
  app.add_option("--frame-times", opt.frameTimes,
                 "Headless: write how long each frame took (ms, one a line, from the table's opening) to this "
                 "file, and print the median, 99th percentile and longest");
  app.add_option("--window", opt.window, "Size of the window (headless: of the picture) in pixels, e.g. 450x800")
      ->check([](const std::string& v) {
        return zindle::ParseWindowSize(v) ? std::string() : std::string("expected WxH, each side 64 to 8192");
      });
  app.add_flag("--until-game-over", opt.table.untilGameOver,
               "End when the game-over screen shows the standings (printed on one line)");
  CLI11_PARSE(app, argc, argv);
  if (opt.headless && opt.frames <= 0 && !opt.table.untilGameOver) {
    std::fprintf(stderr, "zindle: --headless needs --frames N\n");
    return 2;
  }
  return zindle::Run(opt);
}
