// One suite for every store: the same cases run against SQLite and against PostgreSQL, each
// also behind the leaderboards kept in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include <pqxx/pqxx>
#include <sqlite3.h>

#include <set>

#include "server/backend/PgStore.h"
#include "server/backend/RankedStore.h"
#include "server/backend/SqliteStore.h"
#include "tests/server/TestSupport.h"

namespace zindle::server {
namespace {

using test::PgSchema;
using test::TempDir;

// Owns the directory, so a store opened again from the same kind finds the file the previous one
// wrote.
struct SqliteKind {
  static constexpr bool kNeedsPostgres = false;
  TempDir dir;
  std::unique_ptr<Store> Open() { return std::make_unique<SqliteStore>(dir.Path() / "backend.sqlite3", 8); }
  // The file as the release before friend codes left it (schema version 2), with its accounts.
  void ForgetFriendCodes() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.Path() / "backend.sqlite3").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The index goes first because SQLite refuses to drop a column that an index uses.
    // user_version is set back along with the column, so the file claims the schema it now has.
    const int rc = sqlite3_exec(db,
                                "DROP INDEX accounts_by_friend_code; ALTER TABLE accounts DROP COLUMN friend_code; "
                                "PRAGMA user_version=2;",
                                nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    // Also right after success: sqlite3_free does nothing with a null pointer.
    sqlite3_free(error);
    sqlite3_close(db);
  }
};

struct PostgresKind {
  static constexpr bool kNeedsPostgres = true;
  // The fixture's SetUp() skips the test before it builds a kind when no URL is set, so the
  // fallback is not used to connect there.
  PgSchema schema{test::PostgresUrl().value_or("")};
  std::unique_ptr<Store> Open() { return std::make_unique<PgStore>(schema.Url(), schema.Name(), 8); }
  // The schema as the release before friend codes left it (version 1), with its accounts.
  void ForgetFriendCodes() {
    // Works on its own connection, so the search path has to be set here for the unqualified table
    // names to mean this test's schema. Without the commit, pqxx rolls everything back when `tx`
    // is destroyed.
    pqxx::connection c(schema.Url());
    pqxx::work tx(c);
    tx.exec("SET search_path TO " + tx.quote_name(schema.Name()));
    tx.exec("DROP INDEX accounts_by_friend_code");
    tx.exec("ALTER TABLE accounts DROP COLUMN friend_code");
    tx.exec("UPDATE schema_version SET version = 1");
    tx.commit();
  }
};

// Open() hides the base's function and does not override it. That is enough because the fixture
// holds the concrete kind and never a pointer to its base. ForgetFriendCodes() and kNeedsPostgres
// are inherited, so the upgrade case also runs behind RankedStore.
template <class Base>
struct Ranked : Base {
  std::unique_ptr<Store> Open() { return std::make_unique<RankedStore>(Base::Open()); }
};
using RankedSqliteKind = Ranked<SqliteKind>;
using RankedPostgresKind = Ranked<PostgresKind>;

// One fixed time for every call in the suite. Where a test expects an order among equals, that
// order has to come from the sequence of calls, since the timestamps are all the same.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kMax = 1'000'000;

// Gives each test a new kind and an open store with the titles NEW and OLD. Tests reach the store
// through S(), because Reopen() replaces the object behind it.
template <class Kind>
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp() and keeps the test body from running, so nothing touches the
    // store_ that is still null.
    if (Kind::kNeedsPostgres && !test::PostgresUrl()) GTEST_SKIP() << "ZINDLE_TEST_PG_URL is not set";
    kind_ = std::make_unique<Kind>();
    store_ = kind_->Open();
    store_->AddTitle("NEW", kNow);
    store_->AddTitle("OLD", kNow);
  }

  Store& S() { return *store_; }
  void Reopen() {
    // The old store is destroyed before the new one opens. A plain assignment would open the
    // second while the first still holds its connections, and a restart would not be tested.
    // References taken from S() earlier dangle from here on.
    store_.reset();
    store_ = kind_->Open();
  }
  // Reopens the store after turning it back into the schema before friend codes.
  void ReopenWithoutFriendCodes() {
    // The schema is altered while no store is open; the Open() that follows is what has to upgrade
    // it.
    store_.reset();
    kind_->ForgetFriendCodes();
    store_ = kind_->Open();
  }
  // Expects the account to be new, so using one custom id twice in a title fails the test. That
  // catches mistakes in a test's own setup.
  std::string Make(const std::string& customId, const std::string& title = "NEW") {
    auto out = S().FindOrCreateAccount(title, customId, true, kNow);
    EXPECT_TRUE(out.created) << customId;
    return out.account->id;
  }
  CurrencyOutcome Change(const std::string& id, std::int64_t delta, std::optional<std::string> key = std::nullopt) {
    return S().ChangeCurrency(id, CurrencyChange{"CN", delta, std::move(key), kMax, kNow});
  }
  // An account that never held the currency may have no entry, which counts as 0.
  std::int64_t Coins(const std::string& id) {
    auto b = S().Balances(id);
    return b.count("CN") ? b["CN"] : 0;
  }
  std::vector<std::string> Ids(const std::vector<LeaderboardRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.accountId);
    return out;
  }
  std::vector<std::int64_t> Positions(const std::vector<LeaderboardRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.position);
    return out;
  }

  // Order matters: members are destroyed in reverse, so the store closes before the kind that owns
  // its directory or schema goes away.
  std::unique_ptr<Kind> kind_;
  std::unique_ptr<Store> store_;
};

