#pragma once
// The server's notion of "now" in UTC. Everything that depends on the date (ticket expiry, the
// weekly leaderboard reset, rate-limit refills) asks one WallClock, so a test can move time for the
// whole process at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace zindle::server {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;

  // Whole seconds since the Unix epoch.
  std::int64_t NowSeconds() const;
  // Seconds since the Unix epoch with the sub-second part, for token buckets.
  double NowFractional() const;
};

class SystemWallClock final : public WallClock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

// A clock set by hand, for unit tests.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::chrono::system_clock::time_point start) : now_(start) {}
  std::chrono::system_clock::time_point Now() const override;
  void Set(std::chrono::system_clock::time_point t);
  void Advance(std::chrono::system_clock::duration d);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

// Reads the time from a file that holds Unix seconds (an integer or a decimal). Only for
// integration tests, which start the real binary and need to move its clock: the flag that
// enables it is off in every normal run. While the file is missing or does not parse, the last
// good value (or the system clock before the first one) is used.
class FileWallClock final : public WallClock {
 public:
  explicit FileWallClock(std::filesystem::path file) : file_(std::move(file)) {}
  std::chrono::system_clock::time_point Now() const override;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable bool haveValue_ = false;
  mutable std::chrono::system_clock::time_point last_{};
};

}  // namespace zindle::server
