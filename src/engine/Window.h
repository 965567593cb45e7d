#pragma once
// The window and its SDL renderer. The UI is laid out in a fixed logical design resolution; the
// window shows it scaled to fit with black bars (letterboxing). Headless mode draws with SDL's
// software renderer into a plain surface, so nothing needs a display: the video driver is set to
// "offscreen" (or "dummy") unless SDL_VIDEODRIVER says otherwise, and no window is opened.
#include <optional>
#include <string>

#include "engine/Math.h"
#include "engine/Sdl.h"

namespace zindle {

struct WindowOptions {
  std::string title = "Zindle";
  int designWidth = 1280;
  int designHeight = 720;
  // Output size in pixels; 0 means the design size.
  int width = 0;
  int height = 0;
  bool headless = false;
  bool resizable = true;
  Color clearColor = Color::Black();
};

class Window {
 public:
  // Throws std::runtime_error when neither a window nor a headless surface can be made.
  explicit Window(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool IsHeadless() const { return headless_; }
  SDL_Renderer* Renderer() const { return renderer_; }
  SDL_Window* SdlWindow() const { return window_; }  // null when headless
  // Lives exactly as long as the renderer; textures hold a weak reference to it.
  std::weak_ptr<void> RendererAlive() const { return rendererAlive_; }

  Vec2 DesignSize() const { return {static_cast<float>(designW_), static_cast<float>(designH_)}; }
  void SetDesignSize(int width, int height);
  int OutputWidth() const { return outW_; }
  int OutputHeight() const { return outH_; }
  // Headless: a new framebuffer of this size; windowed: resizes the window.
  void SetOutputSize(int width, int height);
  // Called on SDL's window-size events; re-reads the output size.
  void RefreshOutputSize();
  // The window fills the screen (the desktop's resolution) or goes back to its own size.
  // Headless there is no screen: only the flag changes. False when SDL refused.
  bool SetFullscreen(bool on);
  bool IsFullscreen() const { return fullscreen_; }

  // Output pixels per design pixel, and where the design area sits in the output (y-down).
  float Scale() const { return scale_; }
  SDL_FRect Viewport() const { return viewport_; }
  // World/design (y-up) <-> output pixels (y-down).
  Vec2 DesignToOutput(Vec2 p) const;
  Vec2 OutputToDesign(Vec2 p) const;

  void SetClearColor(Color c) { clearColor_ = c; }
  // Clears the whole output to black and the design area to the clear colour.
  void BeginFrame();
  void Present();

  // The last drawn frame at output size (ARGB8888); null with SdlError() on failure.
  SurfacePtr ReadFrame() const;
  // Writes the last drawn frame as a PNG; false with a message in *error on failure.
  bool SaveScreenshot(const std::string& path, std::string* error = nullptr) const;

 private:
  void UpdateViewport();

  SdlLibraries libs_;
  bool headless_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SurfacePtr target_;  // headless framebuffer
  std::shared_ptr<int> rendererAlive_;
  int designW_ = 1280, designH_ = 720;
  int outW_ = 1280, outH_ = 720;
  float scale_ = 1;
  SDL_FRect viewport_{0, 0, 1280, 720};
  Color clearColor_ = Color::Black();
  bool fullscreen_ = false;
};

}  // namespace zindle
