/*
 * Runs the login from the first request to the finished setup and checks the requests sent, the
 * events raised, the dialogs shown and the values left in profile and preferences. What the device
 * remembers picks the path: a fresh install goes straight to the current title, while a device
 * that logged in before but has not migrated asks the old title first, then the current one, then
 * requests the migration. Answers arrive at transport.Flush(), so expectations on results come
 * after it. A restart is imitated by dropping the manager and resetting the profile while
 * preferences and the device id stay.
 */
#include <gtest/gtest.h>

#include "BackendFixture.h"
#include "backend/DeviceIdentity.h"

namespace zindle::testing {
namespace {

using LoginFlowTest = BackendFixture;

TEST_F(LoginFlowTest, FirstLoginCreatesTheAccountAndProcessesTheAnswerInOrder) {
  accounts.titleData = {{"showbanner", "false"}};
  PlayerPreference::playerName("Ada Lovelace");
  PlayerPreference::avatarIndex(2);
  // A device balance that differs from the new account's 0, so the checks below can tell which of
  // the two won.
  PlayerPreference::coins(40);
  auto& b = Make();
  b.Login(LoginType::Guest);
  EXPECT_TRUE(events.empty());  // nothing before the answer arrives
  transport.Flush();

  // The login event comes before the setup event, and the whole list is compared, so an extra
  // event would fail too.
  EXPECT_EQ(events, (std::vector<std::string>{"login ok Guest created", "setup ok"}));
  ASSERT_EQ(transport.Count("/login"), 1u);  // a fresh install never asks the earlier title
  const auto login = transport.Calls("/login")[0];
  EXPECT_EQ(login.body["titleId"], "NEW");
  EXPECT_TRUE(login.body["createAccount"].get<bool>());
  EXPECT_EQ(login.body["customId"].get<std::string>().size(), DeviceIdentity::kMaxCustomIdLength);
  EXPECT_TRUE(login.ticket.empty());

  EXPECT_TRUE(b.loggedInToCurrentSession());
  EXPECT_TRUE(b.isNewAccount());
  EXPECT_EQ(PlayerProfile::backendID(), "ACC1");
  EXPECT_TRUE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);
  EXPECT_TRUE(PlayerPreference::didMigrate());
  EXPECT_FALSE(Game::showBanner);
  EXPECT_EQ(ui.Count("status LOGGINGIN"), 1u);

  // Every later call carries the ticket of this login.
  for (const auto& c : transport.calls) {
    if (c.path != "/login") {
      EXPECT_EQ(c.ticket, "ticket-ACC1") << c.path;
    }
  }
  EXPECT_EQ(transport.Calls("/account/display-name").at(0).body["displayName"], "Ada Lovelace");
  EXPECT_EQ(PlayerPreference::playerName(), "Ada");  // the first word, once the service took it
  EXPECT_EQ(transport.Calls("/account/avatar-url").at(0).body["avatarUrl"], "2");
  EXPECT_EQ(transport.Count("/title/news"), 1u);
  // The server's balance is the one shown: the device's 40 were never the server's.
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);
  // The stored balance is overwritten as well: 40 becomes 0.
  EXPECT_EQ(PlayerPreference::coins(), 0);
  // A fresh achievement set is written; XP is the server's to write.
  EXPECT_TRUE(transport.DataWrites("playerXP").empty());
  EXPECT_EQ(transport.DataWrites("achievements").size(), 1u);

  // The second start finds the same account with the same id.
  const auto customId = login.body["customId"];
  // Manager and profile go, preferences and the device-id file remain, so the same customId must
  // come out again.
  backend.reset();
  PlayerProfile::Reset();
  auto& again = Make();
  again.Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(transport.Calls("/login").back().body["customId"], customId);
  // Events from the first start are still in the list, so just the last one is looked at.
  EXPECT_EQ(events.back(), "setup ok");
  EXPECT_FALSE(again.isNewAccount());
  EXPECT_EQ(PlayerProfile::backendID(), "ACC1");
}

