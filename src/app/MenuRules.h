#pragma once
// The small rules of the menus, kept apart from the panels so they can be checked on their own:
// how a typed player name is cleaned, when the rate-us request is made, and the texts the share
// sheet gets.
#include <string>
#include <string_view>

namespace zindle::MenuRules {

// Trims the name, turns every run of white space into one blank and removes everything but
// ASCII letters, digits and blanks: "  Jo  Ann! " -> "Jo Ann".
std::string CleanPlayerName(std::string_view raw);
// The text up to the first blank ("Jo Ann" -> "Jo").
std::string FirstWord(std::string_view name);
// A cleaned name must have at least this many characters.
inline constexpr std::size_t kMinNameLength = 3;
// The name shown on the main menu.
inline constexpr int kMenuNameLength = 6;
// The name as the main menu shows it: at most kMenuNameLength characters, a longer one cut with
// an ellipsis so that the player sees it was cut.
std::string MenuName(std::string_view name);

// Rate-us: only on launches 5, 10, 15..., with network, when the player has not rated, no window
// is open and it was not asked in this run.
bool ShouldAskToRate(int launchCount, bool reachable, bool didRate, bool windowOpen, bool askedThisRun);

// The text and subject of the main menu's share button.
std::string ShareText(std::string_view gameTitle, std::string_view platformsMessage);
std::string ShareSubject(std::string_view gameTitle);

// The store page of the app: `storeUrl` with the query "id=<bundle id>" (escaped).
std::string StoreListingUrl(std::string_view storeUrl, std::string_view bundleIdentifier);

}  // namespace zindle::MenuRules
