/*
 * Checks the store of translated texts: the key names, the shipped tables, lookup with its
 * fallbacks, the choice of language and the handling of damaged files. Tests on shipped data share
 * one loaded store, while those on behaviour build their own from short JSON strings or files. A
 * lookup goes from the current language to English and then to the key's name, so tests that look
 * for gaps ask FindText, which does not hide them. Language changes and successful loads raise one
 * common event. Tests that change the language of a shared store set it back.
 */
#include "core/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zindle {
namespace {

// Put together without asking Localization, so that DefaultTablePath can be compared with it
// later.
std::string ShippedTablePath() {
  return (std::filesystem::path(ZINDLE_ASSETS_DIR) / "localization" / "strings.json").string();
}

// The store as the game runs it: the shipped table, loaded once for the whole suite.
class ShippedTable : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The result is only stored here and is asserted
  // in SetUp, where a failure belongs to a test.
  static void SetUpTestSuite() {
    store_ = new Localization();
    loaded_ = store_->LoadFromFile(ShippedTablePath());
  }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can use the
  // store without checking it again.
  void SetUp() override { ASSERT_TRUE(loaded_) << store_->LastError(); }

  // Static, because GoogleTest builds a new fixture object for each test and ordinary members
  // would not survive. It also means a language set by one test is seen by the next.
  static Localization* store_;
  static bool loaded_;
};
Localization* ShippedTable::store_ = nullptr;
bool ShippedTable::loaded_ = false;

TEST(LKeysTest, NamesRoundTripInTheirFixedOrder) {
  // The count and a few positions are pinned, so adding, removing or moving a key has to be
  // matched here.
  EXPECT_EQ(kLKeysCount, 203u);
  EXPECT_EQ(LKeyName(LKeys::TITLE), "TITLE");
  EXPECT_EQ(static_cast<int>(LKeys::TITLE), 0);
  EXPECT_EQ(static_cast<int>(LKeys::PLEASEWAIT), 26);
  EXPECT_EQ(static_cast<int>(LKeys::RERTY), 70);
  EXPECT_EQ(static_cast<int>(LKeys::WATCH), 201);
  // The round trip also catches two keys with the same name, since parsing that name could return
  // only one of them.
  for (std::size_t i = 0; i < kLKeysCount; ++i) {
    const auto key = static_cast<LKeys>(i);
    const auto parsed = ParseLKey(LKeyName(key));
    ASSERT_TRUE(parsed.has_value()) << LKeyName(key);
    EXPECT_EQ(*parsed, key);
  }
  // The historic spellings are the lookup names and must not be "corrected".
  for (const char* name : {"RERTY", "WENTOFFILINE", "SENDINGFREIENDREQUEST", "CONNECTOBESTSERVER",
                           "WATCHGAINANDGETMOREREAWRDS"}) {
    EXPECT_TRUE(ParseLKey(name).has_value()) << name;
  }
  // Parsing is exact: neither the usual spelling of a historic name nor lower case is accepted.
  EXPECT_FALSE(ParseLKey("RETRY").has_value());
  EXPECT_FALSE(ParseLKey("pleasewait").has_value());
  EXPECT_FALSE(ParseLKey("").has_value());
  // A value one past the last key gives an empty name instead of reading outside the names.
  EXPECT_EQ(LKeyName(static_cast<LKeys>(kLKeysCount)), "");
  static_assert(ParseLKey("WATCH") == LKeys::WATCH, "usable at compile time");
}

// Uses FindText rather than Get, because Get would cover a gap with the English text or the key's
// name.
TEST_F(ShippedTable, EveryKeyHasTextInEveryLanguage) {
  for (std::size_t i = 0; i < kLKeysCount; ++i) {
    const auto name = LKeyName(static_cast<LKeys>(i));
    for (const auto language : kAllLanguages) {
      const auto text = store_->FindText(name, language);
      EXPECT_TRUE(text.has_value() && !text->empty())
          << name << " has no " << LanguageCodeName(language) << " text";
    }
  }
}

