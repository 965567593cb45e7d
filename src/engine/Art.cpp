/*
 * Paints shapes, pictures and text into 32-bit surfaces in software and caches the results as SDL
 * textures. Canvas works out a coverage from 0 to 1 for a pixel, for most shapes from the signed
 * distance to the edge, and Blend mixes the colour in by it. ArtCache has an Art paint itself at a
 * size, then keeps the painting as one texture (Get) or as trimmed strips (GetPieces). Both kinds
 * share one least-recently-used list with a pixel budget. map_ and families_ hold iterators into
 * that list, so the three must change together.
 */
#include "engine/Art.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "engine/Fonts.h"

namespace zindle {

namespace {
// Steps by the pitch in bytes, since SDL may pad rows beyond their width. The cast needs a surface
// with 32-bit pixels.
inline Uint32* Row(SDL_Surface* s, int y) {
  return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
}
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Signed distance from p to a rounded box centred at c with half size h and corner radius r.
inline float RoundedBoxDistance(float px, float py, float cx, float cy, float hx, float hy, float r) {
  // qx and qy tell how far p lies beyond the box shrunk by r; subtracting r at the end moves the
  // edge back out. For a 10x10 box at the origin with r = 2, the point (5, 0) gives qx = 2 and qy
  // = -3, so the distance is 2 + 0 - 2 = 0, on the edge.
  const float qx = std::fabs(px - cx) - (hx - r);
  const float qy = std::fabs(py - cy) - (hy - r);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Pixel ranges in which x1 and y1 are exclusive.
struct Bounds {
  int x0, y0, x1, y1;
};
Bounds Clip(const Canvas& c, float x0, float y0, float x1, float y1) {
  return {std::max(0, static_cast<int>(std::floor(x0))), std::max(0, static_cast<int>(std::floor(y0))),
          std::min(c.Width(), static_cast<int>(std::ceil(x1))), std::min(c.Height(), static_cast<int>(std::ceil(y1)))};
}

// One row of a filled rounded box: the anti-aliased ends pixel by pixel, and the run between them,
// wholly covered, written at once when the colour is opaque (what blending it would give). The
// box is convex, so the covered pixels of a row are one run.
void FillRoundedRow(Canvas& canvas, int py, int x0, int x1, float cx, float cy, float hx, float hy, float radius,
                    Color c) {
  // Pixels are measured at their centres, hence the added 0.5 here and in the other shapes.
  const float y = py + 0.5f;
  int left = x0;
  for (; left < x1; ++left) {
    const float d = RoundedBoxDistance(left + 0.5f, y, cx, cy, hx, hy, radius);
    if (d <= -0.5f) break;
    // Coverage falls from 1 at a distance of -0.5 to 0 at +0.5; an edge through the pixel's centre
    // gives one half.
    const float cov = Clamp01(0.5f - d);
    if (cov > 0) canvas.Blend(left, py, c, cov);
  }
  if (left == x1) return;
  int right = x1 - 1;
  // Stops at left, which is already known to be wholly covered, so a run of one pixel is still
  // filled below and the left edge is not blended twice.
  for (; right > left; --right) {
    const float d = RoundedBoxDistance(right + 0.5f, y, cx, cy, hx, hy, radius);
    if (d <= -0.5f) break;
    const float cov = Clamp01(0.5f - d);
    if (cov > 0) canvas.Blend(right, py, c, cov);
  }
  if (c.a >= 1) {
    // Packed with alpha on top, then red, green and blue: the layout that Blend reads back.
    const Uint32 packed = (Uint32{255} << 24) | (static_cast<Uint32>(Color::To8(c.r)) << 16) |
                          (static_cast<Uint32>(Color::To8(c.g)) << 8) | Color::To8(c.b);
    Uint32* row = Row(canvas.Surface(), py);
    std::fill(row + left, row + right + 1, packed);
  } else {
    // Translucent: each pixel blended, but a run of equal pixels under it (the usual case) gives
    // equal results, so the blend is worked out once per run.
    Uint32* row = Row(canvas.Surface(), py);
    for (int px = left; px <= right;) {
      // Read before Blend overwrites the pixel, because the following pixels are compared with the
      // old colour, not with the result.
      const Uint32 under = row[px];
      canvas.Blend(px, py, c, 1);
      const Uint32 result = row[px];
      for (++px; px <= right && row[px] == under; ++px) row[px] = result;
    }
  }
}

// Returns a new surface, or null on failure; the input still belongs to the caller, who has to
// free it.
SurfacePtr ToArgb(SDL_Surface* s) {
  return SurfacePtr(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0));
}
}  // namespace

Canvas::Canvas(SDL_Surface* surface, FontCache* fonts) : surface_(surface), fonts_(fonts) {}

// Overwrites the pixels, alpha included, instead of blending, so a transparent colour empties the
// surface.
void Canvas::Clear(Color c) {
  SDL_FillRect(surface_, nullptr, SDL_MapRGBA(surface_->format, c.R8(), c.G8(), c.B8(), c.A8()));
}

// Source-over blending with straight alpha; positions off the canvas are ignored. Opaque white at
// coverage 0.5 over opaque black has sa = 0.5, da = 1 and oa = 1, so each channel becomes 0.5 and
// the pixel stays opaque. Over an empty pixel the colour stays white and the alpha becomes 0.5,
// because the sum is divided by oa.
void Canvas::Blend(int x, int y, Color c, float coverage) {
  if (x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return;
  const float sa = Clamp01(c.a * coverage);
  if (sa <= 0) return;
  Uint32& px = Row(surface_, y)[x];
  const float da = ((px >> 24) & 255) / 255.0f;
  const float dr = ((px >> 16) & 255) / 255.0f, dg = ((px >> 8) & 255) / 255.0f, db = (px & 255) / 255.0f;
  const float oa = sa + da * (1 - sa);
  if (oa <= 0) return;
  const float k = da * (1 - sa);
  const float r = (c.r * sa + dr * k) / oa, g = (c.g * sa + dg * k) / oa, b = (c.b * sa + db * k) / oa;
  px = (static_cast<Uint32>(Color::To8(oa)) << 24) | (static_cast<Uint32>(Color::To8(r)) << 16) |
       (static_cast<Uint32>(Color::To8(g)) << 8) | Color::To8(b);
}

void Canvas::FillRect(float x, float y, float w, float h, Color c) { FillRoundedRect(x, y, w, h, 0, c); }

void Canvas::FillRoundedRect(float x, float y, float w, float h, float radius, Color c) {
  if (w <= 0 || h <= 0) return;
  const float hx = w / 2, hy = h / 2, cx = x + hx, cy = y + hy;
  // A radius above half the shorter side would turn the shrunk box of the distance function inside
  // out; 20 on a 30x10 box becomes 5.
  radius = std::clamp(radius, 0.0f, std::min(hx, hy));
  // One pixel more on each side leaves room for the soft edge.
  const Bounds b = Clip(*this, x - 1, y - 1, x + w + 1, y + h + 1);
  for (int py = b.y0; py < b.y1; ++py) FillRoundedRow(*this, py, b.x0, b.x1, cx, cy, hx, hy, radius, c);
}

void Canvas::FillRoundedRectGradient(float x, float y, float w, float h, float radius, Color top, Color bottom) {
  if (w <= 0 || h <= 0) return;
  const float hx = w / 2, hy = h / 2, cx = x + hx, cy = y + hy;
  radius = std::clamp(radius, 0.0f, std::min(hx, hy));
  const Bounds b = Clip(*this, x - 1, y - 1, x + w + 1, y + h + 1);
  for (int py = b.y0; py < b.y1; ++py) {
    // Each row takes one colour, chosen at its centre: with y = 0 and h = 4 the rows use 0.125,
    // 0.375, 0.625 and 0.875 of the way from top to bottom. The clamp serves the margin rows.
    FillRoundedRow(*this, py, b.x0, b.x1, cx, cy, hx, hy, radius, Lerp(top, bottom, Clamp01((py + 0.5f - y) / h)));
  }
}

void Canvas::StrokeRoundedRect(float x, float y, float w, float h, float radius, float thickness, Color c) {
  if (w <= 0 || h <= 0 || thickness <= 0) return;
  const float hx = w / 2, hy = h / 2, cx = x + hx, cy = y + hy;
  radius = std::clamp(radius, 0.0f, std::min(hx, hy));
  const Bounds b = Clip(*this, x - 1, y - 1, x + w + 1, y + h + 1);
  // Pixels deeper inside than the ring get no coverage. The distance along a row is convex (the
  // box is), so once both ends of a row reach that depth the pixels between them are skipped.
  const float inner = -0.5f - thickness;
  for (int py = b.y0; py < b.y1; ++py) {
    const auto ring = [&](int px) {
      const float d = RoundedBoxDistance(px + 0.5f, py + 0.5f, cx, cy, hx, hy, radius);
      // The first factor fades the outer edge and the second the inner one, so the ring lies
      // inside the box. With thickness 2, a distance of -1 gives full coverage, -2 gives one half
      // and -2.5 none.
      const float cov = Clamp01(0.5f - d) * Clamp01(0.5f + d + thickness);
      if (cov > 0) Blend(px, py, c, cov);
      return d;
    };
    int left = b.x0;
    for (; left < b.x1; ++left) {
      if (ring(left) <= inner) break;
    }
    // If the left scan crossed the whole row, left equals b.x1 and this loop does not run;
    // blending a pixel twice would make a translucent stroke too strong.
    for (int right = b.x1 - 1; right > left; --right) {
      if (ring(right) <= inner) break;
    }
  }
}

void Canvas::FillEllipse(float cx, float cy, float rx, float ry, Color c) {
  if (rx <= 0 || ry <= 0) return;
  const float m = std::min(rx, ry);
  const Bounds b = Clip(*this, cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1);
  for (int py = b.y0; py < b.y1; ++py) {
    for (int px = b.x0; px < b.x1; ++px) {
      const float dx = (px + 0.5f - cx) / rx, dy = (py + 0.5f - cy) / ry;
      // An estimate scaled by the smaller radius, exact for a circle. With rx = 20 and ry = 5, a
      // point one pixel beyond the right end gets (1.05 - 1) * 5 = 0.25, so the edge is softer
      // there.
      const float d = (std::sqrt(dx * dx + dy * dy) - 1) * m;
      const float cov = Clamp01(0.5f - d);
      if (cov > 0) Blend(px, py, c, cov);
    }
  }
}

void Canvas::StrokeEllipse(float cx, float cy, float rx, float ry, float thickness, Color c) {
  if (rx <= 0 || ry <= 0 || thickness <= 0) return;
  const float m = std::min(rx, ry);
  const Bounds b = Clip(*this, cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1);
  for (int py = b.y0; py < b.y1; ++py) {
    for (int px = b.x0; px < b.x1; ++px) {
      const float dx = (px + 0.5f - cx) / rx, dy = (py + 0.5f - cy) / ry;
      const float d = (std::sqrt(dx * dx + dy * dy) - 1) * m;
      // The same two-sided fade as in StrokeRoundedRect, with the thickness counted in the scaled
      // distance above.
      const float cov = Clamp01(0.5f - d) * Clamp01(0.5f + d + thickness);
      if (cov > 0) Blend(px, py, c, cov);
    }
  }
}

// Colours the pixels within half the thickness of the segment, which gives round ends. Two equal
// end points draw a dot.
void Canvas::Line(float x0, float y0, float x1, float y1, float thickness, Color c) {
  const float r = thickness / 2;
  const Bounds b = Clip(*this, std::min(x0, x1) - r - 1, std::min(y0, y1) - r - 1, std::max(x0, x1) + r + 1,
                        std::max(y0, y1) + r + 1);
  const float vx = x1 - x0, vy = y1 - y0;
  const float len2 = vx * vx + vy * vy;
  // A steep line covers only a short run of each row: pixels farther than r + 0.5 from the
  // whole line (plus a pixel to spare) cannot be reached, and are not visited.
  const float len = std::sqrt(len2);
  const bool steep = std::fabs(vy) > 0.25f * len && len > 0;
  // The reach across the line, stretched to its width along a row. With thickness 2, a vertical
  // line gets 1.5 * 1 + 1.5 = 3, and one with vx = 3 and vy = 4 gets 1.5 * 5 / 4 + 1.5 = 3.375.
  const float halfRun = steep ? (r + 0.5f) * len / std::fabs(vy) + 1.5f : 0;
  int rowFrom = b.y0, rowTo = b.y1;
  // A nearly vertical line is left out because vx is the divisor below.
  if (steep && std::fabs(vx) > 1e-6f) {
    // Rows whose run lies wholly left or right of the canvas are not visited either.
    const float ya = y0 + (static_cast<float>(b.x0) - halfRun - x0) * vy / vx;
    const float yb = y0 + (static_cast<float>(b.x1) + halfRun - x0) * vy / vx;
    // Which of ya and yb is smaller depends on the slope, hence min and max; one more row on each
    // side allows for rounding.
    rowFrom = std::max(rowFrom, static_cast<int>(std::floor(std::min(ya, yb))) - 1);
    rowTo = std::min(rowTo, static_cast<int>(std::ceil(std::max(ya, yb))) + 1);
  }
  for (int py = rowFrom; py < rowTo; ++py) {
    int from = b.x0, to = b.x1;
    if (steep) {
      // Where the endless line crosses the centre of this row; pixels are visited only within
      // halfRun of it.
      const float xc = x0 + vx * (py + 0.5f - y0) / vy;
      from = std::max(from, static_cast<int>(std::floor(xc - halfRun)));
      to = std::min(to, static_cast<int>(std::ceil(xc + halfRun)));
    }
    for (int px = from; px < to; ++px) {
      const float wx = px + 0.5f - x0, wy = py + 0.5f - y0;
      // The nearest point of the segment as a fraction of its length. Clamping makes pixels past
      // an end measure to that end, and the test avoids dividing by zero for a dot.
      const float t = len2 > 0 ? Clamp01((wx * vx + wy * vy) / len2) : 0;
      const float dx = wx - vx * t, dy = wy - vy * t;
      const float d = std::sqrt(dx * dx + dy * dy) - r;
      const float cov = Clamp01(0.5f - d);
      if (cov > 0) Blend(px, py, c, cov);
    }
  }
}

// xy holds n points as x, y pairs, and the last is joined to the first. Overlaps follow the
// even-odd rule, so a doubly enclosed area stays empty.
void Canvas::FillPolygon(const float* xy, int n, Color c) {
  if (n < 3) return;
  float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, xy[2 * i]);
    maxX = std::max(maxX, xy[2 * i]);
    minY = std::min(minY, xy[2 * i + 1]);
    maxY = std::max(maxY, xy[2 * i + 1]);
  }
  const Bounds b = Clip(*this, minX, minY, maxX + 1, maxY + 1);
  constexpr int kSub = 4;  // 4x4 samples per pixel
  for (int py = b.y0; py < b.y1; ++py) {
    for (int px = b.x0; px < b.x1; ++px) {
      int inside = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        const float y = py + (sy + 0.5f) / kSub;
        for (int sx = 0; sx < kSub; ++sx) {
          const float x = px + (sx + 0.5f) / kSub;
          bool in = false;
          for (int i = 0, j = n - 1; i < n; j = i++) {
            const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
            // Flips for each edge that a ray to the right of the sample crosses. The first test
            // also rules out level edges, for which yj - yi would be zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
          }
          inside += in ? 1 : 0;
        }
      }
      // The share of samples inside is the coverage: 8 of 16 gives 0.5.
      if (inside) Blend(px, py, c, static_cast<float>(inside) / (kSub * kSub));
    }
  }
}

