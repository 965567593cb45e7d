/*
 * Drives a real BackendManager from a test and records what it does at each edge. SetUp resets the
 * process-wide state, installs the in-memory login service as a transport handler and subscribes
 * to the two login events; the test then scripts handlers, calls Make or LoggedIn, and runs Flush
 * to deliver answers. Results are read back from the transport's calls, the UI log, the events
 * list and the static profile and preferences. Because those statics outlive a test, TearDown
 * resets them again, after the manager is gone.
 */
#pragma once
// A backend client in virtual time against a scripted transport: every call is recorded and
// waits until the test flushes it, like an answer that arrives on a later frame. A tiny in-memory
// login service stands behind "/login" so the login flow runs end to end; any path can be
// scripted to fail.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/BackendManager.h"
#include "backend/BackendTransport.h"
#include "backend/BackendUi.h"
#include "backend/DeviceIdentity.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/Scheduler.h"

namespace zindle::testing {

using nlohmann::json;

inline BackendReply Ok(json data = json::object()) { return BackendReply{std::nullopt, std::move(data)}; }
// The word ends up in the login event text when it is not empty: Fail(RateLimited, 429,
// "RateLimited") is logged as "login failed None RateLimited", while a Fail with just a code adds
// nothing after the type.
inline BackendReply Fail(BackendErrorCode code, int status = 0, std::string word = {}) {
  return BackendReply{BackendError{code, status, std::move(word), "scripted failure", {}}, {}};
}

struct FakeCall {
  std::string path;
  json body;
  std::string ticket;
};

class FakeTransport : public BackendTransport {
 public:
  using Handler = std::function<BackendReply(const FakeCall&)>;
  std::map<std::string, Handler> handlers;  // by path; a path without one answers Ok({})
  std::vector<FakeCall> calls;
  std::map<std::string, DownloadResult> downloads;  // by url; others fail
  std::vector<std::string> downloaded;

  void Call(const std::string& path, json body, const std::string& ticket, Done done, CancellationToken token) override {
    // Recorded when made, not when answered, so a call that is later cancelled still counts. The
    // body is copied here because the next line moves it away.
    calls.push_back({path, body, ticket});
    pending_.push_back({{path, std::move(body), ticket}, std::move(done), std::move(token)});
  }
  // Unlike Call, this answers before it returns and ignores the token, so Flush plays no part in
  // downloads.
  void Download(const std::string& url, std::function<void(DownloadResult)> done, CancellationToken) override {
    downloaded.push_back(url);
    auto it = downloads.find(url);
    DownloadResult r = it != downloads.end() ? it->second : DownloadResult{false, {}, "404"};
    done(std::move(r));
  }

  // Answers every waiting call, and the calls those answers make, in order.
  void Flush() {
    while (!pending_.empty()) {
      // Taken off the queue before its answer is delivered, since done may add calls to the same
      // queue; the loop then answers those too in this Flush.
      auto p = std::move(pending_.front());
      pending_.pop_front();
      // A cancelled call is dropped without running its handler or its done callback.
      if (p.token.IsCancelled()) continue;
      // The handler is looked up at answer time, so replacing one after the call was made but
      // before Flush still changes the answer.
      auto it = handlers.find(p.call.path);
      p.done(it != handlers.end() ? it->second(p.call) : Ok());
    }
  }
  // Cancelled calls are included until a Flush discards them.
  std::size_t Waiting() const { return pending_.size(); }

  std::vector<FakeCall> Calls(const std::string& path) const {
    // Copies, so a result stays usable after calls grows or is cleared.
    std::vector<FakeCall> out;
    for (const auto& c : calls)
      if (c.path == path) out.push_back(c);
    return out;
  }
  std::size_t Count(const std::string& path) const { return Calls(path).size(); }
  // The values written to one player-data key, in order, as "value/permission".
  std::vector<std::string> DataWrites(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& c : Calls("/player/data/update")) {
      // Expects each update body to hold both "data" and "permission". A private achievements list
      // reads back as the JSON text followed by "/private", and an update carrying several keys
      // shows up under each of them.
      if (c.body["data"].contains(key)) out.push_back(c.body["data"][key].get<std::string>() + "/" + c.body["permission"].get<std::string>());
    }
    return out;
  }

