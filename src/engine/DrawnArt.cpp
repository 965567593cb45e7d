/*
 * Builds card, avatar, panel and icon drawings out of plain shapes and text. The functions that
 * return art put their arguments into a key and hand a paint lambda to Make, so nothing is drawn
 * until the art is painted on a canvas. Painters work in design units and derive a scale from the
 * canvas width, which lets one lambda serve different sizes. The four card colours are shared
 * state, read both when keys are built and when painters run.
 */
#include "engine/DrawnArt.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Fonts.h"
#include "engine/InputField.h"

namespace zindle {
namespace DrawnArt {

namespace {
constexpr float kPi = 3.14159265358979323846f;

// Entries 0 to 2 are the plain colours and entry 3 is the wild band. The reference lets
// SetCardColors overwrite the array in place.
std::array<Color, 4>& Palette() {
  static std::array<Color, 4> colors = {Color::Hex(0xE8453C), Color::Hex(0x2F80ED), Color::Hex(0x27AE60),
                                        Color::Hex(0xF2B705)};
  return colors;
}

// Alpha is part of the text, so colours that differ only in opacity still give different keys.
std::string Hex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c.R8(), c.G8(), c.B8(), c.A8());
  return buf;
}

Color Darker(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

ArtPtr Make(std::string key, Vec2 size, LambdaArt::PaintFn fn) {
  return std::make_shared<LambdaArt>(std::move(key), size, std::move(fn));
}

float W(const Canvas& c) { return static_cast<float>(c.Width()); }
float H(const Canvas& c) { return static_cast<float>(c.Height()); }

// Draws UTF-8 text whose ink box is centred on (cx, cy).
void InkCentered(Canvas& c, const std::string& text, float cx, float cy, float px, Color color, float outline,
                 Color outlineColor) {
  FontCache* fonts = c.Fonts();
  if (!fonts) return;
  TTF_Font* font = fonts->Get(static_cast<int>(std::lround(px)), FontStyle::Bold);
  if (!font) return;
  // The bounds start inverted, so an empty text or one without measurable glyphs leaves maxY below
  // minY and gets no shift.
  int minY = 1 << 20, maxY = -(1 << 20);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = utf8::Next(text, pos);
    int gx0, gx1, gy0, gy1, adv;
    if (TTF_GlyphMetrics32(font, static_cast<Uint32>(cp), &gx0, &gx1, &gy0, &gy1, &adv) == 0) {
      minY = std::min(minY, gy0);
      maxY = std::max(maxY, gy1);
    }
  }
  float shift = 0;
  if (maxY >= minY) {
    // DrawTextCentered centres the line box; move so the ink box is centred instead.
    const float ascent = static_cast<float>(TTF_FontAscent(font));
    const float lineH = static_cast<float>(TTF_FontHeight(font));
    // Glyph metrics count up from the baseline while the canvas counts down, hence ascent minus
    // the middle of the ink. With ascent 40, line height 50 and ink from 0 to 28, the ink centre
    // is 26 below the line's top against 25 for the line's middle, so the text moves up by 1.
    const float inkCenter = ascent - (maxY + minY) / 2.0f;
    shift = lineH / 2 - inkCenter;
  }
  c.DrawTextCentered(text, cx, cy + shift, px, color, true, outline, outlineColor);
}

// Alternates outer and inner radii around the circle in steps of 180 / points degrees, which is 36
// for five points. The -90 aims the first tip straight up when rotationDeg is 0, since y runs
// down.
void StarPolygon(Canvas& c, float cx, float cy, float outer, float inner, int points, float rotationDeg, Color col) {
  std::vector<float> xy;
  for (int i = 0; i < points * 2; ++i) {
    const float r = i % 2 == 0 ? outer : inner;
    const float a = (rotationDeg - 90 + 180.0f * i / points) * kPi / 180;
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
  c.FillPolygon(xy.data(), points * 2, col);
}

// Out-of-range ranks take the nearest end: 15 becomes 12, and -3 becomes 0, which the rank
// painters draw as a star.
int ClampRank(int rank) { return std::clamp(rank, 0, 12); }
int ClampCode(int code) { return std::clamp(code, 0, 3); }

void PaintFace(Canvas& c, int code) {
  // u is canvas pixels per design pixel. It comes from the width alone, so corners stay round; at
  // half the native width an 18 unit radius becomes 9 pixels.
  const float w = W(c), h = H(c), u = w / kCardSize.x;
  const Color band = Palette()[ClampCode(code)];
  c.FillRoundedRect(0, 0, w, h, 18 * u, Color::Hex(0x2A2A2A));
  // Inset and radius both change by 2 units, so the dark shape beneath shows as an even border.
  c.FillRoundedRect(2 * u, 2 * u, w - 4 * u, h - 4 * u, 16 * u, Color::Hex(0xFFFBF0));
  const Rect b = CardBandArea();
  const float bx = b.x * w, by = b.y * h, bw = b.w * w, bh = b.h * h;
  if (code == 3) {
    // The wild face: a band striped in every colour, framed in the wild colour.
    c.FillRoundedRect(bx, by, bw, bh, 12 * u, band);
    const float inset = 6 * u, stripeW = (bw - 2 * inset) / 3;
    for (int i = 0; i < 3; ++i) {
      // The extra half pixel makes neighbouring stripes overlap, otherwise the band colour could
      // shine through where anti-aliased edges meet between pixels.
      c.FillRect(bx + inset + i * stripeW, by + inset, stripeW + 0.5f, bh - 2 * inset, Palette()[i]);
    }
    StarPolygon(c, w / 2, by - 22 * u, 12 * u, 5 * u, 5, 0, band);
    StarPolygon(c, w / 2, by + bh + 22 * u, 12 * u, 5 * u, 5, 0, band);
  } else {
    c.FillRoundedRect(bx, by, bw, bh, 12 * u, band);
    c.FillRect(bx + 10 * u, by + bh * 0.12f, bw - 20 * u, 3 * u, Color(1, 1, 1, 0.25f));
  }
  c.StrokeRoundedRect(6 * u, 6 * u, w - 12 * u, h - 12 * u, 13 * u, 1.5f * u, Darker(band, 0.8f).WithAlpha(0.6f));
}

void PaintRankBig(Canvas& c, int rank) {
  const float w = W(c), h = H(c), u = w / kCardSize.x;
  const Rect r = CardRankArea();
  const float cx = (r.x + r.w / 2) * w, cy = (r.y + r.h / 2) * h;
  if (rank <= 0) {
    // A dark star 3 units larger goes underneath to act as the outline of the white one.
    StarPolygon(c, cx, cy, r.h * h * 0.55f + 3 * u, r.h * h * 0.25f + 3 * u, 5, 0, Color::Hex(0x202020));
    StarPolygon(c, cx, cy, r.h * h * 0.55f, r.h * h * 0.25f, 5, 0, Color::White());
    return;
  }
  InkCentered(c, std::to_string(rank), cx, cy, r.h * h * 1.3f, Color::White(), 3.5f * u, Color::Hex(0x202020));
}

void PaintRankSmall(Canvas& c, int rank) {
  const float w = W(c), h = H(c), u = w / kCardSize.x;
  const Color ink = Color::Hex(0x303030);
  const float px = 34 * u;
  // The second spot mirrors the first through the card's centre, but the rank is drawn upright in
  // both.
  const float positions[2][2] = {{30 * u, 34 * u}, {w - 30 * u, h - 34 * u}};
  for (const auto& p : positions) {
    if (rank <= 0) {
      StarPolygon(c, p[0], p[1], 15 * u, 6.5f * u, 5, 0, ink);
    } else {
      InkCentered(c, std::to_string(rank), p[0], p[1], px, ink, 0, ink);
    }
  }
}
}  // namespace

const std::array<Color, 4>& CardColors() { return Palette(); }
// Keys take their colours when art is made and painters read the palette when they run, so it must
// not change between the two.
void SetCardColors(const std::array<Color, 4>& colors) { Palette() = colors; }

// Both areas are fractions of the card's width and height. They share the centre (0.5, 0.5), and
// the rank area lies inside the band, so changing one means checking the other.
Rect CardBandArea() { return {0.06f, 0.31f, 0.88f, 0.38f}; }
Rect CardRankArea() { return {0.2f, 0.38f, 0.6f, 0.24f}; }

ArtPtr CardFace(int colorCode) {
  const int code = ClampCode(colorCode);
  // The band and stripe colours are in the key, so a changed palette leads to a new drawing
  // instead of a cached one in the old colours.
  return Make("card-face:" + std::to_string(code) + ":" + Hex(Palette()[code]) + Hex(Palette()[0]) +
                  Hex(Palette()[1]) + Hex(Palette()[2]),
              kCardSize, [code](Canvas& c) { PaintFace(c, code); });
}

// The rank art has the full card size with the rest left transparent, so laid over a face in the
// same rectangle it lands in the right place.
ArtPtr RankBig(int rank) {
  const int r = ClampRank(rank);
  return Make("rank-big:" + std::to_string(r), kCardSize, [r](Canvas& c) { PaintRankBig(c, r); });
}

ArtPtr RankSmall(int rank) {
  const int r = ClampRank(rank);
  return Make("rank-small:" + std::to_string(r), kCardSize, [r](Canvas& c) { PaintRankSmall(c, r); });
}

ArtPtr Card(int colorCode, int rank) {
  const int code = ClampCode(colorCode), r = ClampRank(rank);
  return Make("card:" + std::to_string(code) + ":" + std::to_string(r) + ":" + Hex(Palette()[code]), kCardSize,
              [code, r](Canvas& c) {
                // The face fills the card, so it has to be painted before the ranks.
                PaintFace(c, code);
                PaintRankBig(c, r);
                PaintRankSmall(c, r);
              });
}

ArtPtr CardBack() {
  return Make("card-back", kCardSize, [](Canvas& c) {
    const float w = W(c), h = H(c), u = w / kCardSize.x;
    c.FillRoundedRect(0, 0, w, h, 18 * u, Color::Hex(0x1B1B2F));
    c.FillRoundedRectGradient(3 * u, 3 * u, w - 6 * u, h - 6 * u, 15 * u, Color::Hex(0x33408F), Color::Hex(0x1F2760));
    // A lattice of diagonal lines.
    const Color line = Color(1, 1, 1, 0.08f);
    // Each line runs as far sideways as it does down, so it slants at 45 degrees. Starting at -h
    // brings in lines that begin left of the card, which would otherwise leave that side bare.
    for (float d = -h; d < w + h; d += 22 * u) {
      c.Line(d, 12 * u, d + (h - 24 * u), h - 12 * u, 2 * u, line);
      c.Line(d, h - 12 * u, d + (h - 24 * u), 12 * u, 2 * u, line);
    }
    c.StrokeRoundedRect(10 * u, 10 * u, w - 20 * u, h - 20 * u, 11 * u, 3 * u, Color::Hex(0xF2C94C));
    c.FillEllipse(w / 2, h / 2, 46 * u, 46 * u, Color::Hex(0xF2C94C));
    c.FillEllipse(w / 2, h / 2, 39 * u, 39 * u, Color::Hex(0x26306F));
    InkCentered(c, "Z", w / 2, h / 2, 54 * u, Color::Hex(0xF2C94C), 0, Color::Black());
  });
}

ArtPtr CardOutline(Color color) {
  // The extra 16 gives a margin of 8 units on each side when the outline is centred on a card, and
  // u below must divide by the same widened width.
  const Vec2 size = kCardSize + Vec2{16, 16};
  return Make("card-outline:" + Hex(color), size, [color](Canvas& c) {
    const float w = W(c), h = H(c), u = w / (kCardSize.x + 16);
    // Rings step inward by 2 units while opacity rises from a quarter to the full alpha, giving a
    // glow that fades outward. The last ring covers 6 to 8.5 units from the edge, so it just
    // overlaps the card's rim at 8.
    for (int i = 0; i < 4; ++i) {
      const float inset = i * 2 * u;
      c.StrokeRoundedRect(inset, inset, w - 2 * inset, h - 2 * inset, (26 - i * 2) * u, 2.5f * u,
                          color.WithAlpha(color.a * (0.25f + 0.25f * i)));
    }
  });
}

int AvatarCount() { return 12; }

ArtPtr Avatar(int index) {
  const int n = AvatarCount();
  // The second modulo brings negative indexes into range: -1 becomes 11, as 12 does 0.
  const int i = ((index % n) + n) % n;
  return Make("avatar:" + std::to_string(i), {256, 256}, [i](Canvas& c) {
    static const Color backgrounds[] = {Color::Hex(0xEB5757), Color::Hex(0x2F80ED), Color::Hex(0x27AE60),
                                        Color::Hex(0xF2994A), Color::Hex(0x9B51E0), Color::Hex(0x56CCF2),
                                        Color::Hex(0xF2C94C), Color::Hex(0x6FCF97), Color::Hex(0xBB6BD9),
                                        Color::Hex(0x219653), Color::Hex(0xEB5757), Color::Hex(0x4F4F4F)};
    static const Color skins[] = {Color::Hex(0xF9D7B5), Color::Hex(0xE0AC69), Color::Hex(0xC68642),
                                  Color::Hex(0x8D5524)};
    static const Color hairs[] = {Color::Hex(0x2D1B0E), Color::Hex(0xE5C07B), Color::Hex(0x7A3E1D),
                                  Color::Hex(0x111111), Color::Hex(0xB0B0B0)};
    const float s = W(c) / 256.0f;
    const float cx = 128 * s, cy = 128 * s;
    c.FillEllipse(cx, cy, 126 * s, 126 * s, backgrounds[i]);
    c.StrokeEllipse(cx, cy, 126 * s, 126 * s, 6 * s, Color(1, 1, 1, 0.6f));
    // Skin repeats every 4 and hair every 5, so the two combine differently from one avatar to the
    // next. Avatar 2 gets skin 2, and hair 7 % 5 = 2.
    const Color skin = skins[i % 4], hair = hairs[(i * 3 + 1) % 5];
    const int hairStyle = i % 4;
    // Shoulders.
    c.FillEllipse(cx, 250 * s, 90 * s, 60 * s, Darker(backgrounds[(i + 5) % 12], 0.85f));
    // Long hair goes behind the head, so it must be drawn before the face; the hair on top comes
    // after it.
    if (hairStyle == 2) c.FillRoundedRect(cx - 70 * s, 80 * s, 140 * s, 130 * s, 50 * s, hair);  // long hair
    c.FillEllipse(cx, 120 * s, 62 * s, 72 * s, skin);
    // Hair on top.
    if (hairStyle == 0 || hairStyle == 2) {
      c.FillEllipse(cx, 70 * s, 64 * s, 36 * s, hair);
    } else if (hairStyle == 3) {
      for (int k = 0; k < 7; ++k) {
        c.FillEllipse(cx - 54 * s + k * 18 * s, 62 * s + (k % 2) * 8 * s, 16 * s, 16 * s, hair);
      }
    } else {
      c.FillRoundedRect(cx - 60 * s, 44 * s, 120 * s, 28 * s, 14 * s, hair);  // cap
      c.FillRoundedRect(cx - 20 * s, 64 * s, 100 * s, 12 * s, 6 * s, Darker(hair, 0.7f));
    }
    // Eyes, brows, mouth.
    const float eyeY = 118 * s, eyeDx = 24 * s;
    for (float dx : {-eyeDx, eyeDx}) {
      c.FillEllipse(cx + dx, eyeY, 9 * s, 10 * s, Color::White());
      // Shifts both pupils by -2, 0 or 2 units, so avatars look left, ahead or right.
      c.FillEllipse(cx + dx + ((i % 3) - 1) * 2 * s, eyeY + 1 * s, 5 * s, 6 * s, Color::Hex(0x222222));
      // The right end of both brows is 3 units higher for odd avatars and 2 lower for even ones.
      c.Line(cx + dx - 10 * s, eyeY - 18 * s, cx + dx + 10 * s, eyeY - 18 * s - ((i % 2) ? 3 : -2) * s, 4 * s,
             Darker(hair, 0.9f));
    }
    if (i % 5 == 2) {  // glasses
      for (float dx : {-eyeDx, eyeDx}) c.StrokeEllipse(cx + dx, eyeY, 16 * s, 14 * s, 3 * s, Color::Hex(0x222222));
      c.Line(cx - 8 * s, eyeY, cx + 8 * s, eyeY, 3 * s, Color::Hex(0x222222));
    }
    const float mouthY = 156 * s, mw = (i % 3 == 0 ? 22 : 16) * s;
    // The smile is eight short lines along a flattened arc from 0.15 to 0.85 of pi. Negating the
    // cosine runs it left to right, and adding the sine makes the middle lowest: for a half width
    // of 22 it dips 11 units below mouthY.
    for (int k = 0; k < 8; ++k) {
      const float t0 = static_cast<float>(k) / 8, t1 = static_cast<float>(k + 1) / 8;
      const float a0 = kPi * (0.15f + 0.7f * t0), a1 = kPi * (0.15f + 0.7f * t1);
      c.Line(cx - mw * std::cos(a0), mouthY + mw * 0.5f * std::sin(a0), cx - mw * std::cos(a1),
             mouthY + mw * 0.5f * std::sin(a1), 4 * s, Color::Hex(0x8B2E2E));
    }
    if (i % 4 == 1) {  // cheeks
      c.FillEllipse(cx - 40 * s, 145 * s, 10 * s, 7 * s, Color(1, 0.4f, 0.4f, 0.35f));
      c.FillEllipse(cx + 40 * s, 145 * s, 10 * s, 7 * s, Color(1, 0.4f, 0.4f, 0.35f));
    }
  });
}

ArtPtr Monogram(const std::string& name, int colorIndex) {
  // Stays "?" for a name that is empty or only spaces and tabs.
  std::string initial = "?";
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const char32_t cp = utf8::Next(name, pos);
    if (cp == ' ' || cp == '\t') continue;
    // Cuts out the whole UTF-8 sequence, so a multi-byte letter is not split. Only ASCII letters
    // are upper-cased: " ana" gives "A".
    initial = name.substr(start, pos - start);
    if (cp < 0x80) initial = std::string(1, static_cast<char>(std::toupper(static_cast<int>(cp))));
    break;
  }
  const int idx = ((colorIndex % 4) + 4) % 4;
  return Make("monogram:" + initial + ":" + std::to_string(idx), {256, 256}, [initial, idx](Canvas& c) {
    const float s = W(c) / 256.0f;
    c.FillEllipse(128 * s, 128 * s, 126 * s, 126 * s, Palette()[idx]);
    c.StrokeEllipse(128 * s, 128 * s, 126 * s, 126 * s, 6 * s, Color(1, 1, 1, 0.6f));
    InkCentered(c, initial, 128 * s, 128 * s, 140 * s, Color::White(), 0, Color::Black());
  });
}

