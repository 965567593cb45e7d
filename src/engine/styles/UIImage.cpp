/*
 * Puts a style entry's picture and colour on an image through ApplyStyle, the one path that
 * construction, SetStyle, Start and the live-edit Update share.
 */
#include "engine/styles/UIImage.h"

#include <utility>

#include "core/Game.h"
#include "engine/styles/UISprites.h"

namespace zindle {

UIImage::UIImage(std::string name, StylePtr<UIImageStyleEntry> imageStyle, bool keepSprite)
    : Image(std::move(name)), style(std::move(imageStyle)), overrideSprite(keepSprite) {
  ApplyStyle();
}

void UIImage::SetStyle(StylePtr<UIImageStyleEntry> newStyle) {
  style = std::move(newStyle);
  ApplyStyle();
}

void UIImage::ApplyStyle() {
  const UIImageStyleEntry* entry = style ? style->GetEntry() : nullptr;
  if (!entry) return;
  // A sprite name that Find cannot resolve keeps the present picture, while the colour below still
  // changes.
  if (!overrideSprite)
    if (ArtPtr art = UISprites::Find(entry->sprite)) SetArt(std::move(art));
  SetColor(entry->normalColor);
}

void UIImage::Start() { ApplyStyle(); }

void UIImage::Update(double /*dt*/) {
  if (Game::modifyUIWhilePlaying) ApplyStyle();
}

}  // namespace zindle
