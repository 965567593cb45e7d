// zindle-netfault: a TCP proxy on loopback between a client and a server, for tests that need
// a bad network on demand. It forwards every connection made to its listening port to the
// target, and takes commands as text lines on its control port (pass, cut, blackhole, delay,
// throttle, refuse, list; see NetFaultProxy.h), e.g.
//
//   zindle-netfault --target 127.0.0.1:7350 --listen 0 --control 0
//   printf 'cut all 8\n' | nc -q1 127.0.0.1 CONTROL_PORT
//
// It prints "listen PORT" and "control PORT" first, then "open ID" / "closed ID" as connections
// come and go. It runs until SIGINT or SIGTERM.
#include <CLI/CLI.hpp>

#include <boost/asio.hpp>
#include <cstdio>
#include <iostream>

#include "NetFaultProxy.h"

int main(int argc, char** argv) {
  CLI::App app{"A loopback TCP proxy that a test can cut, blackhole, delay or throttle."};
  std::string target;
  std::uint16_t listen = 0, control = 0;
  app.add_option("--target", target, "HOST:PORT to forward to")->required();
  app.add_option("--listen", listen, "loopback port to accept clients on (0: any free one)");
  app.add_option("--control", control, "loopback port for the commands (0: any free one)");
  CLI11_PARSE(app, argc, argv);

  const auto colon = target.rfind(':');
  unsigned long port = 0;
  try {
    if (colon == std::string::npos) throw std::invalid_argument("no port");
    port = std::stoul(target.substr(colon + 1));
    if (port == 0 || port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    std::cerr << "zindle-netfault: --target must be HOST:PORT\n";
    return 1;
  }
  try {
    boost::asio::io_context io;
    zindle::NetFaultProxy proxy(io, target.substr(0, colon), static_cast<std::uint16_t>(port), listen, control);
    proxy.onLog = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
    std::printf("listen %u\ncontrol %u\n", proxy.listenPort(), proxy.controlPort());
    std::fflush(stdout);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    io.run();
  } catch (const std::exception& e) {
    std::cerr << "zindle-netfault: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
