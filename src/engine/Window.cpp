/*
 * Opens either a desktop window with an SDL renderer or a plain surface with a software renderer,
 * and keeps the mapping between the design area and the output pixels. Construction and size
 * changes end in RefreshOutputSize, which stores the size really obtained and has UpdateViewport
 * derive scale_ and viewport_. The coordinate conversions and BeginFrame read those two, so they
 * must never be stale. A frame is BeginFrame, drawing through the shared renderer, then Present.
 */
#include "engine/Window.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace zindle {

namespace {
// Starts SDL's video subsystem for a headless engine on a driver that needs no display. Failing
// is not fatal: headless drawing goes to a plain surface; only text input events need video.
void StartHeadlessVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return;
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  // A driver named in the environment gets the first try; the loop below runs when none is named
  // or it fails to start.
  if (requested && *requested && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
  for (const char* driver : {"offscreen", "dummy"}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
  }
}
}  // namespace

Window::Window(const WindowOptions& options)
    : headless_(options.headless),
      designW_(std::max(1, options.designWidth)),
      designH_(std::max(1, options.designHeight)),
      clearColor_(options.clearColor) {
  outW_ = options.width > 0 ? options.width : designW_;
  outH_ = options.height > 0 ? options.height : designH_;
  if (headless_) {
    StartHeadlessVideo();
    target_ = MakeSurface(outW_, outH_);
    if (!target_) throw std::runtime_error("cannot make the headless framebuffer: " + SdlError());
    SDL_SetSurfaceBlendMode(target_.get(), SDL_BLENDMODE_NONE);
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    if (!renderer_) throw std::runtime_error("cannot make the software renderer: " + SdlError());
  } else {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      throw std::runtime_error("SDL video could not start (no display? use --headless): " + SdlError());
    }
    Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, outW_, outH_,
                               flags);
    if (!window_) throw std::runtime_error("cannot open the window: " + SdlError());
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      // A constructor that throws never reaches the destructor, so the raw window pointer has to
      // be released here.
      SDL_DestroyWindow(window_);
      throw std::runtime_error("cannot make a renderer: " + SdlError());
    }
    // SDL reads this hint when a texture is created, so it only needs to be set before the first
    // texture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  rendererAlive_ = std::make_shared<int>(0);
  RefreshOutputSize();
}

Window::~Window() {
  rendererAlive_.reset();  // textures still held elsewhere stop touching the renderer
  // The renderer goes before target_, which is a member and is released only after this body, so
  // the surface outlives the renderer drawing into it.
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void Window::SetDesignSize(int width, int height) {
  designW_ = std::max(1, width);
  designH_ = std::max(1, height);
  UpdateViewport();
}

void Window::SetOutputSize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (headless_) {
    SurfacePtr next = MakeSurface(width, height);
    // Nothing has been replaced yet, so a failed allocation keeps the old framebuffer, renderer
    // and size.
    if (!next) return;
    SDL_SetSurfaceBlendMode(next.get(), SDL_BLENDMODE_NONE);
    // The software renderer draws into the surface it was made for; a new size needs a new one,
    // and textures made by the old renderer die with it.
    rendererAlive_ = std::make_shared<int>(0);
    SDL_DestroyRenderer(renderer_);
    target_ = std::move(next);
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  } else if (window_) {
    SDL_SetWindowSize(window_, width, height);
  }
  RefreshOutputSize();
}

void Window::RefreshOutputSize() {
  int w = outW_, h = outH_;
  if (headless_) {
    w = target_->w;
    h = target_->h;
  } else if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
    SDL_GetWindowSize(window_, &w, &h);
  }
  outW_ = std::max(1, w);
  outH_ = std::max(1, h);
  UpdateViewport();
}

bool Window::SetFullscreen(bool on) {
  // A refusal returns before fullscreen_ changes, so the flag keeps matching the window.
  if (window_ && SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  fullscreen_ = on;
  if (window_) RefreshOutputSize();
  return true;
}

void Window::UpdateViewport() {
  // The smaller ratio makes the whole design area fit. A 1280x720 design in a 1600x1200 output
  // gives min(1.25, 1.67) = 1.25, so the viewport is 1600x900 with 150-pixel bars above and below.
  scale_ = std::min(static_cast<float>(outW_) / designW_, static_cast<float>(outH_) / designH_);
  const float vw = designW_ * scale_, vh = designH_ * scale_;
  viewport_ = {(outW_ - vw) * 0.5f, (outH_ - vh) * 0.5f, vw, vh};
}

Vec2 Window::DesignToOutput(Vec2 p) const {
  // Subtracting from designH_ flips the y axis: with scale 1.25 and a top bar of 150, design y 0
  // lands at 150 + 720 * 1.25 = 1050.
  return {viewport_.x + p.x * scale_, viewport_.y + (designH_ - p.y) * scale_};
}

Vec2 Window::OutputToDesign(Vec2 p) const {
  // Points on the bars are not clamped: in that same layout, output y 100 gives design y 760,
  // above the 720 limit.
  return {(p.x - viewport_.x) / scale_, designH_ - (p.y - viewport_.y) / scale_};
}

void Window::BeginFrame() {
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  // The half-pixel threshold keeps float rounding in the viewport from counting as bars.
  const bool bars = viewport_.x > 0.5f || viewport_.y > 0.5f;
  if (bars) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, clearColor_.R8(), clearColor_.G8(), clearColor_.B8(), 255);
    SDL_RenderFillRectF(renderer_, &viewport_);
  } else {
    SDL_SetRenderDrawColor(renderer_, clearColor_.R8(), clearColor_.G8(), clearColor_.B8(), 255);
    SDL_RenderClear(renderer_);
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Window::Present() { SDL_RenderPresent(renderer_); }

SurfacePtr Window::ReadFrame() const {
  SurfacePtr s = MakeSurface(outW_, outH_);
  if (!s) return nullptr;
  // Despite being const, this leaves the renderer without a clip rectangle, so drawing code that
  // relies on one must set it again.
  SDL_RenderSetClipRect(renderer_, nullptr);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0) return nullptr;
  SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_NONE);
  return s;
}

bool Window::SaveScreenshot(const std::string& path, std::string* error) const {
  SurfacePtr s = ReadFrame();
  if (!s) {
    if (error) *error = "cannot read the frame: " + SdlError();
    return false;
  }
  if (IMG_SavePNG(s.get(), path.c_str()) != 0) {
    if (error) *error = "cannot write " + path + ": " + SdlError();
    return false;
  }
  return true;
}

}  // namespace zindle
