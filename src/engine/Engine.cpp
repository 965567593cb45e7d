/*
 * Owns the window, caches, tweens, node tree, input and scenes, and drives them frame by frame. A
 * frame polls events, updates the tree and tweens, draws, then presents; it is started either by
 * an attached main loop or by Step, which advances the scheduler itself. Nodes handed to
 * QueueDestroyed are kept until FlushDestroyed, at the end of an update or in the destructor. The
 * newest engine on a thread is its current one, and its destructor puts the previous one back, so
 * nested engines must be destroyed in reverse order.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/RenderContext.h"
#include "platform/Check.h"

namespace zindle {

namespace {
thread_local Engine* currentEngine = nullptr;
}

Engine& Engine::Current() {
  ZINDLE_CHECK(currentEngine != nullptr, "no engine on this thread");
  return *currentEngine;
}

Engine* Engine::CurrentOrNull() { return currentEngine; }

Engine::Engine(Scheduler& scheduler, const EngineOptions& options)
    : scheduler_(scheduler), schedulerScope_(scheduler) {
  previous_ = currentEngine;
  currentEngine = this;
  try {
    window_ = std::make_unique<Window>(options);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the previous engine is
    // restored here.
    currentEngine = previous_;
    throw;
  }
  fonts_ = std::make_unique<FontCache>();
  art_ = std::make_unique<ArtCache>(window_->Renderer(), window_->RendererAlive(), fonts_.get());
  tweens_ = std::make_unique<TweenManager>(scheduler_);
  stage_ = std::make_unique<Node>("Stage");
  const Vec2 design = window_->DesignSize();
  stage_->SetSizeDelta(design);
  stage_->SetAnchoredPosition(design * 0.5f);
  stage_->PropagateEnabled(true);
  input_ = std::make_unique<InputSystem>(*stage_, window_.get());
  scenes_ = std::make_unique<SceneManager>(*stage_);
}

Engine::~Engine() {
  // Stops frames from the loop before anything they use is taken down.
  loopSub_.Reset();
  // Everything in the tree goes through Destroy while the engine's services still exist, so
  // OnDestroy handlers, tweens and delayed calls are all stopped in order.
  scenes_.reset();
  stage_->DestroyRecursive();
  FlushDestroyed();
  stage_.reset();
  input_.reset();
  tweens_.reset();
  art_.reset();
  fonts_.reset();
  window_.reset();
  // Restored last, so code run during the teardown can still find this engine.
  currentEngine = previous_;
}

// The loop is kept by pointer and not owned. Quit is passed on after the frame, so the frame that
// saw the quit event still completes.
void Engine::Attach(MainLoop& loop) {
  loop_ = &loop;
  loopSub_ = loop.onFrameEvent.Subscribe([this](double dt) {
    Frame(dt);
    if (quit_ && loop_) loop_->Quit();
  });
}

void Engine::PollEvents() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_QUIT) {
      quit_ = true;
      onQuitEvent.Raise();
      continue;
    }
    if (ev.type == SDL_APP_WILLENTERBACKGROUND || ev.type == SDL_APP_DIDENTERFOREGROUND) {
      SetAppPaused(ev.type == SDL_APP_WILLENTERBACKGROUND);
      continue;
    }
    if (ev.type == SDL_WINDOWEVENT &&
        (ev.window.event == SDL_WINDOWEVENT_MINIMIZED || ev.window.event == SDL_WINDOWEVENT_HIDDEN ||
         ev.window.event == SDL_WINDOWEVENT_RESTORED || ev.window.event == SDL_WINDOWEVENT_SHOWN)) {
      // Minimized and hidden pause, restored and shown resume. The continue keeps these events
      // from reaching the input system.
      SetAppPaused(ev.window.event == SDL_WINDOWEVENT_MINIMIZED || ev.window.event == SDL_WINDOWEVENT_HIDDEN);
      continue;
    }
    if (ev.type == SDL_WINDOWEVENT &&
        (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_RESIZED)) {
      window_->RefreshOutputSize();
      continue;
    }
    input_->HandleSdlEvent(ev);
  }
}

void Engine::SetAppPaused(bool paused) {
  // Being minimized and then hidden raises the event only once.
  if (paused == appPaused_) return;
  appPaused_ = paused;
  onAppPauseEvent.Raise(paused);
}

// Nodes update first, then tweens, then the late pass, which therefore sees the tweened values.
// Destroyed nodes are freed last, when no walk over the tree is running.
void Engine::Update(double dt) {
  scenes_->ProcessPending();
  const Vec2 design = window_->DesignSize();
  // Set on each update so the stage follows a change of design size.
  stage_->SetSizeDelta(design);
  stage_->SetAnchoredPosition(design * 0.5f);
  stage_->UpdateTree(dt);
  tweens_->Update();
  stage_->LateUpdateTree(dt);
  FlushDestroyed();
  ++frames_;
}

// Draws without presenting, so captures can read the picture back.
void Engine::Render() {
  window_->BeginFrame();
  art_->BeginFrame();
  RenderContext ctx(*window_, *art_, *fonts_, Time());
  stage_->DrawTree(ctx, DrawState{Affine::Identity(), 1});
  SDL_RenderSetClipRect(window_->Renderer(), nullptr);
}

void Engine::Frame(double dt) {
  PollEvents();
  Update(dt);
  Render();
  window_->Present();
}

// Only the last step polls, updates and draws; earlier ones skip the drawing. Step(0.05, 30)
// updates with about 0.033, then runs a full frame with about 0.017. Zero or negative seconds
// still give one frame with dt 0.
void Engine::Step(double seconds, int fps) {
  const double frame = 1.0 / std::max(1, fps);
  // Steps are measured against the target time so repeated small steps do not drift.
  const double target = scheduler_.Now() + std::max(0.0, seconds);
  for (;;) {
    const double left = target - scheduler_.Now();
    const double dt = std::min(frame, std::max(0.0, left));
    scheduler_.AdvanceBy(dt);
    if (target - scheduler_.Now() <= 1e-9) {
      // Land exactly on the target: sums of frame times are not exact in binary.
      if (auto* manual = dynamic_cast<ManualClock*>(&scheduler_.GetClock())) manual->Set(target);
      // Runs calls due exactly at the target, which a sum falling slightly short would have
      // missed.
      scheduler_.RunDue();
    }
    if (target - scheduler_.Now() > 1e-9) {
      PollEvents();
      Update(dt);
    } else {
      Frame(dt);
      break;
    }
  }
}

SurfacePtr Engine::CaptureFrame() {
  Render();
  return window_->ReadFrame();
}

bool Engine::SaveScreenshot(const std::string& path, std::string* error) {
  Render();
  return window_->SaveScreenshot(path, error);
}

// Points outside the output read the nearest edge pixel: x = 900 on an 800 pixel wide output reads
// column 799. A failed read gives the clear colour. A headless window is not redrawn, so changes
// show only after a frame has been drawn.
Color Engine::PixelAt(Vec2 world) {
  if (!window_->IsHeadless()) Render();  // a presented window's back buffer is undefined
  const Vec2 out = window_->DesignToOutput(world);
  SDL_Rect r{static_cast<int>(std::floor(out.x)), static_cast<int>(std::floor(out.y)), 1, 1};
  r.x = std::clamp(r.x, 0, window_->OutputWidth() - 1);
  r.y = std::clamp(r.y, 0, window_->OutputHeight() - 1);
  Uint32 pixel = 0;
  SDL_RenderSetClipRect(window_->Renderer(), nullptr);
  if (SDL_RenderReadPixels(window_->Renderer(), &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return Color::Clear();
  // Alpha is in the top byte: 0xFF336699 gives red 51, green 102, blue 153, alpha 255.
  return Color::RGBA8(int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255), int(pixel >> 24));
}

void Engine::QueueDestroyed(std::unique_ptr<Node> node) { graveyard_.push_back(std::move(node)); }

void Engine::FlushDestroyed() {
  // Freeing may destroy more (a destructor's owner releasing others); loop until settled.
  while (!graveyard_.empty()) {
    // The list is moved out first, so nodes queued by destructors land in a fresh list and not in
    // the one being cleared.
    auto dead = std::move(graveyard_);
    graveyard_.clear();
    dead.clear();
  }
}

}  // namespace zindle
