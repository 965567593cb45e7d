// The voice chat manager of this process in a room's channel with a zindle-voice process as the
// other member, through a real zindle-server: the remote switch and the player's consent, the
// participants' records (one per participant, its mute kept when it joins again), muting the own
// microphone before the channel has shown it, and every speaking mark switched off when the
// channel's audio drops.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/ChildProcess.h"
#include "chat/VoiceChatManager.h"
#include "core/Game.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/PreferenceStore.h"
#include "platform/Scheduler.h"

namespace zindle::testing {
namespace {

namespace fs = std::filesystem;

// Voice tokens over HTTP with this process's session ticket.
class Tokens final : public VoiceTokenSource {
 public:
  // Keeps a reference, so the client must outlive this object; the fixture declares http_ before
  // tokens_ for that reason. The url and ticket stay empty until SetUp has started the server and
  // logged in.
  explicit Tokens(HttpClient& http) : http_(http) {}
  std::string url;
  std::string ticket;
  int asked = 0;
  void RequestVoiceToken(const std::string& room, std::function<void(std::optional<VoiceToken>)> done) override {
    ++asked;
    HttpRequest req;
    req.method = "POST";
    req.url = url + "/voice/token";
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + ticket}};
    req.body = nlohmann::json{{"room", room}}.dump();
    // The request finishes after this method has returned, so the callback is moved into the
    // handler to stay alive. A failed status or a body that is not JSON reaches the caller as an
    // empty optional.
    http_.Send(std::move(req), [done = std::move(done)](HttpResponse res) {
      auto body = res.Json();
      if (!res.Ok() || !body) return done(std::nullopt);
      VoiceToken t{body->value("token", ""), *voice::KeyFromHex(body->value("sessionKey", "")), std::nullopt, {}};
      t.relayPort = body->at("relayPort").get<std::uint16_t>();
      done(std::move(t));
    });
  }

 private:
  HttpClient& http_;
};

