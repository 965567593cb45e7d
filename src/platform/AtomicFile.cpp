/*
 * Replaces a file's content as a whole and reads files back, reporting failures as error codes. A
 * write goes to a temporary file in the target's own folder, is synced and closed, then renamed
 * over the target, and last the folder is synced so the rename itself lasts. Readers therefore see
 * either the old content or the new, not a mixture.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace zindle {
namespace {

std::error_code Errno() { return {errno, std::generic_category()}; }

// Writes all of `bytes` to fd, going on after short writes and interrupts.
std::error_code WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  std::error_code ec;
  if (::fsync(fd) != 0 && errno != EINVAL) ec = Errno();  // some file systems cannot sync folders
  ::close(fd);
  return ec;
}

}  // namespace

std::error_code AtomicFile::Write(const std::filesystem::path& file, std::string_view bytes) {
  // A path ending in a slash, such as "saves/", has no file name and is refused here.
  if (file.filename().empty()) return std::make_error_code(std::errc::invalid_argument);
  std::filesystem::path folder = file.parent_path();
  // A bare "a.txt" has an empty parent; "." keeps the temporary beside it, since rename cannot
  // cross file systems.
  if (folder.empty()) folder = ".";

  // mkstemp: a fresh name that no other writer can be using, created with mode 0600.
  std::string pattern = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Errno();
  std::filesystem::path temporary(name.data());

  // Takes the error by value, so close and unlink may change errno without losing the cause.
  auto fail = [&](std::error_code ec) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return ec;
  };
  if (auto ec = WriteAll(fd, bytes)) return fail(ec);
  // Must come before the rename, or a crash could leave the target's name on incomplete data.
  if (::fsync(fd) != 0) return fail(Errno());
  if (::close(fd) != 0) {
    // The descriptor counts as gone even after a failed close; -1 stops `fail` from closing a
    // number another thread may have reused.
    fd = -1;
    return fail(Errno());
  }
  fd = -1;

  // A false return leaves the target untouched and the finished temporary on disk.
  if (beforeRenameHook && !beforeRenameHook(temporary)) return std::make_error_code(std::errc::interrupted);

  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(Errno());
  // The new content is in place; a failed folder sync only weakens durability, so it is reported
  // but the write has happened.
  return SyncFolder(folder);
}

std::optional<std::string> AtomicFile::Read(const std::filesystem::path& file, std::error_code* error) {
  auto report = [&](std::error_code ec) -> std::optional<std::string> {
    if (error) *error = ec;
    return std::nullopt;
  };
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return report(Errno());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto ec = Errno();
    ::close(fd);
    return report(ec);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return report(std::make_error_code(std::errc::invalid_argument));
  }
  std::string out;
  // The size is only a hint: the loop reads until end of file, even if the file has grown since.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = Errno();
      ::close(fd);
      return report(ec);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error) error->clear();
  return out;
}

}  // namespace zindle