class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    if (std::is_same_v<T, SqliteKind>) return "Sqlite";
    if (std::is_same_v<T, PostgresKind>) return "Postgres";
    // The last name covers whatever is left over, so a kind added to Kinds needs a branch of its
    // own here or it runs under the name RankedPostgres.
    return std::is_same_v<T, RankedSqliteKind> ? "RankedSqlite" : "RankedPostgres";
  }
};

using Kinds = ::testing::Types<SqliteKind, PostgresKind, RankedSqliteKind, RankedPostgresKind>;
TYPED_TEST_SUITE(StoreTest, Kinds, KindNames);

TYPED_TEST(StoreTest, EveryAccountHasItsOwnFriendCodeFoundOnlyInItsTitle) {
  auto& s = this->S();
  const std::string a = this->Make("dev-a");
  const std::string b = this->Make("dev-b");
  // The same device id as `a` in another title is a separate account and must have a separate
  // code.
  const std::string old = this->Make("dev-a", "OLD");
  // An import is a second way to create accounts, and those need codes too. The lookup after it
  // passes false, so it cannot create the account and hide a failed import.
  ASSERT_EQ(s.ImportAccounts("NEW", {ImportedAccount{"dev-c", "Cid", "", "", 0, {}}}, kNow), 1u);
  const std::string c = s.FindOrCreateAccount("NEW", "dev-c", false, kNow).account->id;
  std::set<std::string> codes;
  for (const auto& id : {a, b, old, c}) {
    const std::string code = s.GetAccount(id)->friendCode;
    // A stored code must already be in the form the parser produces; otherwise a typed code, once
    // parsed, would not match it.
    EXPECT_EQ(ParseFriendCode(code), code) << id;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 4u);
  // A login answers the same code; it lasts across a restart.
  const std::string codeA = s.GetAccount(a)->friendCode;
  EXPECT_EQ(s.FindOrCreateAccount("NEW", "dev-a", true, kNow).account->friendCode, codeA);
  this->Reopen();
  // Fetched again because `s` refers to the store that Reopen() destroyed.
  auto& r = this->S();
  ASSERT_TRUE(r.FindAccountByFriendCode("NEW", codeA));
  EXPECT_EQ(r.FindAccountByFriendCode("NEW", codeA)->id, a);
  EXPECT_EQ(r.FindAccountByFriendCode("NEW", codeA)->friendCode, codeA);
  EXPECT_FALSE(r.FindAccountByFriendCode("OLD", codeA)) << "a code names an account of its own title only";
  EXPECT_FALSE(r.FindAccountByFriendCode("NEW", r.GetAccount(old)->friendCode));
  // Counts the first character up until no account has the code. Four codes are taken at most, so
  // the search ends at "62222222" at the latest.
  std::string unknown = "22222222";
  while (codes.count(unknown)) unknown[0] = static_cast<char>(unknown[0] + 1);
  EXPECT_FALSE(r.FindAccountByFriendCode("NEW", unknown));
}

TYPED_TEST(StoreTest, TheUpgradeGivesTheAccountsOfAnEarlierSchemaFriendCodes) {
  const std::string a = this->Make("dev-a");
  const std::string b = this->Make("dev-b");
  ASSERT_EQ(this->S().ChangeCurrency(a, CurrencyChange{"CN", 7, std::nullopt, kMax, kNow}).status, CurrencyStatus::Applied);
  // Throws away the codes the accounts were created with, so the ones read below must have been
  // given out by the upgrade.
  this->ReopenWithoutFriendCodes();
  auto& s = this->S();
  const std::string codeA = s.GetAccount(a)->friendCode;
  const std::string codeB = s.GetAccount(b)->friendCode;
  EXPECT_EQ(ParseFriendCode(codeA), codeA);
  EXPECT_EQ(ParseFriendCode(codeB), codeB);
  // An upgrade that filled the column with one value for every row would pass the format checks
  // and fail here.
  EXPECT_NE(codeA, codeB);
  EXPECT_EQ(s.FindAccountByFriendCode("NEW", codeB)->id, b);
  EXPECT_EQ(this->Coins(a), 7) << "the upgrade kept what the accounts held";
  // New accounts after the upgrade get theirs as before; a second open changes nothing.
  const std::string c = this->Make("dev-c");
  EXPECT_EQ(ParseFriendCode(s.GetAccount(c)->friendCode), s.GetAccount(c)->friendCode);
  this->Reopen();
  EXPECT_EQ(this->S().GetAccount(a)->friendCode, codeA);
}

