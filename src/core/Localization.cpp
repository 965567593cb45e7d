/*
 * Turns JSON text tables into a map from key name to one text per language, and answers lookups in
 * the current language. A file load passes the file's whole text to the string load, which builds
 * a table aside and swaps it in only after every entry has passed. A second table is parsed by a
 * temporary store, then merged. The first use of the shared store loads both tables before it
 * picks the language. Table loads and language changes raise the same event, after the new state
 * is in place.
 */
#include "core/Localization.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace zindle {

namespace {

// The position is the LanguageCode number and also the slot in Texts, so the order must match the
// enum: "es" stands at 3 and LanguageCode::es is 3.
constexpr std::array<std::string_view, kLanguageCount> kLanguageNames = {"en", "fr", "de",
                                                                         "es", "it", "pt"};
constexpr int kTableFormatVersion = 1;

// A negative code wraps to a huge unsigned number, so one test against kLanguageCount rejects
// values off both ends.
std::size_t IndexOf(LanguageCode code) { return static_cast<std::size_t>(code); }

}  // namespace

std::string_view LanguageCodeName(LanguageCode code) {
  const auto index = IndexOf(code);
  return index < kLanguageCount ? kLanguageNames[index] : std::string_view{};
}

std::optional<LanguageCode> ParseLanguageCode(std::string_view name) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (kLanguageNames[i] == name) return static_cast<LanguageCode>(i);
  }
  return std::nullopt;
}

std::optional<LanguageCode> LanguageFromLocaleName(std::string_view locale) {
  // language[_territory][.codeset][@modifier]; a BCP 47 tag ("fr-CA") reads the same way.
  const auto end = locale.find_first_of("_-.@");
  // Without a separator `end` is npos and the whole name is kept. "pt_BR" is cut at 2 and gives
  // "pt"; "C" ends up as "c", which matches no language.
  std::string language(locale.substr(0, end));
  // ParseLanguageCode compares case exactly, so "FR-ca" needs this step to match "fr". Only ASCII
  // letters change, whatever the C locale.
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ParseLanguageCode(language);
}

LanguageCode DetectSystemLanguage(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env ? env(name) : std::getenv(name);
    // A variable set to an empty text counts as unset: with LC_ALL="" and LANG="de_DE.UTF-8" the
    // loop goes on and answers German.
    if (value == nullptr || *value == '\0') continue;
    // The first one set decides, even when it is "C": that is the locale the user asked for.
    return LanguageFromLocaleName(value).value_or(LanguageCode::en);
  }
  return LanguageCode::en;
}

Localization& Localization::Instance() {
  static Localization store;
  // The initialiser of a static local runs once, even when first calls come from several threads.
  // `store` is declared before it, so it is already constructed when the loads use it.
  static const bool initialised = [] {
    store.LoadFromFile(DefaultTablePath());
    // Must follow the main table: merging keeps keys that are already present, so the order
    // decides whose text wins.
    store.AddTableFromFile(TextsTablePathIn(ZINDLE_ASSETS_DIR));
    store.SetLanguage(DetectSystemLanguage());
    return true;
  }();
  (void)initialised;
  return store;
}

std::filesystem::path Localization::DefaultTablePath() { return TablePathIn(ZINDLE_ASSETS_DIR); }

std::filesystem::path Localization::TablePathIn(const std::filesystem::path& assetsDir) {
  return assetsDir / "localization" / "strings.json";
}

bool Localization::LoadFromFile(const std::filesystem::path& path) {
  const std::string source = path.string();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    // For a plain missing file "not found" says enough; another failure, such as a denied folder,
    // adds the system's message.
    lastError_ = "localisation table " + source + " not found" +
                 (ec && ec != std::errc::no_such_file_or_directory ? ": " + ec.message() : "");
    return false;
  }
  // A directory also passes the existence test, so it is turned away here with a clear reason.
  if (!std::filesystem::is_regular_file(status)) {
    lastError_ = "localisation table " + source + " is not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    lastError_ = "cannot open localisation table " + source + ": " +
                 std::generic_category().message(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    lastError_ = "cannot read localisation table " + source;
    return false;
  }
  // An empty file arrives as an empty string, which is not valid JSON, so it fails there and the
  // old table stays.
  return LoadFromString(text.str(), source);
}