TEST_F(ShippedTable, HoldsNoEntryForAnUnknownKey) {
  // A misspelt key name in the data would silently never be shown.
  std::ifstream in(ShippedTablePath());
  // Reads the raw JSON, as lookups by known keys cannot reveal a name too many. Broken JSON or an
  // absent "strings" throws, which GoogleTest reports as a failure.
  const auto doc = nlohmann::json::parse(in);
  for (const auto& [name, texts] : doc.at("strings").items()) {
    EXPECT_TRUE(ParseLKey(name).has_value()) << "unknown key " << name;
    for (const auto& [code, text] : texts.items()) {
      EXPECT_TRUE(ParseLanguageCode(code).has_value()) << name << ": unknown language " << code;
    }
  }
}

// Placeholders ({0}), line breaks and the blanks around a text must match English: the game
// formats and concatenates these texts the same way in every language.
TEST_F(ShippedTable, TranslationsKeepEnglishPlaceholdersAndLineBreaks) {
  // Matches a number in braces with an optional format, such as {0} or {1:N2}, but not a word in
  // braces.
  const std::regex placeholder(R"(\{[0-9]+(:[^}]*)?\})");
  auto placeholders = [&](const std::string& s) {
    // A multiset lets a translation change the order of the placeholders but not how often each
    // occurs: {1} {0} equals {0} {1}, while a second {0} is a difference.
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator();
         ++it) {
      found.insert(it->str());
    }
    return found;
  };
  // Counts matches that do not overlap. The text searched for must not be empty, as the position
  // would then never advance and the loop never end.
  auto count = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + what.size())) ++n;
    return n;
  };
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  for (std::size_t i = 0; i < kLKeysCount; ++i) {
    const auto name = LKeyName(static_cast<LKeys>(i));
    const std::string english(store_->FindText(name, LanguageCode::en).value_or(""));
    for (const auto language : kAllLanguages) {
      const std::string text(store_->FindText(name, language).value_or(""));
      if (text.empty()) continue;  // reported by EveryKeyHasTextInEveryLanguage
      const auto where = std::string(name) + " [" + std::string(LanguageCodeName(language)) + "]";
      EXPECT_EQ(placeholders(text), placeholders(english)) << where;
      EXPECT_EQ(count(text, "\n"), count(english, "\n")) << where;
      // front and back need a text that is not empty, which the continue above ensures.
      EXPECT_FALSE(isBlank(text.front()) || isBlank(text.back())) << where << ": \"" << text << "\"";
    }
  }
}

// Looking up by key and by name must agree in each language. English is set again at the end
// because the suite shares this store.
TEST_F(ShippedTable, LooksUpInTheCurrentLanguage) {
  Localization& store = *store_;
  store.SetLanguage(LanguageCode::en);
  EXPECT_EQ(store.Get(LKeys::CANCEL), "Cancel");
  EXPECT_EQ(store.GetLocalizedString("CANCEL"), "Cancel");
  store.SetLanguage(LanguageCode::de);
  EXPECT_EQ(store.Get(LKeys::CANCEL), "Abbrechen");
  EXPECT_EQ(store.GetLocalizedString("CANCEL"), store.Get(LKeys::CANCEL));
  store.SetLanguage(LanguageCode::en);
}

