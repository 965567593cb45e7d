#pragma once
// A real zindle-server process on loopback for the backend's end-to-end tests, on the store the
// test is instantiated with ("sqlite" or "postgresql"). Its clock is a file the test writes, so
// days can pass in a moment.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/TestSupport.h"

namespace zindle::server {

using nlohmann::json;
using test::HttpClient;
using test::HttpResult;

// Wednesday 2026-12-23 12:00 UTC.
inline const std::int64_t kStart = test::UnixTime(2026, 12, 23, 12);

struct Session {
  std::string ticket;
  std::string accountId;
  json info;
};

class BackendServerFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") {
      if (!test::PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
      schema_ = std::make_unique<test::PgSchema>(*test::PostgresUrl());
    }
    SetClock(kStart);
    StartServer();
  }

  std::vector<std::string> Args() {
    std::vector<std::string> args = {"--data", dir_.Path().string(), "--title", "OLD", "--title", "NEW",
                                     "--fake-clock-file", ClockFile().string(), "--threads", "4",
                                     // Limits of their own are tested elsewhere; here they would only get in the way.
                                     "--rate-per-address", "0", "--account-rate", "0", "--login-rate-per-id", "0",
                                     "--login-rate-per-address", "0", "--public-url", "http://Play.Zindle.test:7350"};
    if (schema_) {
      args.insert(args.end(), {"--db", schema_->Url(), "--db-schema", schema_->Name()});
    }
    return args;
  }

  void StartServer() {
    server_ = std::make_unique<test::ServerProcess>(Args());
    server_->Start();
    client_ = std::make_unique<HttpClient>(server_->Port());
  }

  std::filesystem::path ClockFile() const { return dir_.Path() / "clock"; }
  void SetClock(std::int64_t t) {
    now_ = t;
    test::WriteClockFile(ClockFile(), t);
  }

  // An operator command on the test's store.
  test::ProcessResult Admin(std::vector<std::string> args) {
    std::vector<std::string> all = {"admin"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--data", dir_.Path().string()});
    if (schema_) all.insert(all.end(), {"--db", schema_->Url(), "--db-schema", schema_->Name()});
    return test::RunServerCommand(all);
  }
  // Coins only move for a reason; an operator's grant is the way to give a test account some.
  void Grant(const Session& s, std::int64_t amount) {
    auto r = Admin({"grant-coins", s.accountId, std::to_string(amount), "--reason", "test"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  // Plays `count` offline games of 5 cards to their end, moving the clock past each one's length.
  void PlayGames(const Session& s, int count, bool won) {
    for (int i = 0; i < count; ++i) {
      const std::string id = Ok("/game/start", {{"stockSize", 5}}, s)["gameId"];
      SetClock(now_ + 10);
      Ok("/game/end", {{"gameId", id}, {"won", won}}, s);
    }
  }

  HttpResult Call(const std::string& path, const json& body, const std::string& ticket) {
    return client_->Post(path, body, ticket);
  }
  json Ok(const std::string& path, const json& body, const Session& s) {
    auto r = Call(path, body, s.ticket);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw.body();
    return r.body;
  }
  Session Login(const std::string& customId, const std::string& title = "NEW", bool create = true) {
    auto r = client_->Post("/login", {{"titleId", title}, {"customId", customId}, {"createAccount", create}});
    EXPECT_EQ(r.status, 200) << r.raw.body();
    return Session{r.body.value("ticket", ""), r.body.value("accountId", ""), r.body.value("info", json::object())};
  }
  std::int64_t Coins(const Session& s) { return Ok("/currency/balance", json::object(), s)["virtualCurrency"]["CN"]; }
  std::vector<std::string> BoardIds(const json& board) {
    std::vector<std::string> ids;
    for (const auto& e : board["entries"]) ids.push_back(e["accountId"]);
    return ids;
  }

  test::TempDir dir_;
  std::unique_ptr<test::PgSchema> schema_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<HttpClient> client_;
  std::int64_t now_ = 0;
};

}  // namespace zindle::server
