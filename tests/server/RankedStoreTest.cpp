// The leaderboards kept in memory agree with the store they front: after every kind of write,
// ties, a new week, a restart, writers racing, and (PostgreSQL) writes of another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <sqlite3.h>

#include "server/backend/PgStore.h"
#include "server/backend/RankedStore.h"
#include "server/backend/SqliteStore.h"
#include "tests/server/TestSupport.h"

namespace zindle::server {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

struct SqliteKind {
  static constexpr bool kNeedsPostgres = false;
  test::TempDir dir;
  std::unique_ptr<Store> OpenInner() { return std::make_unique<SqliteStore>(dir.Path() / "backend.sqlite3", 8); }
};

struct PostgresKind {
  static constexpr bool kNeedsPostgres = true;
  test::PgSchema schema{test::PostgresUrl().value_or("")};
  std::unique_ptr<Store> OpenInner() { return std::make_unique<PgStore>(schema.Url(), schema.Name(), 8); }
};

template <class Kind>
class RankedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Kind::kNeedsPostgres && !test::PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
    kind_ = std::make_unique<Kind>();
    Reopen();
    ranked_->AddTitle("T", kNow);
    ranked_->AddTitle("U", kNow);
  }
  void Reopen() {
    ranked_.reset();
    ranked_ = std::make_unique<RankedStore>(kind_->OpenInner());
  }
  std::string Make(const std::string& device, const std::string& title = "T") {
    return ranked_->FindOrCreateAccount(title, device, true, kNow).account->id;
  }

  // Every answer from memory equals the store's own: the whole board from the top, pages of it,
  // and the rows around every player at a few sizes.
  static void ExpectAgree(RankedStore& ranked, const BoardId& board) {
    Store& inner = ranked.Inner();
    const auto all = inner.LeaderboardTop(board, 0, 1'000'000);
    ExpectSame(ranked.LeaderboardTop(board, 0, 1'000'000), all, "top");
    ExpectSame(ranked.LeaderboardTop(board, 3, 4), inner.LeaderboardTop(board, 3, 4), "page");
    for (const auto& row : all) {
      for (std::int64_t count : {1, 4, 5, 10}) {
        ExpectSame(ranked.LeaderboardAround(board, row.accountId, count),
                   inner.LeaderboardAround(board, row.accountId, count), "around " + row.accountId);
      }
    }
  }
  static void ExpectSame(const std::vector<LeaderboardRow>& got, const std::vector<LeaderboardRow>& want,
                         const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].position, want[i].position) << what << " row " << i;
      EXPECT_EQ(got[i].accountId, want[i].accountId) << what << " row " << i;
      EXPECT_EQ(got[i].value, want[i].value) << what << " row " << i;
      EXPECT_EQ(got[i].displayName, want[i].displayName) << what << " row " << i;
      EXPECT_EQ(got[i].avatarUrl, want[i].avatarUrl) << what << " row " << i;
    }
  }

  std::unique_ptr<Kind> kind_;
  std::unique_ptr<RankedStore> ranked_;
};

class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, SqliteKind> ? "Sqlite" : "Postgres";
  }
};

using Kinds = ::testing::Types<SqliteKind, PostgresKind>;
TYPED_TEST_SUITE(RankedStoreTest, Kinds, KindNames);