ArtPtr Panel(const PanelStyle& st, Vec2 nativeSize) {
  char key[160];
  // Each style value the painter uses has to appear here, or two different panels would share one
  // cached texture.
  std::snprintf(key, sizeof key, "panel:%s:%s:%.1f:%.1f:%s:%d:%.0fx%.0f", Hex(st.fill).c_str(), Hex(st.border).c_str(),
                st.borderWidth, st.radius, Hex(st.gradientBottom).c_str(), st.shadow ? 1 : 0, nativeSize.x,
                nativeSize.y);
  return Make(key, nativeSize, [st, nativeSize](Canvas& c) {
    // The lower limit of 1 avoids dividing by a zero native width.
    const float w = W(c), h = H(c), u = w / std::max(1.0f, nativeSize.x);
    const float r = st.radius * u, bw = st.borderWidth * u;
    // The shadow takes its height from the body, so both fit the canvas. At scale 1 a panel 100
    // high has its body from 0 to 94 and its shadow from 6 to 100; at small scales at least one
    // pixel remains.
    const float sh = st.shadow ? std::max(1.0f, 6 * u) : 0;
    if (st.shadow) c.FillRoundedRect(0, sh, w, h - sh, r, Color(0, 0, 0, 0.35f));
    const float bodyH = h - sh;
    // A fully transparent gradientBottom means a plain fill.
    if (st.gradientBottom.a > 0) {
      c.FillRoundedRectGradient(0, 0, w, bodyH, r, st.fill, st.gradientBottom);
    } else {
      c.FillRoundedRect(0, 0, w, bodyH, r, st.fill);
    }
    if (bw > 0) c.StrokeRoundedRect(0, 0, w, bodyH, r, bw, st.border);
  });
}

