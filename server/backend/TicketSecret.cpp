/*
 * Settles on one ticket secret at start-up and throws when the chosen source is unusable.
 * LoadTicketSecret picks the source, ReadSecretFile checks an existing file, and CreateSecretFile
 * makes a new one and turns back to reading if another process created it first. A source that is
 * present but bad raises an error; it never falls through to the next.
 */
#include "server/backend/TicketSecret.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zindle::server {

namespace {

// For text of blanks alone the first erase empties the string, and the second then gets npos + 1,
// which is 0, so the result is empty.
std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

std::string ReadSecretFile(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    throw std::runtime_error("cannot read the ticket secret " + file.string() + ": " + std::strerror(errno));
  }
  // Any group or other bit is enough to refuse: 0640 leaves 0040 here, 0600 leaves 0.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw std::runtime_error("the ticket secret " + file.string() +
                             " may be read by others; allow only its owner (chmod 600)");
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string secret = Trim(text.str());
  // Counted after trimming, so the newline that CreateSecretFile appends does not help a short
  // secret pass.
  if (secret.size() < 32) throw std::runtime_error("the ticket secret " + file.string() + " is shorter than 32 bytes");
  return secret;
}

std::string CreateSecretFile(const std::filesystem::path& file) {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random source for the ticket secret");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret.push_back(kHex[b >> 4]);
    secret.push_back(kHex[b & 0xF]);
  }
  // O_EXCL: two first starts at once must not overwrite each other's secret.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return ReadSecretFile(file);
    throw std::runtime_error("cannot create the ticket secret " + file.string() + ": " + std::strerror(errno));
  }
  const std::string line = secret + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    // A partly written file left behind would be taken for the secret at the next start.
    std::filesystem::remove(file);
    throw std::runtime_error("cannot write the ticket secret " + file.string());
  }
  return secret;
}

}  // namespace

std::string LoadTicketSecret(const std::filesystem::path& dataDir,
                             const std::optional<std::filesystem::path>& secretFile) {
  // A variable set to an empty string counts as not set.
  if (const char* env = std::getenv(kTicketSecretEnv); env != nullptr && *env != '\0') {
    std::string secret = Trim(env);
    if (secret.size() < 32) throw std::runtime_error(std::string(kTicketSecretEnv) + " is shorter than 32 bytes");
    return secret;
  }
  if (secretFile) return ReadSecretFile(*secretFile);
  const auto file = dataDir / "ticket-secret";
  if (std::filesystem::exists(file)) return ReadSecretFile(file);
  return CreateSecretFile(file);
}

}  // namespace zindle::server