TYPED_TEST(RankedStoreTest, AgreesWithTheStoreThroughWritesTiesRemovalsAndARestart) {
  auto& s = *this->ranked_;
  const BoardId board{"T", "HighScoreLeaderboard", 0};
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) ids.push_back(this->Make("p" + std::to_string(i)));
  const auto other = this->Make("p0", "U");  // another title's board stays apart
  s.SetStatistic(other, {board.statistic, 0}, 50, kNow);
  EXPECT_TRUE(s.LeaderboardTop(board, 0, 10).empty());  // read in while empty, then kept current
  std::mt19937 rng(11);
  for (int step = 0; step < 120; ++step) {
    const auto& id = ids[rng() % ids.size()];
    const auto kind = rng() % 12;
    if (kind == 0) {
      s.DeleteAccount(id);
      ids.erase(std::find(ids.begin(), ids.end(), id));
      ids.push_back(this->Make("late" + std::to_string(step)));
    } else if (kind == 1) {
      s.SetDisplayName(id, "N" + std::to_string(step));
    } else if (kind == 2) {
      // The reward rules' commit writes the statistic too.
      EconomyCommit commit;
      commit.accountId = id;
      commit.expectedVersion = s.ReadEconomy(id, "CN").version;
      commit.state = "{}";
      commit.currencyCode = "CN";
      commit.maxBalance = 1'000'000;
      commit.statistics = {{board.statistic, 0, static_cast<std::int64_t>(rng() % 5)}};
      commit.reason = "test";
      commit.now = kNow;
      EXPECT_EQ(s.CommitEconomy(commit).status, EconomyStatus::Applied);
    } else {
      // Few values: many ties, and the same value again keeps one's place.
      s.SetStatistic(id, {board.statistic, 0}, static_cast<std::int64_t>(rng() % 5), kNow);
    }
    if (step % 20 == 19) TestFixture::ExpectAgree(s, board);
  }
  const auto before = s.LeaderboardTop(board, 0, 100);
  EXPECT_GT(before.size(), 10u);
  this->Reopen();  // a restart reads the boards again from the store
  TestFixture::ExpectSame(this->ranked_->LeaderboardTop(board, 0, 100), before, "after restart");
  TestFixture::ExpectAgree(*this->ranked_, board);
  EXPECT_EQ(this->ranked_->LeaderboardTop({"U", board.statistic, 0}, 0, 10).size(), 1u);
}

TYPED_TEST(RankedStoreTest, ANewWeekIsANewBoardAndLastWeekStaysReadable) {
  auto& s = *this->ranked_;
  const std::string weekly = "WeeklyLeaderboard";
  const auto a = this->Make("a");
  const auto b = this->Make("b");
  s.SetStatistic(a, {weekly, 100}, 3, kNow);
  s.SetStatistic(b, {weekly, 100}, 5, kNow);
  ASSERT_EQ(s.LeaderboardTop({"T", weekly, 100}, 0, 10).size(), 2u);
  // The week turns: the new version starts empty, the old one keeps its rows.
  EXPECT_TRUE(s.LeaderboardTop({"T", weekly, 101}, 0, 10).empty());
  EXPECT_TRUE(s.LeaderboardAround({"T", weekly, 101}, a, 5).empty());
  s.SetStatistic(a, {weekly, 101}, 1, kNow);
  auto fresh = s.LeaderboardTop({"T", weekly, 101}, 0, 10);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].accountId, a);
  TestFixture::ExpectAgree(s, {"T", weekly, 100});
  // Two weeks on, the oldest board is let go from memory and still answered right.
  EXPECT_TRUE(s.LeaderboardTop({"T", weekly, 102}, 0, 10).empty());
  TestFixture::ExpectAgree(s, {"T", weekly, 100});
  TestFixture::ExpectAgree(s, {"T", weekly, 101});
}

