#pragma once
// The engine of one window: owns the window and renderer, the node tree (the stage), input,
// tweens, fonts, the art cache and the scene manager, and runs one frame at a time — SDL events,
// queued scene loads, node updates, tweens, late updates, freeing destroyed nodes, drawing.
// Game time is the scheduler's clock: tests run it on a ManualClock and call Step().
//
// One engine per thread; while it lives it is Engine::Current() and its scheduler is installed
// as Scheduler::Current().
#include <memory>
#include <string>
#include <vector>

#include "engine/Art.h"
#include "engine/Fonts.h"
#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/Scene.h"
#include "engine/Tween.h"
#include "engine/Window.h"
#include "platform/Event.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

namespace zindle {

struct EngineOptions : WindowOptions {};

class Engine {
 public:
  Engine(Scheduler& scheduler, const EngineOptions& options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& Current();
  static Engine* CurrentOrNull();

  Scheduler& GetScheduler() const { return scheduler_; }
  Window& GetWindow() const { return *window_; }
  InputSystem& Input() const { return *input_; }
  TweenManager& Tweens() const { return *tweens_; }
  SceneManager& Scenes() const { return *scenes_; }
  FontCache& Fonts() const { return *fonts_; }
  ArtCache& Art() const { return *art_; }
  // The root of every scene; fills the design area with its pivot at the centre.
  Node& Stage() const { return *stage_; }
  double Time() const { return scheduler_.Now(); }
  std::uint64_t FrameCount() const { return frames_; }

  // Runs Frame on every frame of the loop (and stops the loop when the window is closed).
  void Attach(MainLoop& loop);
  // One frame: input events, scenes, updates, tweens, cleanup, drawing and presenting.
  void Frame(double dt);
  // The same without drawing.
  void Update(double dt);
  void Render();
  // Tests on a ManualClock: advances the clock by `seconds` in frames of at most 1/fps,
  // running the scheduler and a frame each step (the last frame is drawn).
  void Step(double seconds, int fps = 30);

  // Draws the current state and returns it (output size, ARGB8888).
  SurfacePtr CaptureFrame();
  SurfacePtr ReadFrame() { return CaptureFrame(); }
  bool SaveScreenshot(const std::string& path, std::string* error = nullptr);
  // Colour of the drawn frame at a world/design position (call after a frame was drawn).
  Color PixelAt(Vec2 world);

  // Frees destroyed nodes now (normally at the end of each frame).
  void FlushDestroyed();
  void QueueDestroyed(std::unique_ptr<Node> node);

  bool QuitRequested() const { return quit_; }
  Event<> onQuitEvent;

  // The app going to the background (true) and coming back (false): SDL's will-enter-background
  // and did-enter-foreground on phones, the window minimised or hidden and restored or shown on
  // desktops. Raised once per change; tests inject it with SetAppPaused or SDL events.
  bool AppPaused() const { return appPaused_; }
  void SetAppPaused(bool paused);
  Event<bool> onAppPauseEvent;

 private:
  void PollEvents();
  Scheduler& scheduler_;
  Scheduler::Scope schedulerScope_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<FontCache> fonts_;
  std::unique_ptr<ArtCache> art_;
  std::unique_ptr<TweenManager> tweens_;
  std::unique_ptr<Node> stage_;
  std::unique_ptr<InputSystem> input_;
  std::unique_ptr<SceneManager> scenes_;
  std::vector<std::unique_ptr<Node>> graveyard_;
  Subscription loopSub_;
  MainLoop* loop_ = nullptr;
  Engine* previous_ = nullptr;
  std::uint64_t frames_ = 0;
  bool quit_ = false;
  bool appPaused_ = false;
};

}  // namespace zindle