void Canvas::DrawSurface(SDL_Surface* src, float x, float y, float w, float h, Color tint) {
  if (!src || w <= 0 || h <= 0) return;
  SurfacePtr converted;
  SDL_Surface* s = src;
  // Row and the shifts below expect ARGB8888. `converted` owns the copy until the method returns,
  // while s only points to it.
  if (src->format->format != SDL_PIXELFORMAT_ARGB8888) {
    converted = ToArgb(src);
    if (!converted) return;
    s = converted.get();
  }
  SDL_LockSurface(s);
  const Bounds b = Clip(*this, x, y, x + w, y + h);
  const float sx = s->w / w, sy = s->h / h;
  for (int py = b.y0; py < b.y1; ++py) {
    // Maps the pixel's centre to the source, where samples also sit at centres, and holds it
    // within the picture. Stretching 2 pixels to 4, pixel 0 gives -0.25, held at 0, and pixel 1
    // gives 0.25, a quarter of the way to the second sample.
    const float fy = std::clamp((py + 0.5f - y) * sy - 0.5f, 0.0f, static_cast<float>(s->h - 1));
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, s->h - 1);
    const float ty = fy - y0;
    for (int px = b.x0; px < b.x1; ++px) {
      const float fx = std::clamp((px + 0.5f - x) * sx - 0.5f, 0.0f, static_cast<float>(s->w - 1));
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, s->w - 1);
      const float tx = fx - x0;
      const Uint32 p[4] = {Row(s, y0)[x0], Row(s, y0)[x1], Row(s, y1)[x0], Row(s, y1)[x1]};
      const float wgt[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
      float a = 0, r = 0, g = 0, bl = 0;  // premultiplied accumulation
      for (int k = 0; k < 4; ++k) {
        const float pa = ((p[k] >> 24) & 255) / 255.0f * wgt[k];
        a += pa;
        // Weighting colours by alpha keeps the hidden colour of transparent neighbours out of soft
        // edges.
        r += ((p[k] >> 16) & 255) / 255.0f * pa;
        g += ((p[k] >> 8) & 255) / 255.0f * pa;
        bl += (p[k] & 255) / 255.0f * pa;
      }
      if (a <= 0) continue;
      // Dividing by a restores the straight colour that Blend expects; the sampled alpha goes in
      // as coverage and is multiplied by the tint's.
      Blend(px, py, Color(r / a * tint.r, g / a * tint.g, bl / a * tint.b, tint.a), a);
    }
  }
  SDL_UnlockSurface(s);
}