// Each entry stands for one way a lookup can go in French: found, present but empty, or left to
// the English text. QUIT and NOSUCHKEY have no entry and come back as their own names. SAVE exists
// in French only, so with English selected its name is shown rather than the French text.
TEST(LocalizationTest, FallsBackToEnglishThenToTheKeyName) {
  Localization store;
  ASSERT_TRUE(store.LoadFromString(R"({"version": 1, "strings": {
      "OK": {"en": "OK", "fr": "D'accord"},
      "CANCEL": {"en": "Cancel", "fr": ""},
      "SAVE": {"fr": "Enregistrer"},
      "EXTRA": {"en": "Extra"}
    }})"))
      << store.LastError();
  store.SetLanguage(LanguageCode::fr);
  EXPECT_EQ(store.Get(LKeys::OK), "D'accord");
  EXPECT_EQ(store.Get(LKeys::CANCEL), "Cancel") << "an empty text counts as missing";
  EXPECT_EQ(store.Get(LKeys::QUIT), "QUIT") << "no entry at all";
  EXPECT_EQ(store.GetLocalizedString("EXTRA"), "Extra") << "names outside LKeys still look up";
  EXPECT_EQ(store.GetLocalizedString("NOSUCHKEY"), "NOSUCHKEY");
  store.SetLanguage(LanguageCode::it);
  EXPECT_EQ(store.Get(LKeys::OK), "OK");
  store.SetLanguage(LanguageCode::en);
  EXPECT_EQ(store.Get(LKeys::SAVE), "SAVE") << "no English text and no fallback to another language";
}

TEST(LocalizationTest, ParsesLanguageCodesAndLocaleNames) {
  for (const auto language : kAllLanguages) {
    EXPECT_EQ(ParseLanguageCode(LanguageCodeName(language)), language);
  }
  // Language codes must match exactly, whereas the locale names below are accepted in either case,
  // as "DE_de" shows.
  EXPECT_FALSE(ParseLanguageCode("EN").has_value());
  EXPECT_FALSE(ParseLanguageCode("ja").has_value());

  // The language is the part before the first separator: "fr_FR.UTF-8" and "fr-CA" both give fr.
  // It has to match a supported code as a whole, so "french" is refused although it starts with
  // fr.
  const std::vector<std::pair<std::string, std::optional<LanguageCode>>> cases = {
      {"fr_FR.UTF-8", LanguageCode::fr}, {"de_DE@euro", LanguageCode::de},
      {"pt_BR", LanguageCode::pt},       {"es", LanguageCode::es},
      {"it_IT.ISO-8859-1", LanguageCode::it}, {"en_GB.UTF-8", LanguageCode::en},
      {"fr-CA", LanguageCode::fr},       {"DE_de", LanguageCode::de},
      {"C", std::nullopt},               {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},           {"", std::nullopt},
      {"ja_JP.UTF-8", std::nullopt},     {"french", std::nullopt},
      {"e", std::nullopt},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(LanguageFromLocaleName(locale), expected) << '"' << locale << '"';
  }
}

TEST(LocalizationTest, DetectsTheSystemLanguageInPosixOrder) {
  using Env = std::map<std::string, std::string>;
  auto lookup = [](const Env& env) {
    return [&env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
  };
  // The order is LC_ALL, LC_MESSAGES, LANG. The first that is set and not empty settles the matter
  // even if it names no supported language: LC_ALL=C gives English and Spanish in LANG is not
  // tried.
  const std::vector<std::pair<Env, LanguageCode>> cases = {
      {{}, LanguageCode::en},
      {{{"LANG", "fr_FR.UTF-8"}}, LanguageCode::fr},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, LanguageCode::de},
      {{{"LANG", "fr_FR"}, {"LC_MESSAGES", "de_DE"}, {"LC_ALL", "it_IT"}}, LanguageCode::it},
      {{{"LANG", "pt_BR"}, {"LC_ALL", ""}}, LanguageCode::pt},  // an empty variable is unset
      {{{"LANG", "es_ES"}, {"LC_ALL", "C"}}, LanguageCode::en},  // the first one set decides
      {{{"LANG", "ja_JP.UTF-8"}}, LanguageCode::en},
  };
  for (const auto& [env, expected] : cases) {
    EXPECT_EQ(DetectSystemLanguage(lookup(env)), expected)
        << "expected " << LanguageCodeName(expected);
  }
}

