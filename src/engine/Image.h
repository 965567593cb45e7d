#pragma once
// A picture or a solid colour filling the node's rectangle, tinted by its colour. Without art it
// is a plain rectangle, or a rounded one when a corner radius is set. Filled images draw only a
// fraction of themselves (horizontal, vertical or radial), as timers and bars do.
#include "engine/Art.h"
#include "engine/Node.h"
#include "engine/RenderContext.h"
#include "engine/Tween.h"

namespace zindle {

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Image : public Node, public ColorTarget {
 public:
  explicit Image(std::string name = {});

  void SetArt(ArtPtr art) { art_ = std::move(art); }
  const ArtPtr& GetArt() const { return art_; }
  Color GetColor() const override { return color_; }
  void SetColor(Color c) override { color_ = c; }
  // Keep the colour, set its alpha.
  void SetTransparency(float a) { color_.a = a; }
  // Corner radius of the solid shape drawn when there is no art (design pixels).
  void SetCornerRadius(float r) { cornerRadius_ = r; }
  float CornerRadius() const { return cornerRadius_; }
  // Fit the art inside the rectangle keeping its proportions.
  void SetPreserveAspect(bool v) { preserveAspect_ = v; }
  // Size the rectangle to the art's native size.
  void SetNativeSize();

  void SetFill(FillMethod method, float amount = 1) {
    fillMethod_ = method;
    fillAmount_ = amount;
  }
  void SetFillAmount(float amount) { fillAmount_ = amount; }
  float FillAmount() const { return fillAmount_; }
  // Radial fill starts at the top and runs clockwise unless counter-clockwise.
  void SetFillClockwise(bool v) { fillClockwise_ = v; }

 protected:
  void Draw(RenderContext& ctx, const DrawState& state) override;
  Rect DrawRect() const;

 private:
  ArtPtr art_;
  Color color_ = Color::White();
  float cornerRadius_ = 0;
  bool preserveAspect_ = false;
  FillMethod fillMethod_ = FillMethod::None;
  float fillAmount_ = 1;
  bool fillClockwise_ = true;
  ArtSizeHint sizeHint_;
};

}  // namespace zindle