// The order matters here: the old title's login yields the ticket that the migration request
// carries in its body, and the new title's login yields the one it is sent with.
TEST_F(LoginFlowTest, AnUpgradingDeviceCarriesTheOldAccountOverOnce) {
  auto& a = Seed("OLD", "OLD1");
  a.avatarUrl = "3";
  a.coins = 120;
  const std::string oldAchievements =
      R"({"achievements":[{"achievementID":"win1game","completedSteps":1,"stepsToComplete":1,"completed":true}]})";
  a.data = {{"achievements", {oldAchievements, false}},
            {"gamesPlayed", {"12", false}},
            {"playerXP", {"900", false}},
            {"winCount", {"4", false}}};
  transport.handlers["/account/migrate"] = [&](const FakeCall& c) {
    EXPECT_EQ(c.body["fromTicket"], "ticket-OLD1");
    EXPECT_EQ(c.ticket, "ticket-ACC1");
    // Works on a copy: the stored new account keeps 0 coins and just this reply reports 120. The
    // new title has exactly one account by now, because its login comes before the migration
    // request.
    FakeAccounts::Account migrated = accounts.titles["NEW"].begin()->second;
    migrated.coins = 120;
    migrated.avatarUrl = "3";
    return Ok({{"migrated", true}, {"info", accounts.Info(migrated)}});
  };
  // Logged in before but not migrated is the combination that makes the login ask the old title
  // first.
  PlayerPreference::isLoggedIn(true);
  PlayerPreference::didMigrate(false);
  PlayerPreference::loginType(LoginType::Guest);
  // Differs from the old account's 120, so the balance checks show that the device's value was
  // replaced.
  PlayerPreference::coins(10);

  auto& b = Make();
  b.Login(LoginType::Guest);
  transport.Flush();

  ASSERT_EQ(transport.Count("/login"), 2u);
  EXPECT_EQ(transport.Calls("/login")[0].body["titleId"], "OLD");
  EXPECT_FALSE(transport.Calls("/login")[0].body["createAccount"].get<bool>());
  EXPECT_EQ(transport.Calls("/login")[1].body["titleId"], "NEW");
  EXPECT_EQ(transport.Count("/account/migrate"), 1u);
  // Two logins were sent but one is announced; the old title's login raises no event.
  EXPECT_EQ(events, (std::vector<std::string>{"login ok Guest created", "setup ok"}));
  EXPECT_EQ(ui.Count("dialog ALERT/MIGRATEMSG/OK"), 1u);
  EXPECT_TRUE(PlayerPreference::didMigrate());

  EXPECT_EQ(PlayerProfile::totalCoins(), 120);
  EXPECT_EQ(PlayerPreference::coins(), 120);
  // Adding the two counts checks in one go that the balance was corrected in neither direction.
  EXPECT_EQ(transport.Count("/currency/add") + transport.Count("/currency/subtract"), 0u);  // already equal
  EXPECT_EQ(PlayerPreference::avatarIndex(), 3);
  // The migration reply carries no player data, so XP, games, wins and achievements here come from
  // the answer to the old title's login.
  EXPECT_EQ(PlayerProfile::playerXP(), 900);
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 12);
  EXPECT_EQ(PlayerProfile::winCount(), 4);
  ASSERT_FALSE(b.achievements().achievementsData().achievements.empty());
  // The stored list has a single entry, yet it sits at index 3: loading places it where the
  // default achievement list has it and fills in the others.
  const auto* win = &b.achievements().achievementsData().achievements[3];
  EXPECT_EQ(win->achievementID, "win1game");
  EXPECT_TRUE(win->completed);

  // The service copied the three counts itself; the device writes none of them.
  scheduler.AdvanceBy(2.0);
  transport.Flush();
  for (const char* key : {"gamesPlayed", "playerXP", "winCount"}) EXPECT_TRUE(transport.DataWrites(key).empty()) << key;

  // The next start goes straight to the current title and shows nothing.
  backend.reset();
  PlayerProfile::Reset();
  // Cleared so that the counts below cover the second start alone.
  transport.calls.clear();
  ui.log.clear();
  Make().Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(transport.Count("/login"), 1u);
  EXPECT_EQ(transport.Count("/account/migrate"), 0u);
  EXPECT_EQ(ui.Count("dialog ALERT/MIGRATEMSG/OK"), 0u);
}

