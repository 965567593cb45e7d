#pragma once
// The chat's shared filter: one ProfanityFilter over the shipped block list
// (assets/chat/badwords.txt), built on first use and kept for the run of the program.
#include <string>
#include <string_view>
#include <utility>

#include "chat/filter/ProfanityFilter.h"

namespace zindle {

class BadWordFilter {
 public:
  // The shared filter. When the shipped list cannot be read the reason goes to stderr and the
  // filter blocks nothing, so the chat goes on.
  static const ProfanityFilter& profanityFilter();
  // The shipped list: <assets>/chat/badwords.txt.
  static std::string DefaultListPath();

  // (contains a listed word, the text censored).
  static std::pair<bool, std::string> EvaluateText(std::string_view text);
  static bool ContainsBadWord(std::string_view text);
};

}  // namespace zindle
