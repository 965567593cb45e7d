/*
 * Turns a received message into the line to show. DisplayText gets the index from ChatText, and
 * Text uses it to pick the English line, which in turn is the key into the translations. Whatever
 * is missing on the way to a translation falls back to English.
 */
#include "chat/filter/ChatPresetTexts.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <map>

#include "chat/filter/ChatText.h"
#include "core/GameData.h"
#include "core/Localization.h"

namespace zindle {

namespace {
using Translations = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// English line -> language code -> line; read once. A missing or damaged file leaves the
// designer's English lines showing.
const Translations& LoadedTranslations() {
  static const Translations translations = [] {
    Translations out;
    const std::string path = ChatPresetTexts::TranslationsFile();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "chat: cannot read " << path << "; preset lines stay in English\n";
      return out;
    }
    try {
      const auto doc = nlohmann::json::parse(in);
      // A missing "lines" object or a text that is not a string throws, and is handled below.
      for (const auto& [line, texts] : doc.at("lines").items())
        for (const auto& [code, text] : texts.items()) out[line][code] = text.get<std::string>();
    } catch (const std::exception& e) {
      std::cerr << "chat: " << path << ": " << e.what() << "; preset lines stay in English\n";
      // Lines read before the error are dropped too, so the presets do not show in a mix of
      // languages.
      out.clear();
    }
    return out;
  }();
  return translations;
}
}  // namespace

std::string ChatPresetTexts::TranslationsFile() { return std::string(ZINDLE_ASSETS_DIR) + "/chat/preset-translations.json"; }

std::size_t ChatPresetTexts::Count() { return GameData::Current().chatPresets.size(); }

std::optional<std::string> ChatPresetTexts::Text(std::size_t index) {
  const auto& presets = GameData::Current().chatPresets;
  if (index >= presets.size()) return std::nullopt;
  const std::string& english = presets[index];
  const Translations& all = LoadedTranslations();
  if (auto line = all.find(english); line != all.end()) {
    const std::string_view code = LanguageCodeName(Localization::Instance().CurrentLanguage());
    // An empty translation counts as none, so the English line shows instead of a blank one.
    if (auto text = line->second.find(code); text != line->second.end() && !text->second.empty()) return text->second;
  }
  return english;
}

std::optional<std::string> ChatPresetTexts::DisplayText(std::string_view message) {
  // An index past the list gives none from Text, and the raw marker is never shown.
  if (auto index = ChatText::DecodePreset(message)) return Text(*index);
  return std::string(message);
}

}  // namespace zindle