// Returns true only if the text itself was drawn. A failed outline is skipped and does not change
// the result.
bool Canvas::DrawTextCentered(const std::string& utf8, float cx, float cy, float pixelSize, Color c, bool bold,
                              float outline, Color outlineColor) {
  if (!fonts_ || utf8.empty()) return false;
  TTF_Font* font = fonts_->Get(static_cast<int>(std::lround(pixelSize)), bold ? FontStyle::Bold : FontStyle::Normal);
  if (!font) return false;
  // The glyphs are rendered white and only their alpha is used, so the same code colours both the
  // outline and the text.
  const SDL_Color white{255, 255, 255, 255};
  auto composite = [&](SDL_Surface* glyphs, Color color) {
    SurfacePtr g = ToArgb(glyphs);
    if (!g) return;
    // Centre on the ink box of the digits' line: ascent-based centring keeps numbers level.
    const float ox = cx - g->w / 2.0f, oy = cy - g->h / 2.0f;
    // Whole pixel positions keep the glyphs as sharp as they were rendered.
    const int ix = static_cast<int>(std::lround(ox)), iy = static_cast<int>(std::lround(oy));
    for (int y = 0; y < g->h; ++y) {
      const Uint32* row = Row(g.get(), y);
      for (int x = 0; x < g->w; ++x) {
        const float a = ((row[x] >> 24) & 255) / 255.0f;
        if (a > 0) Blend(ix + x, iy + y, color, a);
      }
    }
  };
  // Drawn first so that the text covers the middle of it; both are centred on the same point, so
  // the larger outline surface still lines up.
  if (outline > 0) {
    TTF_SetFontOutline(font, static_cast<int>(std::lround(outline)));
    SDL_Surface* o = TTF_RenderUTF8_Blended(font, utf8.c_str(), white);
    // The font object comes from the font cache, so the outline must be off again before the text
    // below, or later text, uses it.
    TTF_SetFontOutline(font, 0);
    if (o) {
      composite(o, outlineColor);
      SDL_FreeSurface(o);
    }
  }
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, utf8.c_str(), white);
  if (!s) return false;
  composite(s, c);
  SDL_FreeSurface(s);
  return true;
}

