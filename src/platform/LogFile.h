#pragma once
// The client's log file in the data folder: one line per warning a player or an operator must be
// able to read. It is bounded: when a line would take the file past `maxBytes`, the file becomes
// "<name>.1" (replacing the older one) and a new file begins, so the two together never hold much
// more than twice that. Lines may come from any thread. A file that cannot be written is given up
// silently (the same lines also go to standard error).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace zindle {

class LogFile {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = 256 * 1024;

  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The client's own log, which Game::LogWarning writes to once it is open.
  static LogFile& Default();

  // Starts writing to `file` (appending to what it holds); false when it cannot be opened.
  bool Open(const std::filesystem::path& file, std::uintmax_t maxBytes = kDefaultMaxBytes);
  void Close();
  bool isOpen() const;
  std::filesystem::path path() const;

  // Appends `line` and a line end, flushed at once (a crash loses nothing written before it).
  void Write(std::string_view line);

 private:
  void Rotate();

  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::uintmax_t maxBytes_ = kDefaultMaxBytes;
  std::uintmax_t size_ = 0;
};

}  // namespace zindle
