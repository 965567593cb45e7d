/*
 * Finds and stars out block-list entries in chat text. The constructor folds each entry and
 * compiles it to an ICU pattern; texts are folded the same way before matching, so case, accents
 * and compatibility forms make no difference. Folding can change the length, so each folded unit
 * remembers its original code point, and censoring works on the original through that map.
 */
#include "chat/filter/ProfanityFilter.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fstream>
#include <stdexcept>

namespace zindle {

namespace {

[[noreturn]] void TextRequired() { throw std::invalid_argument("Text is required"); }

bool IsMark(UChar32 c) {
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

std::vector<UChar32> CodePoints(std::string_view utf8) {
  // Invalid UTF-8 turns into U+FFFD, which no entry matches.
  const icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::vector<UChar32> cps;
  cps.reserve(static_cast<std::size_t>(s.length()));
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) cps.push_back(s.char32At(i));
  return cps;
}

std::string ToUtf8(const std::vector<UChar32>& cps) {
  icu::UnicodeString s;
  for (UChar32 c : cps) s.append(c);
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The text the patterns see: compatibility-decomposed, marks dropped, case folded. `origin` gives,
// for every UTF-16 unit of `text`, the index of the code point of the original it came from, so a
// match can be censored in the original.
struct Folded {
  icu::UnicodeString text;
  std::vector<std::size_t> origin;
};

// Builds text and origin in step, one origin per UTF-16 unit. A precomposed "é" at index 2
// decomposes to "e" and an accent; the accent is dropped and one unit with origin 2 remains. The
// single character "ﬁ" gives two units, "f" and "i", with the same origin.
Folded Fold(const std::vector<UChar32>& cps) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  Folded f;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    icu::UnicodeString decomposed;
    // The status is tested first, since nfkd cannot be used when the instance failed to load. A
    // character without a decomposition stands for itself.
    if (U_FAILURE(status) || !nfkd->getDecomposition(cps[i], decomposed)) decomposed = icu::UnicodeString(cps[i]);
    for (int32_t j = 0; j < decomposed.length(); j = decomposed.moveIndex32(j, 1)) {
      const UChar32 c = decomposed.char32At(j);
      if (IsMark(c)) continue;
      const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      const int32_t before = f.text.length();
      f.text.append(folded);
      // A character outside the basic plane adds two units, so the growth in length is counted
      // instead of assuming one.
      f.origin.insert(f.origin.end(), static_cast<std::size_t>(f.text.length() - before), i);
    }
  }
  return f;
}

// Case- and accent-folded form of an entry, as UTF-8.
std::string FoldEntry(std::string_view entry) {
  const Folded f = Fold(CodePoints(entry));
  std::string out;
  f.text.toUTF8String(out);
  return out;
}

}  // namespace

struct ProfanityFilter::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

ProfanityFilter::ProfanityFilter(std::vector<std::string> blackListWords) : blackListWords_(std::move(blackListWords)) {
  for (const std::string& word : blackListWords_) {
    // An empty entry would become two word boundaries with nothing between them, which match at
    // the edge of any word and flag almost every text.
    if (word.empty()) throw std::invalid_argument("the block list has an empty entry");
    // Folded like the texts, or an entry with capitals or accents could never match them.
    const std::string pattern = ToRegexPattern(FoldEntry(word));
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto compiled = std::make_unique<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern),
                                                       UREGEX_CASE_INSENSITIVE, parseError, status));
    // One bad entry makes the whole construction fail, and the message names it.
    if (U_FAILURE(status) || !compiled->pattern)
      throw std::invalid_argument("the block list entry \"" + word + "\" makes an invalid pattern: " + u_errorName(status));
    patterns_.push_back(std::move(compiled));
  }
}

// Defined here, where Compiled is a complete type, because destroying the patterns needs its
// definition.
ProfanityFilter::~ProfanityFilter() = default;
ProfanityFilter::ProfanityFilter(ProfanityFilter&&) noexcept = default;
ProfanityFilter& ProfanityFilter::operator=(ProfanityFilter&&) noexcept = default;