// ---- files

ImageFileArt::ImageFileArt(const std::string& path) : key_("file:" + path) {
  // Reading and converting happen once, here. Failure throws, so a finished object holds an ARGB
  // surface that NativeSize and Paint can use without a test.
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) throw std::runtime_error("cannot read picture " + path + ": " + SdlError());
  surface_ = ToArgb(s);
  // Freed before the check below, so the loaded surface is not lost when that throws.
  SDL_FreeSurface(s);
  if (!surface_) throw std::runtime_error("cannot convert picture " + path + ": " + SdlError());
}

Vec2 ImageFileArt::NativeSize() const {
  return {static_cast<float>(surface_->w), static_cast<float>(surface_->h)};
}

// Fills the whole canvas whatever its proportions; keeping the picture's shape is up to whoever
// picks the size.
void ImageFileArt::Paint(Canvas& canvas) const {
  canvas.DrawSurface(surface_.get(), 0, 0, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()));
}

// ---- cache

ArtCache::ArtCache(SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive, FontCache* fonts, std::size_t budget)
    : renderer_(renderer), rendererAlive_(std::move(rendererAlive)), fonts_(fonts), budget_(budget) {}

namespace {
// An art with the key "a" at 64 by 32 gives "a@64x32".
std::string SizedKey(const Art& art, int w, int h) {
  return art.Key() + "@" + std::to_string(w) + "x" + std::to_string(h);
}

// Strips of art at a size with a colour baked in; size 0x0 names all sizes of them.
std::string StripsKey(const Art& art, int w, int h, Color bake) {
  // The prefix keeps strips and whole textures apart in the one map. White adds no suffix because
  // multiplying by it changes nothing; red at 64 by 32 gives "strips:a@64x32#255,0,0".
  std::string key = "strips:" + SizedKey(art, w, h);
  if (bake.R8() != 255 || bake.G8() != 255 || bake.B8() != 255) {
    key += "#" + std::to_string(bake.R8()) + "," + std::to_string(bake.G8()) + "," + std::to_string(bake.B8());
  }
  return key;
}
}  // namespace

