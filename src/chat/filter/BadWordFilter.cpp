/*
 * Keeps one ProfanityFilter for the whole program and puts the check and the censoring behind
 * single calls.
 */
#include "chat/filter/BadWordFilter.h"

#include <iostream>
#include <stdexcept>

namespace zindle {

std::string BadWordFilter::DefaultListPath() { return std::string(ZINDLE_ASSETS_DIR) + "/chat/badwords.txt"; }

const ProfanityFilter& BadWordFilter::profanityFilter() {
  // Built once, by the first caller. The empty filter after a failed load is kept as well, so a
  // repaired list takes effect only after a restart.
  static const ProfanityFilter filter = [] {
    try {
      return ProfanityFilter(LoadBlackListFile(DefaultListPath()));
    } catch (const std::exception& e) {
      std::cerr << "chat: " << e.what() << "; typed chat goes unfiltered\n";
      return ProfanityFilter({});
    }
  }();
  return filter;
}

std::pair<bool, std::string> BadWordFilter::EvaluateText(std::string_view text) {
  const ProfanityFilter& filter = profanityFilter();
  // Empty text throws std::invalid_argument here.
  const bool contains = filter.ValidateTextContainsProfanity(text);
  return {contains, contains ? filter.CleanTextProfanity(text) : std::string(text)};
}

bool BadWordFilter::ContainsBadWord(std::string_view text) { return profanityFilter().ValidateTextContainsProfanity(text); }

}  // namespace zindle
