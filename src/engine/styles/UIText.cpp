/*
 * Copies the current skin's look, and for labels that override localisation also their words, into
 * the base Text through ApplyStyle. Construction, both setters and the start run it, so it must
 * stay repeatable.
 */
#include "engine/styles/UIText.h"

#include <utility>

#include "core/Game.h"

namespace zindle {

UIText::UIText(std::string name, StylePtr<UITextStyleEntry> textStyle, std::string text)
    : Text(std::move(name), std::move(text)), style(std::move(textStyle)) {
  ApplyStyle();
}

void UIText::SetStyle(StylePtr<UITextStyleEntry> newStyle) {
  style = std::move(newStyle);
  ApplyStyle();
}

void UIText::SetTextData(StylePtr<UITextDataStyleEntry> data) {
  textData = std::move(data);
  ApplyStyle();
}

void UIText::ApplyStyle() {
  // Without a style or entry the label keeps the font and colour it already has.
  if (const UITextStyleEntry* entry = style ? style->GetEntry() : nullptr) {
    SetFontFamily(entry->uiFontAsset);
    SetFontSize(entry->fontSize);
    SetStyle(entry->fontStyle);
    SetColor(entry->normalColor);
  }
  if (overrideLocalization)
    if (const UITextDataStyleEntry* data = textData ? textData->GetEntry() : nullptr) SetText(data->text);
}

void UIText::Start() { ApplyStyle(); }

void UIText::Update(double /*dt*/) {
  if (Game::modifyUIWhilePlaying) ApplyStyle();
}

}  // namespace zindle
