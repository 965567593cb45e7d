// The backend end to end: a real zindle-server process on loopback, spoken to over HTTP, on
// each store. Its clock is a file the test writes, so weeks can pass in a moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/backend/SessionTicket.h"
#include "tests/server/BackendServerFixture.h"

namespace zindle::server {
namespace {

class BackendServerTest : public BackendServerFixture {};

INSTANTIATE_TEST_SUITE_P(Stores, BackendServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& p) { return p.param; });

TEST_P(BackendServerTest, FirstLoginCreatesTheAccountAndTheNextFindsIt) {
  auto missing = client_->Post("/login", {{"titleId", "NEW"}, {"customId", "device-A"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["error"], "AccountNotFound");

  auto first = client_->Post("/login", {{"titleId", "NEW"}, {"customId", "device-A"}, {"createAccount", true}});
  ASSERT_EQ(first.status, 200) << first.raw.body();
  EXPECT_TRUE(first.body["newlyCreated"]);
  EXPECT_GT(first.body["ticketExpiresAt"].get<std::int64_t>(), kStart);
  const json& info = first.body["info"];
  EXPECT_EQ(info["accountInfo"]["accountId"], first.body["accountId"]);
  EXPECT_EQ(info["virtualCurrency"]["CN"], 0);
  EXPECT_TRUE(info["playerData"].is_object());
  EXPECT_TRUE(info["titleData"].is_object());
  EXPECT_TRUE(info["statistics"].is_array());

  auto second = client_->Post("/login", {{"titleId", "NEW"}, {"customId", "device-A"}, {"createAccount", true}});
  ASSERT_EQ(second.status, 200);
  EXPECT_FALSE(second.body["newlyCreated"]);
  EXPECT_EQ(second.body["accountId"], first.body["accountId"]);

  auto unknownTitle = client_->Post("/login", {{"titleId", "NOPE"}, {"customId", "device-A"}, {"createAccount", true}});
  EXPECT_EQ(unknownTitle.status, 404);
  EXPECT_EQ(unknownTitle.body["error"], "TitleNotFound");
  auto badId = client_->Post("/login", {{"titleId", "NEW"}, {"customId", "has blank"}, {"createAccount", true}});
  EXPECT_EQ(badId.status, 400);
}

TEST_P(BackendServerTest, AnOldTitleAccountIsCarriedOverOnce) {
  // What an earlier version of the game left on the old title.
  Session oldApp = Login("device-M", "OLD");
  Grant(oldApp, 120);
  Ok("/account/avatar-url", {{"avatarUrl", "3"}}, oldApp);
  Ok("/player/data/update", {{"data", {{"achievements", "{\"achievements\":[]}"}}}}, oldApp);
  PlayGames(oldApp, 3, true);  // 3 games, 3 wins, 3 * 300 XP

  // The upgraded game: read the old account, log in to the new title, move the account.
  Session old = Login("device-M", "OLD", false);
  EXPECT_EQ(old.info["virtualCurrency"]["CN"], 120);
  EXPECT_EQ(old.info["playerData"]["playerXP"]["value"], "900");
  EXPECT_EQ(old.info["accountInfo"]["avatarUrl"], "3");
  Session fresh = Login("device-M", "NEW");
  EXPECT_NE(fresh.accountId, old.accountId);

  json moved = Ok("/account/migrate", {{"fromTicket", old.ticket}}, fresh);
  EXPECT_TRUE(moved["migrated"]);
  EXPECT_EQ(moved["info"]["virtualCurrency"]["CN"], 120);
  EXPECT_EQ(moved["info"]["accountInfo"]["avatarUrl"], "3");
  for (const char* key : {"achievements", "gamesPlayed", "playerXP", "winCount"}) {
    EXPECT_EQ(moved["info"]["playerData"][key]["value"], old.info["playerData"][key]["value"]) << key;
    EXPECT_EQ(moved["info"]["playerData"][key]["permission"], "public") << key;
  }

  // A second attempt copies nothing, even after the new account has spent.
  EXPECT_EQ(moved["info"]["economy"]["xp"], 900);
  EXPECT_EQ(moved["info"]["economy"]["winCount"], 3);
  // What the old account had reached was paid by the old title; what it had not is still to come.
  EXPECT_EQ(Call("/achievements/claim", {{"achievementId", "win1game"}}, fresh.ticket).body["error"], "AlreadyPaid");
  EXPECT_EQ(Call("/achievements/claim", {{"achievementId", "win5games"}}, fresh.ticket).body["error"], "NotReached");
  for (int i = 0; i < 4; ++i) Ok("/coins/undo", json::object(), fresh);
  auto again = Call("/account/migrate", {{"fromTicket", old.ticket}}, fresh.ticket);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "AlreadyMigrated");
  EXPECT_EQ(Coins(fresh), 100);
  EXPECT_EQ(Coins(old), 120);

  Session sameTitle = Login("device-N", "NEW");
  auto wrong = Call("/account/migrate", {{"fromTicket", sameTitle.ticket}}, fresh.ticket);
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body["error"], "SameTitle");
}

TEST_P(BackendServerTest, ATicketActsOnlyOnItsOwnAccount) {
  Session a = Login("device-A");
  Session b = Login("device-B");
  Ok("/player/data/update", {{"data", {{"facebookID", "5"}}}, {"permission", "public"}}, b);
  Ok("/player/data/update", {{"data", {{"achievements", "700"}}}}, b);
  Grant(b, 50);

  struct Attempt {
    const char* path;
    json body;
  };
  const Attempt attempts[] = {
      {"/player/data/update", {{"accountId", b.accountId}, {"data", {{"facebookID", "0"}}}}},
      {"/coins/undo", {{"accountId", b.accountId}}},
      {"/wheel/spin", {{"accountId", b.accountId}, {"kind", "paid"}}},
      {"/account/display-name", {{"accountId", b.accountId}, {"displayName", "mine now"}}},
      {"/statistics/update", {{"accountId", b.accountId}, {"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", 1}}}}}},
      {"/friends/add", {{"accountId", b.accountId}, {"friendAccountId", a.accountId}}},
  };
  for (const auto& attempt : attempts) {
    auto r = Call(attempt.path, attempt.body, a.ticket);
    EXPECT_EQ(r.status, 403) << attempt.path;
    EXPECT_EQ(r.body["error"], "Forbidden") << attempt.path;
  }
  EXPECT_EQ(Coins(b), 50);
  json bData = Ok("/player/data/get", json::object(), b)["data"];
  EXPECT_EQ(bData["facebookID"]["value"], "5");
  EXPECT_EQ(bData["achievements"]["value"], "700");

  // Others are seen through their public values only.
  json seen = Ok("/player/data/get", {{"accountId", b.accountId}}, a);
  EXPECT_EQ(seen["data"].size(), 1u);
  EXPECT_EQ(seen["data"]["facebookID"]["value"], "5");
  // An account of another title is not there at all.
  Session elsewhere = Login("device-C", "OLD");
  EXPECT_EQ(Call("/player/profile", {{"accountId", b.accountId}}, elsewhere.ticket).status, 404);
  EXPECT_EQ(Call("/player/data/get", {{"accountId", b.accountId}}, elsewhere.ticket).status, 404);
}