// Here the real environment is read, so all three variables are cleared first; an LC_ALL from the
// machine running the tests would outrank the LANG set below.
TEST(LocalizationTest, DetectsTheSystemLanguageFromTheProcessEnvironment) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // The value is copied before unsetenv can invalidate the pointer. The optional keeps a
    // variable that was unset apart from one that was empty, so each can be put back as it was.
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name);
  }
  setenv("LANG", "es_ES.UTF-8", 1);
  EXPECT_EQ(DetectSystemLanguage(), LanguageCode::es);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(LocalizationTest, RestoresThePickedLanguageElseTheLocale) {
  // Answers for LANG only, so a result of Italian means that the stored value was passed over.
  auto italianLocale = [](const char* name) -> const char* {
    return std::string_view(name) == "LANG" ? "it_IT.UTF-8" : nullptr;
  };
  struct Case {
    bool picked;
    const char* stored;
    LanguageCode expected;
  };
  // A stored code counts only when it was picked and can be parsed. Otherwise the locale decides,
  // as with "xx", which is marked as picked but names no language.
  for (const Case& c : {Case{true, "de", LanguageCode::de}, Case{true, "en", LanguageCode::en},
                        Case{false, "en", LanguageCode::it},  // the stored default is not a pick
                        Case{true, "xx", LanguageCode::it},   // a damaged preference
                        Case{true, "", LanguageCode::it}}) {
    Localization store;
    EXPECT_EQ(store.RestoreLanguage(c.picked, c.stored, italianLocale), c.expected)
        << c.picked << " " << c.stored;
    EXPECT_EQ(store.CurrentLanguage(), c.expected);
  }
  // The same rule through the overload that takes a LanguageCode instead of its name.
  Localization store;
  EXPECT_EQ(store.RestoreLanguage(true, LanguageCode::pt, italianLocale), LanguageCode::pt);
  EXPECT_EQ(store.RestoreLanguage(false, LanguageCode::pt, italianLocale), LanguageCode::it);
}

// Setting the language already in use raises nothing, and neither do an unknown name or a value
// outside the enum. Of the five calls in the first part only those to de and pt are recorded.
TEST(LocalizationTest, SetLanguageRaisesTheEventOnEveryChange) {
  Localization store;
  std::vector<LanguageCode> seen;
  auto subscription =
      store.onLanguageChangedEvent.Subscribe([&](LanguageCode code) { seen.push_back(code); });

  store.SetLanguage(LanguageCode::de);
  EXPECT_EQ(store.CurrentLanguage(), LanguageCode::de);
  store.SetLanguage(LanguageCode::de);  // no change, no refresh
  // The string_view selects the overload that takes a code by name and returns whether it was
  // known.
  EXPECT_TRUE(store.SetLanguage(std::string_view("pt")));
  EXPECT_FALSE(store.SetLanguage(std::string_view("klingon")));
  EXPECT_EQ(store.CurrentLanguage(), LanguageCode::pt);
  store.SetLanguage(static_cast<LanguageCode>(42));  // not a language: ignored
  EXPECT_EQ(store.CurrentLanguage(), LanguageCode::pt);
  EXPECT_EQ(seen, (std::vector<LanguageCode>{LanguageCode::de, LanguageCode::pt}));

  // A handler sees the new language already in place.
  auto check = store.onLanguageChangedEvent.Subscribe([&](LanguageCode code) {
    EXPECT_EQ(store.CurrentLanguage(), code);
  });
  store.SetLanguage(LanguageCode::fr);
  ASSERT_EQ(seen.size(), 3u);

  // Only this subscription ends: the language still changes to English, and the other handler
  // stays subscribed.
  subscription.Reset();
  store.SetLanguage(LanguageCode::en);
  EXPECT_EQ(seen.size(), 3u) << "an ended subscription is not called";
}