// Painted white, like the other plain shapes below, so multiplying by a tint gives exactly that
// tint.
ArtPtr RoundedRect(float radius, Vec2 nativeSize) {
  char key[80];
  std::snprintf(key, sizeof key, "rounded:%.2f:%.0fx%.0f", radius, nativeSize.x, nativeSize.y);
  return Make(key, nativeSize, [radius, nativeSize](Canvas& c) {
    const float u = W(c) / std::max(1.0f, nativeSize.x);
    c.FillRoundedRect(0, 0, W(c), H(c), radius * u, Color::White());
  });
}

ArtPtr Circle() {
  return Make("circle", {64, 64}, [](Canvas& c) { c.FillEllipse(W(c) / 2, H(c) / 2, W(c) / 2, H(c) / 2, Color::White()); });
}

// The thickness is a fraction of the radius: 0.25 at 64 pixels gives a ring 8 pixels wide.
ArtPtr Ring(float thickness) {
  char key[40];
  std::snprintf(key, sizeof key, "ring:%.3f", thickness);
  return Make(key, {64, 64}, [thickness](Canvas& c) {
    c.StrokeEllipse(W(c) / 2, H(c) / 2, W(c) / 2, H(c) / 2, thickness * std::min(W(c), H(c)) / 2, Color::White());
  });
}

