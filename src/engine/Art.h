#pragma once
// Art drawn by code. An Art is a description that can paint itself at any pixel size onto a
// Canvas (a CPU surface with anti-aliased shapes and text); the ArtCache turns it into a texture
// the first time a size is needed and keeps it, so steady frames only copy textures. Drawing at
// the exact on-screen pixel size keeps art sharp and lets the software renderer use plain blits.
// Pictures loaded from files are Art too (ImageFileArt), painted with bilinear scaling.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Math.h"
#include "engine/Sdl.h"

namespace zindle {

class FontCache;

// Painting on an ARGB8888 surface with straight alpha; shapes are anti-aliased and composited
// "source over". Coordinates are pixels, y-down, origin top-left of the surface.
class Canvas {
 public:
  Canvas(SDL_Surface* surface, FontCache* fonts);
  int Width() const { return surface_->w; }
  int Height() const { return surface_->h; }
  SDL_Surface* Surface() const { return surface_; }
  FontCache* Fonts() const { return fonts_; }

  void Clear(Color c = Color::Clear());
  void FillRect(float x, float y, float w, float h, Color c);
  void FillRoundedRect(float x, float y, float w, float h, float radius, Color c);
  // A ring of `thickness` just inside the rounded rectangle's edge.
  void StrokeRoundedRect(float x, float y, float w, float h, float radius, float thickness, Color c);
  void FillEllipse(float cx, float cy, float rx, float ry, Color c);
  void StrokeEllipse(float cx, float cy, float rx, float ry, float thickness, Color c);
  // A line with round caps.
  void Line(float x0, float y0, float x1, float y1, float thickness, Color c);
  // Convex or concave simple polygon (even-odd fill).
  void FillPolygon(const float* xy, int pointCount, Color c);
  // Vertical gradient over a rounded rectangle.
  void FillRoundedRectGradient(float x, float y, float w, float h, float radius, Color top, Color bottom);
  // UTF-8 text centred on (cx, cy) with the given pixel height of the font; false when no font.
  bool DrawTextCentered(const std::string& utf8, float cx, float cy, float pixelSize, Color c, bool bold = true,
                        float outline = 0, Color outlineColor = Color::Black());
  // Composites another surface scaled into the rectangle (bilinear).
  void DrawSurface(SDL_Surface* src, float x, float y, float w, float h, Color tint = Color::White());

  // Coverage-weighted "source over" of one pixel; coverage in [0, 1].
  void Blend(int x, int y, Color c, float coverage);

 private:
  SDL_Surface* surface_;
  FontCache* fonts_;
};

class Art {
 public:
  virtual ~Art() = default;
  // Identifies the drawing (same key = same pixels at the same size).
  virtual const std::string& Key() const = 0;
  // Size in design pixels at scale 1 (what Image::SetNativeSize uses).
  virtual Vec2 NativeSize() const = 0;
  virtual void Paint(Canvas& canvas) const = 0;
};
using ArtPtr = std::shared_ptr<const Art>;

// A drawing given by a function; the common way to make new art.
class LambdaArt final : public Art {
 public:
  using PaintFn = std::function<void(Canvas&)>;
  LambdaArt(std::string key, Vec2 nativeSize, PaintFn paint)
      : key_(std::move(key)), size_(nativeSize), paint_(std::move(paint)) {}
  const std::string& Key() const override { return key_; }
  Vec2 NativeSize() const override { return size_; }
  void Paint(Canvas& canvas) const override { paint_(canvas); }

 private:
  std::string key_;
  Vec2 size_;
  PaintFn paint_;
};

// A picture file (PNG and the other formats SDL_image reads).
class ImageFileArt final : public Art {
 public:
  // Throws std::runtime_error naming the file when it cannot be read.
  explicit ImageFileArt(const std::string& path);
  const std::string& Key() const override { return key_; }
  Vec2 NativeSize() const override;
  void Paint(Canvas& canvas) const override;

 private:
  std::string key_;
  SurfacePtr surface_;
};

// Art painted at one size and cut into horizontal strips trimmed to their visible pixels, so
// that mostly transparent drawings (corner numbers, labels) blend only what they show.
struct ArtPieces {
  struct Piece {
    TexturePtr texture;
    SDL_Rect rect;  // where the piece sits in the painted size, pixels, y-down
    bool opaque = false;  // every pixel opaque: copied without blending unless faded
  };
  int width = 0;
  int height = 0;
  std::vector<Piece> pieces;
};

// Textures of art by (key, width, height), least recently used dropped past a pixel budget.
// Painting is the slow part of drawing, so each frame has a painting budget: past it, a drawing
// that already has its art at another size can take that one, scaled (NearestPieces), and paint
// its own size in a later frame.
class ArtCache {
 public:
  ArtCache(SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive, FontCache* fonts,
           std::size_t pixelBudget = 24u << 20);
  // The whole painted texture.
  TexturePtr Get(const Art& art, int width, int height);
  // Trimmed strips of the art, its colours multiplied by `bake` (white: as painted).
  std::shared_ptr<const ArtPieces> GetPieces(const Art& art, int width, int height, Color bake = Color::White());
  // Whether that exact size is cached already (no painting needed).
  bool Has(const Art& art, int width, int height) const;
  // The cached strips of the art (with that colour baked in) whose size is closest to the one
  // asked for, without painting; null when none is cached.
  std::shared_ptr<const ArtPieces> NearestPieces(const Art& art, int width, int height, Color bake = Color::White());

  // Starts a frame's painting budget.
  void BeginFrame() { paintSeconds_ = 0; }
  // Whether this frame may still paint (its budget is not spent).
  bool MayPaint() const { return paintSeconds_ < paintBudgetSeconds_; }
  void SetPaintBudget(double seconds) { paintBudgetSeconds_ = seconds; }
  // Paints art onto a new surface without a renderer (tests, tools).
  static SurfacePtr PaintToSurface(const Art& art, int width, int height, FontCache* fonts);
  std::size_t PixelCount() const { return pixels_; }
  std::size_t TextureCount() const { return map_.size(); }
  std::size_t PaintCount() const { return paints_; }
  void Clear();

 private:
  struct Entry {
    std::string key;
    TexturePtr texture;
    std::shared_ptr<const ArtPieces> pieces;
    std::size_t pixels;
    std::string family;  // strips: the key without the size; empty for whole textures
  };
  void Insert(Entry entry);
  void Erase(std::list<Entry>::iterator it);
  SurfacePtr TimedPaint(const Art& art, int width, int height);
  SDL_Renderer* renderer_;
  std::weak_ptr<void> rendererAlive_;
  FontCache* fonts_;
  std::size_t budget_;
  std::size_t pixels_ = 0;
  std::size_t paints_ = 0;
  std::list<Entry> lru_;  // front = most recent
  std::unordered_map<std::string, std::list<Entry>::iterator> map_;
  // Strips of one art and colour at every size cached.
  std::unordered_map<std::string, std::vector<std::list<Entry>::iterator>> families_;
  double paintSeconds_ = 0;
  double paintBudgetSeconds_ = 0.004;
};

}  // namespace zindle
