/*
 * Reads each skin's JSON style file into a UIData and turns these per-skin tables into per-name
 * assets that hold entries by skin index. Load walks the skin list, ParseUIData checks one file
 * through ReadSection and EntryReader, and FromSkins merges the results with Collect and then cuts
 * them with Trim. Errors travel as text, and the first one ends the whole load. Current keeps one
 * library for the process, loaded on first request, which CurrentSkinIndex also reaches when a
 * style is asked for its entry.
 */
#include "engine/styles/UIStyleLibrary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/Game.h"
#include "core/GameData.h"

namespace zindle {

using json = nlohmann::json;

namespace {

// `loaded` and `library` change together by the time each function here returns: when the flag is
// set, the library holds a value, which Current relies on when it dereferences it.
struct Cache {
  bool loaded = false;
  std::optional<UIStyleLibrary> library;
};
Cache& TheCache() {
  // A function-local static is built on first use, so a style looked up during static
  // initialisation still finds a constructed cache.
  static Cache cache;
  return cache;
}

// "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)] with components in [0, 1].
bool ReadColor(const json& j, Color& out) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    // Checked before the conversion because std::stoul would stop quietly at a bad digit, as in
    // "12zz34", and throw when there is none to read. The cast matters because std::isxdigit is
    // undefined for negative char values.
    if (!std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return false;
    // At most eight digits get here, so the value fits 32 bits; the length of 9 tells Color::Hex
    // that the last two digits are alpha.
    const auto v = static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    out = Color::Hex(v, s.size() == 9);
    return true;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    float c[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) return false;
      // Out-of-range components are clamped, not refused: [2, -1, 0.5] becomes red 1, green 0,
      // blue 0.5, with alpha left at 1.
      c[i] = std::clamp(j[i].get<float>(), 0.0f, 1.0f);
    }
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
  }
  return false;
}

std::optional<Platform> PlatformFromName(const std::string& name) {
  // The names must match the file text exactly, case included; "UNKOWN" is the accepted spelling.
  static const std::pair<const char*, Platform> names[] = {{"UNKOWN", Platform::UNKOWN}, {"IOS", Platform::IOS},
                                                           {"ANDROID", Platform::ANDROID}, {"MAC", Platform::MAC},
                                                           {"UWP", Platform::UWP}, {"WEBGL", Platform::WEBGL}};
  for (const auto& [n, p] : names)
    if (name == n) return p;
  return std::nullopt;
}

// Reads the fields of one entry; `error` names the first bad one.
class EntryReader {
 public:
  // Holds references to the JSON value and the error text, so both must outlive the reader. The
  // error must arrive empty, because ok() takes any text in it as a failure and every later read
  // would then be skipped.
  EntryReader(const json& j, std::string where, std::string& error) : j_(j), where_(std::move(where)), error_(error) {
    if (!j_.is_object()) Fail("must be an object");
  }
  bool ok() const { return error_.empty(); }

