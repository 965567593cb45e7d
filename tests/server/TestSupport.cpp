/*
 * Gives server tests their surroundings: scratch folders, schema names, a settable clock file,
 * server processes and an HTTP client. A long-lived server is forked with its stdout on a pipe;
 * starting it reads the first line for the TCP port, then hands the pipe to a background thread
 * that collects later output under a mutex, where the voice relay port is looked up. Start has to
 * come before the port is used, and stopping or killing reaps the child. The HTTP client keeps one
 * connection across requests and opens it on demand.
 */
#include "tests/server/TestSupport.h"

#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <pqxx/pqxx>
#include <stdexcept>
#include <thread>

namespace zindle::server::test {

namespace {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("RAND_bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    // High half first, so the byte 0xAF becomes "af" and the text is twice as long as `bytes`.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// Starts the server binary with `args`, its stdout on a pipe; answers the pid and the pipe.
std::pair<pid_t, int> Spawn(const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both ends out of the server and of other children; the copy dup2 puts on
  // stdout does not inherit the flag, so it survives execv.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argvText;
  argvText.emplace_back(ZINDLE_SERVER_BINARY);
  argvText.insert(argvText.end(), args.begin(), args.end());
  // These pointers lead into the strings of `argvText`, which therefore must be complete before
  // this loop and stay untouched until execv.
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The caller now owns both: the pid has to be waited for and the read end closed. With the
  // parent's write end closed, a child that exits, even with 127 after a failed execv, shows up as
  // end of file.
  return {pid, fds[0]};
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zindle-server-test.XXXXXX").string();
  // mkdtemp replaces the six X in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> PostgresUrl() {
  const char* url = std::getenv("ZINDLE_TEST_PG_URL");
  if (url == nullptr || *url == '\0') return std::nullopt;
  return std::string(url);
}

// Only picks a name, "t_" and 12 hex digits; nothing is created in the database here, which is why
// the drop says IF EXISTS.
PgSchema::PgSchema(std::string url) : url_(std::move(url)), name_("t_" + RandomHex(6)) {}

PgSchema::~PgSchema() {
  try {
    pqxx::connection c(url_);
    pqxx::work tx(c);
    tx.exec("DROP SCHEMA IF EXISTS " + tx.quote_name(name_) + " CASCADE");
    tx.commit();
  } catch (const std::exception&) {
    // The cluster goes away with the test run anyway.
  }
}

std::int64_t UnixTime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  // Whole days since 1970 plus the time of day: 1970-01-02 01:00:00 gives 86400 + 3600 = 90000.
  return duration_cast<seconds>(date.time_since_epoch()).count() + hour * 3600 + minute * 60 + second;
}

void WriteClockFile(const std::filesystem::path& file, std::int64_t unixSeconds) {
  auto temp = file;
  temp += ".tmp";
  {
    // The inner scope closes and so flushes the stream before the rename; a reader then sees
    // either the old file or the complete new one.
    std::ofstream out(temp);
    out << unixSeconds << "\n";
  }
  std::filesystem::rename(temp, file);
}

ProcessResult RunServerCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ZINDLE_SERVER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  zindle::testing::ChildProcess command(std::move(argv));
  ProcessResult result;
  result.exitCode = command.Finish(60);  // killed, and -1, when it has not ended within a minute
  result.out = command.output();
  return result;
}

ServerProcess::ServerProcess(std::vector<std::string> args) : args_(std::move(args)) {}

ServerProcess::~ServerProcess() { Stop(); }

struct ServerProcess::Output {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
};

void ServerProcess::Start() {
  std::vector<std::string> args = {"--port", "0"};
  args.insert(args.end(), args_.begin(), args_.end());
  auto [pid, fd] = Spawn(args);
  pid_ = pid;
  // The first line names the port; a sanitised build may take a while to get there.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reads byte by byte so that nothing after the newline is taken from the pipe; the rest belongs
  // to the thread below.
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // Recomputed on each pass, so the 30 seconds cover the whole line and not each byte.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    line.push_back(c);
  }
  // Keep the pipe open: a server writing to a closed stdout would die of SIGPIPE. What it says
  // later is kept for the questions asked of it.
  output_ = std::make_shared<Output>();
  // The thread shares ownership of the output, so it may outlive this object; it ends and closes
  // the pipe once no writer is left.
  std::thread([fd, out = output_] {
    char sink[256];
    ssize_t n;
    while ((n = ::read(fd, sink, sizeof sink)) > 0) {
      std::lock_guard lock(out->mutex);
      out->text.append(sink, static_cast<std::size_t>(n));
      out->changed.notify_all();
    }
    ::close(fd);
  }).detach();
  auto colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    Kill();
    throw std::runtime_error("zindle-server did not start; it said: " + line);
  }
  // stoi stops at the newline: a line ending in ":41234" gives 41234.
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

