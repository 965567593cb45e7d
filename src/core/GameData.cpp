/*
 * Loads the designer settings from JSON and hands out the set that applies now. LoadSettings reads
 * a skin list, then the settings file each skin names, and gives either a complete result or an
 * error text. Current picks from a process-wide cache in a fixed order: an override, the chosen
 * skin of the loaded settings, then built-in defaults. The first call that finds no override
 * triggers the load, and the outcome is kept until ClearCache.
 */
#include "core/GameData.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/Game.h"
#include "platform/AtomicFile.h"

namespace zindle {
namespace {

using nlohmann::json;

struct Cache {
  std::optional<GameData> override;
  std::optional<GameSettings> settings;
  // Means that a load was tried, not that it succeeded; settings stays empty after a failure.
  bool loaded = false;
  GameData fallback;
};
Cache& TheCache() {
  static Cache c;
  return c;
}

// Reads one field when present; a value of the wrong kind is an error naming the field.
class FieldReader {
 public:
  // Keeps a reference to the JSON object, which must outlive the reader. The Read overloads are
  // chosen by the type of the target member, and an absent field leaves the target at its default.
  FieldReader(const json& object, std::string where) : object_(object), where_(std::move(where)) {}
  const std::string& error() const { return error_; }

  void Read(const char* name, std::string& out) {
    if (auto* v = Find(name, json::value_t::string)) out = v->get<std::string>();
  }
  void Read(const char* name, bool& out) {
    if (auto* v = Find(name, json::value_t::boolean)) out = v->get<bool>();
  }
  void Read(const char* name, int& out) {
    auto it = object_.find(name);
    if (it == object_.end()) return;
    // Find compares the exact JSON type, but the parser stores positive and negative integers as
    // different types, so this overload does its own lookup. The range is checked before
    // narrowing: 2147483648 is an error, not a wrapped negative number. A value written as 3.0 is
    // refused too.
    if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX)
      return Fail(name, "an integer");
    out = it->get<int>();
  }
  void Read(const char* name, std::vector<std::string>& out) {
    auto it = object_.find(name);
    if (it == object_.end()) return;
    if (!it->is_array()) return Fail(name, "a list of texts");
    // Items are collected aside first, so one bad item leaves the target list untouched. An empty
    // list is valid and replaces the default.
    std::vector<std::string> items;
    for (auto& item : *it) {
      if (!item.is_string()) return Fail(name, "a list of texts");
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  }
  void Read(const char* name, GameMode& out) {
    auto it = object_.find(name);
    if (it == object_.end()) return;
    if (*it == "Online") {
      out = GameMode::Online;
    } else if (*it == "Offline") {
      out = GameMode::Offline;
    } else {
      Fail(name, "\"Online\" or \"Offline\"");
    }
  }

 private:
  // Gives null both for an absent field and for one of the wrong type, but records an error just
  // for the second. An explicit JSON null counts as the wrong type. The error wording covers texts
  // and booleans, so another type would need its own.
  const json* Find(const char* name, json::value_t type) {
    auto it = object_.find(name);
    if (it == object_.end()) return nullptr;
    if (it->type() != type) {
      Fail(name, type == json::value_t::string ? "a text" : "true or false");
      return nullptr;
    }
    return &*it;
  }
  void Fail(const char* name, const char* expected) {
    // The first error is kept and later ones are dropped, while reading goes on through the
    // remaining fields.
    if (error_.empty()) error_ = where_ + ": \"" + name + "\" must be " + expected;
  }
  const json& object_;
  std::string where_;
  std::string error_;
};

std::string ReadGameData(const json& j, const std::string& where, GameData& d) {
  if (!j.is_object()) return where + ": not a JSON object";
  FieldReader r(j, where);
// Uses the member's name as the JSON key as well, so renaming a member in GameData also changes
// the file format. A new member is read from the file once it has a line here; keys without one
// are ignored.
#define ZINDLE_FIELD(name) r.Read(#name, d.name)
  ZINDLE_FIELD(gameVersion);
  ZINDLE_FIELD(gameMode);
  ZINDLE_FIELD(useLogs);
  ZINDLE_FIELD(useBackend);
  ZINDLE_FIELD(backendTitleID);
  ZINDLE_FIELD(newBackendTitleID);
  ZINDLE_FIELD(useRoomService);
  ZINDLE_FIELD(roomServiceAppID);
  ZINDLE_FIELD(roomChatAppID);
  ZINDLE_FIELD(useFacebook);
  ZINDLE_FIELD(facebookID);
  ZINDLE_FIELD(facebookPageURL);
  ZINDLE_FIELD(voiceServer);
  ZINDLE_FIELD(voiceDomain);
  ZINDLE_FIELD(voiceTokenIssuer);
  ZINDLE_FIELD(voiceTokenKey);
  ZINDLE_FIELD(useAds);
  ZINDLE_FIELD(useTestAds);
  ZINDLE_FIELD(androidAdAppID);
  ZINDLE_FIELD(iosAdAppID);
  ZINDLE_FIELD(androidBannerID);
  ZINDLE_FIELD(androidInterstitialID);
  ZINDLE_FIELD(androidExitInterstitialID);
  ZINDLE_FIELD(androidRewardID);
  ZINDLE_FIELD(androidNativeAdID);
  ZINDLE_FIELD(androidAppOpenAdID);
  ZINDLE_FIELD(iosBannerID);
  ZINDLE_FIELD(iosInterstitialID);
  ZINDLE_FIELD(iosRewardID);
  ZINDLE_FIELD(iosNativeAdID);
  ZINDLE_FIELD(iosAppOpenAdID);
  ZINDLE_FIELD(useVideoAds);
  ZINDLE_FIELD(useMediatedVideoAds);
  ZINDLE_FIELD(videoAdGameIDAndroid);
  ZINDLE_FIELD(videoAdGameIDiOS);
  ZINDLE_FIELD(didEncryptAdIDs);
  ZINDLE_FIELD(rewardAdCoins);
  ZINDLE_FIELD(backgroundMusicClip);
  ZINDLE_FIELD(guestAvatars);
  ZINDLE_FIELD(chatPresets);
  ZINDLE_FIELD(onlineFakePlayerAvatars);
  ZINDLE_FIELD(privacyPolicyURL);
  ZINDLE_FIELD(androidDeveloperID);
  ZINDLE_FIELD(iosAPPID);
  ZINDLE_FIELD(macAPPID);
  ZINDLE_FIELD(gameTitle);
  ZINDLE_FIELD(publisherName);
  ZINDLE_FIELD(bundleIdentifier);
  ZINDLE_FIELD(bundleVersion);
  ZINDLE_FIELD(bundleCode);
  ZINDLE_FIELD(appIcon);
  ZINDLE_FIELD(icons);
  ZINDLE_FIELD(androidAdaptiveIconBG);
  ZINDLE_FIELD(androidAdaptiveIconForground);
  ZINDLE_FIELD(useAnalytics);
#undef ZINDLE_FIELD
  // Empty on success. On an error the struct may already hold some of the values, so the caller
  // must discard it.
  return r.error();
}

std::optional<json> ReadJsonFile(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  auto text = AtomicFile::Read(file, &ec);
  if (!text) {
    error = file.string() + ": " + ec.message();
    return std::nullopt;
  }
  auto j = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    error = file.string() + ": not valid JSON";
    return std::nullopt;
  }
  return j;
}

}  // namespace