  void String(const char* key, std::string& out) {
    // A missing key leaves `out` untouched, so the default from the entry's struct stands; the
    // other field readers work the same way.
    if (const json* v = Get(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else Fail(std::string("\"") + key + "\" must be text");
    }
  }
  void Number(const char* key, float& out) {
    if (const json* v = Get(key)) {
      if (v->is_number()) out = v->get<float>();
      else Fail(std::string("\"") + key + "\" must be a number");
    }
  }
  void Integer(const char* key, int& out) {
    if (const json* v = Get(key)) {
      // Only numbers written as integers pass: 28 is accepted, 28.0 is stored as a float by the
      // JSON library and refused.
      if (v->is_number_integer()) out = v->get<int>();
      else Fail(std::string("\"") + key + "\" must be a whole number");
    }
  }
  void ColorField(const char* key, Color& out) {
    if (const json* v = Get(key); v && !ReadColor(*v, out))
      Fail(std::string("\"") + key + "\" must be \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]");
  }
  void Clip(const char* key, AudioClips& out) {
    if (const json* v = Get(key)) {
      // A value that is not text and a name that matches no sound both end as an empty optional
      // and share one error.
      auto clip = v->is_string() ? AudioClipFromName(v->get<std::string>()) : std::nullopt;
      if (clip) out = *clip;
      else Fail(std::string("\"") + key + "\" must name a sound effect");
    }
  }
  void Style(const char* key, FontStyle& out) {
    if (const json* v = Get(key)) {
      const std::string s = v->is_string() ? v->get<std::string>() : std::string{};
      if (s == "Normal") out = FontStyle::Normal;
      else if (s == "Bold") out = FontStyle::Bold;
      else if (s == "Italic") out = FontStyle::Italic;
      else if (s == "BoldItalic") out = FontStyle::BoldItalic;
      else Fail(std::string("\"") + key + "\" must be Normal, Bold, Italic or BoldItalic");
    }
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = Get(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else Fail(std::string("\"") + key + "\" must be true or false");
    }
  }
  // [{"platform": "IOS", "isVisible": true}, ...]
  void PlatformRows(const char* key, std::vector<PlatformVisibility>& out) {
    if (const json* v = Get(key)) {
      if (!v->is_array()) return Fail(std::string("\"") + key + "\" must be a list of platform rows");
      for (const json& row : *v) {
        // The order of these tests matters: operator[] on a const JSON object requires the key to
        // exist, so contains must come first, and is_object before that.
        const auto platform = row.is_object() && row.contains("platform") && row["platform"].is_string()
                                  ? PlatformFromName(row["platform"].get<std::string>())
                                  : std::nullopt;
        if (!platform) return Fail(std::string("\"") + key + "\": each row needs a \"platform\" of IOS, ANDROID, MAC, UWP, WEBGL or UNKOWN");
        const auto visible = row.find("isVisible");
        if (visible == row.end() || !visible->is_boolean())
          return Fail(std::string("\"") + key + "\": each row needs \"isVisible\" true or false");
        // Rows read before a bad one stay in `out`, but ReadSection then drops the whole entry.
        out.push_back({*platform, visible->get<bool>()});
      }
    }
  }
  void Sequences(const char* key, std::map<std::string, std::string>& out) {
    if (const json* v = Get(key)) {
      if (!v->is_object()) return Fail(std::string("\"") + key + "\" must map sequence keys to clip names");
      for (const auto& [k, name] : v->items()) {
        if (!name.is_string()) return Fail(std::string("\"") + key + "\"." + k + " must be a clip name");
        out[k] = name.get<std::string>();
      }
    }
  }

 private:
  const json* Get(const char* key) {
    // After the first failure this returns null, which turns the remaining field reads into
    // no-ops. That lets the read functions list their fields without checking after each one.
    if (!ok() || !j_.is_object()) return nullptr;
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  void Fail(const std::string& why) {
    // The first message is kept, so the report names the earliest problem in reading order.
    if (error_.empty()) error_ = where_ + ": " + why;
  }
  const json& j_;
  std::string where_;
  std::string& error_;
};

// Reads one section of the file into a map by style name. A file without the section passes; a bad
// entry stops at once with a path in the message, such as `a.json: buttonStyles.Play: "sprite"
// must be text`.
template <class Entry, class ReadFn>
bool ReadSection(const json& root, const char* section, const std::string& where, std::string& error,
                 std::map<std::string, Entry>& out, ReadFn read) {
  auto it = root.find(section);
  if (it == root.end()) return true;
  if (!it->is_object()) {
    error = where + ": \"" + section + "\" must map style names to entries";
    return false;
  }
  for (const auto& [name, value] : it->items()) {
    // A fresh entry for each name, so no field carries over from the one before.
    Entry entry;
    EntryReader r(value, where + ": " + section + "." + name, error);
    read(r, entry);
    if (!r.ok()) return false;
    out[name] = std::move(entry);
  }
  return true;
}

// Adds one skin's entries to the assets, creating those not seen yet. `skin` must be below
// `skinCount`, since it indexes the resized list.
template <class Entry>
void Collect(std::map<std::string, std::shared_ptr<const UIStyleAsset<Entry>>>& assets, std::size_t skin,
             std::size_t skinCount, const std::map<std::string, Entry>& entries) {
  for (const auto& [name, entry] : entries) {
    auto& slot = assets[name];
    // The map holds pointers to const assets, so an existing one is copied, extended and put back
    // in its slot.
    auto asset = slot ? std::make_shared<UIStyleAsset<Entry>>(*slot) : std::make_shared<UIStyleAsset<Entry>>();
    asset->name = name;
    // New places are empty optionals. With three skins, a style that only skin 1 defines becomes
    // {none, entry, none}.
    if (asset->entries.size() < skinCount) asset->entries.resize(skinCount);
    asset->entries[skin] = entry;
    slot = std::move(asset);
  }
}

// Drops the empty tail, so an asset only the first skins define has fewer entries than skins.
template <class Entry>
void Trim(std::map<std::string, std::shared_ptr<const UIStyleAsset<Entry>>>& assets) {
  // Only the tail goes: {none, entry, none} becomes {none, entry}, because the gap in front keeps
  // the entry at its skin index. GetEntry answers null both for the gap and for an index past the
  // end.
  for (auto& [name, asset] : assets) {
    auto copy = std::make_shared<UIStyleAsset<Entry>>(*asset);
    while (!copy->entries.empty() && !copy->entries.back()) copy->entries.pop_back();
    asset = std::move(copy);
  }
}

}  // namespace

// Runs on each GetEntry() without an index, so the first styled element can trigger the loading of
// the library. With the flag set, index 0 is returned without touching the library.
int CurrentSkinIndex() {
  if (Game::useGameSkinCleaner) return 0;
  return UIStyleLibrary::Current().skinIndex();
}

std::optional<UIData> UIStyleLibrary::ParseUIData(std::string_view text, const std::string& where,
                                                  std::string& error) {
  // With exceptions off, bad JSON comes back as a discarded value, which is tested next.
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    error = where + ": not valid JSON";
    return std::nullopt;
  }
  if (!root.is_object()) {
    error = where + ": not a JSON object";
    return std::nullopt;
  }
  UIData data;
  // The && chain stops at the first section that fails, so `error` describes that one and later
  // sections are not read. Unknown sections and keys are ignored. A new style kind needs a call
  // here, a map in UIData, and its Collect and Trim calls in FromSkins.
  const bool ok =
      ReadSection(root, "buttonStyles", where, error, data.buttonStyles,
                  [](EntryReader& r, UIButtonStyleEntry& e) {
                    r.String("sprite", e.sprite);
                    r.ColorField("normalColor", e.normalColor);
                    r.ColorField("disabledColor", e.disabledColor);
                    r.ColorField("pressedColor", e.pressedColor);
                    r.Number("buttonHeight", e.buttonHeight);
                    r.Number("verticalPivot", e.verticalPivot);
                    r.Clip("buttonTapAudioClip", e.buttonTapAudioClip);
                  }) &&
      ReadSection(root, "imageStyles", where, error, data.imageStyles,
                  [](EntryReader& r, UIImageStyleEntry& e) {
                    r.String("sprite", e.sprite);
                    r.ColorField("normalColor", e.normalColor);
                  }) &&
      ReadSection(root, "spriteRendererStyles", where, error, data.spriteRendererStyles,
                  [](EntryReader& r, UISpriteRendererStyleEntry& e) {
                    r.String("sprite", e.sprite);
                    r.ColorField("normalColor", e.normalColor);
                  }) &&
      ReadSection(root, "textStyles", where, error, data.textStyles,
                  [](EntryReader& r, UITextStyleEntry& e) {
                    r.ColorField("normalColor", e.normalColor);
                    r.String("uiFontAsset", e.uiFontAsset);
                    r.Integer("fontSize", e.fontSize);
                    r.Style("fontStyle", e.fontStyle);
                  }) &&
      ReadSection(root, "textDataStyles", where, error, data.textDataStyles,
                  [](EntryReader& r, UITextDataStyleEntry& e) { r.String("text", e.text); }) &&
      ReadSection(root, "flashStyles", where, error, data.flashStyles,
                  [](EntryReader& r, UIFlashStyleEntry& e) { r.Sequences("clip", e.clip); }) &&
      ReadSection(root, "transformStyles", where, error, data.transformStyles,
                  [](EntryReader& r, UITransformStyleEntry& e) { r.String("transformJson", e.transformJson); }) &&
      ReadSection(root, "layoutSnapShots", where, error, data.layoutSnapShots,
                  [](EntryReader& r, UILayoutSnapShot& e) {
                    r.String("verticalLayout", e.verticalLayout);
                    r.String("HorizontalLayout", e.HorizontalLayout);
                  }) &&
      ReadSection(root, "platformVisibility", where, error, data.platformVisibility,
                  [](EntryReader& r, SkinVisibilityData& e) {
                    r.Bool("isVisible", e._isVisible);
                    r.PlatformRows("platforms", e._platformData);
                  });
  if (!ok) return std::nullopt;
  return data;
}

