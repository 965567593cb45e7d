/*
 * Renders a string into a texture, keeps it, and draws it at the node's alignment. Tokenize splits
 * the text into styled words, Layout packs them into lines of runs at a given pixel size, and Draw
 * blends the glyphs into a surface that becomes the texture. Draw repeats this work only when
 * something that shapes the picture has changed. Lines, PreferredSize and CaretX measure afresh
 * with the current engine's fonts and return empty or zero results without one. Layout works in
 * pixels; Draw divides by renderScale_ to get back to design units.
 */
#include "engine/Text.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "engine/Engine.h"
#include "engine/InputField.h"

namespace zindle {

namespace {
// Built on first use, so it does not depend on the order in which statics are initialised. The
// keys are lower case because ParseColor lowers its input before the lookup.
const std::map<std::string, Color>& NamedColors() {
  static const std::map<std::string, Color> colors = {
      {"white", Color::White()},           {"black", Color::Black()},
      {"red", Color::RGBA8(255, 0, 0)},    {"green", Color::RGBA8(0, 128, 0)},
      {"blue", Color::RGBA8(0, 0, 255)},   {"yellow", Color::RGBA8(255, 235, 4)},
      {"orange", Color::RGBA8(255, 165, 0)}, {"grey", Color::RGBA8(128, 128, 128)},
      {"gray", Color::RGBA8(128, 128, 128)}, {"cyan", Color::RGBA8(0, 255, 255)},
      {"magenta", Color::RGBA8(255, 0, 255)},
  };
  return colors;
}

// Reads a colour name or a '#' with six or eight hex digits, in either case and with or without
// quotes. On nullopt Tokenize shows the tag as typed.
std::optional<Color> ParseColor(std::string v) {
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v = v.substr(1);
  if (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.pop_back();
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (auto it = NamedColors().find(v); it != NamedColors().end()) return it->second;
  // The lengths include the '#': 7 is a colour without alpha, 9 one with it.
  if (v.size() == 7 || v.size() == 9) {
    if (v[0] != '#') return std::nullopt;
    // stoul throws when it finds no number at all, which here just means that this is not a
    // colour.
    try {
      const auto n = static_cast<std::uint32_t>(std::stoul(v.substr(1), nullptr, 16));
      return Color::Hex(n, v.size() == 9);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string Unquote(std::string v) {
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v = v.substr(1);
  if (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.pop_back();
  return v;
}

// One unit of layout: a word, a run of blanks or a line break, stamped with the style in force
// where it was read. color counts only when hasColor is set; otherwise the node's own colour
// applies. On a line break, align is what the next line starts with.
struct Token {
  std::string text;
  Color color;
  bool hasColor = false;
  bool bold = false;
  HAlign align = HAlign::Left;
  bool newline = false;
  bool space = false;
};

constexpr std::string_view kNoParse = "<noparse>";
constexpr std::string_view kNoParseEnd = "</noparse>";

// Splits text into words, blank runs and line breaks, reading rich-text tags when asked.
std::vector<Token> Tokenize(const std::string& text, bool rich, HAlign baseAlign, bool baseBold) {
  std::vector<Token> out;
  // Colours and alignments nest, so a closing tag brings back the outer value. Bold needs just a
  // depth, and baseBold holds whatever the tags say.
  std::vector<Color> colorStack;
  int boldDepth = 0;
  std::vector<HAlign> alignStack;
  auto current = [&](Token t) {
    if (!colorStack.empty()) {
      t.color = colorStack.back();
      t.hasColor = true;
    }
    t.bold = baseBold || boldDepth > 0;
    t.align = alignStack.empty() ? baseAlign : alignStack.back();
    return t;
  };
  std::string word;
  bool wordIsSpace = false;
  // Ends the word in progress under the current style, so a tag must flush before it changes that
  // style. "a<b>b</b>" becomes a plain "a" and a bold "b", two tokens with no blank between them,
  // and Layout may wrap there.
  auto flush = [&] {
    if (word.empty()) return;
    Token t;
    t.text = word;
    t.space = wordIsSpace;
    out.push_back(current(t));
    word.clear();
  };
  std::size_t i = 0;
  // Inside <noparse>...</noparse> tags are shown as typed.
  std::size_t literalEnd = std::string::npos;
  while (i < text.size()) {
    // The closing tag itself is skipped, and tags are read again after it.
    if (i == literalEnd) {
      i += kNoParseEnd.size();
      literalEnd = std::string::npos;
      continue;
    }
    const char c = text[i];
    if (rich && c == '<' && literalEnd == std::string::npos && text.compare(i, kNoParse.size(), kNoParse) == 0) {
      flush();
      i += kNoParse.size();
      literalEnd = text.find(kNoParseEnd, i);
      // Without a closing tag the rest of the text is literal, and the loop ends before it reaches
      // this position.
      if (literalEnd == std::string::npos) literalEnd = text.size();
      continue;
    }
    if (rich && c == '<' && literalEnd == std::string::npos) {
      const auto close = text.find('>', i);
      if (close != std::string::npos) {
        std::string tag = text.substr(i + 1, close - i - 1);
        std::string lower = tag;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        while (!lower.empty() && lower.back() == ' ') lower.pop_back();
        // When this turns false, i stays on the '<' and the tag is shown as typed. The same
        // happens to a '<' that has no '>' after it.
        bool known = true;
        if (lower.rfind("color=", 0) == 0) {
          if (auto col = ParseColor(tag.substr(6))) {
            flush();
            colorStack.push_back(*col);
          } else {
            known = false;
          }
        } else if (lower == "/color") {
          flush();
          if (!colorStack.empty()) colorStack.pop_back();
        } else if (lower == "b") {
          flush();
          ++boldDepth;
        } else if (lower == "/b") {
          flush();
          // A stray closing tag must not push the depth below zero, or the next opening tag would
          // have no effect.
          boldDepth = std::max(0, boldDepth - 1);
        } else if (lower.rfind("align=", 0) == 0) {
          const std::string v = Unquote(lower.substr(6));
          flush();
          // Values other than "right" and "center" mean left.
          alignStack.push_back(v == "right" ? HAlign::Right : v == "center" ? HAlign::Center : HAlign::Left);
        } else if (lower == "/align") {
          flush();
          if (!alignStack.empty()) alignStack.pop_back();
        } else {
          known = false;
        }
        if (known) {
          i = close + 1;
          continue;
        }
      }
    }
    if (c == '\r' || c == '\n') {
      flush();
      Token t;
      t.newline = true;
      out.push_back(current(t));
      // "\r\n" is one line break, while a lone '\r' or '\n' is one each.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    const bool isSpace = c == ' ' || c == '\t';
    // Blanks and words go into separate tokens, so that Layout can drop blanks where it wraps.
    if (!word.empty() && isSpace != wordIsSpace) flush();
    wordIsSpace = isSpace;
    word += c == '\t' ? ' ' : c;
    ++i;
  }
  flush();
  return out;
}

// Width of s in pixels, or 0 when it is empty, has no font or cannot be measured. Bold comes apart
// from the base style because tags switch it within a text. The two must combine here just as in
// Draw's glyph loop, or lines would be measured in another font than they are drawn in.
float Measure(FontCache& fonts, const std::string& family, FontStyle base, bool bold, int px, const std::string& s) {
  if (s.empty()) return 0;
  const FontStyle style = bold ? (base == FontStyle::Italic || base == FontStyle::BoldItalic ? FontStyle::BoldItalic
                                                                                              : FontStyle::Bold)
                               : base;
  TTF_Font* f = fonts.Get(px, style, family);
  int w = 0, h = 0;
  if (!f || TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 0;
  return static_cast<float>(w);
}
}  // namespace

Text::Text(std::string name, std::string text, int fontSize)
    : Node(std::move(name)), text_(utf8::Sanitize(text)), fontSize_(std::max(1, fontSize)) {}

void Text::SetText(std::string s) {
  // Compared in the sanitised form in which it is stored, so setting the same text every frame
  // causes no new rendering.
  s = utf8::Sanitize(s);
  if (s == text_) return;
  text_ = std::move(s);
  Invalidate();
}
void Text::SetFontSize(int size) {
  size = std::max(1, size);
  if (size != fontSize_) {
    fontSize_ = size;
    Invalidate();
  }
}
void Text::SetStyle(FontStyle style) {
  if (style != style_) {
    style_ = style;
    Invalidate();
  }
}
void Text::SetFontFamily(std::string family) {
  if (family != family_) {
    family_ = std::move(family);
    Invalidate();
  }
}
void Text::SetAlignment(HAlign h, VAlign v) {
  if (h != hAlign_ || v != vAlign_) {
    hAlign_ = h;
    vAlign_ = v;
    Invalidate();
  }
}
void Text::SetWrap(bool wrap) {
  if (wrap != wrap_) {
    wrap_ = wrap;
    Invalidate();
  }
}
void Text::SetLineSpacing(float f) {
  if (f != lineSpacing_) {
    lineSpacing_ = f;
    Invalidate();
  }
}
void Text::SetBestFit(bool on, int minSize) {
  bestFit_ = on;
  bestFitMin_ = std::max(1, minSize);
  Invalidate();
}
void Text::SetRichText(bool on) {
  if (on != rich_) {
    rich_ = on;
    Invalidate();
  }
}
void Text::SetOutline(float width, Color color) {
  outline_ = std::max(0.0f, width);
  outlineColor_ = color;
  Invalidate();
}

FontCache* Text::AnyFonts() const {
  Engine* e = Engine::CurrentOrNull();
  return e ? &e->Fonts() : nullptr;
}

// Puts each token on the current line if the line measured with it stays within maxWidthPx,
// otherwise on a new one; a word too wide even for that is cut. A limit of zero or less turns
// wrapping off. There is at least one line, even for empty text. brokeWord_ is a second result,
// which the next call overwrites, so Draw reads it right after.
std::vector<Text::Line> Text::Layout(FontCache& fonts, int px, float maxWidthPx) const {
  const bool baseBold = style_ == FontStyle::Bold || style_ == FontStyle::BoldItalic;
  // Bold is taken out of the style because each token carries it already.
  const FontStyle baseStyle = style_ == FontStyle::BoldItalic ? FontStyle::Italic
                              : style_ == FontStyle::Bold     ? FontStyle::Normal
                                                              : style_;
  std::vector<Token> tokens = Tokenize(text_, rich_, hAlign_, baseBold);
  brokeWord_ = false;
  std::vector<Line> lines(1);
  lines.back().align = hAlign_;
  bool lineStarted = false;
  auto width = [&](const Token& t, const std::string& s) { return Measure(fonts, family_, baseStyle, t.bold, px, s); };
  auto append = [&](const Token& t, const std::string& s, float w) {
    Line& l = lines.back();
    // The first token placed on a line decides its alignment.
    if (!lineStarted) l.align = t.align;
    lineStarted = true;
    // Text of the same look joins the last run, so it is measured and drawn as one string. Without
    // a colour of their own, the stored colours are not compared.
    if (!l.runs.empty() && l.runs.back().bold == t.bold && l.runs.back().hasColor == t.hasColor &&
        (!t.hasColor || l.runs.back().color == t.color)) {
      l.runs.back().text += s;
    } else {
      l.runs.push_back(Run{s, t.color, t.hasColor, t.bold});
    }
    // A line is measured as the runs it is drawn as: the sum of its words' widths can differ
    // from it (kerning, rounding), and a line judged by the sum could come out wider than the box.
    (void)w;
    l.width = 0;
    for (auto& r : l.runs) l.width += Measure(fonts, family_, baseStyle, r.bold, px, r.text);
  };
  // The width of the current line with `s` of token t added to it.
  auto widthWith = [&](const Token& t, const std::string& s) {
    const Line& l = lines.back();
    // A change of weight starts a new run, so the widths simply add. In the same weight the last
    // run is measured again with s joined on, which counts the kerning between them.
    if (l.runs.empty() || l.runs.back().bold != t.bold) return l.width + width(t, s);
    float before = 0;
    for (std::size_t i = 0; i + 1 < l.runs.size(); ++i)
      before += Measure(fonts, family_, baseStyle, l.runs[i].bold, px, l.runs[i].text);
    return before + width(t, l.runs.back().text + s);
  };
  auto newLine = [&](HAlign a) {
    lines.emplace_back();
    lines.back().align = a;
    lineStarted = false;
  };
  const bool wrap = wrap_ && maxWidthPx > 0;
  for (const Token& t : tokens) {
    if (t.newline) {
      // Two breaks in a row leave an empty line between them.
      newLine(t.align);
      continue;
    }
    const float w = width(t, t.text);
    // The half pixel absorbs fractions in the limit: a text 200 wide still fits a box of 199.6.
    if (!wrap || widthWith(t, t.text) <= maxWidthPx + 0.5f) {
      append(t, t.text, w);
      continue;
    }
    if (t.space) continue;  // blanks at a wrap point vanish
    // A line that is still empty is used as it is; otherwise an overlong word would leave a blank
    // line above itself.
    if (lines.back().width > 0) {
      // Trailing blanks of the full line do not count.
      Line& l = lines.back();
      while (!l.runs.empty() && !l.runs.back().text.empty() && l.runs.back().text.back() == ' ') {
        l.runs.back().text.pop_back();
      }
      l.width = 0;
      for (auto& r : l.runs) l.width += Measure(fonts, family_, baseStyle, r.bold, px, r.text);
      newLine(t.align);
    }
    if (w <= maxWidthPx + 0.5f) {
      append(t, t.text, w);
      continue;
    }
    // A word wider than the line breaks between code points.
    brokeWord_ = true;
    std::size_t pos = 0;
    std::string piece;
    // Grows the piece by one code point at a time. When the next one is too much, the piece is
    // placed and the same code point is tried on a new line: with room for three, "abcdefg" gives
    // "abc", "def" and "g". A piece holds at least one code point, even in a box narrower than
    // that, so the loop moves on. The last piece leaves its line open for the words that follow.
    while (pos < t.text.size()) {
      std::size_t next = pos;
      utf8::Next(t.text, next);
      const std::string candidate = piece + t.text.substr(pos, next - pos);
      if (!piece.empty() && widthWith(t, candidate) > maxWidthPx + 0.5f) {
        append(t, piece, width(t, piece));
        newLine(t.align);
        piece.clear();
        continue;
      }
      piece = candidate;
      pos = next;
    }
    if (!piece.empty()) append(t, piece, width(t, piece));
  }
  return lines;
}

std::vector<std::string> Text::Lines() const {
  std::vector<std::string> out;
  FontCache* fonts = AnyFonts();
  if (!fonts) return out;
  // Laid out at the set font size and scale 1, so the breaks can differ from the drawn ones under
  // best fit or another scale.
  for (auto& l : Layout(*fonts, fontSize_, wrap_ ? Size().x : -1)) {
    std::string s;
    for (auto& r : l.runs) s += r.text;
    out.push_back(s);
  }
  return out;
}

Vec2 Text::PreferredSize(float maxWidth) const {
  FontCache* fonts = AnyFonts();
  if (!fonts) return {};
  // A maxWidth of zero or less means the node's own width. Without wrapping, -1 lifts the limit.
  const float limit = wrap_ ? (maxWidth > 0 ? maxWidth : Size().x) : -1;
  auto lines = Layout(*fonts, fontSize_, limit);
  TTF_Font* f = fonts->Get(fontSize_, style_, family_);
  // Without a font the line height is estimated at 1.2 times the font size.
  const float skip = f ? TTF_FontLineSkip(f) * lineSpacing_ : fontSize_ * 1.2f;
  float w = 0;
  for (auto& l : lines) w = std::max(w, l.width);
  // The last line adds its font height instead of a full skip: three lines with a skip of 20 and a
  // height of 18 take 58. The outline is not counted.
  const float h = f ? (lines.size() - 1) * skip + TTF_FontHeight(f) : lines.size() * skip;
  return {w, h};
}

int Text::DrawnFontSize() const { return drawnSize_ > 0 ? drawnSize_ : fontSize_; }

float Text::CaretX(std::size_t index) const {
  FontCache* fonts = AnyFonts();
  if (!fonts) return 0;
  const int px = DrawnFontSize();
  std::string firstLine = text_.substr(0, text_.find_first_of("\r\n"));
  const std::size_t cut = utf8::ByteOffset(firstLine, index);
  const bool bold = style_ == FontStyle::Bold || style_ == FontStyle::BoldItalic;
  const FontStyle base = style_ == FontStyle::BoldItalic ? FontStyle::Italic
                         : style_ == FontStyle::Bold     ? FontStyle::Normal
                                                         : style_;
  const float prefix = Measure(*fonts, family_, base, bold, px, firstLine.substr(0, cut));
  const float full = Measure(*fonts, family_, base, bold, px, firstLine);
  const float w = Size().x;
  const float start = hAlign_ == HAlign::Left ? 0 : hAlign_ == HAlign::Center ? (w - full) / 2 : w - full;
  return start + prefix;
}

void Text::Draw(RenderContext& ctx, const DrawState& state) {
  Color tint = color_;
  tint.a *= state.alpha;
  // Invisible text returns before any rendering, so changes made while it is hidden cost nothing
  // until it shows.
  if (tint.a <= 0.002f || text_.empty()) return;
  const Rect rect = LocalRect();

  // Render at the on-screen scale, but only re-render for a lasting change of it.
  const float worldScale = std::fabs(state.world.ScaleFactors().y);
  // A node scaled almost to nothing is rendered as if at scale 1, and the clamp below bounds the
  // texture's size.
  float wanted = ctx.Scale() * (worldScale > 0.01f ? worldScale : 1.0f);
  wanted = std::clamp(wanted, 0.1f, 8.0f);
  // While the scale moves (a panel pops in) a texture within 8% is kept; once it holds still the
  // text is drawn again at its scale, so that a text at rest is a plain copy of its glyphs and
  // never a stretched one, whose edges blur and whose last column can fall off.
  const bool settled = std::fabs(wanted - lastWantedScale_) < 1e-4f;
  lastWantedScale_ = wanted;
  // With a texture made at 1.0, a frame that moves to 1.05 keeps it; the next frame, still at
  // 1.05, counts as settled and renders anew.
  if (!settled && renderScale_ > 0 && std::fabs(wanted - renderScale_) / renderScale_ < 0.08f) wanted = renderScale_;
  const bool scaleChanged = std::fabs(wanted - renderScale_) > 1e-4f;
  const Color rgb(color_.r, color_.g, color_.b, 1);
  // The box size matters for wrapping and best fit, and Get() is null once the renderer is gone.
  // Alpha is left out because it is applied when the texture is drawn, so a fade needs no new
  // rendering.
  if (!texture_ || dirty_ || scaleChanged || !NearlyEqual(rect.Size(), renderRectSize_, 0.5f) ||
      !texture_->Get() || !(rgb == bakedColor_)) {
    bakedColor_ = rgb;
    FontCache& fonts = ctx.Fonts();
    renderScale_ = wanted;
    renderRectSize_ = rect.Size();
    dirty_ = false;
    // Dropped before the steps that can fail. dirty_ is already cleared, so the missing texture is
    // what makes the next frame try again.
    texture_.reset();
    const float maxW = wrap_ ? rect.w * renderScale_ : -1;
    int size = fontSize_;
    std::vector<Line> lines;
    TTF_Font* font = nullptr;
    // Without best fit this runs once. With it, the size drops by one until the block fits in both
    // directions, and at bestFitMin_ the result is taken whether it fits or not. From 30 down to
    // 12 that is up to 19 layouts. The text is laid out again each time because the breaks move
    // with the size.
    for (;;) {
      const int px = std::max(1, static_cast<int>(std::lround(size * renderScale_)));
      lines = Layout(fonts, px, maxW);
      font = fonts.Get(px, style_, family_);
      if (!bestFit_ || size <= bestFitMin_ || !font) break;
      float w = 0;
      for (auto& l : lines) w = std::max(w, l.width);
      const float h = (lines.size() - 1) * TTF_FontLineSkip(font) * lineSpacing_ + TTF_FontHeight(font);
      // The outline is part of what must fit.
      const float border = 2 * std::round(outline_ * renderScale_);
      // A word cut in two does not fit either: the text gets smaller until every word is whole.
      if (!brokeWord_ && w + border <= rect.w * renderScale_ + 0.5f && h + border <= rect.h * renderScale_ + 0.5f) break;
      --size;
    }
    drawnSize_ = size;
    drawnBrokeWord_ = brokeWord_;
    if (!font) return;
    const int px = std::max(1, static_cast<int>(std::lround(size * renderScale_)));
    const float skip = TTF_FontLineSkip(font) * lineSpacing_;
    const int outlinePx = static_cast<int>(std::lround(outline_ * renderScale_));
    float blockW = 0;
    for (auto& l : lines) blockW = std::max(blockW, l.width);
    drawnBlock_ = {(blockW + 2 * outlinePx) / renderScale_,
                   ((lines.size() - 1) * skip + TTF_FontHeight(font) + 2 * outlinePx) / renderScale_};
    // The texture spans the text's own block; rich text with per-line alignment spans the
    // whole width so each line can sit at its own side.
    if (rich_ && wrap_) blockW = std::max(blockW, rect.w * renderScale_);
    // Room for the outline on both sides plus one clear pixel around it: a block 100 wide with an
    // outline of 2 needs 106. margin, further down, is the same border in design units.
    const int texW = static_cast<int>(std::ceil(blockW)) + 2 * outlinePx + 2;
    const int texH = static_cast<int>(std::ceil((lines.size() - 1) * skip + TTF_FontHeight(font))) + 2 * outlinePx + 2;
    SurfacePtr surface = MakeSurface(texW, texH);
    if (!surface) return;
    SDL_LockSurface(surface.get());
    Canvas canvas(surface.get(), &fonts);
    const bool baseBold = style_ == FontStyle::Bold || style_ == FontStyle::BoldItalic;
    (void)baseBold;
    const FontStyle baseStyle = style_ == FontStyle::BoldItalic ? FontStyle::Italic
                                : style_ == FontStyle::Bold     ? FontStyle::Normal
                                                                : style_;
    const float inner = static_cast<float>(texW - 2 * outlinePx - 2);
    for (std::size_t li = 0; li < lines.size(); ++li) {
      const Line& line = lines[li];
      float x = outlinePx + 1.0f;
      if (line.align == HAlign::Center) x += (inner - line.width) / 2;
      if (line.align == HAlign::Right) x += inner - line.width;
      const float y = outlinePx + 1.0f + li * skip;
      for (const Run& run : line.runs) {
        if (run.text.empty()) continue;
        const FontStyle st = run.bold ? (baseStyle == FontStyle::Italic ? FontStyle::BoldItalic : FontStyle::Bold)
                                      : baseStyle;
        TTF_Font* f = fonts.Get(px, st, family_);
        if (!f) continue;
        // The colour is baked in: untinted copies stay on the renderer's fast path.
        const Color runColor = run.hasColor ? run.color : rgb;
        // Takes over the glyph surface and frees it; null, from a failed rendering, is skipped.
        // Only the glyphs' alpha is used and the colour comes from c, so white glyphs serve for
        // outline and fill alike.
        auto paint = [&](SDL_Surface* glyphs, Color c, int offset) {
          if (!glyphs) return;
          // Converted so that alpha sits in the top byte, where the loop below reads it.
          SurfacePtr g(SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ARGB8888, 0));
          SDL_FreeSurface(glyphs);
          if (!g) return;
          const int ox = static_cast<int>(std::lround(x)) - offset, oy = static_cast<int>(std::lround(y)) - offset;
          for (int gy = 0; gy < g->h; ++gy) {
            // pitch counts bytes, so the row is found through a byte pointer before the cast.
            const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(g->pixels) + gy * g->pitch);
            for (int gx = 0; gx < g->w; ++gx) {
              const float a = ((row[gx] >> 24) & 255) / 255.0f;
              if (a > 0) canvas.Blend(ox + gx, oy + gy, c, a);
            }
          }
        };
        const SDL_Color white{255, 255, 255, 255};
        // The outline goes first and the fill over it. Its glyphs extend outlinePx further on each
        // side, so they are shifted back by that much to stay centred on the fill.
        if (outlinePx > 0) {
          TTF_SetFontOutline(f, outlinePx);
          paint(TTF_RenderUTF8_Blended(f, run.text.c_str(), white), outlineColor_, outlinePx);
          // The font belongs to the shared cache, so the outline must be reset, or the fill and
          // later texts would be measured and drawn with it.
          TTF_SetFontOutline(f, 0);
        }
        paint(TTF_RenderUTF8_Blended(f, run.text.c_str(), white), runColor, 0);
        // Advances by the same measure that Layout summed into line.width, which keeps aligned
        // lines in place.
        x += Measure(fonts, family_, baseStyle, run.bold, px, run.text);
      }
    }
    SDL_UnlockSurface(surface.get());
    SDL_Texture* t = SDL_CreateTextureFromSurface(ctx.Renderer(), surface.get());
    if (!t) return;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    texture_ = std::make_shared<Texture>(t, ctx.GetWindow().RendererAlive(), texW, texH);
    textureDesignSize_ = {texW / renderScale_, texH / renderScale_};
  }
  if (!texture_) return;
  const float margin = (static_cast<int>(std::lround(outline_ * renderScale_)) + 1) / renderScale_;
  const Vec2 ts = textureDesignSize_;
  // Place the text block in the rectangle by the alignment (the texture spans the block).
  const float blockW = ts.x - 2 * margin;
  const float f = hAlign_ == HAlign::Left ? 0.0f : hAlign_ == HAlign::Center ? 0.5f : 1.0f;
  // The margin hangs outside the rectangle so that the glyphs, not the border, line up with its
  // edge. With a width of 200, a texture of 106 and a margin of 3, centring puts the texture at 47
  // and the text at 50.
  const float x = rect.x + (rect.w - blockW) * f - margin;
  // y grows upwards and names the texture's lower edge, so the top case subtracts the height from
  // the rectangle's upper edge.
  float y = rect.y + rect.h - ts.y + margin;  // top
  if (vAlign_ == VAlign::Middle) y = rect.y + (rect.h - ts.y) / 2;
  if (vAlign_ == VAlign::Bottom) y = rect.y - margin;
  // The colours are already in the pixels, so the tint carries just the alpha.
  ctx.DrawTexture(texture_->Get(), nullptr, state.world, Rect{x, y, ts.x, ts.y}, Color(1, 1, 1, tint.a));
}

}  // namespace zindle