TEST(FriendCode, TypedCodesAreReadAsAPlayerMeansThem) {
  // Lower case, dashes and spaces are forgiven: "7kq2-mx9p" reads as "7KQ2MX9P". What remains must
  // be exactly eight code letters, so "7KQ2-MX9" with seven and "7KQ2-MX9PA" with nine are no
  // codes. An underscore is not skipped as a dash is.
  struct Case {
    const char* typed;
    std::optional<std::string> code;
  } cases[] = {
      {"7KQ2MX9P", "7KQ2MX9P"},       {"7kq2-mx9p", "7KQ2MX9P"},   {" 7KQ2 MX9P ", "7KQ2MX9P"},
      {"7KQ2-MX9", std::nullopt},     {"7KQ2-MX9PA", std::nullopt}, {"7KQ2-MX0P", std::nullopt},  // 0 is no code letter
      {"7KQ2-MXOP", std::nullopt},    {"", std::nullopt},           {"7KQ2_MX9P", std::nullopt},
      {"0123-4567-89AB-CDEF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFriendCode(c.typed), c.code) << c.typed;
  std::set<std::string> drawn;
  for (int i = 0; i < 200; ++i) {
    const std::string code = NewFriendCode();
    EXPECT_EQ(ParseFriendCode(code), code);
    drawn.insert(code);
  }
  // The set drops repeats, so a single code drawn twice would leave 199.
  EXPECT_EQ(drawn.size(), 200u);
}

TYPED_TEST(StoreTest, AccountIsFoundOrCreatedPerTitleAndDevice) {
  auto& s = this->S();
  // With `create` false an unknown device gives no account and must leave none behind; the next
  // call would otherwise not report it as created.
  EXPECT_FALSE(s.FindOrCreateAccount("NEW", "dev-1", false, kNow).account);

  auto first = s.FindOrCreateAccount("NEW", "dev-1", true, kNow);
  ASSERT_TRUE(first.account);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.account->id.size(), 16u);
  EXPECT_EQ(first.account->title, "NEW");
  EXPECT_EQ(first.account->customId, "dev-1");

  auto again = s.FindOrCreateAccount("NEW", "dev-1", true, kNow);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.account->id, first.account->id);

  auto otherTitle = s.FindOrCreateAccount("OLD", "dev-1", true, kNow);
  EXPECT_TRUE(otherTitle.created);
  EXPECT_NE(otherTitle.account->id, first.account->id);
  EXPECT_EQ(s.GetAccount(first.account->id)->customId, "dev-1");
  EXPECT_FALSE(s.GetAccount("0000000000000000"));
}

TYPED_TEST(StoreTest, RacingFirstLoginsOfOneDeviceMakeOneAccount) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element without a lock and the vector
  // never reallocates. `i` is captured by value because the loop goes on changing it.
  std::vector<LoginOutcome> outcomes(8);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    threads.emplace_back([&, i] { outcomes[i] = this->S().FindOrCreateAccount("NEW", "same-device", true, kNow); });
  }
  for (auto& t : threads) t.join();
  int created = 0;
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.account);
    EXPECT_EQ(o.account->id, outcomes[0].account->id);
    created += o.created ? 1 : 0;
  }
  // Every caller gets the same account, but exactly one may be told that it created it. A store
  // that looks up and then inserts without handling the conflict would fail here or throw.
  EXPECT_EQ(created, 1);
}

TYPED_TEST(StoreTest, TextWithANulIsRefusedWholeNotCut) {
  auto& s = this->S();
  const auto id = this->Make("dev");
  // The explicit length keeps the text behind the NUL; built from the literal alone, the string
  // would end after "a".
  const std::string nul("a\0b", 3);
  // The first entry is valid by itself. It must still not be stored, because the batch is refused
  // as a whole.
  EXPECT_THROW(s.WritePlayerData(id, {{"first", "kept?", Permission::Private}, {"second", nul, Permission::Private}}, 5,
                                 kNow),
               std::invalid_argument);
  EXPECT_TRUE(s.ReadPlayerData(id, false).empty());
  EXPECT_THROW(s.SetDisplayName(id, nul), std::invalid_argument);
  EXPECT_EQ(s.GetAccount(id)->displayName, "");
}