ArtPtr SoftDot() {
  return Make("soft-dot", {64, 64}, [](Canvas& c) {
    const float cx = W(c) / 2, cy = H(c) / 2, r = std::min(cx, cy);
    for (int y = 0; y < c.Height(); ++y) {
      for (int x = 0; x < c.Width(); ++x) {
        // Distance is measured from pixel centres, hence the 0.5, and divided by the radius so
        // that 1 is the rim. Squaring the falloff softens the edge: halfway out the coverage is
        // 0.25.
        const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
        if (d < 1) c.Blend(x, y, Color::White(), (1 - d) * (1 - d));
      }
    }
  });
}

ArtPtr Star() {
  return Make("star", {64, 64}, [](Canvas& c) {
    // A star standing on two points reaches less far below its centre than above it, so the centre
    // is lowered by 4% to look balanced.
    StarPolygon(c, W(c) / 2, H(c) / 2 + H(c) * 0.04f, W(c) * 0.48f, W(c) * 0.2f, 5, 0, Color::White());
  });
}

ArtPtr Checkmark() {
  return Make("checkmark", {64, 64}, [](Canvas& c) {
    // Both strokes meet at the same point, where their round caps close the corner. The 1.5 pixel
    // minimum keeps the mark readable at small sizes.
    const float w = W(c), h = H(c), t = std::max(1.5f, w * 0.16f);
    c.Line(w * 0.18f, h * 0.52f, w * 0.42f, h * 0.76f, t, Color::White());
    c.Line(w * 0.42f, h * 0.76f, w * 0.84f, h * 0.26f, t, Color::White());
  });
}

ArtPtr Coin() {
  return Make("coin", {64, 64}, [](Canvas& c) {
    const float w = W(c), h = H(c);
    c.FillEllipse(w / 2, h / 2, w / 2, h / 2, Color::Hex(0xC9920E));
    // The smaller disc sits 3% higher, leaving a rim of about 2 pixels at the top and 6 at the
    // bottom of a 64 pixel coin, which makes it look raised.
    c.FillEllipse(w / 2, h / 2 - h * 0.03f, w * 0.44f, h * 0.44f, Color::Hex(0xF2C94C));
    StarPolygon(c, w / 2, h / 2, w * 0.24f, w * 0.1f, 5, 0, Color::Hex(0xC9920E));
  });
}

}  // namespace DrawnArt
}  // namespace zindle
