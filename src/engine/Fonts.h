#pragma once
// Fonts by family, style and pixel size. Font files are found through fontconfig (the DejaVu
// family by default), with the usual Debian paths as a fallback; opened fonts are kept.
//
// Opening a size and shaping its first glyphs takes most of a millisecond, so the sizes a scene
// will use can be prepared ahead on a thread of the cache's own (Prepare); Get then takes the
// prepared font. Used from one thread otherwise.
#include <SDL_ttf.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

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

  // Opens these sizes of the family on a background thread and lays out `sample` in each (which
  // loads and hints its glyphs), for Get to take later. Sizes open already, or asked for before,
  // are skipped; a second call waits for the first one's thread to end.
  void Prepare(const std::vector<std::pair<FontStyle, int>>& sizes, const std::string& sample,
               const std::string& family = kDefaultFamily);
  // Fonts that Get took prepared.
  int PreparedTaken() const { return preparedTaken_; }

 private:
  using Key = std::tuple<std::string, FontStyle, int>;
  void StopPreparing();

  SdlLibraries libs_;
  std::map<std::pair<std::string, FontStyle>, std::string> paths_;
  std::map<Key, TTF_Font*> fonts_;

  // Shared with the preparing thread.
  std::mutex preparedMutex_;
  std::map<Key, TTF_Font*> prepared_;  // opened and warmed, not yet taken by Get
  std::vector<Key> asked_;             // every size given to Prepare
  bool stopPreparing_ = false;
  std::thread preparer_;
  int preparedTaken_ = 0;
};

}  // namespace zindle
