#pragma once
// A UTF-8 label drawn with SDL_ttf in the node's rectangle: font size, style, colour, alignment,
// word wrapping (or a single line that overflows), line spacing and shrink-to-fit. The rendered
// texture is kept until the text, font or on-screen scale changes; colour and alpha changes
// only tint it. With rich text on, <color=#RRGGBB> or <color=name>, </color>, <b>, </b>,
// <align=left|center|right> and </align> tags are understood; text inside <noparse>...</noparse>
// is shown as it stands, tags and all.
#include <string>
#include <vector>

#include "engine/Fonts.h"
#include "engine/Node.h"
#include "engine/RenderContext.h"
#include "engine/Sdl.h"
#include "engine/Tween.h"

namespace zindle {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

class Text : public Node, public ColorTarget {
 public:
  explicit Text(std::string name = {}, std::string text = {}, int fontSize = 28);

  const std::string& GetText() const { return text_; }
  void SetText(std::string utf8);
  int FontSize() const { return fontSize_; }
  void SetFontSize(int size);
  FontStyle Style() const { return style_; }
  void SetStyle(FontStyle style);
  void SetFontFamily(std::string family);
  Color GetColor() const override { return color_; }
  void SetColor(Color c) override { color_ = c; }
  void SetAlignment(HAlign h, VAlign v = VAlign::Middle);
  HAlign HorizontalAlignment() const { return hAlign_; }
  VAlign VerticalAlignment() const { return vAlign_; }
  // Wrap at word boundaries inside the rectangle's width (on by default).
  void SetWrap(bool wrap);
  void SetLineSpacing(float factor);
  // Shrink the font down to minSize until the text fits the rectangle.
  void SetBestFit(bool on, int minSize = 10);
  void SetRichText(bool on);
  // An outline around the glyphs, in design pixels (0: none).
  void SetOutline(float width, Color color = Color::Black());

  // The size the text needs at the current font size: unbounded width without wrapping, the
  // rectangle's width (or maxWidth when given) with it. Design pixels.
  Vec2 PreferredSize(float maxWidth = -1) const;
  // Lines after wrapping (UTF-8), for tests and layout.
  std::vector<std::string> Lines() const;
  // Horizontal offset (local, from the rectangle's left) of the caret before code point `index`
  // of the first line; used by input fields.
  float CaretX(std::size_t codePointIndex) const;
  // The font size actually drawn (smaller than FontSize with best fit).
  int DrawnFontSize() const;
  // What the last drawing measured, in design pixels: the size of the text's block (outline
  // included), and whether a word too long for the width had to be cut between its letters.
  Vec2 DrawnBlockSize() const { return drawnBlock_; }
  bool DrawnWordBroken() const { return drawnBrokeWord_; }

 protected:
  void Draw(RenderContext& ctx, const DrawState& state) override;

 private:
  struct Run {
    std::string text;
    Color color;
    bool hasColor = false;
    bool bold = false;
  };
  struct Line {
    std::vector<Run> runs;
    HAlign align = HAlign::Left;
    float width = 0;  // pixels at the render size
  };
  std::vector<Line> Layout(FontCache& fonts, int pixelSize, float maxWidthPx) const;
  void Invalidate() { dirty_ = true; }
  FontCache* AnyFonts() const;

  std::string text_;
  int fontSize_;
  FontStyle style_ = FontStyle::Normal;
  std::string family_ = FontCache::kDefaultFamily;
  Color color_ = Color::White();
  HAlign hAlign_ = HAlign::Center;
  VAlign vAlign_ = VAlign::Middle;
  bool wrap_ = true;
  float lineSpacing_ = 1;
  bool bestFit_ = false;
  int bestFitMin_ = 10;
  bool rich_ = false;
  float outline_ = 0;
  Color outlineColor_ = Color::Black();

  // Cached rendering.
  bool dirty_ = true;
  TexturePtr texture_;
  float renderScale_ = 0;
  float lastWantedScale_ = -1;
  Vec2 renderRectSize_;
  int drawnSize_ = 0;
  mutable bool brokeWord_ = false;  // set by Layout
  bool drawnBrokeWord_ = false;
  Vec2 drawnBlock_;
  Vec2 textureDesignSize_;
  Color bakedColor_ = Color::Clear();
};

}  // namespace zindle
