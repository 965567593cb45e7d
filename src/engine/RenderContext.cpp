#include "engine/RenderContext.h"

#include <algorithm>
#include <cmath>

#include "engine/Window.h"

namespace zindle {

namespace {
SDL_Color ToSdl(Color c) { return {c.R8(), c.G8(), c.B8(), c.A8()}; }

// Sizes art is painted at while its on-screen size keeps changing: steps of about 12%.
int Ladder(int v) {
  if (v <= 16) return std::max(1, v);
  float s = 16;
  while (s < v) s *= 1.125f;
  return static_cast<int>(std::ceil(s));
}
}  // namespace

RenderContext::RenderContext(Window& window, ArtCache& art, FontCache& fonts, double time)
    : window_(window), art_(art), fonts_(fonts), time_(time) {}

SDL_Renderer* RenderContext::Renderer() const { return window_.Renderer(); }
float RenderContext::Scale() const { return window_.Scale(); }

SDL_FPoint RenderContext::ToOutput(Vec2 world) const {
  const Vec2 o = window_.DesignToOutput(world);
  return {o.x, o.y};
}

Vec2 RenderContext::PixelSize(const Affine& world, const Rect& local) const {
  const Vec2 s = world.ScaleFactors();
  return {std::fabs(s.x * local.w) * Scale(), std::fabs(s.y * local.h) * Scale()};
}

bool RenderContext::IsVisible(const Rect& b) const {
  const Vec2 d = window_.DesignSize();
  Rect area{0, 0, d.x, d.y};
  if (!clips_.empty()) area = area.Intersect(clips_.back());
  return b.x <= area.x + area.w && b.x + b.w >= area.x && b.y <= area.y + area.h && b.y + b.h >= area.y &&
         !area.Empty();
}

void RenderContext::DrawTexture(SDL_Texture* texture, const SDL_Rect* src, const Affine& world, const Rect& local,
                                Color tint) {
  if (!texture || tint.a <= 0.002f || local.w == 0 || local.h == 0) return;
  SDL_Renderer* r = Renderer();
  const Vec2 p0 = world.Apply(local.Min());              // bottom-left
  const Vec2 p1 = world.Apply({local.x + local.w, local.y});  // bottom-right
  const Vec2 p2 = world.Apply(local.Max());              // top-right
  const Vec2 p3 = world.Apply({local.x, local.y + local.h});  // top-left
  {
    const Vec2 mn{std::min({p0.x, p1.x, p2.x, p3.x}), std::min({p0.y, p1.y, p2.y, p3.y})};
    const Vec2 mx{std::max({p0.x, p1.x, p2.x, p3.x}), std::max({p0.y, p1.y, p2.y, p3.y})};
    if (!IsVisible(Rect::FromMinMax(mn, mx))) return;
  }
  ++drawCalls_;
  if (world.IsAxisAligned() && world.a > 0 && world.d > 0) {
    const SDL_FPoint tl = ToOutput(p3), br = ToOutput(p1);
    // Whole output pixels: a copy whose size matches the texture's is a plain blit, where a
    // fraction of a pixel less would make the software renderer scale every pixel.
    int sw = 0, sh = 0;
    if (src) {
      sw = src->w;
      sh = src->h;
    } else {
      SDL_QueryTexture(texture, nullptr, nullptr, &sw, &sh);
    }
    const float fw = br.x - tl.x, fh = br.y - tl.y;
    // Both edges are rounded, not the start and the width: pieces of one drawing side by side
    // then meet exactly, where rounding each width alone left a seam of background between them.
    const int x0 = static_cast<int>(std::lround(tl.x)), y0 = static_cast<int>(std::lround(tl.y));
    SDL_Rect dst{x0, y0, static_cast<int>(std::lround(br.x)) - x0, static_cast<int>(std::lround(br.y)) - y0};
    // A copy one pixel short of the texture is drawn at the texture's size (it overlaps its
    // neighbour by that pixel rather than leaving a gap).
    if (std::fabs(fw - sw) < 0.75f && dst.w == sw - 1) dst.w = sw;
    if (std::fabs(fh - sh) < 0.75f && dst.h == sh - 1) dst.h = sh;
    SDL_SetTextureColorMod(texture, tint.R8(), tint.G8(), tint.B8());
    SDL_SetTextureAlphaMod(texture, tint.A8());
    SDL_RenderCopy(r, texture, src, &dst);
    return;
  }
  int tw = 1, th = 1;
  SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
  SDL_Rect s = src ? *src : SDL_Rect{0, 0, tw, th};
  const float u0 = static_cast<float>(s.x) / tw, v0 = static_cast<float>(s.y) / th;
  const float u1 = static_cast<float>(s.x + s.w) / tw, v1 = static_cast<float>(s.y + s.h) / th;
  const SDL_Color col = ToSdl(tint);
  SDL_Vertex v[4] = {
      {ToOutput(p3), col, {u0, v0}},
      {ToOutput(p2), col, {u1, v0}},
      {ToOutput(p1), col, {u1, v1}},
      {ToOutput(p0), col, {u0, v1}},
  };
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  SDL_RenderGeometry(r, texture, v, 4, idx, 6);
}

void RenderContext::DrawArt(const zindle::Art& art, const Affine& world, const Rect& local, Color tint,
                            ArtSizeHint* hint) {
  if (tint.a <= 0.002f || local.w == 0 || local.h == 0) return;
  const Vec2 px = PixelSize(world, local);
  int w = std::max(1, static_cast<int>(std::lround(px.x)));
  int h = std::max(1, static_cast<int>(std::lround(px.y)));
  bool exact = true;
  // An effect's sprites come in many colours: one white painting of each size serves them all.
  bool bake = hint != nullptr;
  if (hint) {
    // The first size a drawing shows is taken as it is: most never change.
    const bool first = hint->lastW == 0 && hint->lastH == 0;
    if (first) hint->stableFrames = 2;
    if (hint->lastW == w && hint->lastH == h) {
      ++hint->stableFrames;
    } else {
      hint->lastW = w;
      hint->lastH = h;
      if (!first) hint->stableFrames = 0;
    }
    const std::uint32_t rgb = (static_cast<std::uint32_t>(tint.R8()) << 16) | (tint.G8() << 8) | tint.B8();
    if (hint->lastTint == rgb) {
      ++hint->tintStableFrames;
    } else {
      hint->lastTint = rgb;
      hint->tintStableFrames = 0;
    }
    exact = hint->stableFrames >= 2 || art_.Has(art, w, h);
    // A colour that keeps changing (a colour tween) tints at draw time instead of repainting.
    bake = hint->tintStableFrames >= 2;
  }
  // Baking the colour into the pixels keeps the software renderer on its plain blending path.
  const Color bakeColor = bake ? Color(tint.r, tint.g, tint.b, 1) : Color::White();
  const Color mod = bake ? Color(1, 1, 1, tint.a) : tint;
  std::shared_ptr<const ArtPieces> pieces;
  if (!hint) {
    // Drawings without a hint are effects, whose sizes change from frame to frame: they are
    // painted only at sizes on the coarse ladder (each once), and drawn from the nearest size
    // painted before while this frame's painting budget is spent. A large flash is painted at
    // most 128 pixels across and scaled up: painting one at full size takes longer than a frame.
    constexpr int kEffectPaintMax = 128;
    if (w > kEffectPaintMax || h > kEffectPaintMax) {
      const float f = static_cast<float>(kEffectPaintMax) / static_cast<float>(std::max(w, h));
      w = std::max(1, static_cast<int>(std::lround(static_cast<float>(w) * f)));
      h = std::max(1, static_cast<int>(std::lround(static_cast<float>(h) * f)));
    }
    w = Ladder(w);
    h = Ladder(h);
    if (!art_.Has(art, w, h) && !art_.MayPaint()) pieces = art_.NearestPieces(art, w, h, bakeColor);
  } else if (!art_.Has(art, w, h)) {
    // Not painted at this size yet. Art whose size keeps changing (a card scaling on its way
    // to a pile) is drawn from the nearest size painted before, scaled; so is any art once this
    // frame's painting budget is spent, until a later frame paints its own size.
    if (!exact || !art_.MayPaint()) {
      pieces = art_.NearestPieces(art, w, h, bakeColor);
      // Far from any painted size: a size on a coarse ladder is painted (once) instead.
      if (pieces && !exact) {
        const float ratio = static_cast<float>(pieces->width) / static_cast<float>(w);
        if ((ratio < 0.6f || ratio > 1.7f) && art_.MayPaint()) pieces = nullptr;
      }
    }
    if (!pieces && !art_.MayPaint()) {
      // Never painted, and the budget is spent (many new drawings at once, as when the cards
      // are dealt): painted small now, which costs a quarter, and at its size in a later frame.
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    if (!pieces && !exact) {
      w = Ladder(w);
      h = Ladder(h);
    }
  }
  if (!pieces) pieces = art_.GetPieces(art, w, h, bakeColor);
  if (!pieces) return;
  if (world.IsAxisAligned() && world.a > 0 && world.d > 0) {
    DrawPiecesAligned(*pieces, world, local, mod);
    return;
  }
  const float sx = local.w / pieces->width, sy = local.h / pieces->height;
  const float top = local.y + local.h;
  for (const auto& piece : pieces->pieces) {
    const Rect sub{local.x + piece.rect.x * sx, top - (piece.rect.y + piece.rect.h) * sy, piece.rect.w * sx,
                   piece.rect.h * sy};
    SDL_Texture* t = piece.texture->Get();
    const bool fade = piece.opaque && mod.A8() != 255;
    if (fade) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    DrawTexture(t, nullptr, world, sub, mod);
    if (fade) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  }
}

void RenderContext::DrawPiecesAligned(const ArtPieces& pieces, const Affine& world, const Rect& local, Color mod) {
  if (pieces.width <= 0 || pieces.height <= 0) return;
  const Vec2 a = world.Apply(local.Min()), b = world.Apply(local.Max());
  if (!IsVisible(Rect::FromMinMax({std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)})))
    return;
  // Every strip's edges come from one mapping of painted pixels to output pixels, each edge
  // rounded once: neighbouring strips share their edge exactly, with neither a gap (a line of
  // background) nor an overlap (a line drawn twice, which shows when the drawing is faded).
  // Painted at the size it is drawn, the strips are plain copies of their own size.
  const SDL_FPoint tl = ToOutput(world.Apply({local.x, local.y + local.h}));
  const SDL_FPoint br = ToOutput(world.Apply({local.x + local.w, local.y}));
  struct Axis {
    float origin, step;
    int Edge(int painted) const { return static_cast<int>(std::lround(origin + static_cast<float>(painted) * step)); }
  };
  const auto axis = [](float from, float to, int painted) {
    const float span = to - from;
    if (std::fabs(span - static_cast<float>(painted)) < 0.75f) return Axis{std::round(from), 1.0f};
    return Axis{from, span / static_cast<float>(painted)};
  };
  const Axis ax = axis(tl.x, br.x, pieces.width), ay = axis(tl.y, br.y, pieces.height);
  SDL_Renderer* r = Renderer();
  for (const auto& piece : pieces.pieces) {
    const int x0 = ax.Edge(piece.rect.x), y0 = ay.Edge(piece.rect.y);
    const SDL_Rect dst{x0, y0, ax.Edge(piece.rect.x + piece.rect.w) - x0, ay.Edge(piece.rect.y + piece.rect.h) - y0};
    if (dst.w <= 0 || dst.h <= 0) continue;
    SDL_Texture* t = piece.texture->Get();
    const bool fade = piece.opaque && mod.A8() != 255;
    if (fade) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(t, mod.R8(), mod.G8(), mod.B8());
    SDL_SetTextureAlphaMod(t, mod.A8());
    SDL_RenderCopy(r, t, nullptr, &dst);
    ++drawCalls_;
    if (fade) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  }
}

void RenderContext::FillRect(const Affine& world, const Rect& local, Color c) {
  if (c.a <= 0.002f) return;
  SDL_Renderer* r = Renderer();
  const Vec2 p0 = world.Apply(local.Min()), p1 = world.Apply({local.x + local.w, local.y});
  const Vec2 p2 = world.Apply(local.Max()), p3 = world.Apply({local.x, local.y + local.h});
  ++drawCalls_;
  if (world.IsAxisAligned() && world.a > 0 && world.d > 0) {
    const SDL_FPoint tl = ToOutput(p3), br = ToOutput(p1);
    const SDL_Rect dst{static_cast<int>(std::lround(tl.x)), static_cast<int>(std::lround(tl.y)),
                       static_cast<int>(std::lround(br.x)) - static_cast<int>(std::lround(tl.x)),
                       static_cast<int>(std::lround(br.y)) - static_cast<int>(std::lround(tl.y))};
    // Nothing to fill: the renderer would draw an empty rectangle as a line of one pixel (a
    // cross through a round knob made of fills and quarter discs).
    if (dst.w <= 0 || dst.h <= 0) return;
    SDL_SetRenderDrawColor(r, c.R8(), c.G8(), c.B8(), c.A8());
    // Opaque fills need no blending: the software renderer then fills whole rows at once.
    const bool opaque = c.A8() == 255;
    if (opaque) SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(r, &dst);
    if (opaque) SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    return;
  }
  const SDL_Color col = ToSdl(c);
  SDL_Vertex v[4] = {{ToOutput(p3), col, {0, 0}}, {ToOutput(p2), col, {0, 0}}, {ToOutput(p1), col, {0, 0}},
                     {ToOutput(p0), col, {0, 0}}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(r, nullptr, v, 4, idx, 6);
}

void RenderContext::DrawTriangles(const std::vector<Vec2>& positions, const std::vector<Color>& colors,
                                  const std::vector<Vec2>* uvs, SDL_Texture* texture) {
  if (positions.size() < 3) return;
  std::vector<SDL_Vertex> v(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    v[i].position = ToOutput(positions[i]);
    v[i].color = ToSdl(i < colors.size() ? colors[i] : (colors.empty() ? Color::White() : colors.back()));
    v[i].tex_coord = uvs && i < uvs->size() ? SDL_FPoint{(*uvs)[i].x, (*uvs)[i].y} : SDL_FPoint{0, 0};
  }
  ++drawCalls_;
  if (texture) {
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
  }
  SDL_RenderGeometry(Renderer(), texture, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void RenderContext::PushClip(const Rect& worldRect) {
  Rect r = worldRect;
  if (!clips_.empty()) r = r.Intersect(clips_.back());
  clips_.push_back(r);
  ApplyClip();
}

void RenderContext::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
  ApplyClip();
}

std::optional<Rect> RenderContext::CurrentClip() const {
  if (clips_.empty()) return std::nullopt;
  return clips_.back();
}

void RenderContext::ApplyClip() const {
  if (clips_.empty()) {
    SDL_RenderSetClipRect(Renderer(), nullptr);
    return;
  }
  const Rect& c = clips_.back();
  const SDL_FPoint tl = ToOutput({c.x, c.y + c.h}), br = ToOutput({c.x + c.w, c.y});
  SDL_Rect r{static_cast<int>(std::floor(tl.x)), static_cast<int>(std::floor(tl.y)), 0, 0};
  r.w = std::max(0, static_cast<int>(std::ceil(br.x)) - r.x);
  r.h = std::max(0, static_cast<int>(std::ceil(br.y)) - r.y);
  if (r.w == 0 || r.h == 0) r = {-10, -10, 1, 1};  // empty clip: draw nothing visible
  SDL_RenderSetClipRect(Renderer(), &r);
}

}  // namespace zindle