TEST_F(LoginFlowTest, AnAccountMovedBeforeOrAMissingOldAccountCarriesNothing) {
  for (bool oldExists : {true, false}) {
    SCOPED_TRACE(oldExists ? "moved before" : "no old account");
    // Removes the account created in the first round; otherwise the second round would log in to
    // an existing one.
    accounts.titles.clear();
    if (oldExists) {
      auto& a = Seed("OLD", "OLD1");
      a.coins = 500;
      a.data = {{"playerXP", {"700", false}}};
    }
    // Answers the first round only. Without an old account there is no old ticket and the request
    // is not sent.
    transport.handlers["/account/migrate"] = [](const FakeCall&) {
      return Fail(BackendErrorCode::Rejected, 409, "AlreadyMigrated");
    };
    PlayerProfile::Reset();
    PlayerPreference::isLoggedIn(true);
    PlayerPreference::didMigrate(false);
    PlayerPreference::coins(25);
    ui.log.clear();
    transport.calls.clear();
    // Replaces the manager of the previous round; the device id stays the same in both.
    auto& b = Make();
    b.Login(LoginType::Guest);
    transport.Flush();
    EXPECT_EQ(transport.Count("/login"), 2u);
    EXPECT_EQ(transport.Count("/account/migrate"), oldExists ? 1u : 0u);
    EXPECT_EQ(ui.Count("dialog ALERT/MIGRATEMSG/OK"), 0u);
    EXPECT_EQ(PlayerProfile::totalCoins(), 0);  // the new account's balance, not the device's 25
    // The old login did deliver 700 XP in the first round, but a refused migration means it must
    // not be applied.
    EXPECT_EQ(PlayerProfile::playerXP(), 0);
    // Set even though nothing was carried over, so the old title counts as dealt with.
    EXPECT_TRUE(PlayerPreference::didMigrate());
    EXPECT_TRUE(b.loggedInToCurrentSession());
  }
}

TEST_F(LoginFlowTest, FailedLoginsAnswerByWhatTheDeviceKnows) {
  transport.handlers["/login"] = [](const FakeCall&) { return Fail(BackendErrorCode::ServiceUnavailable); };

  // Never logged in: the connection dialog, whose button shows the login screen.
  auto& b = Make();
  b.Login(LoginType::Guest);
  transport.Flush();
  // A failed login reports the type None, not the Guest that was asked for. The error has no word,
  // so nothing follows.
  EXPECT_EQ(events, (std::vector<std::string>{"login failed None"}));
  EXPECT_FALSE(b.loggedInToCurrentSession());
  EXPECT_EQ(ui.log.back(), "dialog NETWORKERROR/CONNECTFAILED/OK");
  EXPECT_EQ(ui.Count("hide loading"), 1u);
  // Presses the dialog's button; the login screen must come from this callback and not earlier.
  ui.lastOne->onOk();
  EXPECT_EQ(ui.log.back(), "login screen");

  // Any other refusal for a new player shows nothing here (the intro screen handles it).
  transport.handlers["/login"] = [](const FakeCall&) { return Fail(BackendErrorCode::RateLimited, 429, "RateLimited"); };
  ui.log.clear();
  events.clear();
  // The same manager is used again, so a failed login must not block another attempt.
  b.Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(events, (std::vector<std::string>{"login failed None RateLimited"}));
  // The status line is the whole log: no dialog, and no hiding of the loading screen either.
  EXPECT_TRUE(ui.log.size() == 1 && ui.log[0] == "status LOGGINGIN");

  // Logged in before: setup completes unsuccessfully and the device's data carry on.
  PlayerPreference::isLoggedIn(true);
  PlayerPreference::coins(77);
  transport.handlers["/login"] = [](const FakeCall&) { return Fail(BackendErrorCode::ServiceUnavailable); };
  events.clear();
  b.Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(events, (std::vector<std::string>{"login failed None", "setup failed"}));
  // With no answer from the server, the balance falls back to the 77 stored on the device.
  EXPECT_EQ(PlayerProfile::totalCoins(), 77);
  b.SetupGameSpecificStats();  // no login this run: the device's counts stay
  // -1 is the count before one has been loaded, as opposed to a real 0.
  EXPECT_EQ(PlayerProfile::gamesPlayed(), -1);
  EXPECT_EQ(transport.Count("/player/data/update"), 0u);
}