 private:
  struct Pending {
    FakeCall call;
    Done done;
    CancellationToken token;
  };
  std::deque<Pending> pending_;
};

// A login service in memory: accounts by title and custom id, each with data and coins.
struct FakeAccounts {
  struct Account {
    std::string id;
    std::string avatarUrl;
    std::map<std::string, std::pair<std::string, bool>> data;  // key -> (value, public)
    std::int64_t coins = 0;
  };
  std::map<std::string, std::map<std::string, Account>> titles;  // title -> customId -> account
  std::map<std::string, std::string> titleData;
  // Numbers just the accounts created through "/login", across all titles. Seeded accounts bring
  // their own id and leave it alone, so the first created one is ACC1 even after a Seed.
  int next = 1;

  void Install(FakeTransport& t) {
    // Holds a pointer to this object, which must outlive the handler. A test that assigns its own
    // "/login" handler replaces the whole service.
    t.handlers["/login"] = [this](const FakeCall& c) {
      auto& byId = titles[c.body["titleId"].get<std::string>()];
      const auto customId = c.body["customId"].get<std::string>();
      bool created = false;
      if (!byId.count(customId)) {
        // Asking without createAccount leaves no account behind, which lets a test look for an
        // earlier account and find none.
        if (!c.body["createAccount"].get<bool>()) return Fail(BackendErrorCode::Rejected, 404, "AccountNotFound");
        byId[customId].id = "ACC" + std::to_string(next++);
        created = true;
      }
      const auto& a = byId[customId];
      // The ticket is built from the account id, so a later call shows which login it belongs to:
      // "ticket-OLD1" or "ticket-ACC1".
      return Ok({{"ticket", "ticket-" + a.id},
                 {"accountId", a.id},
                 {"newlyCreated", created},
                 {"info", Info(a)}});
    };
  }
  json Info(const Account& a) const {
    // Starts as an object so that an account without data gives {} and not null.
    json data = json::object();
    for (const auto& [k, v] : a.data) data[k] = {{"value", v.first}, {"permission", v.second ? "public" : "private"}};
    json td = json::object();
    for (const auto& [k, v] : titleData) td[k] = v;
    return {{"accountInfo", {{"accountId", a.id}, {"displayName", ""}, {"avatarUrl", a.avatarUrl}}},
            {"virtualCurrency", {{"CN", a.coins}}},
            {"statistics", json::array()},
            {"titleData", td},
            {"playerData", data}};
  }
};

struct FakeUi : BackendUi {
  std::vector<std::string> log;
  // The latest dialog is kept whole so a test can press its button with lastOne->onOk().
  std::optional<OneButtonDialog> lastOne;
  std::optional<TwoButtonDialog> lastTwo;
  std::vector<std::string> opened;

  void ShowDialog(OneButtonDialog d) override {
    // The log line is built before the dialog is moved into lastOne, because it reads the keys
    // from it. A lost connection gives "dialog NETWORKERROR/CONNECTFAILED/OK".
    log.push_back("dialog " + std::string(LKeyName(d.title)) + "/" + std::string(LKeyName(d.body)) + "/" +
                  std::string(LKeyName(d.ok)));
    lastOne = std::move(d);
  }
  void ShowDialog(TwoButtonDialog d) override {
    log.push_back("dialog " + std::string(LKeyName(d.title)) + "/" + std::string(LKeyName(d.body)) + "/" +
                  std::string(LKeyName(d.yes)) + "/" + std::string(LKeyName(d.no)));
    lastTwo = std::move(d);
  }
  void HideLoadingScreen() override { log.push_back("hide loading"); }
  void ShowSplashStatus(LKeys s) override { log.push_back("status " + std::string(LKeyName(s))); }
  void ShowLoginScreen() override { log.push_back("login screen"); }
  void QuitApplication() override { log.push_back("quit"); }
  void OpenURL(const std::string& url) override { opened.push_back(url); }
  // Matches whole lines, not parts of them.
  std::size_t Count(const std::string& line) const { return static_cast<std::size_t>(std::count(log.begin(), log.end(), line)); }
};