// Runs the manager in this process against a server and a second member in child processes.
// Nothing here advances by itself: tests have to call Pump to run the main loop. Membership of the
// room comes from a file that StartOther fills in.
class VoiceChatManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id and the counter keep test runs in parallel and tests in one process apart. A
    // directory left over from an earlier process with the same id is removed first.
    dir_ = fs::temp_directory_path() / ("zindle-vcm-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "members").close();
    // Port 0 lets the system pick a free port, so the real one has to be read from the line the
    // server prints: everything after its last colon.
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        Binary("server/zindle-server").string(), "--port", "0", "--data", (dir_ / "data").string(), "--title",
        "zindle-main", "--rate-per-address", "0", "--login-rate-per-address", "0", "--voice-members-file",
        (dir_ / "members").string()},
        ChildProcess::Stderr::Discard);
    const std::string line = server_->WaitForLine("zindle-server listening on");
    ASSERT_FALSE(line.empty());
    url_ = "http://127.0.0.1:" + line.substr(line.rfind(':') + 1);
    tokens_.url = url_;
    prefs_.emplace(store_);
    // This must be the room that StartOther passes to the other process and writes into the
    // members file, or the two would not meet.
    Game::roomName = "ROOM1";
    // This process's player.
    HttpRequest req;
    req.method = "POST";
    req.url = url_ + "/login";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = nlohmann::json{{"titleId", "zindle-main"}, {"customId", "device-me"}, {"createAccount", true}}.dump();
    bool done = false;
    http_.Send(std::move(req), [&](HttpResponse res) {
      // Set before the assertion, which on failure leaves just this lambda. The wait below then
      // ends at once instead of running into its timeout.
      done = true;
      auto body = res.Json();
      ASSERT_TRUE(res.Ok() && body);
      tokens_.ticket = body->value("ticket", "");
      me_ = body->value("accountId", "");
    });
    ASSERT_TRUE(Pump([&] { return done; }, 10));
    // The account id comes from the login answer, so this has to follow the wait above.
    PlayerProfile::backendID(me_);
    // The switch is passed as a function, not as a value, so a test can flip switchOn_ after the
    // manager has been built.
    manager_ = std::make_unique<VoiceChatManager>(loop_, tokens_, VoiceDevices{}, [this] { return switchOn_; });
    // Each event is stored as the account name followed by 1 for speech starting or 0 for speech
    // ending, so tests can search for an exact string.
    events_ += manager_->OnSpeechDetectedEvent.Subscribe(
        [this](const std::string& name, const std::string&, bool on, double) { speech_.push_back(name + (on ? " 1" : " 0")); });
  }
  void TearDown() override {
    // The manager goes first, while the loop, the token source and the server it works with still
    // exist. The profile and the game state are static and would otherwise carry over into the
    // next test.
    manager_.reset();
    events_.Clear();
    other_.reset();
    server_.reset();
    prefs_.reset();
    PlayerProfile::Reset();
    Game::ResetState();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The condition is checked before the deadline and before a frame is run, so one that already
  // holds returns true without any frame. False means that the time ran out. Frames run on the
  // calling thread, about 5 ms apart.
  bool Pump(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      loop_.RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The other member (a zindle-voice process) and both of us seated in the room.
  std::string StartOther(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {Binary("tools/zindle-voice/zindle-voice").string(), "--server", url_,
                                     "--device-id", "device-other", "--room", "ROOM1", "--seconds", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    other_ = std::make_unique<ChildProcess>(std::move(args), ChildProcess::Stderr::Discard);
    // The prefix "account " is 8 characters long, so "account abc" gives "abc".
    const std::string account = other_->WaitForLine("account ").substr(8);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // rename. The rename replaces the old file in one step, and the server never reads half a
    // list.
    std::ofstream(dir_ / "members.tmp") << me_ << " ROOM1\n" << account << " ROOM1\n";
    fs::rename(dir_ / "members.tmp", dir_ / "members");
    return account;
  }
  std::size_t RecordsOf(const std::string& account) const {
    std::size_t n = 0;
    // The comparison adds 1 for each match, so a duplicate record shows up as 2 instead of being
    // hidden by a lookup that stops at the first.
    for (const auto& r : manager_->playersData()) n += r.participant->accountName == account;
    return n;
  }

  fs::path dir_;
  std::string url_, me_;
  std::unique_ptr<ChildProcess> server_, other_;
  // The order of these members matters: each of the scheduler, the loop, the HTTP client and the
  // token source is built from the one before it, and they are destroyed in reverse.
  SteadyClock clock_;
  Scheduler scheduler_{clock_};
  MainLoop loop_{scheduler_};
  HttpClient http_{loop_};
  Tokens tokens_{http_};
  PreferenceStore store_;
  std::optional<PlayerPreference> prefs_;
  bool switchOn_ = true;
  std::unique_ptr<VoiceChatManager> manager_;
  SubscriptionBag events_;
  std::vector<std::string> speech_;
};

TEST_F(VoiceChatManagerTest, NothingWithoutTheSwitchOrTheConsent) {
  // One condition is withheld at a time, here the switch with consent given and below the consent
  // with the switch on, so each refusal has a single cause.
  switchOn_ = false;
  VoiceChatManager::SetMicPermission(true);
  manager_->Init();
  EXPECT_FALSE(manager_->isInitialized());
  switchOn_ = true;
  VoiceChatManager::SetMicPermission(false);
  manager_->Init();
  EXPECT_FALSE(manager_->isInitialized()) << "no consent: no voice chat in this game";
  EXPECT_FALSE(manager_->hasMicPermission());
  manager_->ToggleMuteLocalPlayer(true);  // nothing to mute: nothing happens
  EXPECT_EQ(manager_->localParticipant(), nullptr);
}

TEST_F(VoiceChatManagerTest, ParticipantsKeepOneRecordAndTheirMuteAcrossAJoinAgain) {
  VoiceChatManager::SetMicPermission(true);
  const std::string other = StartOther();
  // The call is not remembered for later: once the channel shows the local participant, localMute
  // is still false.
  manager_->ToggleMuteLocalPlayer(true);  // before the channel has shown us: nothing happens
  manager_->Init();
  // Both participants have to be there, as the steps below use the other's record as well as the
  // local one.
  ASSERT_TRUE(Pump([&] { return RecordsOf(other) == 1 && manager_->localParticipant(); }, 15))
      << "login state " << static_cast<int>(manager_->LoginState);
  EXPECT_TRUE(manager_->isLoggedIn());
  EXPECT_FALSE(manager_->localParticipant()->localMute);
  EXPECT_EQ(manager_->channelSession(), "ROOM1");
  auto record = manager_->GetVoicePlayerData(other);
  ASSERT_TRUE(record);
  manager_->ToggleMutePlayer(record->participant, 1, true);
  // A copy of the id, so it can be compared after the participant has left and come back.
  const std::string id = record->participant->participantId;

  // The other member comes back on a new connection (a restart): the same participant, still
  // muted, one record.
  other_.reset();
  // The new process uses the same device id and so logs in to the same account. That is why the
  // returned name is not needed and the earlier one still finds the record.
  StartOther();
  ASSERT_FALSE(other_->WaitForLine("joined", 15).empty());
  // The condition never holds, so this is a plain wait of 1.5 seconds that keeps running frames.
  // Waiting for the other process's output did not run the loop, so the manager still has to take
  // in the leave and the join.
  Pump([] { return false; }, 1.5);
  EXPECT_EQ(RecordsOf(other), 1u);
  record = manager_->GetVoicePlayerData(other);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->participant->participantId, id);
  EXPECT_TRUE(record->isMuted);
  EXPECT_TRUE(record->participant->localMute);

  // The relay goes away: nobody shows speech any more, and the session is dropped.
  speech_.clear();
  server_.reset();
  ASSERT_TRUE(Pump([&] { return !manager_->isInitialized(); }, 12));
  EXPECT_NE(std::find(speech_.begin(), speech_.end(), other + " 0"), speech_.end());
  EXPECT_EQ(manager_->LoginState, VoiceLoginState::LoggedOut);
}

TEST_F(VoiceChatManagerTest, ALogoutLeavesTheChannelAndInitJoinsItAgain) {
  // What the room manager does around a lost room connection.
  VoiceChatManager::SetMicPermission(true);
  const std::string other = StartOther();
  manager_->Init();
  ASSERT_TRUE(Pump([&] { return RecordsOf(other) == 1 && manager_->localParticipant(); }, 15));
  const std::string id = manager_->localParticipant()->participantId;
  int loggedOut = 0;
  events_ += manager_->OnUserLoggedOutEvent.Subscribe([&] { ++loggedOut; });
  // No frames are run before the checks below, so Logout has to raise the event and reset the
  // state before it returns.
  manager_->Logout();
  EXPECT_EQ(loggedOut, 1);
  EXPECT_FALSE(manager_->isInitialized());
  EXPECT_EQ(manager_->LoginState, VoiceLoginState::LoggedOut);
  manager_->Logout();  // once is enough
  EXPECT_EQ(loggedOut, 1);
  // The loop is not pumped here either, so the leave has to reach the relay without another frame
  // in this process.
  ASSERT_FALSE(other_->WaitForLine("removed " + me_, 5).empty()) << "the relay told the other member at once";

  manager_->Init();
  // Init returns with the login still under way; the frames run by Pump complete it.
  EXPECT_EQ(manager_->LoginState, VoiceLoginState::LoggingIn);
  ASSERT_TRUE(Pump([&] { return manager_->isLoggedIn() && manager_->localParticipant(); }, 15));
  EXPECT_EQ(manager_->localParticipant()->participantId, id) << "the same participant in the channel";
  EXPECT_EQ(RecordsOf(other), 1u);
  // The local player has a record of its own, and joining again must not add a second one.
  EXPECT_EQ(RecordsOf(me_), 1u);
  ASSERT_FALSE(other_->WaitForLine("added " + me_, 5).empty());
}

}  // namespace
}  // namespace zindle::testing
