/*
 * Gives a scene picture its sprite and colour from a style entry when it is built, restyled or
 * started, and on every update under the live-edit flag.
 */
#include "engine/styles/UISpriteRenderer.h"

#include <utility>

#include "core/Game.h"
#include "engine/styles/UISprites.h"

namespace zindle {

UISpriteRenderer::UISpriteRenderer(std::string name, StylePtr<UISpriteRendererStyleEntry> rendererStyle,
                                   bool keepSprite)
    : Image(std::move(name)), style(std::move(rendererStyle)), overrideSprite(keepSprite) {
  ApplyStyle();
}

void UISpriteRenderer::SetStyle(StylePtr<UISpriteRendererStyleEntry> newStyle) {
  style = std::move(newStyle);
  ApplyStyle();
}

void UISpriteRenderer::ApplyStyle() {
  const UISpriteRendererStyleEntry* entry = style ? style->GetEntry() : nullptr;
  if (!entry) return;
  // A null from Find leaves the earlier picture in place, so a bad sprite name changes only the
  // colour.
  if (!overrideSprite)
    if (ArtPtr art = UISprites::Find(entry->sprite)) SetArt(std::move(art));
  SetColor(entry->normalColor);
}

void UISpriteRenderer::Start() { ApplyStyle(); }

void UISpriteRenderer::Update(double /*dt*/) {
  if (Game::modifyUIWhilePlaying) ApplyStyle();
}

}  // namespace zindle
