/*
 * Derives whole and fractional Unix seconds from the virtual Now(), and implements the two clocks
 * that can be moved: one set in memory under a mutex, one that rereads its file on every call.
 */
#include "server/net/WallClock.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zindle::server {

std::int64_t WallClock::NowSeconds() const {
  // The cast truncates toward zero, so 12.9 seconds gives 12.
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

double WallClock::NowFractional() const {
  return std::chrono::duration<double>(Now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point ManualWallClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualWallClock::Set(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void ManualWallClock::Advance(std::chrono::system_clock::duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
}

std::chrono::system_clock::time_point FileWallClock::Now() const {
  std::lock_guard lock(mutex_);
  std::ifstream in(file_);
  std::string text;
  if (in && std::getline(in, text)) {
    double seconds = 0;
    std::istringstream parse(text);
    // Only the start of the first line has to be a number: "12.5 x" reads as 12.5, while a
    // negative value leaves last_ untouched.
    if (parse >> seconds && seconds >= 0) {
      last_ = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double>(seconds)));
      haveValue_ = true;
    }
  }
  return haveValue_ ? last_ : std::chrono::system_clock::now();
}

}  // namespace zindle::server
