#pragma once
// Where the game keeps its files on this machine: preferences, the saved offline game and the
// local server's database. By default $XDG_DATA_HOME/zindle, else ~/.local/share/zindle; the
// --data-dir setting given at start replaces it (tests and several clients on one machine use
// their own folders). The folder is created on first use, readable by the user only.
#include <filesystem>
#include <string>
#include <system_error>

namespace zindle {

class DataFolder {
 public:
  // The folder in use: the override when one is set, else the default below.
  static std::filesystem::path Path();

  // Sets the --data-dir override; an empty path goes back to the default.
  static void SetOverride(const std::filesystem::path& folder);

  // Creates the folder in use (and its parents) when missing. Returns the error when it cannot.
  static std::error_code Ensure();

  // Creates `Path() / sub` when missing and returns it through `out`.
  static std::error_code EnsureSubfolder(const std::filesystem::path& sub, std::filesystem::path& out);

  // The default for these environment values (null = unset). A relative XDG_DATA_HOME is
  // ignored, as the XDG rules say. Without HOME the user database's home folder is used, and
  // failing that the current directory's ".zindle".
  static std::filesystem::path DefaultPath(const char* xdgDataHome, const char* home);
};

}  // namespace zindle