struct BackendFixture : ::testing::Test {
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  PreferenceStore store;
  // Optional so that SetUp can create it after the resets and TearDown can end it at a chosen
  // point, while the store still exists.
  std::optional<PlayerPreference> prefs;
  FakeTransport transport;
  FakeAccounts accounts;
  FakeUi ui;
  bool reachable = true;
  std::filesystem::path dataDir;
  std::optional<BackendManager> backend;
  std::vector<std::string> events;
  SubscriptionBag subscriptions;

  void SetUp() override {
    Game::ResetState();
    PlayerProfile::Reset();
    prefs.emplace(store);
    // Reads the member on each call, so a test can drop and restore the network by flipping
    // reachable.
    Game::reachabilityProbe = [this] { return reachable; };
    Game::logEnabled = false;
    GameData d;
    d.gameMode = GameMode::Online;
    d.backendTitleID = "OLD";
    d.newBackendTitleID = "NEW";
    d.bundleIdentifier = "com.example.zindle";
    d.guestAvatars = {"Avatars/Guest0", "Avatars/Guest1", "Avatars/Guest2", "Avatars/Guest3"};
    GameData::SetCurrent(d);
    // Test name and process id keep parallel runs from sharing a device-id file; clearing the
    // folder below makes each test start without an id.
    dataDir = std::filesystem::temp_directory_path() /
              ("zindle-backend-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir);
    accounts.Install(transport);
    subscriptions += BackendManager::onLoginEvent.Subscribe(
        [this](bool ok, LoginType type, bool created, const std::optional<BackendError>& error) {
          events.push_back(std::string("login ") + (ok ? "ok " : "failed ") + std::string(EnumName(type)) +
                           (created ? " created" : "") + (error && !error->error.empty() ? " " + error->error : ""));
        });
    subscriptions += BackendManager::onBackendSetupCompleteEvent.Subscribe(
        [this](bool ok) { events.push_back(std::string("setup ") + (ok ? "ok" : "failed")); });
  }
  void TearDown() override {
    // Goes first so that nothing the manager does while it is destroyed reaches the events list.
    subscriptions.Clear();
    backend.reset();
    std::filesystem::remove_all(dataDir);
    // The probe captures this fixture and must not stay behind in the static once the fixture is
    // gone.
    Game::reachabilityProbe = {};
    Game::logEnabled = true;
    GameData::ClearCache();
    PlayerProfile::Reset();
    prefs.reset();
    Game::ResetState();
  }

  BackendManager& Make(BackendManager::Options options = {}) {
    options.dataFolder = dataDir;
    // Destroys any earlier manager before building the new one, so a reference from a previous
    // Make is dead afterwards. The device-id file and the preferences stay, which is how tests
    // imitate a restart.
    backend.emplace(transport, ui, scheduler, std::move(options));
    return *backend;
  }
  // The account this device's id has on `title` (its id made now when it has none yet).
  FakeAccounts::Account& Seed(const std::string& title, const std::string& accountId) {
    // The key has to equal the customId sent at login, so it is derived from the same device-id
    // file. The returned reference stays good while accounts are added, until the titles map is
    // cleared.
    auto& a = accounts.titles[title][DeviceIdentity::CustomIdFrom(DeviceIdentity::LoadOrCreate(dataDir).deviceId)];
    a.id = accountId;
    return a;
  }
  // A device that logged in before on the current title: logs it in and clears the record.
  BackendManager& LoggedIn(BackendManager::Options options = {}) {
    auto& b = Make(std::move(options));
    b.Login(LoginType::Guest);
    transport.Flush();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(b.loggedInToCurrentSession());
    transport.calls.clear();
    events.clear();
    ui.log.clear();
    return b;
  }
};

}  // namespace zindle::testing