TYPED_TEST(RankedStoreTest, RacingWritersLeaveTheBoardAsTheStoreHasIt) {
  auto& s = *this->ranked_;
  const BoardId board{"T", "HighScoreLeaderboard", 0};
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(this->Make("p" + std::to_string(i)));
  ASSERT_TRUE(s.LeaderboardTop(board, 0, 1).empty());
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    for (int i = 0; i < 2000 && !stop; ++i) {
      auto rows = s.LeaderboardAround(board, ids[static_cast<std::size_t>(i) % ids.size()], 5);
      for (std::size_t r = 1; r < rows.size(); ++r) ASSERT_EQ(rows[r].position, rows[r - 1].position + 1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 6; ++w) {
    writers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w) + 1);
      for (int i = 0; i < 60; ++i) {
        s.SetStatistic(ids[rng() % ids.size()], {board.statistic, 0}, static_cast<std::int64_t>(rng() % 6), kNow);
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  TestFixture::ExpectAgree(s, board);
}

// The accounts kept in memory: a rename or deletion through this store is answered at once,
// even while other threads keep reading the same account (a read that raced a change is not kept).
TYPED_TEST(RankedStoreTest, AccountsInMemoryFollowRenamesAndDeletionsWhileRead) {
  auto& s = *this->ranked_;
  const std::string id = this->Make("renamed");
  const std::string gone = this->Make("gone");
  ASSERT_TRUE(s.GetAccount(gone));
  ASSERT_NE(s.Accounts().mode(), AccountCache::Mode::Off);
  EXPECT_GT(s.Accounts().Size(), 0u);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20'000 && !stop; ++i) {
        ASSERT_TRUE(s.GetAccount(id));
        ASSERT_EQ(s.ReadAccountCards({id}).size(), 1u);
      }
    });
  }
  for (int i = 0; i < 100; ++i) {
    const std::string name = "Name " + std::to_string(i);
    ASSERT_TRUE(s.SetDisplayName(id, name));
    EXPECT_EQ(s.GetAccount(id)->displayName, name);
    EXPECT_EQ(s.ReadAccountCards({id}).at(0).displayName, name);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(s.GetAccount(id)->displayName, "Name 99");
  ASSERT_TRUE(s.SetAvatarUrl(id, "3"));
  EXPECT_EQ(s.ReadAccountCards({id}).at(0).avatarUrl, "3");
  ASSERT_TRUE(s.DeleteAccount(gone));
  EXPECT_FALSE(s.GetAccount(gone));
  EXPECT_TRUE(s.ReadAccountCards({gone}).empty());
}

// Another process sharing the file (the operator's commands) renames or deletes an account: the
// next ticket check sees it, and so do the names of a board read after it.
TEST(RankedStoreSqliteTest, AnotherProcessesAccountChangesAreSeenAtTheNextCheck) {
  test::TempDir dir;
  const auto file = dir.Path() / "backend.sqlite3";
  RankedStore server(std::make_unique<SqliteStore>(file, 4));
  ASSERT_EQ(server.Accounts().mode(), AccountCache::Mode::Versioned);
  server.AddTitle("T", kNow);
  const std::string a = server.FindOrCreateAccount("T", "a", true, kNow).account->id;
  const std::string b = server.FindOrCreateAccount("T", "b", true, kNow).account->id;
  const BoardId board{"T", "HighScoreLeaderboard", 0};
  server.SetStatistic(a, {board.statistic, 0}, 5, kNow);
  server.SetStatistic(b, {board.statistic, 0}, 3, kNow);
  ASSERT_TRUE(server.GetAccount(a));
  ASSERT_EQ(server.LeaderboardTop(board, 0, 10).size(), 2u);
  SqliteStore other(file, 1);
  ASSERT_TRUE(other.SetDisplayName(b, "Renamed elsewhere"));
  ASSERT_TRUE(server.GetAccount(a));  // the ticket check of the next request
  const auto rows = server.LeaderboardTop(board, 0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].displayName, "Renamed elsewhere");
  ASSERT_TRUE(other.DeleteAccount(a));
  EXPECT_FALSE(server.GetAccount(a));
  // Checks from several threads at once share their reads of the counter; still none that began
  // after the deletion committed accepts the account.
  std::atomic<bool> deleted{false};
  std::atomic<int> acceptedAfter{0};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 6; ++t) {
    checkers.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        const bool after = deleted.load();
        if (server.GetAccount(b) && after) ++acceptedAfter;
        if (after && i > 200) break;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(other.DeleteAccount(b));
  deleted = true;
  for (auto& t : checkers) t.join();
  EXPECT_EQ(acceptedAfter.load(), 0);
}

