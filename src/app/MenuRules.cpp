/*
 * Works out the menus' texts, the store link and the rate-us decision from the arguments alone;
 * the two constant patterns are all that stays between calls. FirstWord and MenuName expect what
 * CleanPlayerName returns, since they split at a plain blank and count bytes as characters.
 */
#include "app/MenuRules.h"

#include <cctype>
#include <cstdio>
#include <regex>

namespace zindle::MenuRules {

std::string CleanPlayerName(std::string_view raw) {
  static const std::regex whitespace("\\s+");
  static const std::regex notAllowed("[^0-9a-zA-Z ]+");
  std::string s(raw);
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  // Empty or all-blank input ends here; with npos as its start, the substr below would throw.
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  s = s.substr(first, last - first + 1);
  // White space is replaced before the other characters are removed. The second pattern spares
  // only the plain blank, so a tab still there would be deleted and "Jo\tAnn" would become
  // "JoAnn".
  s = std::regex_replace(s, whitespace, " ");
  s = std::regex_replace(s, notAllowed, "");
  return s;
}

std::string FirstWord(std::string_view name) {
  const auto blank = name.find(' ');
  return std::string(blank == std::string_view::npos ? name : name.substr(0, blank));
}

std::string MenuName(std::string_view name) {
  // Names are cleaned to ASCII letters, digits and blanks: one byte per character.
  if (name.size() <= static_cast<std::size_t>(kMenuNameLength)) return std::string(name);
  // One place is kept for the ellipsis: "Jonathan" becomes "Jonat" and the ellipsis, six
  // characters, while a name of exactly six is returned whole above.
  return std::string(name.substr(0, kMenuNameLength - 1)) + "\u2026";
}

bool ShouldAskToRate(int launchCount, bool reachable, bool didRate, bool windowOpen, bool askedThisRun) {
  // The lower bound keeps out a count of 0, which also divides by 5.
  return !windowOpen && launchCount >= 2 && launchCount % 5 == 0 && reachable && !didRate && !askedThisRun;
}

std::string ShareText(std::string_view gameTitle, std::string_view platformsMessage) {
  return "Hi there,\n    I want to play " + std::string(gameTitle) +
         " with you! \n Please download and install the game\n" + std::string(platformsMessage) + "\n\nThanks.";
}

std::string ShareSubject(std::string_view gameTitle) { return "I want to play " + std::string(gameTitle) + " with you"; }

std::string StoreListingUrl(std::string_view storeUrl, std::string_view bundleIdentifier) {
  std::string escaped;
  for (unsigned char c : bundleIdentifier) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      escaped += static_cast<char>(c);
    } else {
      char buf[4];
      // The percent sign, two hex digits and the closing zero fill the four bytes exactly; c is
      // unsigned, so it never needs more digits. A slash becomes %2F.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      escaped += buf;
    }
  }
  // A store address that already has a query gets the id as a further parameter.
  const char joiner = std::string_view(storeUrl).find('?') == std::string_view::npos ? '?' : '&';
  return std::string(storeUrl) + joiner + "id=" + escaped;
}

}  // namespace zindle::MenuRules