std::uint16_t ServerProcess::VoiceRelayPort() const {
  if (!output_) return 0;
  static constexpr std::string_view kLine = "voice relay on udp ";
  std::unique_lock lock(output_->mutex);
  std::size_t at = std::string::npos;
  // Waiting for the newline as well matters because a chunk may end in the middle of the port
  // number. The wait releases the mutex, so the reading thread can append meanwhile.
  output_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
    at = output_->text.find(kLine);
    return at != std::string::npos && output_->text.find('\n', at) != std::string::npos;
  });
  if (at == std::string::npos) return 0;
  const std::string line = output_->text.substr(at, output_->text.find('\n', at) - at);
  return static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Makes a later Stop or Kill, the destructor's included, do nothing instead of signalling a pid
  // that may have been reused.
  pid_ = -1;
  // An orderly stop ends with 0; anything else (a sanitizer report, a crash) fails the test.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "zindle-server did not stop cleanly: status " << status;
  }
}

// Unlike Stop, ignores the exit status, since death by signal is the expected end here.
void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

long ServerProcess::PeakMemoryKiB() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Prefix test; stol skips the blanks and stops before the unit, so "VmHWM: 5120 kB" gives
    // 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

HttpClient::HttpClient(std::uint16_t port, std::string localAddress)
    : port_(port), localAddress_(std::move(localAddress)) {}

HttpClient::~HttpClient() {
  if (socket_) {
    boost::system::error_code ignored;
    socket_->close(ignored);
  }
}

void HttpClient::Connect() {
  // Opened explicitly because bind must precede connect to fix the source address; port 0 lets the
  // system choose the source port.
  socket_.emplace(ioc_, boost::asio::ip::tcp::v4());
  socket_->bind({boost::asio::ip::make_address(localAddress_), 0});
  socket_->connect({boost::asio::ip::make_address("127.0.0.1"), port_});
  ++connects_;
}

HttpResult HttpClient::Send(HttpRequest req) {
  req.set(http::field::host, "127.0.0.1");
  // Sets the Content-Length from the body, so the body must be final by now.
  req.prepare_payload();
  for (int attempt = 0;; ++attempt) {
    if (!socket_) Connect();
    boost::system::error_code ec;
    http::write(*socket_, req, ec);
    // Buffer and parser are new for each attempt, so no bytes of a broken response reach the
    // second one.
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    if (!ec) http::read(*socket_, buffer, parser, ec);
    if (ec) {
      // The server closed an idle connection between two requests: one fresh try.
      socket_.reset();
      if (attempt == 0) continue;
      throw boost::system::system_error(ec);
    }
    HttpResult result;
    result.raw = parser.release();
    result.status = static_cast<int>(result.raw.result_int());
    // With exceptions off, a body that is not JSON yields a discarded value; its text is still in
    // `raw`.
    result.body = nlohmann::json::parse(result.raw.body(), nullptr, false);
    // Dropping the socket now lets the next request connect afresh without spending its one retry.
    if (!result.raw.keep_alive()) socket_.reset();
    return result;
  }
}

HttpResult HttpClient::Post(const std::string& path, const nlohmann::json& body, const std::string& ticket) {
  HttpRequest req{http::verb::post, path, 11};
  req.set(http::field::content_type, "application/json");
  // An empty ticket sends no Authorization header at all.
  if (!ticket.empty()) req.set(http::field::authorization, "Bearer " + ticket);
  req.body() = body.dump();
  return Send(std::move(req));
}

HttpResult HttpClient::Get(const std::string& path) { return Send(HttpRequest{http::verb::get, path, 11}); }

}  // namespace zindle::server::test