TEST_P(BackendServerTest, ForgedAndExpiredTicketsAreRefused) {
  Session a = Login("device-A");
  Session b = Login("device-B");
  const TicketSigner stranger(std::string(32, 'x'));
  const std::int64_t later = kStart + 3600;
  auto swapAccount = a.ticket;
  swapAccount.replace(swapAccount.find(a.accountId), a.accountId.size(), b.accountId);
  auto longer = a.ticket;
  const std::string expiry = std::to_string(kStart + 24 * 3600);
  longer.replace(longer.find(expiry), expiry.size(), std::to_string(kStart + 999 * 3600));
  auto flipped = a.ticket;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  auto padded = a.ticket;  // the same expiry written another way, under the original signature
  padded.replace(padded.find(expiry), expiry.size(), "00" + expiry);

  struct Case {
    const char* what;
    std::string header;  // the whole Authorization value; empty: none
    const char* error;
  };
  const Case cases[] = {
      {"no ticket", "", "TicketMissing"},
      {"another scheme", "Basic " + a.ticket, "TicketMissing"},
      {"garbage", "Bearer hello", "TicketInvalid"},
      {"account swapped", "Bearer " + swapAccount, "TicketInvalid"},
      {"expiry stretched", "Bearer " + longer, "TicketInvalid"},
      {"mac changed", "Bearer " + flipped, "TicketInvalid"},
      {"expiry with leading zeros", "Bearer " + padded, "TicketInvalid"},
      {"signed with another secret", "Bearer " + stranger.Issue({b.accountId, "NEW", later}), "TicketInvalid"},
  };
  for (const auto& c : cases) {
    HttpRequest req{http::verb::post, "/coins/undo", 11};
    if (!c.header.empty()) req.set(http::field::authorization, c.header);
    req.body() = json::object().dump();
    auto r = client_->Send(std::move(req));
    EXPECT_EQ(r.status, 401) << c.what;
    EXPECT_EQ(r.body["error"], c.error) << c.what;
  }
  EXPECT_EQ(Coins(b), 0);

  // The real ticket works until it expires, a day after login.
  EXPECT_EQ(Coins(a), 0);
  SetClock(kStart + 24 * 3600 - 1);
  EXPECT_EQ(Call("/currency/balance", json::object(), a.ticket).status, 200);
  SetClock(kStart + 24 * 3600);
  auto expired = Call("/currency/balance", json::object(), a.ticket);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], "TicketExpired");
}

