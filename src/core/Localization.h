#pragma once
// The localisation store: the translation table of every player-visible text in the six
// languages, the language currently shown, and the event that tells bound texts to refresh.
//
// The table is a data file (assets/localization/strings.json) authored outside the code: for each
// key name an object of language code -> text. A key with no text in the current language shows
// its English text, and a key without any text shows its own name, so a missing translation or a
// missing file never leaves a blank or stops the game.
//
// The store knows nothing of the preferences: at start-up the caller hands it the player's stored
// pick (RestoreLanguage); before any pick it follows the system locale. The store is used from the
// main thread only; handlers run synchronously inside SetLanguage.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/LKeys.h"
#include "platform/Event.h"

namespace zindle {

// Stored and exchanged by name ("en", "fr", ...); the numbers are the historic values.
enum class LanguageCode : int { en = 0, fr = 1, de = 2, es = 3, it = 4, pt = 5 };

inline constexpr std::size_t kLanguageCount = 6;
inline constexpr std::array<LanguageCode, kLanguageCount> kAllLanguages = {
    LanguageCode::en, LanguageCode::fr, LanguageCode::de,
    LanguageCode::es, LanguageCode::it, LanguageCode::pt};

// "en", "fr", "de", "es", "it" or "pt"; empty for a value outside the enumeration.
std::string_view LanguageCodeName(LanguageCode code);
// The language whose code is exactly `name` ("fr"), or none.
std::optional<LanguageCode> ParseLanguageCode(std::string_view name);

// The language of a POSIX locale name such as "fr_FR.UTF-8", "de_DE@euro", "pt_BR" or "es", when
// it is one of ours; none for "C", "POSIX", an empty name or another language.
std::optional<LanguageCode> LanguageFromLocaleName(std::string_view locale);

// Reads an environment variable; returns null when it is not set. Tests pass their own.
using EnvLookup = std::function<const char*(const char*)>;

// The language of the user's message locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG
// (the POSIX order of precedence) decides; English when none is set or it names another language.
// An empty `env` reads the process environment.
LanguageCode DetectSystemLanguage(const EnvLookup& env = {});

class Localization {
 public:
  // The process-wide store. On first use it loads the shipped table (DefaultTablePath) and takes
  // the system locale's language; a load failure leaves key names showing and is kept in
  // LastError() for the caller to log.
  static Localization& Instance();
  // The shipped table: localization/strings.json under the build's assets folder.
  static std::filesystem::path DefaultTablePath();
  // The table under another assets folder (an installed game's).
  static std::filesystem::path TablePathIn(const std::filesystem::path& assetsDir);

  // An empty store showing English: every lookup answers the key's name until a table is loaded.
  Localization() = default;
  Localization(const Localization&) = delete;
  Localization& operator=(const Localization&) = delete;

  // --- The table -----------------------------------------------------------------------------
  // Replace the table with the file's. On any failure (missing or unreadable file, invalid JSON
  // or UTF-8, wrong layout) nothing changes, false is returned and LastError() says what and
  // where. A successful load raises onLanguageChangedEvent, since the shown texts have changed.
  bool LoadFromFile(const std::filesystem::path& path);
  // Adds the keys of a second table file of the same form (the longer texts: rules, lesson
  // panels), keeping the texts of keys the store already has. On failure nothing changes.
  bool AddTableFromFile(const std::filesystem::path& path);
  // The longer texts' table under an assets folder: localization/texts.json.
  static std::filesystem::path TextsTablePathIn(const std::filesystem::path& assetsDir);
  // The same for a table held in memory; `sourceName` names it in error messages.
  bool LoadFromString(std::string_view json, std::string_view sourceName = "<memory>");
  // The reason of the last failed load; empty after a successful one.
  const std::string& LastError() const { return lastError_; }
  bool HasTable() const { return !table_.empty(); }

  // --- The language --------------------------------------------------------------------------
  LanguageCode CurrentLanguage() const { return current_; }
  // Shows `code` from now on; raises onLanguageChangedEvent when the language actually changes.
  void SetLanguage(LanguageCode code);
  // By code name, e.g. from a button; false (and no change) for an unknown code.
  bool SetLanguage(std::string_view code);
  // The start-up hook for the preferences: when the player has picked a language before
  // (`defaultLangSelected`) and the stored `defaultSelectedLangCode` is valid, that language;
  // otherwise the system locale's (DetectSystemLanguage). Sets it and returns it.
  LanguageCode RestoreLanguage(bool defaultLangSelected, std::string_view defaultSelectedLangCode,
                               const EnvLookup& env = {});
  // The same for a preferences layer that has already parsed the stored code.
  LanguageCode RestoreLanguage(bool defaultLangSelected, LanguageCode defaultSelectedLangCode,
                               const EnvLookup& env = {});

  // --- Lookups -------------------------------------------------------------------------------
  // The text of `key` in the current language; falls back to English, then to the key's name.
  std::string Get(LKeys key) const;
  // The same by key name; an unknown name answers itself.
  std::string GetLocalizedString(std::string_view key) const;
  // The table's own text of `key` in `language`, without any fallback; none when absent or empty.
  std::optional<std::string_view> FindText(std::string_view key, LanguageCode language) const;

  // Raised after every change of the current language (and after a table is loaded), with the
  // language now shown.
  Event<LanguageCode> onLanguageChangedEvent;

 private:
  using Texts = std::array<std::string, kLanguageCount>;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  using Table = std::unordered_map<std::string, Texts, NameHash, std::equal_to<>>;

  std::string Lookup(std::string_view key, LanguageCode language) const;

  Table table_;
  LanguageCode current_ = LanguageCode::en;
  std::string lastError_;
};

}  // namespace zindle