UIStyleLibraryLoadResult UIStyleLibrary::FromSkins(const std::vector<UIData>& skins, int skinIndex) {
  UIStyleLibrary lib;
  lib.skinCount_ = static_cast<int>(skins.size());
  // An empty list is handled apart because std::clamp needs its upper bound not to lie below the
  // lower one, and here it would be -1. With three skins, an index of 7 becomes 2.
  lib.skinIndex_ = skins.empty() ? 0 : std::clamp(skinIndex, 0, lib.skinCount_ - 1);
  for (std::size_t i = 0; i < skins.size(); ++i) {
    // The position in the list is the skin index of the entry, so each skin must keep its place
    // even when it defines nothing.
    Collect(lib.buttons_, i, skins.size(), skins[i].buttonStyles);
    Collect(lib.images_, i, skins.size(), skins[i].imageStyles);
    Collect(lib.spriteRenderers_, i, skins.size(), skins[i].spriteRendererStyles);
    Collect(lib.texts_, i, skins.size(), skins[i].textStyles);
    Collect(lib.textData_, i, skins.size(), skins[i].textDataStyles);
    Collect(lib.flashes_, i, skins.size(), skins[i].flashStyles);
    Collect(lib.transforms_, i, skins.size(), skins[i].transformStyles);
    Collect(lib.layouts_, i, skins.size(), skins[i].layoutSnapShots);
    Collect(lib.visibility_, i, skins.size(), skins[i].platformVisibility);
  }
  // Runs after every skin is collected, since a later skin could still fill the tail.
  Trim(lib.buttons_);
  Trim(lib.images_);
  Trim(lib.spriteRenderers_);
  Trim(lib.texts_);
  Trim(lib.textData_);
  Trim(lib.flashes_);
  Trim(lib.transforms_);
  Trim(lib.layouts_);
  Trim(lib.visibility_);
  return {std::move(lib), {}};
}

