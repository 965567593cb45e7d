/*
 * Starts the SDL libraries for their first user and shuts them down after the last, counted in
 * libraryUsers. It also makes cleared surfaces and frees textures whose renderer still lives.
 */
#include "engine/Sdl.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <stdexcept>

namespace zindle {

namespace {
int libraryUsers = 0;
}

std::string SdlError() {
  const char* e = SDL_GetError();
  return e && *e ? std::string(e) : std::string("unknown SDL error");
}

SurfacePtr MakeSurface(int width, int height) {
  // Sizes of zero or less become 1, so empty content still gets a surface.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width > 0 ? width : 1, height > 0 ? height : 1, 32,
                                                  SDL_PIXELFORMAT_ARGB8888);
  if (s) {
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    SDL_FillRect(s, nullptr, 0);
  }
  return SurfacePtr(s);
}

SdlLibraries::SdlLibraries() {
  if (libraryUsers++ > 0) return;
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    // A constructor that throws gets no destructor call, so the count is given back here.
    --libraryUsers;
    throw std::runtime_error("SDL could not start: " + SdlError());
  }
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    --libraryUsers;
    SDL_Quit();
    throw std::runtime_error("SDL_ttf could not start: " + SdlError());
  }
  IMG_Init(IMG_INIT_PNG);
}

SdlLibraries::~SdlLibraries() {
  if (--libraryUsers > 0) return;
  IMG_Quit();
  TTF_Quit();
  SDL_Quit();
}

Texture::~Texture() {
  if (!rendererAlive_.expired() && texture_) SDL_DestroyTexture(texture_);
}

}  // namespace zindle
