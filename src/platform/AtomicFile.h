#pragma once
// Whole-file reads and crash-safe writes. A write goes to a temporary file in the same folder,
// is flushed and synced to disk, and then renamed over the target; the folder is synced after
// the rename. A crash or power loss at any point leaves either the old or the new content,
// never a mix.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zindle {

class AtomicFile {
 public:
  // Replaces `file` with `bytes`. On any error the previous content stays as it was and the
  // temporary file is removed.
  static std::error_code Write(const std::filesystem::path& file, std::string_view bytes);

  // The whole content of `file`, or none (with the reason in `error` when given). A missing
  // file gives std::errc::no_such_file_or_directory.
  static std::optional<std::string> Read(const std::filesystem::path& file, std::error_code* error = nullptr);

  // Test hook: called once the temporary file is written and synced, just before the rename.
  // Returning false stops the write there, as a crash would, leaving the temporary file behind.
  static inline std::function<bool(const std::filesystem::path& temporary)> beforeRenameHook;
};

}  // namespace zindle
