// The chat's word filter and typed-text rules against the shipped block list.
#include <gtest/gtest.h>

#include <stdexcept>

#include "chat/filter/BadWordFilter.h"
#include "chat/filter/ChatText.h"
#include "chat/filter/ProfanityFilter.h"

namespace zindle {
namespace {

struct FilterCase {
  const char* text;
  bool caught;
  const char* cleaned;
};

class ShippedList : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ShippedList, CatchesWholeWordsWithCaseAndAccentsFolded) {
  const FilterCase& c = GetParam();
  const auto [caught, cleaned] = BadWordFilter::EvaluateText(c.text);
  EXPECT_EQ(caught, c.caught) << c.text;
  EXPECT_EQ(BadWordFilter::ContainsBadWord(c.text), c.caught) << c.text;
  EXPECT_EQ(cleaned, c.cleaned) << c.text;
  EXPECT_EQ(ChatText::Length(cleaned), ChatText::Length(c.text)) << "censoring keeps the length";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShippedList,
    ::testing::Values(
        // Words that hold a listed word inside them stay.
        FilterCase{"Hello", false, "Hello"}, FilterCase{"that shell is a class act", false, "that shell is a class act"},
        FilterCase{"Scunthorpe United", false, "Scunthorpe United"},
        FilterCase{"grasshopper cocktail", false, "grasshopper cocktail"},
        FilterCase{"bull  shit", true, "bull  ****"},  // two blanks: not the two-word entry, "shit" alone is
        // Capitals, the following word kept.
        FilterCase{"HELL yes", true, "**** yes"}, FilterCase{"what the Hell.", true, "what the ****."},
        // A two-word entry censored in full, blank included.
        FilterCase{"that is bull shit!", true, "that is *********!"},
        FilterCase{"son of a bitch", true, "**************"},
        // Accented and capitalised variants are folded before matching; the original is censored.
        FilterCase{"HÉLL no", true, "**** no"}, FilterCase{"héll", true, "****"},
        FilterCase{"he\xcc\x81ll yeah", true, "***** yeah"},  // decomposed é: the mark goes with its letter
        FilterCase{"ｆｕｃｋ", true, "****"},                  // full-width letters
        // Non-Latin letters next to a word are letters: no word boundary there.
        FilterCase{"hellж", false, "hellж"},
        // Entries with a digit and with capitals.
        FilterCase{"you b1tch", true, "you *****"}, FilterCase{"goddamn it", true, "******* it"},
        FilterCase{"Jesus Christ!", true, "************!"},
        // Mild words.
        FilterCase{"omg wtf", true, "*** ***"}, FilterCase{"bloody good", true, "****** good"},
        // Clean text in other languages stays as typed.
        FilterCase{"Très bien joué, à bientôt !", false, "Très bien joué, à bientôt !"},
        FilterCase{"Schöne Grüße aus Köln", false, "Schöne Grüße aus Köln"}));

TEST(ProfanityFilter, EmptyTextIsRefused) {
  const ProfanityFilter filter({"hell"});
  try {
    filter.ValidateTextContainsProfanity("");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Text is required");
  }
  EXPECT_THROW(filter.CleanTextProfanity(""), std::invalid_argument);
  EXPECT_THROW(BadWordFilter::EvaluateText(""), std::invalid_argument);
}

TEST(ProfanityFilter, PatternsOfEntries) {
  EXPECT_EQ(ProfanityFilter::ToRegexPattern("hell"), "\\bhell\\b");
  EXPECT_EQ(ProfanityFilter::ToRegexPattern("bull shit"), "\\bbull\\ shit\\b");
  EXPECT_EQ(ProfanityFilter::ToRegexPattern("a.b"), "\\ba\\.b\\b");
  EXPECT_EQ(ProfanityFilter::ToRegexPattern("*ing"), "\\b(^\\b)*?ing\\b");
  EXPECT_EQ(ProfanityFilter::ToRegexPattern("d?mn*"), "\\bd.mn.*?\\b");
  EXPECT_EQ(ProfanityFilter::StarCensoredMatch(4), "****");
}

TEST(ProfanityFilter, WildcardsMatchAsTheirPatternsSay) {
  const ProfanityFilter filter({"d?mn", "*ing", "c(x)"});
  EXPECT_EQ(filter.CleanTextProfanity("damn domn dmn"), "**** **** dmn");
  // A leading "*" turns into "(^\b)*?", which matches nothing more than the start of the word.
  EXPECT_EQ(filter.CleanTextProfanity("sing along, ing"), "sing along, ***");
  EXPECT_EQ(filter.CleanTextProfanity("c(x) cx"), "c(x) cx");  // metacharacters literal; ")" ends no word
  EXPECT_EQ(filter.CleanTextProfanity("cx(x)"), "cx(x)");
}

TEST(ProfanityFilter, ListOrderDecidesOverlaps) {
  // An entry sees the text as the earlier entries left it: stars of a single word break a group.
  EXPECT_EQ(ProfanityFilter({"piss", "piss off"}).CleanTextProfanity("piss off"), "**** off");
  EXPECT_EQ(ProfanityFilter({"piss off", "piss"}).CleanTextProfanity("piss off now, piss"), "******** now, ****");
  EXPECT_EQ(BadWordFilter::EvaluateText("piss off").second, "********");
}

TEST(ProfanityFilter, ShippedListHasItsShape) {
  const auto& words = BadWordFilter::profanityFilter().BlackListWords();
  ASSERT_EQ(words.size(), 79u);
  int multiWord = 0, withDigit = 0, capitalised = 0;
  for (const std::string& w : words) {
    EXPECT_EQ(w.find_first_of("*?"), std::string::npos) << w;
    EXPECT_EQ(w.find("  "), std::string::npos) << w;
    multiWord += w.find(' ') != std::string::npos;
    withDigit += w.find_first_of("0123456789") != std::string::npos;
    capitalised += w[0] >= 'A' && w[0] <= 'Z';
  }
  EXPECT_GE(multiWord, 2);
  EXPECT_EQ(withDigit, 1);
  EXPECT_EQ(capitalised, 2);
}

struct TypedCase {
  const char* typed;
  const char* kept;
};

class TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedText, KeepsWhatTheFontCanDraw) { EXPECT_EQ(ChatText::RemoveEmojis(GetParam().typed), GetParam().kept); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedText,
    ::testing::Values(TypedCase{"plain ascii: 1+1=2 #3 *x* <ok>", "plain ascii: 1+1=2 #3 *x* <ok>"},
                      TypedCase{"À bientôt, señor! Grüße ¿qué? «oui» 5 €", "À bientôt, señor! Grüße ¿qué? «oui» 5 €"},
                      TypedCase{"gg \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", "gg !"},    // emoji, skin tone
                      TypedCase{"\xE2\x9D\xA4\xEF\xB8\x8F love", " love"},                          // heart + VS16
                      TypedCase{"flag \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "flag "},                  // regional indicators
                      TypedCase{"tab\there\nline\x7f\xE2\x80\x8B", "tabhereline"},                  // controls, ZWSP
                      TypedCase{"bad \xC3\x28 utf8", "bad ( utf8"},
                      TypedCase{"Привет, κόσμε", "Привет, κόσμε"}));

TEST(ChatTextRules, FontCheckDropsWhatItLacks) {
  const auto latinOnly = [](char32_t c) { return c < 0x250; };
  EXPECT_EQ(ChatText::RemoveEmojis("Ça va? 你好", latinOnly), "Ça va? ");
}

TEST(ChatTextRules, TrimLengthTruncate) {
  EXPECT_EQ(ChatText::Trim(" \t\xC2\xA0 salut à tous \n"), "salut à tous");
  EXPECT_EQ(ChatText::Trim("   "), "");
  EXPECT_EQ(ChatText::Length("àéîõü"), 5u);
  EXPECT_EQ(ChatText::Truncate("àéîõü", 3), "àéî");
  EXPECT_EQ(ChatText::Truncate("ab", 3), "ab");
}

TEST(ChatTextRules, PresetMarkerRoundTripsAndTypedTextCannotForgeIt) {
  EXPECT_EQ(ChatText::DecodePreset(ChatText::EncodePreset(3)), 3u);
  EXPECT_EQ(ChatText::DecodePreset(ChatText::EncodePreset(0)), 0u);
  for (const char* bad : {"preset:3", "\x01preset:", "\x01preset:3x", "\x01preset:-1", "\x01preset:99999", "hi"})
    EXPECT_FALSE(ChatText::DecodePreset(bad)) << bad;
  EXPECT_FALSE(ChatText::DecodePreset(ChatText::RemoveEmojis(ChatText::EncodePreset(2))));
}

}  // namespace
}  // namespace zindle
