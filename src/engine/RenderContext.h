#pragma once
// What nodes draw through during one frame: maps world (design, y-up) coordinates to output
// pixels, keeps the clip stack of clipping nodes, and draws textures, art and solid shapes with
// SDL's renderer. Axis-aligned quads become plain copies (fast in the software renderer);
// rotated ones become two textured triangles.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Art.h"
#include "engine/Math.h"
#include "engine/Sdl.h"

namespace zindle {

class Window;
class FontCache;

// Remembers the last pixel size an image was drawn at, so that art being resized by a tween is
// drawn from a nearby cached size instead of being painted anew each frame.
struct ArtSizeHint {
  int lastW = 0;
  int lastH = 0;
  int stableFrames = 0;
  std::uint32_t lastTint = 0;
  int tintStableFrames = 0;
};

class RenderContext {
 public:
  RenderContext(Window& window, ArtCache& art, FontCache& fonts, double time);

  Window& GetWindow() const { return window_; }
  SDL_Renderer* Renderer() const;
  ArtCache& Art() const { return art_; }
  FontCache& Fonts() const { return fonts_; }
  float Scale() const;  // output pixels per design pixel
  double Time() const { return time_; }  // game time of this frame

  // Output pixel size of a local rectangle under a world transform.
  Vec2 PixelSize(const Affine& world, const Rect& local) const;

  void DrawTexture(SDL_Texture* texture, const SDL_Rect* src, const Affine& world, const Rect& local,
                   Color tint);
  // Art at its on-screen pixel size (or a nearby cached one while the size keeps changing).
  // Without a hint the drawing is taken for an effect's, whose size changes every frame.
  void DrawArt(const zindle::Art& art, const Affine& world, const Rect& local, Color tint,
               ArtSizeHint* hint = nullptr);
  void FillRect(const Affine& world, const Rect& local, Color c);
  // Triangles in world coordinates with per-vertex colours (texture may be null).
  void DrawTriangles(const std::vector<Vec2>& positions, const std::vector<Color>& colors,
                     const std::vector<Vec2>* uvs = nullptr, SDL_Texture* texture = nullptr);

  // Clip to a world rectangle (intersected with the current clip).
  void PushClip(const Rect& worldRect);
  void PopClip();
  std::optional<Rect> CurrentClip() const;
  // False when the world rectangle lies wholly outside the clip and the output.
  bool IsVisible(const Rect& worldBounds) const;

  int DrawCalls() const { return drawCalls_; }

 private:
  void ApplyClip() const;
  SDL_FPoint ToOutput(Vec2 world) const;
  // The strips of art under a transform without rotation or mirroring.
  void DrawPiecesAligned(const ArtPieces& pieces, const Affine& world, const Rect& local, Color mod);

  Window& window_;
  ArtCache& art_;
  FontCache& fonts_;
  double time_;
  std::vector<Rect> clips_;  // world space
  int drawCalls_ = 0;
};

}  // namespace zindle
