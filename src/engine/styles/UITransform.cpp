/*
 * Turns the current skin's placement text into a node's position, rotation and scale. ApplyStyle
 * fetches the entry, has ParseTransformJson check the whole text, and only then touches the node.
 * Construction, a style change and the start all run it, and so does each frame while
 * Game::modifyUIWhilePlaying is set.
 */
#include "engine/styles/UITransform.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "core/Game.h"

namespace zindle {

using json = nlohmann::json;

namespace {

// [x, y] or [x, y, z] (z is ignored in 2D).
std::optional<Vec2> ReadVector(const json& j) {
  // A third element is accepted but must still be a number, since every element is checked before
  // two are read.
  if (!j.is_array() || j.size() < 2 || j.size() > 3) return std::nullopt;
  for (const auto& v : j)
    if (!v.is_number()) return std::nullopt;
  return Vec2{j[0].get<float>(), j[1].get<float>()};
}

}  // namespace

UITransform::UITransform(std::string name, StylePtr<UITransformStyleEntry> transformStyle)
    : Node(std::move(name)), style(std::move(transformStyle)) {
  ApplyStyle();
}

void UITransform::SetStyle(StylePtr<UITransformStyleEntry> newStyle) {
  style = std::move(newStyle);
  ApplyStyle();
}

std::string UITransform::MissingEntryMessage(const std::string& assetName) {
  return assetName + " asset does not have all the skin styles. Add more styles to the array";
}

std::optional<TransformValues> UITransform::ParseTransformJson(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value, which the next line turns into
  // none.
  const json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  TransformValues out;
  // One bad part rejects the whole entry: {"position": [1, 2], "scale": [3]} yields none, so the
  // position is not applied either. An absent part stays unset and leaves that property of the
  // node alone.
  if (auto it = j.find("position"); it != j.end()) {
    out.position = ReadVector(*it);
    if (!out.position) return std::nullopt;
  }
  if (auto it = j.find("rotation"); it != j.end()) {
    // Degrees, or Euler angles of which the one about the screen's normal counts.
    if (it->is_number()) out.rotation = it->get<float>();
    else if (it->is_array() && it->size() == 3 && (*it)[2].is_number()) out.rotation = (*it)[2].get<float>();
    else return std::nullopt;
  }
  if (auto it = j.find("scale"); it != j.end()) {
    out.scale = ReadVector(*it);
    if (!out.scale) return std::nullopt;
  }
  return out;
}

bool UITransform::ApplyStyle() {
  // Having no style is normal and is not logged, unlike a style whose entry is missing or
  // unreadable.
  if (!style) return false;
  const UITransformStyleEntry* entry = style->GetEntry();
  if (!entry) {
    Game::LogWarning(MissingEntryMessage(style->name));
    return false;
  }
  auto values = ParseTransformJson(entry->transformJson);
  if (!values) {
    Game::LogWarning(style->name + ": the placement of this skin cannot be read");
    return false;
  }
  if (values->position) SetAnchoredPosition(*values->position);
  if (values->rotation) SetRotation(*values->rotation);
  if (values->scale) SetScale(*values->scale);
  return true;
}

void UITransform::Start() { ApplyStyle(); }

void UITransform::Update(double /*dt*/) {
  if (Game::modifyUIWhilePlaying) ApplyStyle();
}

}  // namespace zindle
