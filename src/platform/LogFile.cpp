/*
 * Appends lines to one size-bounded file through a C stream. Open, Close, Write and the getters
 * share one mutex, and Rotate relies on Write already holding it. A null file_ means closed or
 * given up, and Write then drops its lines until Open succeeds again.
 */
#include "platform/LogFile.h"

#include <algorithm>
#include <system_error>

namespace zindle {

LogFile::~LogFile() { Close(); }

LogFile& LogFile::Default() {
  static LogFile log;
  return log;
}

bool LogFile::Open(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  path_ = file;
  maxBytes_ = maxBytes > 0 ? maxBytes : kDefaultMaxBytes;
  file_ = std::fopen(file.c_str(), "ab");
  std::error_code ec;
  // Appending continues an earlier file, so the count starts from its size on disk.
  const auto size = std::filesystem::file_size(file, ec);
  size_ = ec ? 0 : size;
  return file_ != nullptr;
}

void LogFile::Close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool LogFile::isOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

std::filesystem::path LogFile::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void LogFile::Write(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  const std::uintmax_t bytes = line.size() + 1;
  // With 262,000 bytes written and a bound of 262,144, a 200-character line needs 201 and rotates
  // first. An empty file is never rotated, however long the line.
  if (size_ > 0 && size_ + bytes > maxBytes_) Rotate();
  // Rotate leaves file_ null when the new file cannot be opened.
  if (!file_) return;
  // A single line longer than the whole bound is cut, so the bound holds.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(line.size(), maxBytes_ - 1));
  if (std::fwrite(line.data(), 1, n, file_) != n || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
    std::fclose(file_);
    file_ = nullptr;
    return;
  }
  size_ += n + 1;
}

void LogFile::Rotate() {
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::path older = path_;
  older += ".1";
  std::filesystem::rename(path_, older, ec);
  if (ec) std::filesystem::remove(path_, ec);
  file_ = std::fopen(path_.c_str(), "wb");
  size_ = 0;
}

}  // namespace zindle
