#pragma once
// A program of the build run as its own process for a test: its standard output read on a pipe
// with a deadline on every wait, killed when the object goes. What it printed stays available for
// the failure messages.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zindle::testing {

#ifdef ZINDLE_BINARY_DIR
// A file of this build's tree, from its path under the build folder.
inline std::filesystem::path Binary(const char* relative) { return std::filesystem::path(ZINDLE_BINARY_DIR) / relative; }
#endif

class ChildProcess {
 public:
  enum class Stderr { Inherit, Discard };

  // Starts argv[0] with the rest as its arguments. Its standard error goes to the test's own
  // (so that it lands in the test log) or, with Stderr::Discard, nowhere.
  explicit ChildProcess(std::vector<std::string> argv, Stderr stderrTo = Stderr::Inherit) {
    if (argv.empty()) throw std::invalid_argument("no program");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      if (stderrTo == Stderr::Discard) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Whether `text` is anywhere in the output, reading on until it shows, the output ends or
  // `seconds` pass.
  bool WaitFor(const std::string& text, double seconds = 15) {
    const auto until = Deadline(seconds);
    while (out_.find(text) == std::string::npos) {
      if (!ReadSome(until)) return out_.find(text) != std::string::npos;
    }
    return true;
  }
  // The next line not handed out before that starts with `prefix`, within `seconds`; empty when
  // none came. The lines before it are passed over.
  std::string WaitForLine(const std::string& prefix, double seconds = 20) {
    const auto until = Deadline(seconds);
    while (true) {
      while (nextLine_ < lines_.size()) {
        const std::string& line = lines_[nextLine_++];
        if (line.rfind(prefix, 0) == 0) return line;
      }
      if (!ReadSome(until)) return {};
    }
  }
  // Waits for the end, reading the output meanwhile so that the program never blocks on a full
  // pipe; the exit code, or -1 when it was killed by a signal or did not end within `seconds`.
  int Finish(double seconds = 30) {
    const auto until = Deadline(seconds);
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        const auto drain = Deadline(0.2);  // what it wrote just before it ended
        while (ReadSome(drain)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= until) return -1;
      if (!ReadSome(std::min(until, Deadline(0.05))) && eof_) ::usleep(10000);
    }
    return -1;
  }

  pid_t pid() const { return pid_; }
  // Everything it printed so far, and the same as whole lines.
  const std::string& output() const { return out_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  using Clock = std::chrono::steady_clock;
  static Clock::time_point Deadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  // Reads what comes before `until`; false when nothing came in time or the output has ended.
  bool ReadSome(Clock::time_point until) {
    if (eof_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[1024];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    out_.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = out_.find('\n', lineStart_)) != std::string::npos; lineStart_ = end + 1) {
      lines_.push_back(out_.substr(lineStart_, end - lineStart_));
    }
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool eof_ = false;
  std::string out_;
  std::size_t lineStart_ = 0;
  std::vector<std::string> lines_;
  std::size_t nextLine_ = 0;
};

}  // namespace zindle::testing
