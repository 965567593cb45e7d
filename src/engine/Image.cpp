/*
 * Draws a node's rectangle as art, a flat colour or a rounded shape, whole or partly filled. Draw
 * first settles the tint and the rectangle, then takes the first path that fits: the quick rounded
 * rectangle, the whole picture, a horizontal or vertical strip, or a radial fan. Local y grows
 * upwards while texture rows run downwards, so the partial fills and the corner pieces flip
 * between the two.
 */
#include "engine/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/DrawnArt.h"

namespace zindle {

Image::Image(std::string name) : Node(std::move(name)) { SetRaycastTarget(true); }

void Image::SetNativeSize() {
  if (art_) SetSize(art_->NativeSize());
}

// The spare room is shared out by the pivot. Art of 50x50 in a 200x100 rectangle is scaled by
// min(4, 2) = 2 to 100x100; with the pivot at 0.5 it starts 50 from the left, with the pivot at 0
// it touches the left edge.
Rect Image::DrawRect() const {
  Rect r = LocalRect();
  if (!preserveAspect_ || !art_) return r;
  const Vec2 n = art_->NativeSize();
  if (n.x <= 0 || n.y <= 0 || r.w <= 0 || r.h <= 0) return r;
  const float s = std::min(r.w / n.x, r.h / n.y);
  const float w = n.x * s, h = n.y * s;
  return {r.x + (r.w - w) * Pivot().x, r.y + (r.h - h) * Pivot().y, w, h};
}

namespace {
// The solid rounded shape of an image: the radius as a fraction of the shorter side, so one
// drawing serves every pixel size of the same proportions.
ArtPtr RoundedShape(float radius, Vec2 size) {
  const float shorter = std::max(1.0f, std::min(size.x, size.y));
  // A radius of 10 on a 40x80 shape gives 0.25; on a canvas of 80x160 the lambda turns that back
  // into 20. At 0.5 the shorter side is fully round.
  const float fraction = std::clamp(radius / shorter, 0.0f, 0.5f);
  char key[48];
  std::snprintf(key, sizeof key, "solid-rounded:%.3f", fraction);
  return std::make_shared<LambdaArt>(key, size, [fraction](Canvas& c) {
    const float r = fraction * std::min(c.Width(), c.Height());
    c.FillRoundedRect(0, 0, static_cast<float>(c.Width()), static_cast<float>(c.Height()), r, Color::White());
  });
}

// Point where a ray from the centre of r at `degrees` (0 = right, counter-clockwise) leaves r.
Vec2 EdgePoint(const Rect& r, float degrees) {
  const float rad = degrees * 3.14159265f / 180.0f;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const float hw = r.w / 2, hh = r.h / 2;
  // The ray meets a vertical side after tx and a horizontal one after ty, and the smaller is where
  // it leaves. For a 200x100 rectangle at 45 degrees that is min(141, 71), a point 50 right and 50
  // up from the centre. The 1e9 stands in for a side the ray runs parallel to.
  const float tx = std::fabs(cs) > 1e-6f ? hw / std::fabs(cs) : 1e9f;
  const float ty = std::fabs(sn) > 1e-6f ? hh / std::fabs(sn) : 1e9f;
  const float t = std::min(tx, ty);
  return r.Center() + Vec2{cs * t, sn * t};
}
}  // namespace

void Image::Draw(RenderContext& ctx, const DrawState& state) {
  Color tint = color_;
  tint.a *= state.alpha;
  if (tint.a <= 0.002f) return;
  const Rect r = DrawRect();
  if (r.w <= 0 || r.h <= 0) return;

  const float amount = std::clamp(fillAmount_, 0.0f, 1.0f);
  // Without a fill method the amount is ignored, even when it is 0.
  const bool whole = fillMethod_ == FillMethod::None || amount >= 1;
  if (!art_ && cornerRadius_ > 0 && whole && state.world.IsAxisAligned() && state.world.a > 0 && state.world.d > 0) {
    // A solid rounded rectangle: plain fills for the body (fast even when large), drawn
    // quarter discs for the corners.
    const float rad = std::min(cornerRadius_, std::min(r.w, r.h) / 2);
    const float d = 2 * rad;
    // The three fills touch without overlapping, so a translucent tint is not blended twice. A
    // 100x40 rectangle with radius 30 is limited to 20: the middle band then has no height, and
    // the two strips are 60 wide.
    ctx.FillRect(state.world, {r.x, r.y + rad, r.w, r.h - d}, tint);
    ctx.FillRect(state.world, {r.x + rad, r.y, r.w - d, rad}, tint);
    ctx.FillRect(state.world, {r.x + rad, r.y + r.h - rad, r.w - d, rad}, tint);
    const Vec2 px = ctx.PixelSize(state.world, {0, 0, d, d});
    const int dw = std::max(2, static_cast<int>(std::lround(px.x))), dh = std::max(2, static_cast<int>(std::lround(px.y)));
    // Odd sizes are rounded down to even ones, 41 to 40, so the disc splits into four equal
    // quarters.
    if (TexturePtr disc = ctx.Art().Get(*DrawnArt::Circle(), dw - dw % 2, dh - dh % 2)) {
      const int hw = (dw - dw % 2) / 2, hh = (dh - dh % 2) / 2;
      const SDL_Rect tl{0, 0, hw, hh}, tr{hw, 0, hw, hh}, bl{0, hh, hw, hh}, br{hw, hh, hw, hh};
      ctx.DrawTexture(disc->Get(), &tl, state.world, {r.x, r.y + r.h - rad, rad, rad}, tint);
      ctx.DrawTexture(disc->Get(), &tr, state.world, {r.x + r.w - rad, r.y + r.h - rad, rad, rad}, tint);
      ctx.DrawTexture(disc->Get(), &bl, state.world, {r.x, r.y, rad, rad}, tint);
      ctx.DrawTexture(disc->Get(), &br, state.world, {r.x + r.w - rad, r.y, rad, rad}, tint);
    }
    return;
  }
  ArtPtr art = art_;
  if (!art && cornerRadius_ > 0) art = RoundedShape(cornerRadius_, r.Size());
  if (whole) {
    if (art) {
      ctx.DrawArt(*art, state.world, r, tint, &sizeHint_);
    } else {
      ctx.FillRect(state.world, r, tint);
    }
    return;
  }
  if (amount <= 0) return;

  // Partial fills draw a part of the texture (or of the solid shape).
  TexturePtr texture;
  int tw = 1, th = 1;
  if (art) {
    const Vec2 px = ctx.PixelSize(state.world, r);
    tw = std::max(1, static_cast<int>(std::lround(px.x)));
    th = std::max(1, static_cast<int>(std::lround(px.y)));
    texture = ctx.Art().Get(*art, tw, th);
  }
  if (fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical) {
    const bool horizontal = fillMethod_ == FillMethod::Horizontal;
    const Rect part = horizontal ? Rect{r.x, r.y, r.w * amount, r.h} : Rect{r.x, r.y, r.w, r.h * amount};
    if (texture) {
      // The source and the drawn part shrink together, so the picture is uncovered and not
      // squeezed. Vertical fills grow from the bottom: with th 100 and amount 0.25 the source is
      // the last 25 rows, starting at row 75. At least one pixel is taken, as an empty source has
      // nothing to stretch.
      const SDL_Rect src = horizontal ? SDL_Rect{0, 0, std::max(1, static_cast<int>(std::lround(tw * amount))), th}
                                      : SDL_Rect{0, th - std::max(1, static_cast<int>(std::lround(th * amount))), tw,
                                                 std::max(1, static_cast<int>(std::lround(th * amount)))};
      ctx.DrawTexture(texture->Get(), &src, state.world, part, tint);
    } else {
      ctx.FillRect(state.world, part, tint);
    }
    return;
  }
  // Radial: a fan from the centre, starting at the top.
  const int segments = std::max(2, static_cast<int>(std::ceil(48 * amount)));
  // Angles count counter-clockwise, so a clockwise quarter has a sweep of -90 and runs from 90
  // down to 0.
  const float sweep = 360.0f * amount * (fillClockwise_ ? -1.0f : 1.0f);
  std::vector<Vec2> pos, uv;
  std::vector<Color> col;
  auto push = [&](Vec2 local) {
    pos.push_back(state.world.Apply(local));
    uv.push_back({(local.x - r.x) / r.w, 1 - (local.y - r.y) / r.h});
    col.push_back(tint);
  };
  // The fan's rim follows the rectangle, so the rectangle's corners are rim points too.
  std::vector<float> angles;
  for (int i = 0; i <= segments; ++i) angles.push_back(90 + sweep * i / segments);
  const float corner = std::atan2(r.h, r.w) * 180.0f / 3.14159265f;
  const float lo = std::min(90.0f, 90 + sweep), hi = std::max(90.0f, 90 + sweep);
  for (float c : {corner, 180 - corner, 180 + corner, 360 - corner}) {
    // The sweep can reach from -270 to 450, so each corner is also tried a full turn either way.
    // In a 200x100 rectangle a clockwise half covers -90 to 90 and takes the corners at 26.6 and
    // at 333.4 - 360 = -26.6. Without them the fan would cut straight across the corners.
    for (float k : {-360.0f, 0.0f, 360.0f}) {
      if (c + k > lo && c + k < hi) angles.push_back(c + k);
    }
  }
  // The corners were added at the end; neighbours in the list must be neighbours on the rim before
  // they are paired into triangles.
  std::sort(angles.begin(), angles.end());
  if (sweep < 0) std::reverse(angles.begin(), angles.end());
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
    push(r.Center());
    push(EdgePoint(r, angles[i]));
    push(EdgePoint(r, angles[i + 1]));
  }
  ctx.DrawTriangles(pos, col, texture ? &uv : nullptr, texture ? texture->Get() : nullptr);
}

}  // namespace zindle
