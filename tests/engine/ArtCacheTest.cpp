#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/Art.h"
#include "engine/DrawnArt.h"
#include "engine/EngineTestSupport.h"
#include "engine/Image.h"

namespace zindle {
namespace {

using testing::EngineTest;

Uint32 At(SDL_Surface* s, int x, int y) {
  return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x];
}

// A background that is not uniform, so blending shows what lies under every pixel.
SurfacePtr Striped(int w, int h) {
  SurfacePtr s = MakeSurface(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] =
          (x / 7 + y / 5) % 3 == 0 ? 0u : (x % 11 < 6 ? 0xFF2050A0u : 0x80C08020u);
    }
  }
  return s;
}

// The rounded-box fills write whole covered runs at once: the pixels must be those of blending
// every pixel by its coverage, for opaque and translucent colours, with and without corners.
TEST(CanvasFill, RunsGiveThePixelsOfBlendingEachPixel) {
  constexpr int kW = 61, kH = 43;
  struct Case {
    float x, y, w, h, radius;
    Color top, bottom;
  };
  for (const Case& c : {Case{3.3f, 2.6f, 50.2f, 37.1f, 0, Color::RGBA8(200, 30, 40), Color::RGBA8(200, 30, 40)},
                        Case{-4, -3, 70, 50, 9.5f, Color::RGBA8(10, 200, 90), Color::RGBA8(250, 250, 10)},
                        Case{5, 6, 40, 30, 12, Color::RGBA8(10, 40, 28, 200), Color::RGBA8(60, 120, 80, 200)},
                        Case{0.5f, 0.5f, 60, 42, 4, Color::RGBA8(255, 255, 255, 90), Color::RGBA8(0, 0, 0, 30)}}) {
    SurfacePtr fast = Striped(kW, kH), slow = Striped(kW, kH);
    {
      Canvas canvas(fast.get(), nullptr);
      canvas.FillRoundedRectGradient(c.x, c.y, c.w, c.h, c.radius, c.top, c.bottom);
    }
    Canvas reference(slow.get(), nullptr);
    const float hx = c.w / 2, hy = c.h / 2, cx = c.x + hx, cy = c.y + hy, r = std::min({c.radius, hx, hy});
    for (int py = 0; py < kH; ++py) {
      const float t = std::clamp((py + 0.5f - c.y) / c.h, 0.0f, 1.0f);
      const Color col(c.top.r + (c.bottom.r - c.top.r) * t, c.top.g + (c.bottom.g - c.top.g) * t,
                      c.top.b + (c.bottom.b - c.top.b) * t, c.top.a + (c.bottom.a - c.top.a) * t);
      for (int px = 0; px < kW; ++px) {
        const float qx = std::fabs(px + 0.5f - cx) - (hx - r), qy = std::fabs(py + 0.5f - cy) - (hy - r);
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        const float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
        const float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
        if (cov > 0) reference.Blend(px, py, col, cov);
      }
    }
    int differing = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) differing += At(fast.get(), x, y) != At(slow.get(), x, y) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << "box at " << c.x << "," << c.y << " radius " << c.radius;
  }
}

// A drawing whose size keeps changing is drawn from the size painted before, scaled, instead of
// being painted again at each size; once a frame's painting budget is spent, new sizes wait.
TEST_F(EngineTest, ScalingArtReusesThePaintedSizeAndPaintingKeepsToTheBudget) {
  ArtCache& cache = engine->Art();
  const ArtPtr art = DrawnArt::CardFace(1);
  EXPECT_EQ(cache.NearestPieces(*art, 80, 110), nullptr) << "nothing painted yet";

  auto* image = Stage().AddChild<Image>();
  image->SetArt(art);
  image->Place({0.5f, 0.5f}, {0, 0}, {80, 110});
  Frame();
  const std::size_t afterFirst = cache.PaintCount();
  EXPECT_GE(afterFirst, 1u);
  for (int i = 1; i <= 6; ++i) {
    image->Place({0.5f, 0.5f}, {0, 0}, {80.0f + 4 * i, 110.0f + 5.5f * i});
    Frame();
  }
  EXPECT_EQ(cache.PaintCount(), afterFirst) << "sizes within reach of the painted one are scaled from it";
  EXPECT_NE(cache.NearestPieces(*art, 100, 140), nullptr);
  // Resting at a size: painted at that size after a couple of frames.
  Frame();
  Frame();
  EXPECT_GT(cache.PaintCount(), afterFirst);

  cache.SetPaintBudget(0);
  cache.BeginFrame();
  EXPECT_FALSE(cache.MayPaint());
  const std::size_t before = cache.PaintCount();
  image->Place({0.5f, 0.5f}, {0, 0}, {60, 80});
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(cache.PaintCount(), before) << "no budget: drawn from a painted size";
  cache.SetPaintBudget(1.0);
  for (int i = 0; i < 2; ++i) Frame();
  EXPECT_GT(cache.PaintCount(), before) << "budget back: its own size is painted";
}

}  // namespace
}  // namespace zindle