// A successful load raises the event although the language stays the same, because the text behind
// each key may have changed. A failed load leaves the texts alone and so raises nothing.
TEST(LocalizationTest, LoadingATableRefreshesBoundTexts) {
  Localization store;
  int refreshes = 0;
  auto subscription = store.onLanguageChangedEvent.Subscribe([&](LanguageCode) { ++refreshes; });
  ASSERT_TRUE(store.LoadFromString(R"({"version": 1, "strings": {"OK": {"en": "OK"}}})"));
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(store.LoadFromString("{"));
  EXPECT_EQ(refreshes, 1);
}

// Gives each test a folder of its own for broken table files, created before the test and removed
// afterwards.
class DamagedTable : public ::testing::Test {
 protected:
  // Binary mode writes the bytes unchanged, including the broken UTF-8 of one case. The stream is
  // a temporary, so the file is closed before its path is returned.
  std::filesystem::path Write(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void SetUp() override {
    // One folder per test: CTest may run the cases side by side.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(ZINDLE_BINARY_DIR) / "test-localization" / test->name();
    std::filesystem::create_directories(dir_);
  }
  // GoogleTest calls this after a failed assertion in the test body too, so no folder is left
  // behind by a failing test.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(DamagedTable, GivesAClearErrorAndShowsKeyNames) {
  struct Case {
    std::string label;
    std::string content;  // empty: no file at all
    std::string errorMentions;
  };
  // The faults go from the file as a whole down to a single text. The empty case holds a blank,
  // since an empty content means that no file is written. In bad-utf8 the byte C3 announces a
  // second byte that 28 cannot be.
  const std::vector<Case> cases = {
      {"missing", "", "not found"},
      {"empty", " ", "not valid JSON"},
      {"truncated", R"({"version": 1, "strings": {"OK": {"en": "O)", "not valid JSON"},
      {"bad-utf8", "{\"version\": 1, \"strings\": {\"OK\": {\"fr\": \"\xC3\x28\"}}}", "not valid JSON"},
      {"array", "[]", "top level"},
      {"no-version", R"({"strings": {}})", "\"version\""},
      {"future-version", R"({"version": 2, "strings": {}})", "\"version\""},
      {"strings-not-object", R"({"version": 1, "strings": []})", "\"strings\""},
      {"entry-not-object", R"({"version": 1, "strings": {"OK": "OK"}})", "\"OK\""},
      {"text-not-string", R"({"version": 1, "strings": {"CANCEL": {"en": 5}}})",
       "\"en\" text of \"CANCEL\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = c.content.empty() ? dir_ / "absent.json" : Write(c.label + ".json", c.content);
    Localization store;
    // Selecting French shows that without a table the result is the key's name in other languages
    // than English too.
    store.SetLanguage(LanguageCode::fr);
    EXPECT_FALSE(store.LoadFromFile(path));
    // The message has to name both the file and the fault, so that a damaged installation can be
    // traced from the text alone.
    EXPECT_NE(store.LastError().find(path.string()), std::string::npos) << store.LastError();
    EXPECT_NE(store.LastError().find(c.errorMentions), std::string::npos) << store.LastError();
    EXPECT_FALSE(store.HasTable());
    EXPECT_EQ(store.Get(LKeys::PLEASEWAIT), "PLEASEWAIT");
    EXPECT_EQ(store.GetLocalizedString("CANCEL"), "CANCEL");
  }
}

// The folder exists, so this must be told apart from the "not found" of an absent file.
TEST_F(DamagedTable, ADirectoryIsNotATable) {
  Localization store;
  EXPECT_FALSE(store.LoadFromFile(dir_));
  EXPECT_NE(store.LastError().find("not a regular file"), std::string::npos) << store.LastError();
}

// The new table may replace the old one only once it has been read without error. The entry 1 in
// bad.json is not an object, so that load fails and sets LastError, yet German still gives "Okay".
TEST_F(DamagedTable, AFailedReloadKeepsTheTableInUse) {
  Localization store;
  ASSERT_TRUE(store.LoadFromFile(Write("good.json", R"({"version": 1, "strings": {
      "OK": {"en": "OK", "de": "Okay"}}})")))
      << store.LastError();
  store.SetLanguage(LanguageCode::de);
  EXPECT_FALSE(store.LoadFromFile(Write("bad.json", R"({"version": 1, "strings": {"OK": 1}})")));
  EXPECT_FALSE(store.LastError().empty());
  EXPECT_EQ(store.Get(LKeys::OK), "Okay");
  ASSERT_TRUE(store.LoadFromFile(dir_ / "good.json"));
  EXPECT_TRUE(store.LastError().empty()) << "a good load clears the old error";
}

// Nothing is loaded here: Instance has to bring the shipped table with it and return the same
// object each time. The language is put back, as other tests use this object too.
TEST(LocalizationInstance, ServesTheShippedTable) {
  Localization& store = Localization::Instance();
  EXPECT_EQ(&store, &Localization::Instance());
  ASSERT_TRUE(store.HasTable()) << store.LastError();
  EXPECT_EQ(Localization::DefaultTablePath(), std::filesystem::path(ShippedTablePath()));
  const auto before = store.CurrentLanguage();
  store.SetLanguage(LanguageCode::es);
  EXPECT_EQ(store.Get(LKeys::CANCEL), "Cancelar");
  store.SetLanguage(before);
}

}  // namespace
}  // namespace zindle

