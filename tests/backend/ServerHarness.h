#pragma once
// The real zindle-server for the client's integration tests: started on a free loopback port
// with a data folder of its own, stopped with SIGTERM; operator commands run against the same
// folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace zindle::testing {

// The build's server; ZINDLE_SERVER_BINARY names another one (a build of another tree).
inline std::filesystem::path ServerBinary() {
  if (const char* other = std::getenv("ZINDLE_SERVER_BINARY"); other && *other) return other;
  return std::filesystem::path(ZINDLE_BINARY_DIR) / "server" / "zindle-server";
}

// Starts the binary with `args`; stdout (and stderr unless `quiet`) go to the returned pipe.
inline std::pair<pid_t, int> SpawnServer(const std::vector<std::string>& args, bool quiet = false) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string binary = ServerBinary().string();
  std::vector<std::string> all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    if (quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
    } else {
      ::dup2(fds[1], STDERR_FILENO);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

struct CommandResult {
  int exitCode = -1;
  std::string out;
};

class ServerHarness {
 public:
  explicit ServerHarness(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  ~ServerHarness() { Stop(); }
  ServerHarness(const ServerHarness&) = delete;
  ServerHarness& operator=(const ServerHarness&) = delete;

  // Starts the server; false (with a test failure naming the cause) when it does not come up.
  bool Start(const std::vector<std::string>& extra = {}) {
    if (!std::filesystem::exists(ServerBinary())) {
      ADD_FAILURE() << "no server binary at " << ServerBinary() << " (build the zindle-server target)";
      return false;
    }
    std::vector<std::string> args = {"--port", "0", "--data", dataDir_.string(), "--title", "OLD", "--title", "NEW"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto [pid, fd] = SpawnServer(args);
    pid_ = pid;
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find("listening on") == std::string::npos || out.find('\n', out.find("listening on")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char c;
      if (::read(fd, &c, 1) != 1) break;
      out.push_back(c);
    }
    // Keep reading, so a server that writes its log never blocks or dies on a closed pipe.
    std::thread([fd] {
      char sink[512];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
      ::close(fd);
    }).detach();
    const auto at = out.find("listening on");
    const auto colon = out.find(':', at);
    if (at == std::string::npos || colon == std::string::npos) {
      ADD_FAILURE() << "zindle-server did not start: " << out;
      Stop();
      return false;
    }
    port_ = static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1)));
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zindle-server stopped with status " << status;
  }

  // An operator command; `out` holds what it printed on stdout.
  // One that has not ended within a minute is killed and reads as exit code -1.
  CommandResult Admin(std::vector<std::string> args) const {
    args.insert(args.begin(), {ServerBinary().string(), "admin", "--data", dataDir_.string()});
    ChildProcess command(std::move(args), ChildProcess::Stderr::Discard);
    CommandResult result;
    result.exitCode = command.Finish(60);
    result.out = command.output();
    return result;
  }

  std::uint16_t Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path dataDir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zindle::testing
