/*
 * Turns the aspect ratio that uiCam reports into a reference resolution for the canvas scaler.
 * Apply is the single path that writes it: OnEnable calls it once, and Update calls it again when
 * the window is followed and its shape has changed. While following, DesignSizeFor first picks the
 * orientation and its heights and then computes both sides; otherwise only the height comes from
 * the table.
 */
#include "engine/styles/UIRootScaler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/ExtensionUtils.h"
#include "engine/Window.h"

namespace zindle {

UIRootScaler::UIRootScaler(std::string name) : Node(std::move(name)) { Stretch(); }

std::function<std::optional<float>()> UIRootScaler::WindowCamera(const Window& window) {
  // The returned function keeps this pointer, so the window must outlive every copy of it.
  const Window* w = &window;
  return [w]() -> std::optional<float> {
    if (w->OutputHeight() <= 0) return std::nullopt;
    return static_cast<float>(w->OutputWidth()) / static_cast<float>(w->OutputHeight());
  };
}

std::string UIRootScaler::AspectText(float aspect) {
  const float truncated = ExtensionUtils::TruncateDecimal(aspect, 2);
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, truncated);
  if (ec != std::errc{}) return {};
  return std::string(buf, end);  // shortest form, always with a point
}

int UIRootScaler::HeightFor(std::string_view t, bool& found) const {
  found = true;
  if (orientation == Orientation::Landscape) {
    if (t == "2.00") return Eighteen_X_Nine;
    if (t == "1.78") return Sixteen_X_Nine;
    if (t == "1.60") return Sixteen_X_Ten;
    if (t == "1.33") return Four_X_Three;
    if (t == "0.81") return Three_X_Two;
  } else {
    if (t == "0.6" || t == "0.60" || t == "0.61" || t == "0.62" || t == "0.63") return Sixteen_X_Ten;
    if (t == "0.5" || t == "0.52" || t == "0.45" || t == "0.46" || t == "0.47" || t == "0.48" || t == "0.49")
      return Eighteen_X_Nine;
    if (t == "0.74" || t == "0.75") return Four_X_Three;
    if (t == "0.66") return Three_X_Two;
    if (t == "0.56") return Sixteen_X_Nine;
  }
  // A ratio without a row still gets a usable height; `found` lets the caller try another spelling
  // first.
  found = false;
  return Sixteen_X_Nine;
}

int UIRootScaler::ChooseReferenceHeight(float aspect) const {
  bool found = false;
  const int height = HeightFor(AspectText(aspect), found);
  if (found) return height;
  // An aspect of 2 is written "2" at first and misses; "2.00" then finds the 18:9 row in
  // landscape.
  char twoDecimals[32];
  std::snprintf(twoDecimals, sizeof twoDecimals, "%.2f", static_cast<double>(ExtensionUtils::TruncateDecimal(aspect, 2)));
  return HeightFor(twoDecimals, found);
}

void UIRootScaler::UseHeights(const Heights& h) {
  Eighteen_X_Nine = h.Eighteen_X_Nine;
  Sixteen_X_Nine = h.Sixteen_X_Nine;
  Sixteen_X_Ten = h.Sixteen_X_Ten;
  Four_X_Three = h.Four_X_Three;
  Three_X_Two = h.Three_X_Two;
}

Vec2 UIRootScaler::DesignSizeFor(float aspect) {
  orientation = aspect < 1.0f ? Orientation::portrait : Orientation::Landscape;
  // The lookup below reads the orientation and these height fields, so both must be set before it.
  UseHeights(orientation == Orientation::portrait ? portraitHeights : landscapeHeights);
  const Vec2 minimum = orientation == Orientation::portrait ? minimumPortrait : minimumLandscape;
  float height = static_cast<float>(ChooseReferenceHeight(aspect) + (addSafeAreaMultiplier ? 200 : 0));
  // With the default heights, aspect 1 counts as landscape and has no row, so the table gives 720;
  // the minimum width needs 1280 / 1, so the design area becomes 1280x1280.
  height = std::max({height, minimum.y, std::ceil(minimum.x / aspect)});
  return {std::round(height * aspect), height};
}

bool UIRootScaler::Apply() {
  if (!uiCam) return false;
  const std::optional<float> aspect = uiCam();
  if (!aspect || !std::isfinite(*aspect) || *aspect <= 0 || !canvasScaler) return false;
  appliedAspect_ = *aspect;
  if (followWindow) {
    canvasScaler->SetReferenceResolution(DesignSizeFor(*aspect));
    return true;
  }
  const int height = ChooseReferenceHeight(*aspect) + (addSafeAreaMultiplier ? 200 : 0);
  canvasScaler->SetReferenceResolution({canvasScaler->referenceResolution().x, static_cast<float>(height)});
  return true;
}

void UIRootScaler::OnEnable() { Apply(); }

void UIRootScaler::Update(double /*dt*/) {
  if (!followWindow || !uiCam) return;
  const std::optional<float> aspect = uiCam();
  // appliedAspect_ starts at -1, which no valid aspect comes near, so this also applies the first
  // measurement when OnEnable had none.
  if (aspect && std::abs(*aspect - appliedAspect_) > 1e-4f) Apply();
}

}  // namespace zindle
