/*
 * Turns a family, style and size into an open SDL_ttf font in two steps: fontconfig picks a file,
 * then SDL_ttf opens it, and both results are remembered. Get looks in fonts_ first, then takes
 * from prepared_, and opens the file itself when neither has the size. The preparing thread gets a
 * finished list of keys and paths, so paths_, fonts_ and the fontconfig calls stay on the caller's
 * thread. Only prepared_ and the stop flag pass between the two, under preparedMutex_.
 */
#include "engine/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps a few hundred bytes of its parsed configuration unreachable for the life of
// the process; the leak checker of sanitizer builds is told to leave that library alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace zindle {

namespace {
// Opening and closing faces touches the font library that every cache (and thread) shares.
std::mutex& FaceMutex() {
  // A function-local static is built on first use, and the language makes that construction
  // thread-safe, so it does not matter which thread opens a font first.
  static std::mutex m;
  return m;
}

TTF_Font* OpenFont(const std::string& path, int pixelSize) {
  TTF_Font* font = nullptr;
  {
    std::lock_guard lock(FaceMutex());
    font = TTF_OpenFont(path.c_str(), pixelSize);
  }
  if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  return font;
}

void CloseFont(TTF_Font* font) {
  if (!font) return;
  std::lock_guard lock(FaceMutex());
  TTF_CloseFont(font);
}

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

// Fontconfig answers with the nearest font it has, so an unknown family usually still gives the
// path of some other font. Both substitute calls must come before FcFontMatch, which expects a
// pattern already completed by them.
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
      // The string belongs to the matched pattern, so it is copied before that pattern is
      // destroyed.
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
  StopPreparing();
  for (auto& [key, font] : prepared_) CloseFont(font);
  for (auto& [key, font] : fonts_) CloseFont(font);
}

// The flag is read between fonts, so the join waits at most for the font now being opened and
// measured. Once the thread has ended nobody else reads the flag, and it is cleared without the
// lock.
void FontCache::StopPreparing() {
  {
    std::lock_guard lock(preparedMutex_);
    stopPreparing_ = true;
  }
  if (preparer_.joinable()) preparer_.join();
  stopPreparing_ = false;
}

void FontCache::Prepare(const std::vector<std::pair<FontStyle, int>>& sizes, const std::string& sample,
                        const std::string& family) {
  if (preparer_.joinable()) preparer_.join();
  std::vector<std::pair<Key, std::string>> work;  // the size and its file
  {
    std::lock_guard lock(preparedMutex_);
    for (const auto& [style, size] : sizes) {
      Key key{family, style, std::clamp(size, 1, 512)};
      if (fonts_.contains(key) || std::find(asked_.begin(), asked_.end(), key) != asked_.end()) continue;
      // Noted before the path is known, so a size without a file is not tried again, and a size
      // listed twice in one call is queued once.
      asked_.push_back(key);
      std::string path = FilePath(style, family);
      if (!path.empty()) work.emplace_back(key, std::move(path));
    }
  }
  if (work.empty()) return;
  preparer_ = std::thread([this, work = std::move(work), sample] {
    for (const auto& [key, path] : work) {
      {
        std::lock_guard lock(preparedMutex_);
        if (stopPreparing_) break;
      }
      TTF_Font* font = OpenFont(path, std::get<2>(key));
      if (!font) continue;
      int w = 0, h = 0;
      TTF_SizeUTF8(font, sample.c_str(), &w, &h);
      // The lock is taken only now, after the slow opening and measuring, so Get is not held up by
      // them. If Get wanted this size meanwhile, it opened its own copy and this one stays in
      // prepared_ until the destructor closes it.
      std::lock_guard lock(preparedMutex_);
      prepared_.emplace(key, font);
    }
    SDL_TLSCleanup();  // the error texts SDL kept for this thread
  });
}

std::string FontCache::FilePath(FontStyle style, const std::string& family) {
  const auto key = std::make_pair(family, style);
  auto it = paths_.find(key);
  if (it != paths_.end()) return it->second;
  std::string path = Match(family, style);
  if (!Readable(path)) path = FallbackPath(style);
  if (!Readable(path)) path = FallbackPath(FontStyle::Normal);
  if (!Readable(path)) path.clear();
  // An empty path is stored too, so a failed search is not repeated.
  paths_[key] = path;
  return path;
}

TTF_Font* FontCache::Get(int pixelSize, FontStyle style, const std::string& family) {
  pixelSize = std::clamp(pixelSize, 1, 512);
  const Key key{family, style, pixelSize};
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  TTF_Font* font = nullptr;
  {
    // Prepared ahead: the preparing thread has let go of it.
    std::lock_guard lock(preparedMutex_);
    auto p = prepared_.find(key);
    if (p != prepared_.end()) {
      font = p->second;
      prepared_.erase(p);
      ++preparedTaken_;
    }
  }
  if (!font) {
    const std::string path = FilePath(style, family);
    if (!path.empty()) font = OpenFont(path, pixelSize);
  }
  // Null is stored as well: a size that failed to open stays null for the life of the cache.
  fonts_[key] = font;
  return font;
}

}  // namespace zindle
