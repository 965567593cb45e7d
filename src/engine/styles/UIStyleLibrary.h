#pragma once
// UIStyleLibrary: every style asset of the UI, assembled from the skins' UI style files (the
// "uiData" file of each skin in the designer settings' skin list): the asset "Primary" of the
// button styles has skin i's entry from skin i's file. Loaded once from the shipped settings on
// first use and cached; a file that cannot be read leaves the UI unstyled and says why in the log.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/styles/UIStyleAssets.h"

namespace zindle {

struct UIStyleLibraryLoadResult;

class UIStyleLibrary {
 public:
  UIStyleLibrary() = default;

  // The skins' entries, in skin order, and the designer's skin index.
  static UIStyleLibraryLoadResult FromSkins(const std::vector<UIData>& skins, int skinIndex);
  // Reads a skin list (as GameData does) and each skin's UI style file, relative to the list.
  static UIStyleLibraryLoadResult Load(const std::filesystem::path& skinListFile);
  // Parses one skin's style file; the error names the file and the entry at fault.
  static std::optional<UIData> ParseUIData(std::string_view json, const std::string& where, std::string& error);

  // The shipped library (loaded from GameData::DefaultSettingsFile() on first use).
  static const UIStyleLibrary& Current();
  static void SetCurrent(UIStyleLibrary library);
  static void ClearCache();

  // The asset of that name; an asset no skin defines has no entries (every element stays as is).
  StylePtr<UIButtonStyleEntry> Button(const std::string& name) const;
  StylePtr<UIImageStyleEntry> Image(const std::string& name) const;
  StylePtr<UISpriteRendererStyleEntry> SpriteRenderer(const std::string& name) const;
  StylePtr<UITextStyleEntry> Text(const std::string& name) const;
  StylePtr<UITextDataStyleEntry> TextData(const std::string& name) const;
  StylePtr<UIFlashStyleEntry> Flash(const std::string& name) const;
  StylePtr<UITransformStyleEntry> Transform(const std::string& name) const;
  StylePtr<UILayoutSnapShot> LayoutSnapShot(const std::string& name) const;
  // The rows of every skin for PlatformSpecificVisibility; a skin without a row gets the
  // default one (visible on every platform).
  std::vector<SkinVisibilityData> PlatformVisibility(const std::string& name) const;

  int skinCount() const { return skinCount_; }
  // The designer's skin index clamped to the skins (0 without skins).
  int skinIndex() const { return skinIndex_; }

 private:
  template <class Entry>
  using Assets = std::map<std::string, std::shared_ptr<const UIStyleAsset<Entry>>>;
  template <class Entry>
  static StylePtr<Entry> Find(const Assets<Entry>& assets, const std::string& name);

  Assets<UIButtonStyleEntry> buttons_;
  Assets<UIImageStyleEntry> images_;
  Assets<UISpriteRendererStyleEntry> spriteRenderers_;
  Assets<UITextStyleEntry> texts_;
  Assets<UITextDataStyleEntry> textData_;
  Assets<UIFlashStyleEntry> flashes_;
  Assets<UITransformStyleEntry> transforms_;
  Assets<UILayoutSnapShot> layouts_;
  Assets<SkinVisibilityData> visibility_;
  int skinCount_ = 0;
  int skinIndex_ = 0;
};

struct UIStyleLibraryLoadResult {
  std::optional<UIStyleLibrary> library;
  std::string error;  // set when library is none
};

}  // namespace zindle
