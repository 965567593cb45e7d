#include "engine/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps a few hundred bytes of its parsed configuration unreachable for the life of
// the process; the leak checker of sanitizer builds is told to leave that library alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace zindle {

namespace {
bool Readable(const std::string& path) { return !path.empty() && std::ifstream(path).good(); }

std::string FallbackPath(FontStyle s) {
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  switch (s) {
    case FontStyle::Bold: return dir + "DejaVuSans-Bold.ttf";
    case FontStyle::Italic: return dir + "DejaVuSans-Oblique.ttf";
    case FontStyle::BoldItalic: return dir + "DejaVuSans-BoldOblique.ttf";
    case FontStyle::Normal: break;
  }
  return dir + "DejaVuSans.ttf";
}

std::string Match(const std::string& family, FontStyle style) {
  if (!FcInit()) return {};
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  const bool bold = style == FontStyle::Bold || style == FontStyle::BoldItalic;
  const bool slanted = style == FontStyle::Italic || style == FontStyle::BoldItalic;
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, slanted ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string path;
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}
}  // namespace

FontCache::FontCache() = default;

FontCache::~FontCache() {
  for (auto& [key, font] : fonts_) {
    if (font) TTF_CloseFont(font);
  }
}

std::string FontCache::FilePath(FontStyle style, const std::string& family) {
  const auto key = std::make_pair(family, style);
  auto it = paths_.find(key);
  if (it != paths_.end()) return it->second;
  std::string path = Match(family, style);
  if (!Readable(path)) path = FallbackPath(style);
  if (!Readable(path)) path = FallbackPath(FontStyle::Normal);
  if (!Readable(path)) path.clear();
  paths_[key] = path;
  return path;
}

TTF_Font* FontCache::Get(int pixelSize, FontStyle style, const std::string& family) {
  pixelSize = std::clamp(pixelSize, 1, 512);
  const auto key = std::make_tuple(family, style, pixelSize);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  TTF_Font* font = nullptr;
  const std::string path = FilePath(style, family);
  if (!path.empty()) font = TTF_OpenFont(path.c_str(), pixelSize);
  if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  fonts_[key] = font;
  return font;
}

}  // namespace zindle