// All or nothing: a skin file that cannot be read or parsed fails the whole load and no partial
// library is returned.
UIStyleLibraryLoadResult UIStyleLibrary::Load(const std::filesystem::path& skinListFile) {
  auto settings = GameData::LoadSettings(skinListFile);
  if (!settings.settings) return {std::nullopt, settings.error};
  std::vector<UIData> skins;
  const auto folder = skinListFile.parent_path();
  for (const GameSkin& skin : settings.settings->skins) {
    // The empty UIData also holds this skin's place, so the skins after it keep their indices.
    if (skin.uiData.empty()) {
      skins.emplace_back();  // a skin without UI styles: its elements keep their built-in look
      continue;
    }
    // Style file names are relative to the folder of the skin list, not to the working directory.
    const auto file = folder / skin.uiData;
    std::ifstream in(file, std::ios::binary);
    if (!in) return {std::nullopt, file.string() + ": cannot be read"};
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    auto data = ParseUIData(text.str(), file.string(), error);
    if (!data) return {std::nullopt, error};
    skins.push_back(std::move(*data));
  }
  return FromSkins(skins, settings.settings->skinIndex);
}

// Returns a reference into the cache, so it must not be held across SetCurrent or ClearCache.
// Style pointers taken from the library share ownership and survive both, but go on showing the
// old entries.
const UIStyleLibrary& UIStyleLibrary::Current() {
  Cache& c = TheCache();
  if (!c.loaded) {
    c.loaded = true;
    auto result = Load(GameData::DefaultSettingsFile());
    if (result.library) {
      c.library = std::move(result.library);
    } else {
      std::fprintf(stderr, "zindle: UI styles not loaded: %s\n", result.error.c_str());
      // The empty library stands in after a failure, so the message is printed once and the load
      // is not tried again until ClearCache.
      c.library = UIStyleLibrary{};
    }
  }
  return *c.library;
}

