#pragma once
// Ownership of SDL objects. SdlLibraries keeps SDL, SDL_ttf and SDL_image initialised while any
// holder lives (the window and the font cache hold one), so tests may create and destroy engines
// freely. Textures remember whether their renderer is still alive: a texture outliving its
// renderer (SDL frees those with the renderer) is simply forgotten instead of freed twice.
#include <SDL.h>

#include <memory>
#include <string>

namespace zindle {

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A new 32-bit surface with straight alpha (SDL_PIXELFORMAT_ARGB8888), cleared to transparent.
SurfacePtr MakeSurface(int width, int height);

class SdlLibraries {
 public:
  // Initialises what is not yet initialised; throws std::runtime_error with SDL's message when
  // the video subsystem cannot start at all.
  SdlLibraries();
  ~SdlLibraries();
  SdlLibraries(const SdlLibraries&) = delete;
  SdlLibraries& operator=(const SdlLibraries&) = delete;
};

class Texture {
 public:
  Texture(SDL_Texture* texture, std::weak_ptr<void> rendererAlive, int width, int height)
      : texture_(texture), rendererAlive_(std::move(rendererAlive)), width_(width), height_(height) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Null once the renderer is gone.
  SDL_Texture* Get() const { return rendererAlive_.expired() ? nullptr : texture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  SDL_Texture* texture_;
  std::weak_ptr<void> rendererAlive_;
  int width_;
  int height_;
};
using TexturePtr = std::shared_ptr<Texture>;

// The last SDL error as a string.
std::string SdlError();

}  // namespace zindle
