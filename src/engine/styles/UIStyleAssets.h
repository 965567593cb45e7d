#pragma once
// The style assets of the UI. Each asset has a name and one entry per skin, indexed by the
// current skin (skin 0 when Game::useGameSkinCleaner is set); a skin the asset has no entry for
// gets none, and the styled element is then left as it is. The entries come from the skins' UI
// style files (UIStyleLibrary).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AudioClips.h"
#include "engine/Fonts.h"
#include "engine/Math.h"
#include "engine/styles/PlatformSpecificVisibility.h"
#include "engine/styles/UILayout.h"

namespace zindle {

// The index entries are looked up by: the current skin's index in the skin list.
int CurrentSkinIndex();

template <class Entry>
struct UIStyleAsset {
  std::string name;
  std::vector<std::optional<Entry>> entries;  // by skin index

  // The current skin's entry, or null.
  const Entry* GetEntry() const { return GetEntry(CurrentSkinIndex()); }
  const Entry* GetEntry(int skinIndex) const {
    if (skinIndex < 0 || static_cast<std::size_t>(skinIndex) >= entries.size()) return nullptr;
    const auto& e = entries[static_cast<std::size_t>(skinIndex)];
    return e ? &*e : nullptr;
  }
};

struct UIButtonStyleEntry {
  std::string sprite;  // a sprite name (UISprites)
  Color normalColor = Color::White();
  Color disabledColor = Color::RGBA8(200, 200, 200, 128);
  Color pressedColor = Color::RGBA8(200, 200, 200);
  float buttonHeight = 80;
  float verticalPivot = 0.5f;
  AudioClips buttonTapAudioClip = AudioClips::ButtonTap;
};

struct UIImageStyleEntry {
  std::string sprite;
  Color normalColor = Color::White();
};

struct UISpriteRendererStyleEntry {
  std::string sprite;
  Color normalColor = Color::White();
};

struct UITextStyleEntry {
  Color normalColor = Color::White();
  std::string uiFontAsset = FontCache::kDefaultFamily;  // a font family
  int fontSize = 28;
  FontStyle fontStyle = FontStyle::Normal;
};

struct UITextDataStyleEntry {
  std::string text;
};

// An animation clip: its sequences by key, each an effect clip name.
struct UIFlashStyleEntry {
  std::map<std::string, std::string> clip;
};

struct UITransformStyleEntry {
  std::string transformJson;  // {"position":[x,y],"rotation":deg,"scale":[x,y]}
};

using UIButtonStyle = UIStyleAsset<UIButtonStyleEntry>;
using UIImageStyle = UIStyleAsset<UIImageStyleEntry>;
using UISpriteRendererStyle = UIStyleAsset<UISpriteRendererStyleEntry>;
using UITextStyle = UIStyleAsset<UITextStyleEntry>;
using UITextDataStyle = UIStyleAsset<UITextDataStyleEntry>;
using UIFlashStyle = UIStyleAsset<UIFlashStyleEntry>;
using UITransformStyle = UIStyleAsset<UITransformStyleEntry>;
// A panel part's two stored placements (UILayout texts), one per orientation.
using UILayoutSnapShotStyle = UIStyleAsset<UILayoutSnapShot>;
// A picture's visibility on each platform, one row per skin (PlatformSpecificVisibility).
using UIPlatformVisibilityStyle = UIStyleAsset<SkinVisibilityData>;

template <class Entry>
using StylePtr = std::shared_ptr<const UIStyleAsset<Entry>>;

// One skin's UI style file: its entries of every style asset, by asset name.
struct UIData {
  std::map<std::string, UIButtonStyleEntry> buttonStyles;
  std::map<std::string, UIImageStyleEntry> imageStyles;
  std::map<std::string, UISpriteRendererStyleEntry> spriteRendererStyles;
  std::map<std::string, UITextStyleEntry> textStyles;
  std::map<std::string, UITextDataStyleEntry> textDataStyles;
  std::map<std::string, UIFlashStyleEntry> flashStyles;
  std::map<std::string, UITransformStyleEntry> transformStyles;
  std::map<std::string, UILayoutSnapShot> layoutSnapShots;
  std::map<std::string, SkinVisibilityData> platformVisibility;
};

}  // namespace zindle