TYPED_TEST(StoreTest, PlayerDataKeepsPermissionAndLimitIsAllOrNothing) {
  auto& s = this->S();
  const auto id = this->Make("dev");
  ASSERT_EQ(s.WritePlayerData(id, {{"playerXP", "100", Permission::Private}, {"winCount", "3", Permission::Public}}, 5,
                              kNow),
            DataWriteStatus::Written);
  auto all = s.ReadPlayerData(id, false);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].key, "playerXP");
  EXPECT_EQ(all[0].permission, Permission::Private);
  // With `true`, just the public entries are returned, as another player would see them.
  auto pub = s.ReadPlayerData(id, true);
  ASSERT_EQ(pub.size(), 1u);
  EXPECT_EQ(pub[0].key, "winCount");

  // Rewriting a key changes its permission; no value removes it.
  s.WritePlayerData(id, {{"playerXP", "150", Permission::Public}, {"winCount", std::nullopt, Permission::Private}}, 5,
                    kNow);
  pub = s.ReadPlayerData(id, true);
  ASSERT_EQ(pub.size(), 1u);
  EXPECT_EQ(pub[0].key, "playerXP");
  EXPECT_EQ(pub[0].value, "150");

  // One key is left at this point, so five new ones would make six against a limit of 5. The
  // refusal must store none of them, not the four that would fit.
  std::vector<PlayerDataWrite> tooMany;
  for (int i = 0; i < 5; ++i) tooMany.push_back({"k" + std::to_string(i), "v", Permission::Private});
  EXPECT_EQ(s.WritePlayerData(id, tooMany, 5, kNow), DataWriteStatus::TooManyKeys);
  EXPECT_EQ(s.ReadPlayerData(id, false).size(), 1u);
}

TYPED_TEST(StoreTest, CurrencyStaysWithinBoundsAndRefusalsChangeNothing) {
  const auto id = this->Make("dev");
  struct Step {
    std::int64_t delta;
    CurrencyStatus status;
    std::int64_t balance;
  };
  // The steps build on each other: 10 - 4 leaves 6, so -7 is refused and -6 reaches exactly 0.
  // Both bounds are inclusive: kMax itself is allowed and one more is not. A refusal reports the
  // balance as it stands.
  const Step steps[] = {
      {10, CurrencyStatus::Applied, 10},
      {-4, CurrencyStatus::Applied, 6},
      {-7, CurrencyStatus::InsufficientFunds, 6},
      {-6, CurrencyStatus::Applied, 0},
      {-1, CurrencyStatus::InsufficientFunds, 0},
      {kMax, CurrencyStatus::Applied, kMax},
      {1, CurrencyStatus::BalanceLimit, kMax},
  };
  for (const auto& step : steps) {
    auto out = this->Change(id, step.delta);
    EXPECT_EQ(out.status, step.status) << "delta " << step.delta;
    EXPECT_EQ(out.balance, step.balance) << "delta " << step.delta;
    EXPECT_EQ(this->Coins(id), step.balance) << "delta " << step.delta;
  }
}

TYPED_TEST(StoreTest, IdempotencyKeyAppliesOnce) {
  const auto id = this->Make("dev");
  const auto other = this->Make("dev-2");
  EXPECT_EQ(this->Change(id, 25, "reward-1").status, CurrencyStatus::Applied);
  this->Change(id, 5);
  // The balance is 30 by now, yet the replay answers 25, the balance right after the first
  // request. A client that lost the first answer gets the same one again.
  auto replay = this->Change(id, 25, "reward-1");
  EXPECT_EQ(replay.status, CurrencyStatus::Replayed);
  EXPECT_EQ(replay.balance, 25);  // the answer of the first request
  EXPECT_EQ(this->Coins(id), 30);
  // A key stands for one exact change. Using it with another amount, or with the sign turned, is
  // refused and not treated as a replay.
  EXPECT_EQ(this->Change(id, 26, "reward-1").status, CurrencyStatus::KeyReused);
  EXPECT_EQ(this->Change(id, -25, "reward-1").status, CurrencyStatus::KeyReused);
  EXPECT_EQ(this->Coins(id), 30);
  // Keys belong to one account.
  EXPECT_EQ(this->Change(other, 25, "reward-1").status, CurrencyStatus::Applied);

  // A refused spend does not use up its key: the same request succeeds once it is covered.
  EXPECT_EQ(this->Change(id, -40, "spend-1").status, CurrencyStatus::InsufficientFunds);
  this->Change(id, 10);
  EXPECT_EQ(this->Change(id, -40, "spend-1").status, CurrencyStatus::Applied);
  EXPECT_EQ(this->Change(id, -40, "spend-1").status, CurrencyStatus::Replayed);
  EXPECT_EQ(this->Coins(id), 0);
}

