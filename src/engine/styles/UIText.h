#pragma once
// UIText: a label styled by its text style for the current skin (font family, size, style and
// colour). Texts bound to a localisation key get their words from the translation table; a label
// with overrideLocalization keeps its own words, taken from its text-data style when it has one
// (the skin's own title, for instance). Applied when made and when it starts, and every frame
// only while Game::modifyUIWhilePlaying.
#include "engine/Text.h"
#include "engine/styles/UIStyleAssets.h"

namespace zindle {

class UIText : public Text {
 public:
  explicit UIText(std::string name = {}, StylePtr<UITextStyleEntry> style = {}, std::string text = {});

  StylePtr<UITextStyleEntry> style;
  bool overrideLocalization = false;
  // The UITextData part: the words of a label that overrides localisation.
  StylePtr<UITextDataStyleEntry> textData;

  using Text::SetStyle;  // the font style
  void SetStyle(StylePtr<UITextStyleEntry> newStyle);
  void SetTextData(StylePtr<UITextDataStyleEntry> data);
  void ApplyStyle();

 protected:
  void Start() override;
  void Update(double dt) override;
};

}  // namespace zindle