SurfacePtr ArtCache::PaintToSurface(const Art& art, int width, int height, FontCache* fonts) {
  SurfacePtr s = MakeSurface(width, height);
  if (!s) return nullptr;
  // Canvas writes straight to the pixels, so the surface stays locked while the art paints.
  SDL_LockSurface(s.get());
  Canvas canvas(s.get(), fonts);
  art.Paint(canvas);
  SDL_UnlockSurface(s.get());
  return s;
}

// True for a whole texture or for strips without a baked colour; tinted strips have a longer key
// and are not found. The entry's place in the list does not change.
bool ArtCache::Has(const Art& art, int width, int height) const {
  const std::string key = SizedKey(art, width, height);
  return map_.contains(key) || map_.contains("strips:" + key);
}

// Call this only after a lookup of the key has failed, or the older entry would stay in the list
// without its place in map_. Entries then leave from the back until the budget holds, but the new
// one stays even if it alone is too large. The stored iterators remain valid because std::list
// does not move its nodes.
void ArtCache::Insert(Entry entry) {
  pixels_ += entry.pixels;
  lru_.push_front(std::move(entry));
  map_[lru_.front().key] = lru_.begin();
  if (!lru_.front().family.empty()) families_[lru_.front().family].push_back(lru_.begin());
  while (pixels_ > budget_ && lru_.size() > 1) Erase(std::prev(lru_.end()));
}

