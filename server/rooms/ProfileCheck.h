#pragma once
// The member property "ppCc" carries the game's player profile, which names the player's backend
// account. The service binds each connection to the account of its ticket, so a profile naming
// another account is refused: nobody can sit at a table under someone else's name.
#include <string_view>

namespace zindle::server {

inline constexpr std::string_view kProfileProperty = "ppCc";

// Whether `value` (the property's bytes) is a player profile whose backend id is `accountId`: the
// tagged encoding of a "PlayerProfileCC" record, or a JSON text of one, with "_backendID" a text.
// Anything else (undecodable bytes, another kind of value, a missing id) is not.
bool ProfileNamesAccount(std::string_view value, std::string_view accountId);

}  // namespace zindle::server