// The file as the release before deletions were numbered left it (schema version 4).
void ForgetNumberedDeletions(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db,
                              "DROP TRIGGER accounts_deleted_logged; DROP TABLE account_deletions; "
                              "DELETE FROM counters WHERE name = 'account_deletions'; PRAGMA user_version=4;",
                              nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Another process sharing the file (the operator's delete-account) deletes accounts while this
// one holds the board in memory: shortly after, the board's positions and the rows around each
// player are the store's again, on a new file and on one upgraded from before deletions were
// numbered; a bulk deletion of more than the store keeps a record of is caught up with too.
TEST(RankedStoreSqliteTest, AnotherProcessesDeletionsLeaveTheBoardsInMemory) {
  const BoardId board{"T", "HighScoreLeaderboard", 0};
  for (const bool upgraded : {false, true}) {
    SCOPED_TRACE(upgraded ? "upgraded from version 4" : "new file");
    test::TempDir dir;
    const auto file = dir.Path() / "backend.sqlite3";
    std::vector<ImportedAccount> players;
    for (int i = 0; i < 8; ++i) {
      players.push_back(ImportedAccount{"p" + std::to_string(i), "", "", "", 0, {{board.statistic, 0, 10 * i}}});
    }
    for (int i = 0; i < 300; ++i) {
      players.push_back(ImportedAccount{"bulk" + std::to_string(i), "", "", "", 0, {{board.statistic, 0, 35}}});
    }
    {
      SqliteStore setup(file, 1);
      setup.AddTitle("T", kNow);
      ASSERT_EQ(setup.ImportAccounts("T", players, kNow), players.size());
    }
    if (upgraded) ForgetNumberedDeletions(file);
    RankedStore server(std::make_unique<SqliteStore>(file, 4));
    RankedStore operatorSide(std::make_unique<SqliteStore>(file, 1));
    const auto id = [&](const std::string& customId) {
      return server.FindOrCreateAccount("T", customId, false, kNow).account->id;
    };
    const std::vector<std::string> kept = {id("p0"), id("p2"), id("p3"), id("p5"), id("p7")};
    ASSERT_EQ(server.LeaderboardTop(board, 0, 1000).size(), players.size());  // the board is in memory
    // Positions and rows equal the store's, waiting a bounded time for the deletions to be seen.
    const auto agrees = [&] {
      const auto same = [](const std::vector<LeaderboardRow>& a, const std::vector<LeaderboardRow>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LeaderboardRow& x, const LeaderboardRow& y) {
          return x.accountId == y.accountId && x.position == y.position && x.value == y.value;
        });
      };
      for (int attempt = 0; attempt < 50; ++attempt) {
        bool all = same(server.LeaderboardTop(board, 0, 1000), server.Inner().LeaderboardTop(board, 0, 1000)) &&
                   same(server.LeaderboardTop(board, 2, 3), server.Inner().LeaderboardTop(board, 2, 3));
        for (const auto& k : kept) {
          all = all && same(server.LeaderboardAround(board, k, 3), server.Inner().LeaderboardAround(board, k, 3));
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
    };
    for (const char* gone : {"p6", "p4", "p1"}) ASSERT_TRUE(operatorSide.DeleteAccount(id(gone)));
    EXPECT_TRUE(agrees()) << "single deletions";
    // The operator's bulk deletion, in one statement, of more than the store keeps a record of.
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      sqlite3_busy_timeout(db, 10'000);
      EXPECT_EQ(sqlite3_exec(db, "PRAGMA foreign_keys=ON; DELETE FROM accounts WHERE custom_id LIKE 'bulk%'",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_stmt* count = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM account_deletions", -1, &count, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
      EXPECT_LE(sqlite3_column_int64(count, 0), 256) << "the record of deletions stays small";
      sqlite3_finalize(count);
      sqlite3_close(db);
    }
    EXPECT_TRUE(agrees()) << "bulk deletion";
    EXPECT_EQ(server.LeaderboardTop(board, 0, 1000).size(), kept.size());
  }
}

// Another node renames or deletes an account: this node stops answering it from memory once the
// store's notification arrives.
TEST(RankedStorePostgresTest, AnotherNodesAccountChangesReachTheAccountsInMemory) {
  if (!test::PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
  test::PgSchema schema(*test::PostgresUrl());
  RankedStore nodeA(std::make_unique<PgStore>(schema.Url(), schema.Name(), 4));
  RankedStore nodeB(std::make_unique<PgStore>(schema.Url(), schema.Name(), 4));
  ASSERT_EQ(nodeA.Accounts().mode(), AccountCache::Mode::Fed);
  nodeA.AddTitle("T", kNow);
  const std::string a = nodeA.FindOrCreateAccount("T", "a", true, kNow).account->id;
  const std::string b = nodeA.FindOrCreateAccount("T", "b", true, kNow).account->id;
  ASSERT_TRUE(nodeA.GetAccount(a));
  ASSERT_EQ(nodeA.ReadAccountCards({b}).at(0).displayName, "");
  ASSERT_TRUE(nodeB.SetDisplayName(b, "Renamed on B"));
  ASSERT_TRUE(nodeB.DeleteAccount(a));
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {  // bounded wait for the notifications
    const auto cards = nodeA.ReadAccountCards({b});
    seen = !nodeA.GetAccount(a) && cards.size() == 1 && cards[0].displayName == "Renamed on B";
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(seen);
}

TEST(RankedStorePostgresTest, AnotherProcessesWritesReachTheBoardInMemory) {
  if (!test::PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
  test::PgSchema schema(*test::PostgresUrl());
  RankedStore nodeA(std::make_unique<PgStore>(schema.Url(), schema.Name(), 4));
  RankedStore nodeB(std::make_unique<PgStore>(schema.Url(), schema.Name(), 4));
  nodeA.AddTitle("T", kNow);
  const BoardId board{"T", "HighScoreLeaderboard", 0};
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(nodeA.FindOrCreateAccount("T", "p" + std::to_string(i), true, kNow).account->id);
  nodeA.SetStatistic(ids[0], {board.statistic, 0}, 2, kNow);
  ASSERT_EQ(nodeB.LeaderboardTop(board, 0, 10).size(), 1u);  // B holds the board now
  for (int i = 1; i < 6; ++i) nodeA.SetStatistic(ids[static_cast<std::size_t>(i)], {board.statistic, 0}, i % 3, kNow);
  nodeA.DeleteAccount(ids[1]);
  const auto want = nodeA.Inner().LeaderboardTop(board, 0, 10);
  // B hears of each commit shortly after it; bounded wait. The deletion reaches B's names and its
  // board by separate notifications, so B is current only once every row and position agree.
  const auto same = [](const std::vector<LeaderboardRow>& a, const std::vector<LeaderboardRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LeaderboardRow& x, const LeaderboardRow& y) {
      return x.accountId == y.accountId && x.position == y.position;
    });
  };
  std::vector<LeaderboardRow> got;
  for (int i = 0; i < 100; ++i) {
    got = nodeB.LeaderboardTop(board, 0, 10);
    if (same(got, want)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].accountId, want[i].accountId) << i;
    EXPECT_EQ(got[i].position, want[i].position) << i;
  }
  for (const auto& id : ids) {
    const auto mine = nodeB.LeaderboardAround(board, id, 3);
    const auto truth = nodeB.Inner().LeaderboardAround(board, id, 3);
    ASSERT_EQ(mine.size(), truth.size()) << id;
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i].accountId, truth[i].accountId);
  }
}

}  // namespace
}  // namespace zindle::server