TYPED_TEST(StoreTest, OfRacingSpendsOnlyThoseTheBalanceCoversSucceed) {
  // Several rounds with a new account each give the threads more chances to overlap in different
  // ways.
  for (int round = 0; round < 5; ++round) {
    const auto id = this->Make("racer-" + std::to_string(round));
    this->Change(id, 10);
    std::atomic<int> applied{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&] {
        // A balance of 10 covers one spend of 7 and leaves 3. If two threads could both read 10
        // before either wrote, two spends would be applied. Any status other than Applied counts
        // as refused.
        auto out = this->Change(id, -7);
        (out.status == CurrencyStatus::Applied ? applied : refused)++;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(applied.load(), 1);
    EXPECT_EQ(refused.load(), 5);
    EXPECT_EQ(this->Coins(id), 3);
  }
}

TYPED_TEST(StoreTest, RacingRequestsWithOneKeyApplyOnce) {
  const auto id = this->Make("dev");
  std::atomic<int> applied{0}, replayed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      auto out = this->Change(id, 5, "same-key");
      if (out.status == CurrencyStatus::Applied) ++applied;
      // A replay must already know the first request's balance of 5, even when it raced with that
      // request. Another status or balance is not counted and shows up as a total below 5.
      if (out.status == CurrencyStatus::Replayed && out.balance == 5) ++replayed;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(applied.load(), 1);
  EXPECT_EQ(replayed.load(), 5);
  EXPECT_EQ(this->Coins(id), 5);
}

TYPED_TEST(StoreTest, LeaderboardOrdersByValueThenByWhoGotThereFirst) {
  auto& s = this->S();
  const BoardId board{"NEW", "HighScoreLeaderboard", 0};
  std::vector<std::string> ids;
  // p1 and p3 both have 7, and p1 got there first, so the order is p1, p3, p2 with 5, p0 with 3
  // and p4 with 1.
  const std::int64_t values[] = {3, 7, 5, 7, 1};
  for (int i = 0; i < 5; ++i) {
    ids.push_back(this->Make("p" + std::to_string(i)));
    s.SetStatistic(ids.back(), {board.statistic, 0}, values[i], kNow);
  }
  const std::vector<std::string> expected = {ids[1], ids[3], ids[2], ids[0], ids[4]};
  auto top = s.LeaderboardTop(board, 0, 100);
  EXPECT_EQ(this->Ids(top), expected);
  EXPECT_EQ(this->Positions(top), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(top[0].value, 7);

  // Sending the same value again keeps the place among ties; a new value is a new arrival.
  s.SetStatistic(ids[1], {board.statistic, 0}, 7, kNow);
  EXPECT_EQ(this->Ids(s.LeaderboardTop(board, 0, 100)), expected);
  // Dropping to 6 and coming back to 7 gives up the earlier arrival, so p1 now stands behind p3.
  s.SetStatistic(ids[1], {board.statistic, 0}, 6, kNow);
  s.SetStatistic(ids[1], {board.statistic, 0}, 7, kNow);
  EXPECT_EQ(this->Ids(s.LeaderboardTop(board, 0, 100)), (std::vector<std::string>{ids[3], ids[1], ids[2], ids[0], ids[4]}));

  auto page = s.LeaderboardTop(board, 1, 2);
  EXPECT_EQ(this->Positions(page), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(this->Ids(page), (std::vector<std::string>{ids[1], ids[2]}));
  // The board has five rows at positions 0 to 4, so 5 is the first start past the end; it gives an
  // empty page and no error.
  EXPECT_TRUE(s.LeaderboardTop(board, 5, 10).empty());

  // Display names come from the accounts; other titles and statistics stay apart.
  s.SetDisplayName(ids[3], "Ann");
  EXPECT_EQ(s.LeaderboardTop(board, 0, 1)[0].displayName, "Ann");
  const auto old = this->Make("p0", "OLD");
  // With 100 points this account would lead the board if titles shared one.
  s.SetStatistic(old, {board.statistic, 0}, 100, kNow);
  EXPECT_EQ(s.LeaderboardTop(board, 0, 100).size(), 5u);
  EXPECT_TRUE(s.LeaderboardTop({"NEW", "WeeklyLeaderboard", 0}, 0, 100).empty());
}

TYPED_TEST(StoreTest, RowsAroundAPlayerCentreOnItWhereTheBoardAllows) {
  auto& s = this->S();
  const BoardId board{"NEW", "WeeklyLeaderboard", 42};
  std::vector<std::string> ids;  // ids[i] ends at position i
  for (int i = 0; i < 10; ++i) {
    ids.push_back(this->Make("p" + std::to_string(i)));
    s.SetStatistic(ids.back(), {board.statistic, board.version}, 100 - i, kNow);
  }
  struct Case {
    int player;
    std::int64_t count;
    std::vector<std::int64_t> positions;
  };
  // The window starts (count - 1) / 2 rows above the player, rounded down: player 4 with count 4
  // starts at 3, and player 5 with count 5 also at 3. Near the top it is moved down to start at 0
  // and stays full, as for player 1. At the bottom it is cut short, so player 9 gets three rows
  // and not five.
  const Case cases[] = {
      {5, 5, {3, 4, 5, 6, 7}}, {0, 5, {0, 1, 2, 3, 4}}, {1, 5, {0, 1, 2, 3, 4}},
      {9, 5, {7, 8, 9}},       {4, 1, {4}},             {4, 4, {3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    auto rows = s.LeaderboardAround(board, ids[c.player], c.count);
    EXPECT_EQ(this->Positions(rows), c.positions) << "player " << c.player << " count " << c.count;
    // ids is in board order, so a row's position is also the index of its account.
    for (const auto& r : rows) EXPECT_EQ(r.accountId, ids[r.position]);
  }
  const auto absent = this->Make("nobody");
  EXPECT_TRUE(s.LeaderboardAround(board, absent, 5).empty());
  // Another version of the board is another board.
  EXPECT_TRUE(s.LeaderboardAround({"NEW", "WeeklyLeaderboard", 43}, ids[0], 5).empty());
  // Statistics without a value are left out and not returned as 0, so one of the three asked for
  // comes back: 100 - 2 = 98.
  auto read = s.ReadStatistics(ids[2], {{"WeeklyLeaderboard", 42}, {"WeeklyLeaderboard", 43}, {"HighScoreLeaderboard", 0}});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].value, 98);
  EXPECT_EQ(read[0].version, 42);
}

TYPED_TEST(StoreTest, AccountCardsNameEveryKnownIdOfAnyLengthOfList) {
  auto& s = this->S();
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(this->Make("c" + std::to_string(i)));
    s.SetDisplayName(ids.back(), "Name " + std::to_string(i));
  }
  const std::string unknown = "0000000000000000";
  // A board's page and longer lists; unknown and repeated ids add nothing.
  for (std::size_t n : {0u, 1u, 10u, 16u, 17u, 40u}) {
    std::vector<std::string> asked(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
    // Puts an unknown id and a repeat of the first one right behind it, so the list has n + 2
    // entries while n cards are expected. For n = 1 the insertion point is the end, which is
    // valid.
    if (n > 0) asked.insert(asked.begin() + 1, {unknown, asked[0]});
    std::map<std::string, std::string> names;
    for (const auto& card : s.ReadAccountCards(asked)) {
      // emplace() reports false for a key already present, which is how a card returned twice is
      // noticed.
      EXPECT_TRUE(names.emplace(card.accountId, card.displayName).second) << "twice: " << card.accountId;
    }
    ASSERT_EQ(names.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(names[ids[i]], "Name " + std::to_string(i)) << n;
  }
}

TYPED_TEST(StoreTest, RanksFollowEveryChangeAndRemoval) {
  // The rank of the rows around a player is counted from per-value totals, which the store keeps
  // as values change and accounts go; it must always agree with the board read from the top.
  auto& s = this->S();
  const BoardId board{"NEW", "WeeklyLeaderboard", 7};
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(this->Make("p" + std::to_string(i)));
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing step happens
  // again on the next run.
  std::mt19937 rng(7);
  for (int step = 0; step < 80; ++step) {
    const auto& id = ids[rng() % ids.size()];
    if (rng() % 10 == 0) {
      // `id` refers to an element of `ids`, so the account is deleted before erase() shifts the
      // elements. A new account takes the place of the old one and keeps 16 players; it is on no
      // board until a later step gives it a value.
      s.DeleteAccount(id);
      ids.erase(std::find(ids.begin(), ids.end(), id));
      ids.push_back(this->Make("late" + std::to_string(step)));
    } else {
      // Sixteen players share the values 0 to 3, so positions depend on the order within ties as
      // well as on the totals per value.
      s.SetStatistic(id, {board.statistic, board.version}, static_cast<std::int64_t>(rng() % 4), kNow);  // many ties
    }
    // Compares after steps 7, 15 and so on up to 79, ten times in all, so that several changes and
    // removals pile up between checks.
    if (step % 8 != 7) continue;
    const auto top = s.LeaderboardTop(board, 0, 100);
    for (const auto& row : top) {
      // A count of 1 returns the player's own row alone, so its position cannot be taken from
      // neighbouring rows.
      auto around = s.LeaderboardAround(board, row.accountId, 1);
      ASSERT_EQ(around.size(), 1u);
      EXPECT_EQ(around[0].position, row.position) << "step " << step;
      EXPECT_EQ(around[0].accountId, row.accountId) << "step " << step;
    }
  }
}

TYPED_TEST(StoreTest, FriendsAreOneWayWithinATitle) {
  auto& s = this->S();
  const auto me = this->Make("me");
  const auto a = this->Make("a");
  const auto b = this->Make("b");
  const auto c = this->Make("c");
  const auto elsewhere = this->Make("x", "OLD");
  s.SetDisplayName(b, "Bea");

  EXPECT_EQ(s.AddFriend(me, b, 2, kNow), FriendStatus::Added);
  EXPECT_EQ(s.AddFriend(me, a, 2, kNow), FriendStatus::Added);
  // The limit of 2 is already reached here. Adding a friend again must still answer
  // AlreadyFriends, so that check comes before the limit.
  EXPECT_EQ(s.AddFriend(me, a, 2, kNow), FriendStatus::AlreadyFriends);
  EXPECT_EQ(s.AddFriend(me, c, 2, kNow), FriendStatus::LimitReached);
  EXPECT_EQ(s.AddFriend(me, me, 2, kNow), FriendStatus::Self);
  // The limit is raised to 5 so that it cannot be the reason for the refusal. An account of
  // another title is answered just like one that does not exist.
  EXPECT_EQ(s.AddFriend(me, elsewhere, 5, kNow), FriendStatus::NotFound);
  EXPECT_EQ(s.AddFriend(me, "FFFFFFFFFFFFFFFF", 5, kNow), FriendStatus::NotFound);

  auto list = s.ListFriends(me);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].accountId, b);  // in the order added
  EXPECT_EQ(list[0].displayName, "Bea");
  EXPECT_EQ(list[1].accountId, a);
  EXPECT_TRUE(s.ListFriends(b).empty());

  const BoardId board{"NEW", "HighScoreLeaderboard", 0};
  s.SetStatistic(me, {board.statistic, 0}, 5, kNow);
  s.SetStatistic(a, {board.statistic, 0}, 9, kNow);
  s.SetStatistic(c, {board.statistic, 0}, 50, kNow);  // not a friend
  // The player's own row is included and positions count within the friends alone: a with 9 is 0
  // and me with 5 is 1, although c leads the whole board with 50. Bea is a friend without a value
  // and has no row.
  auto rows = s.LeaderboardOfFriends(board, me);
  EXPECT_EQ(this->Ids(rows), (std::vector<std::string>{a, me}));
  EXPECT_EQ(this->Positions(rows), (std::vector<std::int64_t>{0, 1}));

  EXPECT_TRUE(s.RemoveFriend(me, a));
  EXPECT_FALSE(s.RemoveFriend(me, a));
  EXPECT_EQ(s.ListFriends(me).size(), 1u);
  // A deleted account leaves its friends' lists too.
  EXPECT_TRUE(s.DeleteAccount(b));
  EXPECT_TRUE(s.ListFriends(me).empty());
  EXPECT_FALSE(s.GetAccount(b));
}

TYPED_TEST(StoreTest, TitleDataAndNewsBelongToTheirTitle) {
  auto& s = this->S();
  s.SetTitleData("NEW", "showbanner", "true", kNow);
  s.SetTitleData("NEW", "showbanner", "false", kNow);
  s.SetTitleData("NEW", "usevivoxchat", "true", kNow);
  s.SetTitleData("OLD", "showbanner", "old", kNow);
  EXPECT_EQ(s.ReadTitleData("NEW"), (std::map<std::string, std::string>{{"showbanner", "false"}, {"usevivoxchat", "true"}}));
  EXPECT_TRUE(s.DeleteTitleData("NEW", "usevivoxchat"));
  EXPECT_FALSE(s.DeleteTitleData("NEW", "usevivoxchat"));
  EXPECT_EQ(s.ReadTitleData("NEW").size(), 1u);

  EXPECT_TRUE(s.ListNews("NEW", 5).empty());
  // Both items carry the same time, so "newest first" must come from the order they were added in.
  const auto first = s.AddNews("NEW", "First", "one", kNow);
  const auto second = s.AddNews("NEW", "Second", "two", kNow);
  s.AddNews("OLD", "Elsewhere", "x", kNow);
  auto news = s.ListNews("NEW", 5);
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0].id, second);  // newest first
  EXPECT_EQ(news[0].headline, "Second");
  EXPECT_EQ(news[1].body, "one");
  EXPECT_EQ(s.ListNews("NEW", 1).size(), 1u);
  // The id exists, but under another title. It must survive this call for the deletion below to
  // answer true.
  EXPECT_FALSE(s.DeleteNews("OLD", first));
  EXPECT_TRUE(s.DeleteNews("NEW", first));
  EXPECT_EQ(s.ListNews("NEW", 5).size(), 1u);
  EXPECT_EQ(s.ListTitles(), (std::vector<std::string>{"NEW", "OLD"}));
  EXPECT_FALSE(s.AddTitle("NEW", kNow));
}