namespace zindle {
namespace {

// The longer texts (rules, the lesson's panels) are a table of their own: every entry in all six
// languages with the same line breaks as English, no key shared with the interface strings, and
// all of them reachable through the shipped store.
TEST(TextsTable, EveryTextInEveryLanguageAndApartFromTheInterfaceStrings) {
  // Loaded into a store of its own, so that the texts found come from this file and not from the
  // interface table.
  const auto path = Localization::TextsTablePathIn(ZINDLE_ASSETS_DIR);
  Localization texts;
  ASSERT_TRUE(texts.LoadFromFile(path)) << texts.LastError();
  std::ifstream in(path);
  const auto doc = nlohmann::json::parse(in);
  const auto& strings = doc.at("strings");
  // Nine is the number of names required below; further entries are allowed and are held to the
  // same rules.
  EXPECT_GE(strings.size(), 9u);
  for (const std::string key : {"GAMERULESTEXT", "TUTORIALPANEL0", "TUTORIALPANEL1", "TUTORIALPANEL2", "TUTORIALPANEL3",
                                "TUTORIALPANEL4", "TUTORIALPANEL6", "TUTORIALPANEL7", "TUTORIALPANEL8"})
    EXPECT_TRUE(strings.contains(key)) << key;
  for (const auto& [name, entry] : strings.items()) {
    // A name that is also an interface key would make the two tables compete for one entry in the
    // shipped store.
    EXPECT_FALSE(ParseLKey(name).has_value()) << name << " belongs to the interface strings";
    const std::string english(texts.FindText(name, LanguageCode::en).value_or(""));
    for (const auto language : kAllLanguages) {
      const auto text = texts.FindText(name, language);
      // Fatal, because the lines below dereference the text.
      ASSERT_TRUE(text && !text->empty()) << name << " has no " << LanguageCodeName(language) << " text";
      EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), std::count(english.begin(), english.end(), '\n'))
          << name << " [" << LanguageCodeName(language) << "]";
      if (language != LanguageCode::en) {
        // A text equal to the English one counts as not translated. The interface strings are not
        // held to this, as a short word such as OK can be the same in several languages.
        EXPECT_NE(*text, english) << name << " is not translated";
      }
    }
    // Comparing one language is enough to show that the shipped store holds this entry, and with
    // the same text as the file.
    EXPECT_EQ(Localization::Instance().FindText(name, LanguageCode::de), texts.FindText(name, LanguageCode::de))
        << name << " is not in the shipped store";
  }
}

}  // namespace
}  // namespace zindle