bool Localization::LoadFromString(std::string_view json, std::string_view sourceName) {
  const std::string where = "localisation table " + std::string(sourceName);
  auto fail = [&](const std::string& why) {
    lastError_ = where + ": " + why;
    return false;
  };

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::parse_error& e) {
    return fail(std::string("not valid JSON (") + e.what() + ")");
  }
  if (!doc.is_object()) return fail("the top level must be an object");

  const auto version = doc.find("version");
  // The type is tested before get(), which would throw on a string, and only parse errors are
  // caught above. 1 passes; "1" and 1.0 do not.
  if (version == doc.end() || !version->is_number_integer() ||
      version->get<long long>() != kTableFormatVersion) {
    return fail("\"version\" must be " + std::to_string(kTableFormatVersion));
  }
  const auto strings = doc.find("strings");
  if (strings == doc.end() || !strings->is_object()) {
    return fail("\"strings\" must be an object of key name -> texts");
  }

  // Filled aside, so that a bad entry halfway through can return without having touched table_.
  Table table;
  table.reserve(strings->size());
  for (const auto& [key, texts] : strings->items()) {
    if (key.empty()) return fail("an entry has an empty key name");
    if (!texts.is_object()) {
      return fail("entry \"" + key + "\" must be an object of language code -> text");
    }
    // All six slots start empty. A language the entry lacks stays empty, which FindText reports as
    // no text.
    Texts entry;
    for (const auto& [code, text] : texts.items()) {
      // Languages this build does not show are skipped, so a newer table still loads.
      const auto language = ParseLanguageCode(code);
      if (!language) continue;
      if (!text.is_string()) {
        return fail("the \"" + code + "\" text of \"" + key + "\" must be a string");
      }
      entry[IndexOf(*language)] = text.get<std::string>();
    }
    table.emplace(key, std::move(entry));
  }

  // From here on nothing can reject the load. The swap comes before the event because handlers run
  // at once and look up their texts in the new table.
  table_ = std::move(table);
  lastError_.clear();
  onLanguageChangedEvent.Raise(current_);
  return true;
}

void Localization::SetLanguage(LanguageCode code) {
  // A value outside the enumeration has no name and is ignored. Setting the language already shown
  // raises no event.
  if (LanguageCodeName(code).empty() || code == current_) return;
  current_ = code;
  onLanguageChangedEvent.Raise(current_);
}

bool Localization::SetLanguage(std::string_view code) {
  const auto language = ParseLanguageCode(code);
  if (!language) return false;
  SetLanguage(*language);
  return true;
}

std::filesystem::path Localization::TextsTablePathIn(const std::filesystem::path& assetsDir) {
  return assetsDir / "localization" / "texts.json";
}

bool Localization::AddTableFromFile(const std::filesystem::path& path) {
  // The temporary store does all the checking, so a bad file leaves this table alone. Its own
  // event has no handlers, so nothing is announced until the merge is done.
  Localization other;
  if (!other.LoadFromFile(path)) {
    lastError_ = other.lastError_;
    return false;
  }
  // A key of the main table keeps its texts.
  for (auto& [key, texts] : other.table_) table_.try_emplace(key, std::move(texts));
  lastError_.clear();
  onLanguageChangedEvent.Raise(current_);
  return true;
}

LanguageCode Localization::RestoreLanguage(bool defaultLangSelected,
                                           std::string_view defaultSelectedLangCode,
                                           const EnvLookup& env) {
  std::optional<LanguageCode> picked;
  // An unknown stored code gives none here and is treated like no pick at all: the system locale
  // decides.
  if (defaultLangSelected) picked = ParseLanguageCode(defaultSelectedLangCode);
  SetLanguage(picked ? *picked : DetectSystemLanguage(env));
  return current_;
}

LanguageCode Localization::RestoreLanguage(bool defaultLangSelected,
                                           LanguageCode defaultSelectedLangCode,
                                           const EnvLookup& env) {
  // Going through the name covers a value outside the enumeration: its name is empty, does not
  // parse, and the system locale is used.
  return RestoreLanguage(defaultLangSelected, LanguageCodeName(defaultSelectedLangCode), env);
}

std::string Localization::Get(LKeys key) const { return Lookup(LKeyName(key), current_); }

std::string Localization::GetLocalizedString(std::string_view key) const {
  return Lookup(key, current_);
}

std::optional<std::string_view> Localization::FindText(std::string_view key,
                                                       LanguageCode language) const {
  const auto index = IndexOf(language);
  if (index >= kLanguageCount) return std::nullopt;
  // NameHash and equal_to<> are transparent, so the search needs no temporary std::string.
  const auto it = table_.find(key);
  if (it == table_.end() || it->second[index].empty()) return std::nullopt;
  // The view points into table_ and is good only until the table is replaced; Lookup copies it for
  // that reason.
  return std::string_view(it->second[index]);
}

std::string Localization::Lookup(std::string_view key, LanguageCode language) const {
  if (auto text = FindText(key, language)) return std::string(*text);
  if (auto english = FindText(key, LanguageCode::en)) return std::string(*english);
  return std::string(key);
}

}  // namespace zindle