void ArtCache::Erase(std::list<Entry>::iterator it) {
  pixels_ -= it->pixels;
  map_.erase(it->key);
  if (!it->family.empty()) {
    auto f = families_.find(it->family);
    if (f != families_.end()) {
      std::erase(f->second, it);
      // An empty family is removed, so a family that NearestPieces finds has at least one entry.
      if (f->second.empty()) families_.erase(f);
    }
  }
  // Last, because the key and family read above live in the entry being destroyed.
  lru_.erase(it);
}

SurfacePtr ArtCache::TimedPaint(const Art& art, int width, int height) {
  const auto start = std::chrono::steady_clock::now();
  SurfacePtr s = PaintToSurface(art, width, height, fonts_);
  ++paints_;
  paintSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s;
}

// Returns the whole painting as one texture, from the cache if it is there. Sizes are held to 1 to
// 4096 before the key is made, so a width of 0 and a width of 1 share an entry. Callers share
// ownership, so eviction does not destroy a texture in use.
TexturePtr ArtCache::Get(const Art& art, int width, int height) {
  width = std::clamp(width, 1, 4096);
  height = std::clamp(height, 1, 4096);
  const std::string key = SizedKey(art, width, height);
  auto it = map_.find(key);
  if (it != map_.end()) {
    // Moves the entry to the front, the end farthest from eviction; the iterator in map_ stays
    // valid.
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->texture;
  }
  SurfacePtr s = TimedPaint(art, width, height);
  // Once the renderer is gone renderer_ must not be used, so no texture is made.
  if (!s || rendererAlive_.expired()) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s.get());
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  auto texture = std::make_shared<Texture>(t, rendererAlive_, width, height);
  Insert(Entry{key, texture, nullptr, static_cast<std::size_t>(width) * height});
  return texture;
}