TEST_F(LoginFlowTest, NoNetworkShowsTheDialogAndQuitsAndLoginTypesPickTheirPath) {
  reachable = false;
  auto& b = Make();
  b.Login(LoginType::Guest);
  // The whole log is compared, so not even the login status may appear before the dialog.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"dialog NONET/CHECKCONNECTION/OK"}));
  ui.lastOne->onOk();
  EXPECT_EQ(ui.log.back(), "quit");
  EXPECT_TRUE(transport.calls.empty());
  reachable = true;

  // One row of the table: the type asked for, what the device remembers, and how many "/login"
  // calls must follow.
  struct Case {
    LoginType type;
    bool didMigrate;
    bool loggedInBefore;
    std::size_t logins;
  };
  const Case cases[] = {
      {LoginType::Facebook, true, true, 1},   // a migrated social login signs in as the guest
      {LoginType::Facebook, false, true, 0},  // not migrated: nothing happens
      {LoginType::Apple, false, false, 1},
      {LoginType::Apple, false, true, 0},
      {LoginType::None, true, false, 0},
  };
  for (const auto& c : cases) {
    // Set anew for each row, because a successful login in an earlier row changes both
    // preferences.
    PlayerPreference::didMigrate(c.didMigrate);
    PlayerPreference::isLoggedIn(c.loggedInBefore);
    transport.calls.clear();
    b.Login(c.type);
    transport.Flush();
    EXPECT_EQ(transport.Count("/login"), c.logins) << EnumName(c.type) << c.didMigrate << c.loggedInBefore;
  }
}

TEST_F(LoginFlowTest, TheAnswerFillsAvatarXpStatsAndNews) {
  transport.handlers["/title/news"] = [](const FakeCall& c) {
    EXPECT_EQ(c.body["count"], 1);
    return Ok({{"news", json::array({{{"title", "Weekend"}, {"body", "Double coins"}}})}});
  };
  auto& seed = Seed("NEW", "ACC9");
  seed.avatarUrl = "1";
  seed.coins = 60;
  // The win count is deliberately not a number; it must end up as 0 further down without
  // disturbing the other two values.
  seed.data = {{"playerXP", {"450", false}}, {"gamesPlayed", {"8", false}}, {"winCount", {"x", false}}};
  auto& b = Make();
  b.Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(b.titleNewsTitle(), "Weekend");
  EXPECT_EQ(b.titleNewsBody(), "Double coins");
  EXPECT_EQ(PlayerPreference::avatarIndex(), 1);  // taken from the account, and written back
  // The last such call is checked, since the value written back is the one that counts.
  EXPECT_EQ(transport.Calls("/account/avatar-url").back().body["avatarUrl"], "1");
  EXPECT_EQ(PlayerProfile::playerXP(), 450);
  EXPECT_EQ(PlayerProfile::totalCoins(), 60);  // the device had no balance yet
  EXPECT_EQ(PlayerPreference::coins(), 60);
  EXPECT_EQ(PlayerProfile::gamesPlayed(), -1);  // games and wins wait for the intro screen
  b.SetupGameSpecificStats();
  // The value was already in the login answer; SetupGameSpecificStats applies it without a Flush
  // in between.
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 8);
  EXPECT_EQ(PlayerProfile::winCount(), 0);
  b.SetupGameSpecificStats();  // once per run
  transport.Flush();
  EXPECT_TRUE(transport.DataWrites("gamesPlayed").empty());  // the server's to write
  bool found = false;
  // Answered from the data received at login: the callback runs before the call returns, so found
  // can be checked without a Flush.
  b.GetLocalPlayerTitleData("playerXP", [&](bool ok, const std::string& v) { found = ok && v == "450"; });
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zindle::testing
