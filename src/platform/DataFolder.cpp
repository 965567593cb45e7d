/*
 * Decides where the data folder is and creates it on demand. A path stored by SetOverride wins;
 * without one the environment is read anew at each call, so nothing is cached. Ensure is
 * EnsureSubfolder with an empty sub, which leaves all creating to one place.
 */
#include "platform/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace zindle {
namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}
std::filesystem::path& OverridePath() {
  static std::filesystem::path p;
  return p;
}

}  // namespace

std::filesystem::path DataFolder::DefaultPath(const char* xdgDataHome, const char* home) {
  if (xdgDataHome && *xdgDataHome) {
    std::filesystem::path xdg(xdgDataHome);
    if (xdg.is_absolute()) return xdg / "zindle";
  }
  std::filesystem::path homeDir;
  if (home && *home) {
    homeDir = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    homeDir = pw->pw_dir;
  }
  if (homeDir.empty()) return std::filesystem::current_path() / ".zindle";
  return homeDir / ".local" / "share" / "zindle";
}

std::filesystem::path DataFolder::Path() {
  {
    std::lock_guard lock(OverrideMutex());
    if (!OverridePath().empty()) return OverridePath();
  }
  return DefaultPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

void DataFolder::SetOverride(const std::filesystem::path& folder) {
  std::lock_guard lock(OverrideMutex());
  // Made absolute at once, so that a later change of working directory cannot move the folder. An
  // empty path is stored as it is, because Path reads empty as "no override".
  OverridePath() = folder.empty() ? folder : std::filesystem::absolute(folder);
}

std::error_code DataFolder::Ensure() {
  std::filesystem::path out;
  return EnsureSubfolder({}, out);
}

std::error_code DataFolder::EnsureSubfolder(const std::filesystem::path& sub, std::filesystem::path& out) {
  std::error_code ec;
  out = sub.empty() ? Path() : Path() / sub;
  // An error here is not final: create_directories sets `ec` afresh.
  if (std::filesystem::is_directory(out, ec)) return {};
  std::filesystem::create_directories(out, ec);
  if (ec) return ec;
  // The folder holds the player's account data: keep it to the user.
  std::filesystem::permissions(out, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return ec;
}

}  // namespace zindle