// Paints the art, multiplies in the colour, finds the visible span of each row and makes textures
// of the strips only, so empty areas cost neither memory nor drawing. If a texture fails, null is
// returned, nothing is cached, and the pieces made so far are released.
std::shared_ptr<const ArtPieces> ArtCache::GetPieces(const Art& art, int width, int height, Color bake) {
  width = std::clamp(width, 1, 4096);
  height = std::clamp(height, 1, 4096);
  const bool tinted = bake.R8() != 255 || bake.G8() != 255 || bake.B8() != 255;
  std::string key = StripsKey(art, width, height, bake);
  auto it = map_.find(key);
  if (it != map_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->pieces;
  }
  const auto start = std::chrono::steady_clock::now();
  // Its destructor adds the time on every way out, so cutting and uploading count too, while
  // TimedPaint measures the painting alone.
  struct Timed {
    std::chrono::steady_clock::time_point start;
    double& total;
    ~Timed() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  } timed{start, paintSeconds_};
  SurfacePtr s = PaintToSurface(art, width, height, fonts_);
  ++paints_;
  if (!s || rendererAlive_.expired()) return nullptr;
  auto out = std::make_shared<ArtPieces>();
  out->width = width;
  out->height = height;
  auto* px = static_cast<Uint32*>(s->pixels);
  // In pixels, four bytes each, because px is a Uint32 pointer.
  const int pitch = s->pitch / 4;
  if (tinted) {
    const int mr = bake.R8(), mg = bake.G8(), mb = bake.B8();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        Uint32& p = px[y * pitch + x];
        // Each channel is scaled with whole numbers: 200 baked with 128 gives 25600 / 255 = 100.
        // Alpha is kept.
        const Uint32 r = ((p >> 16) & 255) * mr / 255, g = ((p >> 8) & 255) * mg / 255, b = (p & 255) * mb / 255;
        p = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
      }
    }
  }
  // Rows with any visible pixel, grouped into strips; each strip trimmed left and right.
  std::vector<std::pair<int, int>> rowSpan(height, {width, -1});
  std::vector<char> rowOpaque(height, 0);
  for (int y = 0; y < height; ++y) {
    const Uint32* row = px + static_cast<std::ptrdiff_t>(y) * pitch;
    int first = 0;
    while (first < width && (row[first] >> 24) == 0) ++first;
    if (first == width) continue;
    // The search from the right needs no lower limit, since the pixel at first is known to be
    // visible.
    int last = width - 1;
    while ((row[last] >> 24) == 0) --last;
    rowSpan[y] = {first, last};
    bool opaque = true;
    for (int x = first; x <= last && opaque; ++x) opaque = (row[x] >> 24) == 255;
    rowOpaque[y] = opaque ? 1 : 0;
  }
  std::size_t pixels = 0;
  int y = 0;
  while (y < height) {
    // A last column of -1 marks a row with nothing visible.
    if (rowSpan[y].second < 0) {
      ++y;
      continue;
    }
    // A strip runs while rows stay visible; a long strip is cut where its width changes much,
    // so two separate marks (opposite corners) do not share one wide strip.
    int y1 = y, x0 = rowSpan[y].first, x1 = rowSpan[y].second;
    // Fully opaque rows of one span form strips of their own, copied without blending
    // (several times faster in the software renderer).
    const bool opaque = rowOpaque[y] != 0;
    while (y1 + 1 < height && rowSpan[y1 + 1].second >= 0) {
      const int nx0 = std::min(x0, rowSpan[y1 + 1].first), nx1 = std::max(x1, rowSpan[y1 + 1].second);
      // A strip has one blend mode, so opaque rows and rows with translucency cannot share one.
      if ((rowOpaque[y1 + 1] != 0) != opaque) break;
      if (opaque && rowSpan[y1 + 1] != rowSpan[y]) break;
      // A strip from 0 to 20 may widen to a span of 20 * 3 / 2 + 8 = 38; a next row reaching 40
      // starts a new strip.
      if ((nx1 - nx0) > (x1 - x0) * 3 / 2 + 8) break;
      x0 = nx0;
      x1 = nx1;
      ++y1;
    }
    SDL_Rect whole{x0, y, x1 - x0 + 1, y1 - y + 1};
    // SDL copies opaque rows whose width is a multiple of 16 bytes with streaming stores that
    // bypass the cache, which makes everything drawn over them afterwards slow; such strips
    // lose their last column to a piece of its own.
    std::vector<SDL_Rect> rects{whole};
    // Four pixels make 16 bytes, so a width of 64 is split into 63 and 1.
    if (opaque && whole.w % 4 == 0 && whole.w > 1) {
      rects = {SDL_Rect{whole.x, whole.y, whole.w - 1, whole.h}, SDL_Rect{whole.x + whole.w - 1, whole.y, 1, whole.h}};
    }
    for (const SDL_Rect& r : rects) {
      // The texture takes its pixels straight from the painting, row by row.
      SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, r.w, r.h);
      if (!t) return nullptr;
      const Uint32* from = px + static_cast<std::ptrdiff_t>(r.y) * pitch + r.x;
      // The step between rows is that of the whole painting, not of the strip, because `from`
      // points into it.
      if (SDL_UpdateTexture(t, nullptr, from, s->pitch) != 0) {
        // No Texture owns t yet, so it has to be destroyed by hand.
        SDL_DestroyTexture(t);
        return nullptr;
      }
      SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      out->pieces.push_back({std::make_shared<Texture>(t, rendererAlive_, r.w, r.h), r, opaque});
      pixels += static_cast<std::size_t>(r.w) * r.h;
    }
    y = y1 + 1;
  }
  // Only the pixels kept in strips count towards the budget, and at least 1 for an art with
  // nothing visible. The key of size 0x0 groups all sizes with this colour for NearestPieces.
  Insert(Entry{key, nullptr, out, std::max<std::size_t>(pixels, 1), StripsKey(art, 0, 0, bake)});
  return out;
}

