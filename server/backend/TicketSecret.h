#pragma once
// Where the ticket-signing secret comes from, first match wins: the environment variable
// ZINDLE_TICKET_SECRET, the file named by --secret-file, or the file "ticket-secret" in the data
// folder, which is created with 32 random bytes (as hex) and mode 0600 at the first start. The
// secret is never logged; a secret file that others may read is refused.
#include <filesystem>
#include <optional>
#include <string>

namespace zindle::server {

inline constexpr const char* kTicketSecretEnv = "ZINDLE_TICKET_SECRET";

// Throws std::runtime_error with a message fit for the operator when no usable secret is found.
std::string LoadTicketSecret(const std::filesystem::path& dataDir, const std::optional<std::filesystem::path>& secretFile);

}  // namespace zindle::server
