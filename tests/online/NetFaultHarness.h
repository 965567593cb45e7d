#pragma once
// zindle-netfault for the online tests: one proxy process in front of the server, its ports
// read from its first lines, and its commands sent over its control port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace zindle::testing {

inline std::filesystem::path NetFaultBinary() {
  return std::filesystem::path(ZINDLE_BINARY_DIR) / "tools" / "zindle-netfault" / "zindle-netfault";
}

// A blocking loopback TCP connection with a bounded wait on every read.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool Send(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads what arrives within `seconds`; stops early once `enough` bytes came or the peer closed
  // (then `closed` is set).
  std::string Receive(std::size_t enough, double seconds) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out.size() < enough) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool closed = false;

 private:
  int fd_ = -1;
};

class NetFaultProcess {
 public:
  // Starts a proxy to 127.0.0.1:`targetPort` on free ports.
  explicit NetFaultProcess(std::uint16_t targetPort) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string bin = NetFaultBinary().string();
    const std::string target = "127.0.0.1:" + std::to_string(targetPort);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl(bin.c_str(), bin.c_str(), "--target", target.c_str(), "--listen", "0", "--control", "0",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    // The first two lines name the ports.
    std::string head;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::count(head.begin(), head.end(), '\n') < 2 && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      head += c;
    }
    if (std::sscanf(head.c_str(), "listen %hu\ncontrol %hu", &listen_, &control_) != 2) {
      throw std::runtime_error("zindle-netfault did not start: " + head);
    }
    // Keep draining its log so that it never blocks on a full pipe.
    drain_ = std::thread([fd = out_] {
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~NetFaultProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (out_ >= 0) ::close(out_);
  }
  NetFaultProcess(const NetFaultProcess&) = delete;
  NetFaultProcess& operator=(const NetFaultProcess&) = delete;

  std::uint16_t port() const { return listen_; }
  std::uint16_t controlPort() const { return control_; }

  // Sends one command; returns its whole answer (the last line "ok ..." or "error ...").
  std::string Command(const std::string& line) {
    LoopbackSocket s(control_);
    if (!s.ok() || !s.Send(line + "\n")) return "error control connection";
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      answer += s.Receive(1, 0.5);
      const auto last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
      const std::string tail = answer.substr(last == std::string::npos ? 0 : last + 1);
      if (!answer.empty() && answer.back() == '\n' && (tail.rfind("ok", 0) == 0 || tail.rfind("error", 0) == 0)) break;
      if (s.closed) break;
    }
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::uint16_t listen_ = 0, control_ = 0;
  std::thread drain_;
};

}  // namespace zindle::testing