// Finds cached strips of the same art and colour in the closest size without painting anything;
// null if there are none.
std::shared_ptr<const ArtPieces> ArtCache::NearestPieces(const Art& art, int width, int height, Color bake) {
  auto f = families_.find(StripsKey(art, 0, 0, bake));
  if (f == families_.end()) return nullptr;
  std::list<Entry>::iterator best = lru_.end();
  double bestDistance = 0;
  for (auto it : f->second) {
    const ArtPieces& p = *it->pieces;
    // Logarithms of the ratios treat shrinking and stretching alike: for 100x100, strips of 50x50
    // and of 200x200 both score about 1.39. At least 1 is used as divisor.
    const double d = std::abs(std::log(static_cast<double>(p.width) / std::max(width, 1))) +
                     std::abs(std::log(static_cast<double>(p.height) / std::max(height, 1)));
    if (best == lru_.end() || d < bestDistance) {
      best = it;
      bestDistance = d;
    }
  }
  // Counts as a use, so strips that are still being drawn are not the next to be evicted.
  lru_.splice(lru_.begin(), lru_, best);
  return best->pieces;
}

// Empties the list and both indexes together, as their iterators would otherwise dangle. Textures
// already handed out live on with their holders.
void ArtCache::Clear() {
  lru_.clear();
  map_.clear();
  families_.clear();
  pixels_ = 0;
}

}  // namespace zindle