TYPED_TEST(StoreTest, MigrationCopiesAnAccountOnce) {
  auto& s = this->S();
  const auto old = this->Make("device", "OLD");
  s.SetAvatarUrl(old, "3");
  s.ChangeCurrency(old, {"CN", 120, std::nullopt, kMax, kNow});
  s.WritePlayerData(old,
                    {{"achievements", "{\"achievements\":[]}", Permission::Private},
                     {"playerXP", "900", Permission::Private},
                     {"secret", "not carried", Permission::Private}},
                    100, kNow);
  const auto fresh = this->Make("device");
  // Gives the target a balance of its own: afterwards it holds 120 and not 127, so the migration
  // replaces the balance and does not add to it.
  this->Change(fresh, 7);

  const MigrationRequest request{old, fresh, "CN", {"achievements", "playerXP", "winCount"}, kNow};
  auto out = s.MigrateAccount(request);
  EXPECT_EQ(out.status, MigrationStatus::Migrated);
  EXPECT_EQ(out.balance, 120);
  EXPECT_EQ(this->Coins(fresh), 120);
  EXPECT_EQ(s.GetAccount(fresh)->avatarUrl, "3");
  // Reads public entries only, although the source stored them as private, so the copies must be
  // public. "winCount" was asked for but the source has none, and "secret" was not asked for;
  // neither appears.
  auto data = s.ReadPlayerData(fresh, true);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].key, "achievements");
  EXPECT_EQ(data[1].key, "playerXP");
  EXPECT_EQ(data[1].value, "900");

  // Once only: neither account takes part again, and nothing is copied a second time.
  this->Change(fresh, -20);
  EXPECT_EQ(s.MigrateAccount(request).status, MigrationStatus::AlreadyMigrated);
  EXPECT_EQ(this->Coins(fresh), 100);
  const auto other = this->Make("other", "OLD");
  // Each side is tried with a new partner: first the used target with another source, then the
  // used source with another target. Remembering just the pair would let both through.
  EXPECT_EQ(s.MigrateAccount({other, fresh, "CN", {}, kNow}).status, MigrationStatus::AlreadyMigrated);
  EXPECT_EQ(s.MigrateAccount({old, this->Make("third"), "CN", {}, kNow}).status, MigrationStatus::AlreadyMigrated);
  EXPECT_EQ(this->Coins(old), 120);  // the source is only read
}