const GameSkin* GameSettings::CurrentSkin() const {
  if (skins.empty()) return nullptr;
  // The negative case has to come before the cast below, which would turn -1 into a huge index. An
  // index past the end picks the last skin: 5 with three skins gives index 2.
  if (Game::useGameSkinCleaner || skinIndex < 0) return &skins.front();
  return &skins[std::min(static_cast<std::size_t>(skinIndex), skins.size() - 1)];
}

std::filesystem::path GameData::DefaultSettingsFile() {
  return std::filesystem::path(ZINDLE_ASSETS_DIR) / "settings" / "skins.json";
}

std::filesystem::path GameData::BuildSettingsFile() {
  return std::filesystem::path(ZINDLE_ASSETS_DIR) / "settings" / "build.json";
}

GameSettingsLoadResult GameData::LoadSettings(const std::filesystem::path& skinListFile) {
  GameSettingsLoadResult result;
  auto list = ReadJsonFile(skinListFile, result.error);
  if (!list) return result;
  const std::string where = skinListFile.string();
  if (!list->is_object()) return {std::nullopt, where + ": not a JSON object"};
  GameSettings settings;
  if (auto it = list->find("skinIndex"); it != list->end()) {
    if (!it->is_number_integer()) return {std::nullopt, where + ": \"skinIndex\" must be an integer"};
    // Clamped while still 64 bits wide, so -7 becomes -1 and very large values stop at INT32_MAX.
    // CurrentSkin then maps these to the first and last skin.
    settings.skinIndex = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), -1, INT32_MAX));
  }
  auto skins = list->find("skins");
  if (skins == list->end() || !skins->is_array() || skins->empty())
    return {std::nullopt, where + ": \"skins\" must be a non-empty list"};
  const auto folder = skinListFile.parent_path();
  for (std::size_t i = 0; i < skins->size(); ++i) {
    const json& entry = (*skins)[i];
    const std::string at = where + ": skin " + std::to_string(i);
    if (!entry.is_object() || !entry.contains("gameData") || !entry["gameData"].is_string())
      return {std::nullopt, at + ": needs \"gameData\", the file of its settings"};
    GameSkin skin;
    skin.name = entry.value("name", std::string{});
    if (entry.contains("uiData") && entry["uiData"].is_string()) skin.uiData = entry["uiData"].get<std::string>();
    // Settings files are found relative to the skin list's folder, not the working directory.
    const auto dataFile = folder / entry["gameData"].get<std::string>();
    std::string error;
    auto data = ReadJsonFile(dataFile, error);
    // One unusable skin fails the whole load, so error positions and skinIndex always refer to the
    // list as written.
    if (!data) return {std::nullopt, at + ": " + error};
    error = ReadGameData(*data, dataFile.string(), skin.gameData);
    if (!error.empty()) return {std::nullopt, error};
    settings.skins.push_back(std::move(skin));
  }
  result.settings = std::move(settings);
  return result;
}

