#pragma once
// The word filter of the chat. Each entry of the block list becomes a whole-word regular
// expression ("*" any run of characters, "?" one character); text is matched with its case and
// accents folded, so "HÉLL" is caught as "hell" is, while "Hello", "shell" or "Scunthorpe" are
// not. Censoring replaces every caught character with "*", so the text keeps its length in
// characters. Used by the game client and by the room service, which must not trust the client's
// filtering; it has no dependency beyond ICU.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

class ProfanityFilter {
 public:
  // Throws std::invalid_argument when an entry is empty or its pattern does not compile.
  explicit ProfanityFilter(std::vector<std::string> blackListWords);
  ~ProfanityFilter();
  ProfanityFilter(ProfanityFilter&&) noexcept;
  ProfanityFilter& operator=(ProfanityFilter&&) noexcept;

  const std::vector<std::string>& BlackListWords() const { return blackListWords_; }

  // True as soon as one entry matches, trying them in list order. An empty text is refused with
  // std::invalid_argument("Text is required").
  bool ValidateTextContainsProfanity(std::string_view text) const;
  // Every match of every entry, in list order, replaced by as many "*" as it has characters.
  // An empty text is refused as above.
  std::string CleanTextProfanity(std::string_view text) const;

  // The whole-word pattern of one entry: the entry escaped for regular expressions, "*" turned
  // into ".*?" and "?" into ".", a leading ".*?" into "(^\b)*?", and "\b" on both ends.
  static std::string ToRegexPattern(std::string_view wildcardSearch);
  // The replacement of a match of `length` characters.
  static std::string StarCensoredMatch(std::size_t length);

 private:
  struct Compiled;
  std::vector<std::string> blackListWords_;
  std::vector<std::unique_ptr<Compiled>> patterns_;
};

// Reads a block list: one entry per line, blank lines and lines starting with "#" skipped, blanks
// at both ends of a line dropped. Throws std::runtime_error naming the file when it cannot be read.
std::vector<std::string> LoadBlackListFile(const std::string& path);

}  // namespace zindle