TYPED_TEST(StoreTest, ImportSkipsKnownDevicesAndFillsTheBoards) {
  auto& s = this->S();
  this->Make("known");
  std::vector<ImportedAccount> batch = {
      {"known", "K", "", "CN", 5, {}},
      {"new-1", "One", "1", "CN", 50, {{"HighScoreLeaderboard", 0, 4}}},
      {"new-2", "Two", "", "", 0, {{"HighScoreLeaderboard", 0, 9}}},
  };
  // Counts the accounts made, so the known device is not included and three entries give 2.
  EXPECT_EQ(s.ImportAccounts("NEW", batch, kNow), 2u);
  auto one = s.FindOrCreateAccount("NEW", "new-1", false, kNow).account;
  ASSERT_TRUE(one);
  EXPECT_EQ(one->displayName, "One");
  EXPECT_EQ(this->Coins(one->id), 50);
  auto top = s.LeaderboardTop({"NEW", "HighScoreLeaderboard", 0}, 0, 10);
  ASSERT_EQ(top.size(), 2u);
  // "Two" has 9 points against 4 for "One", so it leads although it was imported later.
  EXPECT_EQ(top[0].displayName, "Two");
}

TYPED_TEST(StoreTest, CommittedDataOutlivesTheStoreObject) {
  const auto id = this->Make("dev");
  this->Change(id, 40, "k");
  this->S().WritePlayerData(id, {{"winCount", "2", Permission::Public}}, 10, kNow);
  this->S().SetStatistic(id, {"HighScoreLeaderboard", 0}, 2, kNow);
  this->S().AddNews("NEW", "Kept", "body", kNow);
  this->Reopen();
  auto& s = this->S();
  EXPECT_EQ(s.FindOrCreateAccount("NEW", "dev", false, kNow).account->id, id);
  EXPECT_EQ(this->Coins(id), 40);
  // The key has to last along with the balance. Had it been lost, a client repeating its request
  // after a restart would be paid a second time.
  EXPECT_EQ(this->Change(id, 40, "k").status, CurrencyStatus::Replayed);
  EXPECT_EQ(s.ReadPlayerData(id, true).size(), 1u);
  EXPECT_EQ(s.LeaderboardTop({"NEW", "HighScoreLeaderboard", 0}, 0, 1).size(), 1u);
  EXPECT_EQ(s.ListNews("NEW", 1).at(0).headline, "Kept");
}

}  // namespace
}  // namespace zindle::server
