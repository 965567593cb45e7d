// bench_soak: private rooms of four zindle-bot players on a real zindle-server, every bot
// behind a zindle-netfault proxy of its own, while the network fails at random: a random member's
// connection is cut (and new ones refused) for 1-18 s every few seconds, and now and then a
// room's first master is killed with SIGKILL. At the end it reports, from every bot's JSON
// summary: games finished, games whose final hashes agree on every process that finished them,
// moves seen twice, lost seats and rejoins, desync repairs, and the server's RSS: at the start (no
// client yet), once a minute while the rooms play, its peak and at the end.
//
//   bench_soak                                  # a short run: 3 rooms, 60 s
//   bench_soak --rooms 50 --seconds 600         # the long one
//
// Every wait is bounded: the bots stop at --seconds, and whatever has not ended 60 s later is
// killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "BotGameJudge.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A child process with its stdout collected (stderr to a file).
class Child {
 public:
  Child(const std::string& binary, std::vector<std::string> args, const std::filesystem::path& errLog) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      const int err = ::open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex_);
        out_.append(buf, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  ~Child() {
    Kill();
    Reap(true);
    if (reader_.joinable()) reader_.join();
  }
  std::string Output() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  bool WaitFor(const std::string& text, double seconds) const {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Kill() {
    if (!exited_) ::kill(pid_, SIGKILL);
  }
  void Terminate() {
    if (!exited_) ::kill(pid_, SIGTERM);
  }
  // True once the process has ended.
  bool Reap(bool block = false) {
    if (exited_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string out_;
};

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM": the peak); -1 when it cannot be read.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

long RssKb(pid_t pid) { return StatusKb(pid, "VmRSS"); }

int PortAfter(const std::string& out, const std::string& word) {
  const auto at = out.find(word);
  if (at == std::string::npos) return -1;
  return std::atoi(out.c_str() + at + word.size());
}

// One command to a proxy's control port; its answer (bounded wait).
std::string Control(int port, const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string l = line + "\n";
    if (::send(fd, l.data(), l.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(l.size())) {
      pollfd p{fd, POLLIN, 0};
      char buf[512];
      while (answer.find('\n') == std::string::npos && ::poll(&p, 1, 2000) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  if (fd >= 0) ::close(fd);
  return answer;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Member {
  std::string name;
  std::unique_ptr<Child> proxy;
  std::unique_ptr<Child> bot;
  int controlPort = -1;
  bool killed = false;
  // Until when this member's last cut lasts, with the time its rejoin takes: a member is not cut
  // again before, so that no outage grows past the longest cut (and the seat's time-to-live).
  Clock::time_point cutUntil{};
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Rooms of zindle-bot players behind zindle-netfault, with random cuts and master kills."};
  int rooms = 3, stock = 4, ttlMs = 20000, maxCut = 18;
  double seconds = 60, speed = 4, cutEvery = 3, killEvery = 40;
  std::uint64_t seed = 1;
  bool trace = false;
  std::filesystem::path work = std::filesystem::temp_directory_path() / ("zindle-soak-" + std::to_string(::getpid()));
  app.add_option("--rooms", rooms, "rooms of four bots")->check(CLI::Range(1, 100));
  app.add_option("--seconds", seconds, "wall seconds of play")->check(CLI::Range(10.0, 3600.0));
  app.add_option("--speed", speed, "the bots' game seconds per wall second")->check(CLI::Range(1.0, 20.0));
  app.add_option("--stock", stock, "stock-pile cards of each game")->check(CLI::Range(1, 30));
  app.add_option("--cut-every", cutEvery, "mean wall seconds between two cuts")->check(CLI::Range(0.2, 600.0));
  app.add_option("--max-cut", maxCut, "longest cut, s (cuts are 1..this)")->check(CLI::Range(1, 60));
  app.add_option("--kill-every", killEvery, "mean wall seconds between two master kills (0: none)")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--player-ttl", ttlMs, "ms a dropped member's seat waits")->check(CLI::Range(1000, 300000));
  app.add_option("--seed", seed, "seed of the cuts and kills");
  app.add_flag("--trace", trace, "the bots log every room happening (in the work folder's logs)");
  app.add_option("--work", work, "folder for the server's data and the logs");
  CLI11_PARSE(app, argc, argv);

  std::filesystem::create_directories(work);
  std::mt19937_64 rng(seed);
  Child server(ZINDLE_SERVER_BINARY,
               {"--port", "0", "--data", (work / "server").string(), "--title", "zindle-main", "--account-rate", "0",
                "--login-rate-per-address", "0", "--login-rate-per-id", "0", "--rate-per-address", "0"},
               work / "server.log");
  if (!server.WaitFor("listening on", 30)) {
    std::cerr << "bench_soak: the server did not start\n";
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string so = server.Output();
  const auto listen = so.find("listening on");
  const int serverPort = std::atoi(so.c_str() + so.find(':', listen) + 1);
  const long rssStart = RssKb(server.pid());

  // Every bot stops at the same wall time, however long the rooms took to start (a bot started
  // late would otherwise outlive the wait for the summaries and be killed without one).
  const auto playStart = Clock::now();
  auto timeLeft = [&] {
    return std::max(10.0, seconds - std::chrono::duration<double>(Clock::now() - playStart).count());
  };
  auto bot = [&](Member& m, const std::string& name, std::vector<std::string> extra) {
    m.name = name;
    m.proxy = std::make_unique<Child>(ZINDLE_NETFAULT_BINARY,
                                      std::vector<std::string>{"--target", "127.0.0.1:" + std::to_string(serverPort)},
                                      work / (name + ".proxy.log"));
    if (!m.proxy->WaitFor("control ", 10)) throw std::runtime_error("zindle-netfault did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string po = m.proxy->Output();
    const int proxyPort = PortAfter(po, "listen ");
    m.controlPort = PortAfter(po, "control ");
    std::vector<std::string> args = {"--server", "http://127.0.0.1:" + std::to_string(serverPort), "--rooms",
                                     "ws://127.0.0.1:" + std::to_string(proxyPort) + "/rooms", "--title",
                                     "zindle-main", "--data-dir", (work / name).string(), "--name", name,
                                     "--speed", std::to_string(speed), "--timeout", std::to_string(timeLeft()),
                                     "--countdown", "2", "--games", "1000", "--player-ttl", std::to_string(ttlMs),
                                     "--json"};
    if (trace) args.push_back("--trace");
    args.insert(args.end(), extra.begin(), extra.end());
    m.bot = std::make_unique<Child>(ZINDLE_BOT_BINARY, args, work / (name + ".log"));
  };

  std::vector<std::vector<Member>> table(static_cast<std::size_t>(rooms));
  const auto start = Clock::now();
  for (int r = 0; r < rooms; ++r) {
    auto& members = table[static_cast<std::size_t>(r)];
    members.resize(4);
    const auto codeFile = work / ("room" + std::to_string(r) + ".code");
    bot(members[0], "r" + std::to_string(r) + "m0",
        {"--create-private", "4", "--stock", std::to_string(stock), "--code-file", codeFile.string(), "--seed",
         std::to_string(seed * 1000 + static_cast<std::uint64_t>(r))});
    std::string code;
    for (int i = 0; i < 1500 && code.size() != 4; ++i) {
      std::ifstream in(codeFile);
      in >> code;
      if (code.size() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (code.size() != 4) {
      std::cerr << "bench_soak: room " << r << " was not created\n";
      continue;
    }
    for (int i = 1; i < 4; ++i) bot(members[static_cast<std::size_t>(i)], "r" + std::to_string(r) + "m" + std::to_string(i), {"--join", code});
  }
  std::printf("rooms %d started in %.1f s\n", rooms, std::chrono::duration<double>(Clock::now() - start).count());
  std::fflush(stdout);

  // The faults, until the end of play.
  int cuts = 0, kills = 0;
  std::exponential_distribution<double> nextCut(1.0 / cutEvery);
  std::exponential_distribution<double> nextKill(killEvery > 0 ? 1.0 / killEvery : 1.0);
  std::uniform_int_distribution<int> cutLength(1, maxCut);
  // Faults stop a longest cut and a margin before the end, so that every seat lost can be won back.
  const auto stop = start + std::chrono::duration<double>(std::max(seconds / 2, seconds - maxCut - 8.0));
  auto cutAt = Clock::now() + std::chrono::duration<double>(nextCut(rng));
  auto killAt = Clock::now() + std::chrono::duration<double>(killEvery > 0 ? nextKill(rng) : 1e9);
  std::vector<bool> masterKilled(static_cast<std::size_t>(rooms), false);
  // Every fault with its wall time, to lay beside the bots' logs.
  std::ofstream faults(work / "faults.log");
  // The server's RSS once a minute: whether it levels off once every room is seated, or grows.
  std::vector<long> rssEachMinute;
  auto rssAt = Clock::now() + std::chrono::seconds(60);
  auto sampleRss = [&] {
    if (Clock::now() < rssAt) return;
    rssAt += std::chrono::seconds(60);
    rssEachMinute.push_back(RssKb(server.pid()));
  };
  while (Clock::now() < stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sampleRss();
    if (Clock::now() >= cutAt) {
      cutAt = Clock::now() + std::chrono::duration<double>(nextCut(rng));
      auto& members = table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng)];
      auto& m = members[std::uniform_int_distribution<std::size_t>(0, 3)(rng)];
      if (m.bot && !m.killed && Clock::now() >= m.cutUntil && !m.bot->Reap()) {
        const int length = cutLength(rng);
        m.cutUntil = Clock::now() + std::chrono::seconds(length + 5);
        Control(m.controlPort, "cut all " + std::to_string(length));
        faults << std::fixed << WallSeconds() << " cut " << m.name << " " << length << " s" << std::endl;
        ++cuts;
      }
    }
    if (Clock::now() >= killAt) {
      killAt = Clock::now() + std::chrono::duration<double>(nextKill(rng));
      const std::size_t r = std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng);
      auto& m = table[r][0];
      if (!masterKilled[r] && m.bot && !m.bot->Reap()) {
        m.bot->Kill();
        faults << std::fixed << WallSeconds() << " kill " << m.name << std::endl;
        m.killed = true;
        masterKilled[r] = true;
        ++kills;
      }
    }
  }
  // The bots stop by their own time-out; give them a bounded while to print their summaries.
  const auto hard = start + std::chrono::duration<double>(seconds + 60);
  for (auto& members : table)
    for (auto& m : members)
      while (m.bot && !m.bot->Reap() && Clock::now() < hard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sampleRss();
      }
  const long rssEnd = RssKb(server.pid());
  const long rssPeak = StatusKb(server.pid(), "VmHWM");

  int finished = 0, agreed = 0, doubled = 0, movesLost = 0, repairs = 0, lost = 0, rejoined = 0, orphans = 0;
  std::ofstream findings(work / "findings.log");  // what made a figure bad, for a closer look
  for (auto& members : table) {
    // A room's games by their key (the same on every process, a rejoined one too): the final
    // hashes seen and each process's record of it.
    std::map<std::string, std::set<std::string>> hashes;
    std::map<std::string, std::vector<nlohmann::json>> records;
    for (auto& m : members) {
      if (!m.bot || m.killed) continue;
      const std::string out = m.bot->Output();
      {
        std::ofstream keep(work / ("bot" + std::to_string(m.bot->pid()) + ".out"));
        keep << out;  // what the bot printed, beside its log, for a look at a bad figure
      }
      const auto at = out.rfind("\n{");
      auto j = nlohmann::json::parse(out.substr(at == std::string::npos ? 0 : at + 1), nullptr, false);
      if (j.is_discarded() || !j.is_object()) {
        ++orphans;
        continue;
      }
      lost += j.value("rejoinsTried", 0);
      rejoined += j.value("rejoinsSucceeded", 0);
      int botRepairs = 0;  // the bot's count runs on from game to game
      for (const auto& game : j["games"]) {
        const std::string key = game.value("key", std::string());
        hashes[key].insert(game["hash"].get<std::string>());
        records[key].push_back(game);
        botRepairs = std::max(botRepairs, game.value("repairs", 0));
        for (const auto& twice : zindle::botjudge::MovesAppliedTwice(game)) {
          ++doubled;
          findings << m.name << ": game " << key << ": applied twice " << twice << "\n";
        }
      }
      repairs += botRepairs;
    }
    for (const auto& [key, set] : hashes) {
      ++finished;
      if (set.size() == 1) {
        ++agreed;
      } else {
        findings << "game " << key << ": " << set.size() << " different final hashes\n";
      }
      const int missing = zindle::botjudge::MovesLost(records[key]);
      if (missing > 0) findings << "game " << key << ": " << missing << " moves missing on some process\n";
      movesLost += missing;
    }
  }
  server.Terminate();
  server.Reap(true);

  nlohmann::ordered_json report;
  report["rooms"] = rooms;
  report["seconds"] = seconds;
  report["cuts"] = cuts;
  report["masterKills"] = kills;
  report["gamesFinished"] = finished;
  report["gamesWhoseHashesAgree"] = agreed;
  report["movesAppliedTwice"] = doubled;
  report["movesLost"] = movesLost;
  report["seatsLost"] = lost;
  report["rejoinsSucceeded"] = rejoined;
  report["desyncRepairs"] = repairs;
  report["botsWithoutSummary"] = orphans;
  report["serverRssStartKb"] = rssStart;
  report["serverRssEachMinuteKb"] = rssEachMinute;
  report["serverRssPeakKb"] = rssPeak;
  report["serverRssEndKb"] = rssEnd;
  std::printf("%s\n", report.dump(2).c_str());
  return 0;
}