const GameData& GameData::Current() {
  Cache& c = TheCache();
  if (c.override) return *c.override;
  if (!c.loaded) {
    // Set before loading so that a failed load is not repeated, with its message, on each later
    // call.
    c.loaded = true;
    auto result = LoadSettings(DefaultSettingsFile());
    if (result.settings) {
      c.settings = std::move(result.settings);
    } else {
      // The app cannot run as designed without its settings; say why, once, and go on with
      // the built-in defaults rather than stopping.
      std::fprintf(stderr, "zindle: designer settings not loaded: %s\n", result.error.c_str());
    }
  }
  if (c.settings) {
    // The skin is chosen again on each call, so a change of Game::useGameSkinCleaner takes effect
    // without a reload. The returned reference points into the cache and must not be kept across
    // ClearCache.
    if (const GameSkin* skin = c.settings->CurrentSkin()) return skin->gameData;
  }
  return c.fallback;
}

// The override wins over the files until ClearCache removes it, and while it is set Current does
// not load them.
void GameData::SetCurrent(GameData data) { TheCache().override = std::move(data); }

void GameData::ClearCache() {
  Cache& c = TheCache();
  c.override.reset();
  c.settings.reset();
  // Lets the next call of Current read the files again, also after a failed load.
  c.loaded = false;
}

}  // namespace zindle
