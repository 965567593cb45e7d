#pragma once
// A TCP proxy on loopback that a test drives: every connection accepted on the listening port
// is forwarded to the target, and each one can be passed, cut (both sides closed), blackholed
// (nothing read or sent, the sockets stay open), delayed or throttled. Commands come as text
// lines on a control port of its own (see `Command`); each answer ends with a line "ok ..." or
// "error ...".
#include <utility>

#include <boost/asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zindle {

class NetFaultProxy {
 public:
  struct Settings {
    bool blackhole = false;
    int delayMs = 0;
    std::int64_t bytesPerSecond = 0;  // 0: unlimited
  };

  NetFaultProxy(boost::asio::io_context& io, const std::string& targetHost, std::uint16_t targetPort,
                std::uint16_t listenPort, std::uint16_t controlPort);
  ~NetFaultProxy();

  std::uint16_t listenPort() const;
  std::uint16_t controlPort() const;

  // Runs one command line and returns its answer (one or more lines, the last "ok ..." or
  // "error ..."):
  //   list                         one "conn ID mode=.. delay=.. throttle=.. up=.. down=.." each
  //   pass [ID|all]                forward normally again (clears blackhole, delay and throttle)
  //   cut [ID|all] [SECONDS]       close both sides; with SECONDS, refuse new connections so long
  //   blackhole [ID|all]           hold all traffic, send nothing, keep the sockets open
  //   delay MS [ID|all]            deliver every byte MS milliseconds after it arrived
  //   throttle BYTES_PER_S [ID|all]  at most that many bytes a second each way (0: unlimited)
  //   refuse SECONDS               close new connections at once for SECONDS (0: accept again)
  // "all" (the default) also applies to the connections that come later.
  std::string Command(const std::string& line);

  // Called with a line for each connection opened or closed ("open ID", "closed ID").
  std::function<void(const std::string&)> onLog;

 private:
  struct Connection;
  struct Direction;
  void Accept();
  void AcceptControl();
  void Log(const std::string& line);
  void Forget(int id);
  std::string Apply(const std::string& target, const std::function<void(Connection&)>& change,
                    const std::function<void()>& changeDefaults);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::endpoint target_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::acceptor control_;
  Settings defaults_;
  std::chrono::steady_clock::time_point refuseUntil_{};
  int nextId_ = 1;
  std::map<int, std::shared_ptr<Connection>> connections_;
  friend struct Connection;
};

}  // namespace zindle
