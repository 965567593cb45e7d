#pragma once
// Fonts by family, style and pixel size. Font files are found through fontconfig (the DejaVu
// family by default), with the usual Debian paths as a fallback; opened fonts are kept.
#include <SDL_ttf.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "engine/Sdl.h"

namespace zindle {

enum class FontStyle { Normal, Bold, Italic, BoldItalic };

class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  static constexpr const char* kDefaultFamily = "DejaVu Sans";

  // The font at that pixel size (clamped to 1..512); null when no file could be found or opened.
  TTF_Font* Get(int pixelSize, FontStyle style = FontStyle::Normal, const std::string& family = kDefaultFamily);
  // The file fontconfig chose for the family and style; empty when none.
  std::string FilePath(FontStyle style, const std::string& family = kDefaultFamily);

 private:
  SdlLibraries libs_;
  std::map<std::pair<std::string, FontStyle>, std::string> paths_;
  std::map<std::tuple<std::string, FontStyle, int>, TTF_Font*> fonts_;
};

}  // namespace zindle
