#pragma once
// What the server tests share: temporary folders, PostgreSQL schemas made and dropped per test,
// a running zindle-server process and a small HTTP client for it.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/net/Http.h"

namespace zindle::server::test {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The throw-away PostgreSQL cluster's address, or none when the tests run without one.
std::optional<std::string> PostgresUrl();

// A schema of its own for one test, dropped with its tables at the end.
class PgSchema {
 public:
  explicit PgSchema(std::string url);
  ~PgSchema();
  PgSchema(const PgSchema&) = delete;
  PgSchema& operator=(const PgSchema&) = delete;
  const std::string& Url() const { return url_; }
  const std::string& Name() const { return name_; }

 private:
  std::string url_;
  std::string name_;
};

// Unix seconds of a UTC date and time.
std::int64_t UnixTime(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0);

// The clock a server started with --fake-clock-file reads; written atomically.
void WriteClockFile(const std::filesystem::path& file, std::int64_t unixSeconds);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
};

// Runs zindle-server with these arguments to the end (for the admin commands).
ProcessResult RunServerCommand(const std::vector<std::string>& args);

// A zindle-server started on a free loopback port (--port 0; the port is read from its first line).
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void Start();
  void Stop();  // SIGTERM, then wait
  void Kill();  // SIGKILL: a crash, nothing gets to finish
  std::uint16_t Port() const { return port_; }
  // The voice relay's UDP port, from its line after the first; waits up to 10 s for it.
  std::uint16_t VoiceRelayPort() const;
  pid_t Pid() const { return pid_; }
  // The process's peak resident memory in KiB (VmHWM), or -1 when it cannot be read.
  long PeakMemoryKiB() const;

 private:
  struct Output;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::shared_ptr<Output> output_;
};

struct HttpResult {
  int status = 0;
  nlohmann::json body;
  HttpResponse raw;
};

// One keep-alive connection to a server; reconnects when the server closed it.
class HttpClient {
 public:
  // Connects from `localAddress` (any 127.x.y.z works on loopback), so tests can be several clients.
  explicit HttpClient(std::uint16_t port, std::string localAddress = "127.0.0.1");
  ~HttpClient();

  HttpResult Post(const std::string& path, const nlohmann::json& body, const std::string& ticket = "");
  HttpResult Get(const std::string& path);
  HttpResult Send(HttpRequest req);
  // How many TCP connections this client has opened so far.
  int Connects() const { return connects_; }

 private:
  void Connect();
  std::uint16_t port_;
  std::string localAddress_;
  boost::asio::io_context ioc_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
  int connects_ = 0;
};

}  // namespace zindle::server::test