TEST_P(BackendServerTest, LeaderboardsAreOrderedAndTiesStayPut) {
  std::vector<Session> players;
  const int wins[] = {3, 7, 5, 7, 1};
  for (int i = 0; i < 5; ++i) {
    players.push_back(Login("player-" + std::to_string(i)));
    Ok("/account/display-name", {{"displayName", "P" + std::to_string(i)}}, players.back());
    PlayGames(players.back(), wins[i], true);
  }
  const std::vector<std::string> expected = {players[1].accountId, players[3].accountId, players[2].accountId,
                                             players[0].accountId, players[4].accountId};
  for (const char* statistic : {"WeeklyLeaderboard", "HighScoreLeaderboard"}) {
    json top = Ok("/leaderboard/top", {{"statistic", statistic}, {"maxResults", 100}}, players[0]);
    EXPECT_EQ(BoardIds(top), expected) << statistic;
    EXPECT_EQ(top["entries"][0]["position"], 0);
    EXPECT_EQ(top["entries"][0]["displayName"], "P1");
    EXPECT_EQ(top["entries"][0]["value"], 7);
  }
  // Player 1 sends the same total again: the tie with player 3 keeps its order.
  Ok("/statistics/update", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", 7}}}}}, players[1]);
  EXPECT_EQ(BoardIds(Ok("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, players[0])), expected);

  json around = Ok("/leaderboard/around", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 3}}, players[2]);
  ASSERT_EQ(around["entries"].size(), 3u);
  EXPECT_EQ(around["entries"][0]["position"], 1);
  EXPECT_EQ(around["entries"][1]["accountId"], players[2].accountId);
  EXPECT_EQ(around["entries"][2]["position"], 3);

  json mine = Ok("/statistics/get", json::object(), players[3]);
  ASSERT_EQ(mine["statistics"].size(), 2u);
  EXPECT_EQ(mine["statistics"][0]["value"], 7);

  EXPECT_EQ(Call("/leaderboard/top", {{"statistic", "Nope"}}, players[0].ticket).status, 400);
  EXPECT_EQ(Call("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 101}}, players[0].ticket).status,
            400);
  EXPECT_EQ(Call("/statistics/update", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", -1}}}}},
                 players[0].ticket)
                .status,
            400);
}

TEST_P(BackendServerTest, TheWeeklyBoardStartsOverOnMondayAtMidnightUtc) {
  const std::int64_t sunday = test::UnixTime(2026, 12, 27, 23, 50);
  const std::int64_t monday = test::UnixTime(2026, 12, 28);
  SetClock(sunday);
  Session s = Login("device-W");
  PlayGames(s, 4, true);
  json week = Ok("/leaderboard/top", {{"statistic", "WeeklyLeaderboard"}}, s);
  EXPECT_EQ(week["entries"].size(), 1u);
  EXPECT_EQ(week["nextReset"], monday);
  const std::int64_t lastWeek = week["version"];

  SetClock(monday);
  json fresh = Ok("/leaderboard/top", {{"statistic", "WeeklyLeaderboard"}}, s);
  EXPECT_TRUE(fresh["entries"].empty());
  EXPECT_EQ(fresh["version"], lastWeek + 1);
  EXPECT_EQ(fresh["nextReset"], monday + 7 * 86400);
  json previous = Ok("/leaderboard/top", {{"statistic", "WeeklyLeaderboard"}, {"version", "previous"}}, s);
  ASSERT_EQ(previous["entries"].size(), 1u);
  EXPECT_EQ(previous["entries"][0]["value"], 4);
  EXPECT_EQ(previous["version"], lastWeek);
  EXPECT_TRUE(Ok("/leaderboard/around", {{"statistic", "WeeklyLeaderboard"}}, s)["entries"].empty());
  EXPECT_EQ(Ok("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, s)["entries"].size(), 1u);
  EXPECT_TRUE(Ok("/account/info", json::object(), s)["statistics"].size() == 1u);  // only the all-time value

  PlayGames(s, 1, true);  // the weekly board carries the player's total win count
  EXPECT_EQ(Ok("/leaderboard/top", {{"statistic", "WeeklyLeaderboard"}}, s)["entries"][0]["value"], 5);
  EXPECT_EQ(Ok("/leaderboard/top", {{"statistic", "WeeklyLeaderboard"}, {"version", "previous"}}, s)["entries"][0]["value"],
            4);
  EXPECT_EQ(Call("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"version", "previous"}}, s.ticket).status,
            400);
}

TEST_P(BackendServerTest, ARestartLosesNothingThatWasAcknowledged) {
  Session a = Login("device-A");
  Session b = Login("device-B");
  Ok("/account/display-name", {{"displayName", "Zoë"}}, a);
  Grant(a, 40);
  Ok("/player/data/update", {{"data", {{"achievements", "350"}}}}, a);
  PlayGames(a, 1, true);
  Ok("/friends/add", {{"friendAccountId", b.accountId}}, a);
  for (int i = 0; i < 3; ++i) Ok("/coins/undo", json::object(), a);  // the last acknowledged write

  server_->Kill();  // no orderly shutdown
  StartServer();

  // The ticket from before the crash still works: the secret is kept in the data folder.
  EXPECT_EQ(Coins(a), 25);
  json info = Ok("/account/info", json::object(), a);
  EXPECT_EQ(info["accountInfo"]["displayName"], "Zoë");
  EXPECT_EQ(info["playerData"]["achievements"]["value"], "350");
  EXPECT_EQ(info["playerData"]["playerXP"]["value"], "300");
  EXPECT_EQ(Ok("/friends/list", json::object(), a)["friends"].size(), 1u);
  EXPECT_EQ(BoardIds(Ok("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, a)),
            std::vector<std::string>{a.accountId});
  EXPECT_EQ(Login("device-A", "NEW", false).accountId, a.accountId);
}

TEST_P(BackendServerTest, FriendsCanBeAddedListedAndRemoved) {
  Session me = Login("device-A");
  Session b = Login("device-B");
  Session c = Login("device-C");
  Ok("/account/display-name", {{"displayName", "Bo"}}, b);
  Ok("/account/avatar-url", {{"avatarUrl", "https://example.com/b.png"}}, b);
  EXPECT_TRUE(Ok("/friends/add", {{"friendAccountId", b.accountId}}, me)["added"]);
  Ok("/friends/add", {{"friendAccountId", c.accountId}}, me);

  struct Refusal {
    std::string friendId;
    int status;
    const char* error;
  };
  const Refusal refusals[] = {
      {b.accountId, 409, "AlreadyFriends"},
      {me.accountId, 400, "CannotAddSelf"},
      {"0123456789ABCDEF", 404, "AccountNotFound"},
      {"not-an-id", 400, "InvalidRequest"},
  };
  for (const auto& r : refusals) {
    auto res = Call("/friends/add", {{"friendAccountId", r.friendId}}, me.ticket);
    EXPECT_EQ(res.status, r.status) << r.friendId;
    EXPECT_EQ(res.body["error"], r.error) << r.friendId;
  }

  json list = Ok("/friends/list", json::object(), me);
  ASSERT_EQ(list["friends"].size(), 2u);
  EXPECT_EQ(list["friends"][0]["accountId"], b.accountId);
  EXPECT_EQ(list["friends"][0]["displayName"], "Bo");
  EXPECT_EQ(list["friends"][0]["avatarUrl"], "https://example.com/b.png");
  EXPECT_TRUE(Ok("/friends/list", json::object(), b)["friends"].empty());

  json profile = Ok("/player/profile", {{"accountId", b.accountId}}, me);
  EXPECT_EQ(profile["displayName"], "Bo");

  EXPECT_TRUE(Ok("/friends/remove", {{"friendAccountId", b.accountId}}, me)["removed"]);
  EXPECT_FALSE(Ok("/friends/remove", {{"friendAccountId", b.accountId}}, me)["removed"]);
  EXPECT_EQ(Ok("/friends/list", json::object(), me)["friends"].size(), 1u);
}

TEST_P(BackendServerTest, AFriendIsAddedByTheShortCodeItsLoginShows) {
  Session me = Login("device-A");
  Session b = Login("device-B");
  Session other = Login("device-X", "OLD");
  Ok("/account/display-name", {{"displayName", "Bo"}}, b);
  const std::string code = b.info["accountInfo"]["friendCode"];
  ASSERT_EQ(code.size(), 8u);
  EXPECT_NE(me.info["accountInfo"]["friendCode"], code);
  EXPECT_EQ(Login("device-B").info["accountInfo"]["friendCode"], code) << "a code stays with its account";

  // As a player types it off the profile window: small letters, a dash in the middle.
  std::string typed = code.substr(0, 4) + "-" + code.substr(4);
  for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  json added = Ok("/friends/add-by-code", {{"code", typed}}, me);
  EXPECT_TRUE(added["added"]);
  EXPECT_EQ(added["accountId"], b.accountId);
  EXPECT_EQ(added["displayName"], "Bo");

  std::string unknown = "22222222";
  for (const auto& s : {me, b, other})
    while (s.info["accountInfo"]["friendCode"] == unknown) unknown[0] = static_cast<char>(unknown[0] + 1);
  struct Refusal {
    std::string code;
    int status;
    const char* error;
  };
  const Refusal refusals[] = {
      {code, 409, "AlreadyFriends"},
      {me.info["accountInfo"]["friendCode"], 400, "CannotAddSelf"},
      {unknown, 404, "FriendCodeNotFound"},
      {other.info["accountInfo"]["friendCode"], 404, "FriendCodeNotFound"},  // another title's player
      {b.accountId, 400, "InvalidFriendCode"},  // the long account id is no friend code
      {"7KQ2-MX0P", 400, "InvalidFriendCode"},
      {"", 400, "InvalidFriendCode"},
  };
  for (const auto& r : refusals) {
    auto res = Call("/friends/add-by-code", {{"code", r.code}}, me.ticket);
    EXPECT_EQ(res.status, r.status) << r.code;
    EXPECT_EQ(res.body["error"], r.error) << r.code;
  }
  EXPECT_EQ(Ok("/friends/list", json::object(), me)["friends"].size(), 1u);
}

TEST_P(BackendServerTest, PlayerDataAndProfileInputIsChecked) {
  Session s = Login("device-A");
  json written = Ok("/player/data/update", {{"data", {{"achievements", "1"}, {"facebookID", "0"}}}}, s);
  EXPECT_EQ(written["written"], 2);
  Ok("/player/data/update", {{"data", {{"facebookID", nullptr}}}}, s);
  json data = Ok("/player/data/get", {{"keys", {"achievements", "facebookID"}}}, s)["data"];
  EXPECT_EQ(data.size(), 1u);
  EXPECT_EQ(data["achievements"]["permission"], "private");

  const std::pair<const char*, json> bad[] = {
      {"/player/data/update", {{"data", {{"bad key", "1"}}}}},
      {"/player/data/update", {{"data", {{"k", 5}}}}},
      {"/player/data/update", {{"data", {{"k", std::string(10'001, 'x')}}}}},
      {"/player/data/update", {{"data", {{"k", "v"}}}, {"permission", "everyone"}}},
      {"/player/data/update", {{"data", json::object()}}},
      {"/account/display-name", {{"displayName", std::string(26, 'a')}}},
      {"/account/display-name", {{"displayName", "tab\there"}}},
      {"/account/avatar-url", {{"avatarUrl", std::string(513, 'a')}}},
  };
  for (const auto& [path, body] : bad) EXPECT_EQ(Call(path, body, s.ticket).status, 400) << path << " " << body.dump();
  // The bound counts characters, not bytes.
  std::string accented;
  for (int i = 0; i < 25; ++i) accented += "é";
  EXPECT_EQ(Ok("/account/display-name", {{"displayName", accented}}, s)["displayName"], accented);
  EXPECT_EQ(Call("/account/display-name", {{"displayName", accented + "é"}}, s.ticket).status, 400);

  json many = json::object();
  for (int i = 0; i < 10; ++i) many["k" + std::to_string(i)] = "v";
  for (int round = 0; round < 9; ++round) {
    json batch = json::object();
    for (int i = 0; i < 10; ++i) batch["r" + std::to_string(round) + "k" + std::to_string(i)] = "v";
    Ok("/player/data/update", {{"data", batch}}, s);
  }
  auto full = Call("/player/data/update", {{"data", many}}, s.ticket);  // 1 + 90 + 10 > 100 keys
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.body["error"], "TooManyKeys");
}

TEST_P(BackendServerTest, TextIsStoredExactlyAsAcknowledgedOrRefused) {
  Session s = Login("device-A");
  // Player data is any text but NUL, and reads back byte for byte.
  const std::string odd = "tab\t, line\n, \x01, \xc2\x85, \xe2\x80\xae, \xf0\x9f\x83\x8f, \\u0000";
  Ok("/player/data/update", {{"data", {{"k", odd}}}}, s);
  EXPECT_EQ(Ok("/player/data/get", {{"keys", {"k"}}}, s)["data"]["k"]["value"], odd);
  auto nul = Call("/player/data/update", {{"data", {{"k", std::string("a\0b", 3)}, {"other", "x"}}}}, s.ticket);
  EXPECT_EQ(nul.status, 400) << nul.raw.body();
  json data = Ok("/player/data/get", {{"keys", {"k", "other"}}}, s)["data"];
  EXPECT_EQ(data["k"]["value"], odd);  // nothing of the refused write landed
  EXPECT_FALSE(data.contains("other"));

  // Display names: code points are checked, not bytes.
  const char* badNames[] = {
      "a\xc2\x85" "b",         // U+0085, a C1 control
      "a\xc2\x9b" "b",         // U+009B
      "a\x7f" "b",              // DEL
      "a\xe2\x80\xae" "gnp.exe",  // right-to-left override
      "a\xe2\x80\xaa" "b",      // left-to-right embedding
      "a\xe2\x81\xa6" "b",      // left-to-right isolate
      "a\xe2\x81\xa9" "b",      // pop directional isolate
      "a\xe2\x80\xa8" "b",      // line separator
      "a\xe2\x80\xa9" "b",      // paragraph separator
      "a\x1b[31mb",           // C0
  };
  for (const char* name : badNames) {
    auto r = Call("/account/display-name", {{"displayName", name}}, s.ticket);
    EXPECT_EQ(r.status, 400) << name;
  }
  for (const std::string name : {"Zo\xc3\xab", "\xe5\x90\x8d\xe5\x89\x8d", "Ana Lu", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"}) {
    EXPECT_EQ(Ok("/account/display-name", {{"displayName", name}}, s)["displayName"], name);
    EXPECT_EQ(Ok("/account/info", json::object(), s)["accountInfo"]["displayName"], name);
  }

  // Avatars: a guest avatar's number, or a picture on https, or on http at this server only.
  const std::string badUrls[] = {
      "file:///etc/passwd",
      "http://192.168.0.1/router.png",
      "http://pictures.example/a.png",
      "https://192.168.0.1/a.png",
      "https://localhost/a.png",
      "https://user:secret@pictures.example/a.png",
      "https://[::1]/a.png",
      "https://pictures.example/a b.png",
      "https://pictures.example/a.png#x",
      "https://pictures.example:99999/a.png",
      "javascript:alert(1)",
      "//pictures.example/a.png",
      "https://pictures.example/" + std::string(500, 'a'),
      "12345678901",
  };
  for (const auto& url : badUrls) {
    auto r = Call("/account/avatar-url", {{"avatarUrl", url}}, s.ticket);
    EXPECT_EQ(r.status, 400) << url;
  }
  for (const std::string url : {"3", "-1", "", "https://pictures.example/1234/picture?width=128&height=128",
                                "HTTPS://Pictures.Example/a.png", "http://play.zindle.test:7350/avatars/7.png"}) {
    EXPECT_EQ(Ok("/account/avatar-url", {{"avatarUrl", url}}, s)["avatarUrl"], url);
    EXPECT_EQ(Ok("/account/info", json::object(), s)["accountInfo"]["avatarUrl"], url);
  }
}

TEST_P(BackendServerTest, OperatorCommandsReachTheRunningServer) {
  std::vector<std::string> storeArgs = {"--data", dir_.Path().string()};
  if (schema_) storeArgs.insert(storeArgs.end(), {"--db", schema_->Url(), "--db-schema", schema_->Name()});
  auto admin = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"admin"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), storeArgs.begin(), storeArgs.end());
    return test::RunServerCommand(all);
  };
  EXPECT_EQ(admin({"set-title-data", "--title", "NEW", "photongameversion", "{\"and\":\"7\"}"}).exitCode, 0);
  EXPECT_EQ(admin({"set-title-data", "--title", "NEW", "showbanner", "false"}).exitCode, 0);
  EXPECT_EQ(admin({"delete-title-data", "--title", "NEW", "showbanner"}).exitCode, 0);
  EXPECT_EQ(admin({"add-news", "--title", "NEW", "Old news", "first"}).exitCode, 0);
  EXPECT_EQ(admin({"add-news", "--title", "NEW", "Weekend event", "Double coins"}).exitCode, 0);
  auto listed = admin({"list-news", "--title", "NEW"});
  EXPECT_NE(listed.out.find("Weekend event"), std::string::npos);
  // With two titles in the store, the title must be named.
  EXPECT_EQ(admin({"set-title-data", "k", "v"}).exitCode, 1);
  EXPECT_EQ(admin({"set-title-data", "--title", "NOPE", "k", "v"}).exitCode, 1);

  Session s = Login("device-A");
  EXPECT_EQ(s.info["titleData"], json({{"photongameversion", "{\"and\":\"7\"}"}}));
  json news = Ok("/title/news", {{"count", 1}}, s)["news"];
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0]["title"], "Weekend event");
  EXPECT_EQ(news[0]["body"], "Double coins");
  EXPECT_EQ(Ok("/title/data", {{"keys", {"photongameversion"}}}, s)["data"].size(), 1u);
  EXPECT_TRUE(Login("device-A", "OLD").info["titleData"].empty());

  EXPECT_EQ(admin({"delete-news", "--title", "NEW", std::to_string(news[0]["newsId"].get<std::int64_t>())}).exitCode, 0);
  EXPECT_EQ(Ok("/title/news", {{"count", 1}}, s)["news"][0]["title"], "Old news");

  auto shown = admin({"show-account", s.accountId});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find(s.accountId), std::string::npos);
  // The account leads a board the server holds in memory; once deleted, the positions below it
  // move up (bounded wait: on PostgreSQL a notification brings it).
  Session other = Login("device-B");
  PlayGames(s, 2, true);
  PlayGames(other, 1, true);
  ASSERT_EQ(Ok("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, other)["entries"].size(), 2u);
  EXPECT_EQ(admin({"delete-account", s.accountId}).exitCode, 0);
  EXPECT_EQ(Call("/currency/balance", json::object(), s.ticket).status, 401);  // its ticket no longer opens anything
  json top, around;
  for (int i = 0; i < 100; ++i) {
    top = Ok("/leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, other);
    around = Ok("/leaderboard/around", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 3}}, other);
    if (top["entries"].size() == 1 && top["entries"][0]["position"] == 0 && around["entries"].size() == 1 &&
        around["entries"][0]["position"] == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(top["entries"].size(), 1u);
  EXPECT_EQ(top["entries"][0]["accountId"], other.accountId);
  EXPECT_EQ(top["entries"][0]["position"], 0);
  ASSERT_EQ(around["entries"].size(), 1u);
  EXPECT_EQ(around["entries"][0]["position"], 0);
}

}  // namespace
}  // namespace zindle::server