void UIStyleLibrary::SetCurrent(UIStyleLibrary library) {
  Cache& c = TheCache();
  // Marks the cache as loaded, so Current does not read the default settings file over this
  // library.
  c.loaded = true;
  c.library = std::move(library);
}

// The next call of Current loads from the file again, also after a library given through
// SetCurrent.
void UIStyleLibrary::ClearCache() {
  Cache& c = TheCache();
  c.loaded = false;
  c.library.reset();
}

// The result is not null even for an unknown name: the caller then gets an asset without entries,
// whose GetEntry gives null, and the styled element keeps its look. This asset is not stored, so
// two lookups of an unknown name give two separate objects.
template <class Entry>
StylePtr<Entry> UIStyleLibrary::Find(const Assets<Entry>& assets, const std::string& name) {
  auto it = assets.find(name);
  if (it != assets.end()) return it->second;
  auto empty = std::make_shared<UIStyleAsset<Entry>>();
  empty->name = name;
  return empty;
}

StylePtr<UIButtonStyleEntry> UIStyleLibrary::Button(const std::string& name) const { return Find(buttons_, name); }
StylePtr<UIImageStyleEntry> UIStyleLibrary::Image(const std::string& name) const { return Find(images_, name); }
StylePtr<UISpriteRendererStyleEntry> UIStyleLibrary::SpriteRenderer(const std::string& name) const {
  return Find(spriteRenderers_, name);
}
StylePtr<UITextStyleEntry> UIStyleLibrary::Text(const std::string& name) const { return Find(texts_, name); }
StylePtr<UITextDataStyleEntry> UIStyleLibrary::TextData(const std::string& name) const {
  return Find(textData_, name);
}
StylePtr<UIFlashStyleEntry> UIStyleLibrary::Flash(const std::string& name) const { return Find(flashes_, name); }
StylePtr<UITransformStyleEntry> UIStyleLibrary::Transform(const std::string& name) const {
  return Find(transforms_, name);
}
StylePtr<UILayoutSnapShot> UIStyleLibrary::LayoutSnapShot(const std::string& name) const {
  return Find(layouts_, name);
}
// For a known name this copies one row per entry and fills the gaps with a default
// SkinVisibilityData. Trim has cut the tail, so there can be fewer rows than skins.
std::vector<SkinVisibilityData> UIStyleLibrary::PlatformVisibility(const std::string& name) const {
  std::vector<SkinVisibilityData> rows;
  for (const auto& entry : Find(visibility_, name)->entries) rows.push_back(entry.value_or(SkinVisibilityData{}));
  return rows;
}

}  // namespace zindle
