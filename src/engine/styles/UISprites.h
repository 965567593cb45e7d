#pragma once
// UISprites: the pictures style entries name. A name is either one of the drawn shapes
// ("RoundedRect", "Circle", "Ring", "SoftDot", "Star", "Checkmark", "Coin", "Panel", "CardBack",
// "Felt": the table's green cloth)
// or "file:" followed by a picture's path inside the assets folder. Pictures are read once.
#include <string>

#include "engine/Art.h"

namespace zindle {

class UISprites {
 public:
  // The art of a sprite name; null for an empty or unknown name or a picture that cannot be read.
  static ArtPtr Find(const std::string& name);
};

}  // namespace zindle