// Escapes everything special first, then turns the escaped wildcards back into regex: "*" into a
// lazy run of any characters and "?" into exactly one. So "a?c" becomes "\ba.c\b" and "ab*"
// becomes "\bab.*?\b".
std::string ProfanityFilter::ToRegexPattern(std::string_view wildcardSearch) {
  // Escaped as .NET's Regex.Escape does: the metacharacters and white space.
  std::string escaped;
  for (char c : wildcardSearch) {
    switch (c) {
      case '\\': case '*': case '+': case '?': case '|': case '{': case '[': case '(': case ')':
      case '^': case '$': case '.': case '#': case ' ':
        escaped += '\\';
        escaped += c;
        break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\f': escaped += "\\f"; break;
      default: escaped += c;
    }
  }
  std::string pattern;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      if (escaped[i + 1] == '*') {
        pattern += ".*?";
        ++i;
        continue;
      }
      if (escaped[i + 1] == '?') {
        pattern += ".";
        ++i;
        continue;
      }
      // Copies the escape as a pair, so that its second character is not taken for the start of
      // another. An entry with a backslash before a star keeps the literal backslash and still
      // gets its wildcard.
      pattern += escaped[i];
      pattern += escaped[i + 1];
      ++i;
      continue;
    }
    pattern += escaped[i];
  }
  // The group put in for a leading star consumes no characters, so a match still begins at a word
  // boundary.
  if (pattern.starts_with(".*?")) pattern.replace(0, 3, "(^\\b)*?");
  // The boundaries limit an entry to whole words: "ab" is found in "ab cd" but not in "cab".
  return "\\b" + pattern + "\\b";
}

std::string ProfanityFilter::StarCensoredMatch(std::size_t length) { return std::string(length, '*'); }

// One folded copy serves all the patterns, and the first hit ends the search. An entry whose
// matcher fails counts as not found. Empty text throws.
bool ProfanityFilter::ValidateTextContainsProfanity(std::string_view text) const {
  if (text.empty()) TextRequired();
  const Folded folded = Fold(CodePoints(text));
  for (const auto& compiled : patterns_) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->pattern->matcher(folded.text, status));
    if (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) return true;
  }
  return false;
}

std::string ProfanityFilter::CleanTextProfanity(std::string_view text) const {
  if (text.empty()) TextRequired();
  std::vector<UChar32> cps = CodePoints(text);
  for (const auto& compiled : patterns_) {
    // Each entry sees the text as the entries before it left it.
    const Folded folded = Fold(cps);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->pattern->matcher(folded.text, status));
    if (U_FAILURE(status)) continue;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    while (matcher->find(status) && U_SUCCESS(status)) {
      const int32_t start = matcher->start(status);
      const int32_t end = matcher->end(status);
      // An empty match has no character to star out.
      if (U_FAILURE(status) || end <= start) continue;
      // Marks that followed the last caught letter go with it.
      const std::size_t from = folded.origin[static_cast<std::size_t>(start)];
      // The end is where the next folded unit came from. With "cafe", a separate accent and "!" as
      // code points 0 to 5, the folded "cafe!" has origins 0, 1, 2, 3, 5; a match on "cafe" ends
      // at unit 4, so to is 5 and the accent at 4 is starred too.
      const std::size_t to =
          end < folded.text.length() ? folded.origin[static_cast<std::size_t>(end)] : cps.size();
      spans.emplace_back(from, to);
    }
    // Each code point becomes one star, so the count stays the same however many entries match.
    for (const auto& [from, to] : spans)
      for (std::size_t i = from; i < to; ++i) cps[i] = U'*';
  }
  return ToUtf8(cps);
}

// One entry per line; blank lines and lines starting with '#' are skipped. Trimming '\r' lets
// lists with Windows line ends work, and no empty entry, which the constructor would refuse, comes
// out of here. Spaces inside an entry stay.
std::vector<std::string> LoadBlackListFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the block list " + path);
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(" \t\r");
    words.push_back(line.substr(first, last - first + 1));
  }
  // getline stops in the same way at the end of the file and on a read error; bad() tells them
  // apart, so a list cut short is not taken for a complete one.
  if (in.bad()) throw std::runtime_error("cannot read the block list " + path);
  return words;
}

}  // namespace zindle
