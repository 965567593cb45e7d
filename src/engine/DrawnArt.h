#pragma once
// The game's art drawn by code: card faces by colour code (0-3, 3 being the wild card's own
// face), the number marks 1-12 and the wild mark 0, the card back, the outline, whole composed
// cards, avatars by index, panel backgrounds and simple shapes. Each call returns a shared
// description; the ArtCache draws it once per pixel size.
#include <array>
#include <string>

#include "engine/Art.h"

namespace zindle {

struct PanelStyle {
  Color fill = Color::RGBA8(32, 44, 70);
  Color border = Color::RGBA8(250, 210, 90);
  float borderWidth = 4;  // design pixels at native size
  float radius = 24;
  Color gradientBottom = Color::Clear();  // Clear: flat fill
  bool shadow = true;
  bool operator==(const PanelStyle&) const = default;
};

namespace DrawnArt {
// Card size at scale 1, in design pixels.
inline constexpr Vec2 kCardSize{200, 280};

// The colours of the colour codes 0-3 (designer settings override them with SetCardColors).
const std::array<Color, 4>& CardColors();
void SetCardColors(const std::array<Color, 4>& colors);

// A blank card face: rounded card with the colour band of colour code 0-3 (3: the wild face).
ArtPtr CardFace(int colorCode);
// The large rank number 1-12 (0: the wild mark), drawn over a face.
ArtPtr RankBig(int rank);
// The small corner numbers (top-left and bottom-right) of rank 1-12 (0: wild mark).
ArtPtr RankSmall(int rank);
ArtPtr CardBack();
// A glowing outline around a card-sized rectangle (drawn slightly larger than the card).
ArtPtr CardOutline(Color color = Color::RGBA8(255, 230, 80));
// Face + big and small numbers in one texture: for wild cards pass colorCode 3 and the rank
// shown (0 for the wild mark).
ArtPtr Card(int colorCode, int rank);
// Where on a card (fractions of its size, y-down from the top-left) the band and the big number
// sit; tests and views use these.
Rect CardBandArea();
Rect CardRankArea();

int AvatarCount();
// A drawn face for index 0..AvatarCount()-1 (other indices wrap).
ArtPtr Avatar(int index);
// A monogram: the initial of the name on a coloured disc.
ArtPtr Monogram(const std::string& name, int colorIndex);

ArtPtr Panel(const PanelStyle& style, Vec2 nativeSize = {400, 300});
// White shapes for tinting.
ArtPtr RoundedRect(float radius, Vec2 nativeSize = {100, 100});
ArtPtr Circle();
ArtPtr Ring(float thicknessFraction = 0.15f);
ArtPtr SoftDot();  // a radial glow, for particles
ArtPtr Star();
ArtPtr Checkmark();
ArtPtr Coin();
}  // namespace DrawnArt

}  // namespace zindle
