/*
 * Keeps the accounts, balances, statistics, friends, news and reward state of a set of titles in
 * one SQLite file. Each operation borrows a connection from a fixed pool, opens a transaction
 * where several statements must agree, and runs cached prepared statements whose values are bound.
 * The objects are declared in that order, so on return or exception the statement is reset first,
 * the transaction rolled back if it was not committed, and the connection handed back last.
 * Refusals are mostly returned as statuses, and the early return itself undoes what was written;
 * failures of the database are thrown as StoreError. Opening the store creates or upgrades the
 * schema before the other connections exist.
 */
#include "server/backend/SqliteStore.h"

#include <set>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace zindle::server {

namespace {

// The version stored in the file's user_version. Raising it needs a matching step in the
// SqliteStore constructor, because a file of a lower version is stamped with this number once the
// steps have run.
constexpr int kSchemaVersion = 5;

// Every table, in one script; run once when the file is new.
//
// A board is ordered by (value, arrival), both descending. `arrival` comes from a counter that
// only goes down, so of two equal values the one reached first sorts ahead; one direction for
// both columns lets a row-value comparison walk the index from any player. board_counts holds
// how many players have each value on each board (kept by the triggers), so a player's rank is
// a sum over distinct values plus the ties ahead, not a count of every row ahead.
constexpr const char* kSchema = R"sql(
CREATE TABLE titles(
  id TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL);
CREATE TABLE accounts(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL REFERENCES titles(id),
  custom_id TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  UNIQUE(title, custom_id));
CREATE TABLE player_data(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  is_public INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, key));
CREATE TABLE currency(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  balance INTEGER NOT NULL CHECK(balance >= 0),
  PRIMARY KEY(account_id, code));
CREATE TABLE currency_ops(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  idem_key TEXT NOT NULL,
  code TEXT NOT NULL,
  delta INTEGER NOT NULL,
  balance_after INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, idem_key));
CREATE TABLE statistics(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  value INTEGER NOT NULL,
  arrival INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, name, version));
CREATE INDEX statistics_board ON statistics(title, name, version, value, arrival);
CREATE TABLE board_counts(
  title TEXT NOT NULL,
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  value INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(title, name, version, value));
CREATE TRIGGER statistics_counted_insert AFTER INSERT ON statistics BEGIN
  INSERT INTO board_counts(title, name, version, value, n) VALUES (new.title, new.name, new.version, new.value, 1)
    ON CONFLICT(title, name, version, value) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER statistics_counted_delete AFTER DELETE ON statistics BEGIN
  UPDATE board_counts SET n = n - 1
    WHERE title = old.title AND name = old.name AND version = old.version AND value = old.value;
END;
CREATE TRIGGER statistics_counted_update AFTER UPDATE OF value ON statistics WHEN old.value <> new.value BEGIN
  UPDATE board_counts SET n = n - 1
    WHERE title = old.title AND name = old.name AND version = old.version AND value = old.value;
  INSERT INTO board_counts(title, name, version, value, n) VALUES (new.title, new.name, new.version, new.value, 1)
    ON CONFLICT(title, name, version, value) DO UPDATE SET n = n + 1;
END;
CREATE TABLE friends(
  n INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  friend_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  UNIQUE(account_id, friend_id));
CREATE INDEX friends_by_friend ON friends(friend_id);
CREATE TABLE title_data(
  title TEXT NOT NULL REFERENCES titles(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(title, key));
CREATE TABLE news(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL REFERENCES titles(id) ON DELETE CASCADE,
  headline TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX news_by_title ON news(title, id);
CREATE TABLE migrations(
  from_account TEXT PRIMARY KEY,
  to_account TEXT NOT NULL UNIQUE,
  migrated_at INTEGER NOT NULL);
CREATE TABLE counters(
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL);
INSERT INTO counters(name, value) VALUES ('statistic_arrival', 0);
)sql";

// Version 3: each account's friend code (filled for the accounts of earlier versions by
// FillFriendCodes before the index is made).
constexpr const char* kFriendCodeColumn = "ALTER TABLE accounts ADD COLUMN friend_code TEXT";
// SQLite cannot add a column that is already UNIQUE, so uniqueness comes from a separate index,
// made after the column is filled. It spans all titles: a code belongs to one account in the whole
// file.
constexpr const char* kFriendCodeIndex = "CREATE UNIQUE INDEX accounts_by_friend_code ON accounts(friend_code)";

// Version 4: a counter that every change or deletion of an account moves on, in the transaction
// that makes it, whichever process that is: what a process keeps of accounts in memory is current
// while the counter stands where it was read.
constexpr const char* kAccountChangesSchema = R"sql(
INSERT INTO counters(name, value) VALUES ('account_changes', 0) ON CONFLICT DO NOTHING;
CREATE TRIGGER IF NOT EXISTS accounts_changed_update AFTER UPDATE ON accounts BEGIN
  UPDATE counters SET value = value + 1 WHERE name = 'account_changes';
END;
CREATE TRIGGER IF NOT EXISTS accounts_changed_delete AFTER DELETE ON accounts BEGIN
  UPDATE counters SET value = value + 1 WHERE name = 'account_changes';
END;
)sql";

// Version 5: every deletion of an account, numbered by a counter in the transaction that makes
// it, whichever process that is, so that a process keeping boards in memory can take the deleted
// accounts off them. Only the latest 256 are kept: a process further behind than that reads its
// boards again.
constexpr const char* kAccountDeletionsSchema = R"sql(
INSERT INTO counters(name, value) VALUES ('account_deletions', 0) ON CONFLICT DO NOTHING;
CREATE TABLE IF NOT EXISTS account_deletions(
  n INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL);
CREATE TRIGGER IF NOT EXISTS accounts_deleted_logged AFTER DELETE ON accounts BEGIN
  UPDATE counters SET value = value + 1 WHERE name = 'account_deletions';
  INSERT INTO account_deletions(n, account_id) SELECT value, old.id FROM counters WHERE name = 'account_deletions';
  DELETE FROM account_deletions
    WHERE n <= (SELECT value FROM counters WHERE name = 'account_deletions') - 256;
END;
)sql";

// Version 2: the reward rules' state, the coin ledger and the daily-ceiling hits.
constexpr const char* kEconomySchema = R"sql(
CREATE TABLE economy(
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  state TEXT NOT NULL,
  version INTEGER NOT NULL);
CREATE TABLE coin_ledger(
  n INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  reason TEXT NOT NULL,
  delta INTEGER NOT NULL,
  balance_after INTEGER NOT NULL);
CREATE INDEX coin_ledger_by_account ON coin_ledger(account_id, n);
CREATE TABLE limit_hits(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  day INTEGER NOT NULL,
  count INTEGER NOT NULL,
  last_at INTEGER NOT NULL,
  PRIMARY KEY(account_id, kind, day));
CREATE INDEX limit_hits_by_day ON limit_hits(day);
)sql";

// Throws with the handle's latest error text, so it has to be called before anything else uses
// that handle. A null handle means that SQLite could not even allocate one.
[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
  throw StoreError(std::string("sqlite: ") + std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A cached prepared statement in use: bound on creation, reset when it goes out of scope.
class Statement {
 public:
  // Does not own the prepared statement, which stays in the connection's cache. Two live
  // Statements with the same query text on one connection would share one cursor and one set of
  // bindings, so callers close the first, often with a block, before they ask for the second.
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement() {
    if (stmt_ == nullptr) return;
    // The reset ends the read or write the statement still has open, even when its rows were not
    // all read. Without it a half-read SELECT would keep its snapshot on a connection that goes
    // back to the pool.
    sqlite3_reset(stmt_);
    // A reset leaves the bound values in place. Clearing them frees the copied text and keeps one
    // call's values from reaching the next user of the cached statement.
    sqlite3_clear_bindings(stmt_);
  }
  // The source gives up its pointer, so its destructor does nothing. Otherwise it would reset the
  // statement and clear the bindings the new owner is about to use.
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Parameters count from 1. Integers of any width travel as 64 bits, and what is neither bool nor
  // integer must convert to a string_view.
  template <class T>
  void Bind(int index, const T& v) {
    int rc;
    if constexpr (std::is_same_v<T, bool>) {
      rc = sqlite3_bind_int(stmt_, index, v ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(v));
    } else {
      std::string_view s(v);
      // PostgreSQL cannot hold a NUL in text; refusing it here too keeps both stores alike.
      if (s.find('\0') != std::string_view::npos) throw std::invalid_argument("text holding a NUL character");
      // SQLITE_TRANSIENT makes SQLite copy the text at once, so the statement may outlive the
      // argument it was bound from, such as a temporary string.
      rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Fail(db_, "bind");
  }

  // True while there is a row to read.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Anything but a row or the end is an error, including a lock still held by another connection
    // when the busy timeout runs out and a broken constraint. Fail does not return, so no value is
    // missing here.
    Fail(db_, "step");
  }
  // Steps to the end and drops any rows. This is how statements run for their effect are carried
  // out, since Query by itself only prepares and binds.
  void Run() {
    while (Step()) {
    }
  }
  std::string Text(int col) const {
    // The text is fetched before its length, because fetching may convert the column and the byte
    // count must be that of the converted text. A NULL column reads as an empty string, so callers
    // cannot tell the two apart.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace

// One open handle with its statement cache. Used by one thread at a time (the pool sees to it).
class SqliteStore::Connection {
 public:
  explicit Connection(const std::filesystem::path& file) {
    // Has to come before the open, since SQLite accepts global configuration only until it is
    // initialized, and opening a database initializes it.
    ConfigureLibrary();
    // NOMUTEX drops SQLite's own lock on the handle. That is allowed because a Lease gives the
    // connection to one borrower at a time.
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      // A failed open may still leave a handle, which holds the message and has to be closed. The
      // text is copied first because closing frees it.
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("sqlite: cannot open " + file.string() + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 10'000);
    // With a write-ahead log readers keep their snapshot while one writer works, so reads on other
    // pooled connections do not wait for a write transaction.
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode FULL syncs the log at each commit, so a change reported as committed survives a
    // power loss; NORMAL could lose the latest ones.
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=ON");
  }
  ~Connection() {
    // Statements go before the handle: sqlite3_close refuses to close a connection that still has
    // prepared statements.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw StoreError(std::string("sqlite: ") + message);
    }
  }

  // Returns the statement bound but not yet run; the caller has to Step or Run it. The query text
  // is the cache key and entries stay until the connection closes, so texts must come from a small
  // fixed set, with changing values passed as arguments.
  template <class... Args>
  Statement Query(const char* sql, const Args&... args) {
    auto it = cache_.find(std::string_view(sql));
    if (it == cache_.end()) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) Fail(db_, "prepare");
      it = cache_.emplace(sql, stmt).first;
    }
    // Wrapped before binding, so if a Bind throws, the destructor still resets the cached
    // statement and clears the arguments already bound.
    Statement s(db_, it->second);
    int index = 1;
    (s.Bind(index++, args), ...);
    return s;
  }

  // Counts the rows touched directly by the latest INSERT, UPDATE or DELETE on this connection,
  // not those changed by triggers or cascades. Read it right after the Run it belongs to. An
  // insert that ON CONFLICT DO NOTHING skipped gives 0.
  int Changes() const { return sqlite3_changes(db_); }
  sqlite3* Handle() const { return db_; }

 private:
  // Once per process, before the library's first use: no global counting of the library's memory,
  // whose one mutex every allocation of every connection would take.
  static void ConfigureLibrary() {
    // The initializer of a local static runs once even when several threads get here together; the
    // others wait for it to finish.
    static const bool configured = [] {
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused (and harmless) when already in use
      return true;
    }();
    (void)configured;
  }

  // Looked up by the text of the query without copying it.
  struct TextHash {
    using is_transparent = void;
    // The standard gives a string and a string_view of the same characters the same hash, so a
    // lookup by view finds a key stored as a string. The map also needs the transparent equal_to<>
    // for this.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache_;
};

// `all` owns the connections and stays as the constructor filled it. `idle` points to those not
// borrowed and may be touched only under `mutex` once the store is in use; `available` is
// signalled when one comes back.
struct SqliteStore::Pool {
  std::mutex mutex;
  std::condition_variable available;
  std::vector<std::unique_ptr<Connection>> all;
  std::vector<Connection*> idle;
};

namespace {

// Borrows a connection for the length of one operation.
class Lease {
 public:
  // Waits without a time limit until a connection is idle. An operation must therefore not call
  // another operation of the store while it holds a lease: with a pool of one it would wait for
  // itself.
  explicit Lease(SqliteStore::Pool& pool) : pool_(pool) {
    std::unique_lock lock(pool_.mutex);
    pool_.available.wait(lock, [&] { return !pool_.idle.empty(); });
    // Takes the connection returned last, whose page cache and prepared statements are the
    // likeliest to be warm.
    conn_ = pool_.idle.back();
    pool_.idle.pop_back();
  }
  ~Lease() {
    {
      std::lock_guard lock(pool_.mutex);
      pool_.idle.push_back(conn_);
    }
    // Signalled after the mutex is released, so the woken thread does not run straight into it.
    // One connection came back, so waking one waiter is enough.
    pool_.available.notify_one();
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  SqliteStore::Connection* operator->() const { return conn_; }
  SqliteStore::Connection& operator*() const { return *conn_; }

 private:
  SqliteStore::Pool& pool_;
  SqliteStore::Connection* conn_;
};

// A transaction that rolls back unless committed. Writers take the write lock at BEGIN.
class Transaction {
 public:
  // BEGIN IMMEDIATE queues writers at the start, where the busy timeout applies. A transaction
  // that began as a reader and wrote later could fail at that point because another writer had
  // moved past its snapshot. The plain BEGIN takes its snapshot at the first read.
  Transaction(SqliteStore::Connection& c, bool write) : c_(c) { c_.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    // The result is ignored: some errors make SQLite roll back by itself, and this then merely
    // reports that no transaction is open. Read transactions also end here, with nothing to lose.
    if (!done_) sqlite3_exec(c_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    c_.Exec("COMMIT");
    // Set after COMMIT has succeeded, so when it throws, the destructor still rolls back and the
    // connection does not return to the pool inside a transaction.
    done_ = true;
  }

 private:
  SqliteStore::Connection& c_;
  bool done_ = false;
};

// Reads by position, so the order must match kAccountColumns and the statement must stand on a
// row.
Account ReadAccount(const Statement& s) {
  return Account{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Int(5), s.Text(6)};
}

// Shared by the account queries. A column added or moved here has to be changed in ReadAccount
// too.
constexpr const char* kAccountColumns = "id, title, custom_id, display_name, avatar_url, created_at, friend_code";

// Expects the columns account id, display name, avatar and value, in that order. Positions follow
// the order of the rows: with firstPosition 20 the third row gets 22.
std::vector<LeaderboardRow> ReadRows(Statement& s, std::int64_t firstPosition) {
  std::vector<LeaderboardRow> rows;
  while (s.Step()) {
    rows.push_back(LeaderboardRow{firstPosition + static_cast<std::int64_t>(rows.size()), s.Text(0), s.Text(1),
                                  s.Text(2), s.Int(3)});
  }
  return rows;
}

// Gives every account without a friend code one (the accounts of a file made before codes
// existed), each unlike the others. Runs inside the schema upgrade's transaction.
void FillFriendCodes(SqliteStore::Connection& c) {
  // The ids are collected before any update, so the scan for missing codes is not running over the
  // table while its rows are changed.
  std::vector<std::string> ids;
  {
    auto s = c.Query("SELECT id FROM accounts WHERE friend_code IS NULL");
    while (s.Step()) ids.push_back(s.Text(0));
  }
  // The unique index does not exist yet at this point, so this set is what keeps the codes apart.
  // It starts with the codes already stored, and a drawn code is used once its insert into the set
  // succeeds.
  std::set<std::string> taken;
  {
    auto s = c.Query("SELECT friend_code FROM accounts WHERE friend_code IS NOT NULL");
    while (s.Step()) taken.insert(s.Text(0));
  }
  for (const auto& id : ids) {
    std::string code = NewFriendCode();
    while (!taken.insert(code).second) code = NewFriendCode();
    c.Query("UPDATE accounts SET friend_code = ? WHERE id = ?", code, id).Run();
  }
}

// Takes the next arrival number: -1, then -2 and so on. If two players reach 100 with arrivals -1
// and -2, descending order puts -1, the earlier, ahead. It must run inside the caller's write
// transaction, so that numbers are used up in the order the writes commit and a rollback returns
// them.
std::int64_t NextArrival(SqliteStore::Connection& c) {
  auto s = c.Query("UPDATE counters SET value = value - 1 WHERE name = 'statistic_arrival' RETURNING value");
  if (!s.Step()) throw StoreError("sqlite: statistic counter missing");
  return s.Int(0);
}

}  // namespace

// Creates or upgrades the schema over one connection, then opens the rest. A failed upgrade leaves
// the file as it was and throws.
SqliteStore::SqliteStore(const std::filesystem::path& file, std::size_t connections) : pool_(std::make_unique<Pool>()) {
  auto first = std::make_unique<Connection>(file);
  {
    // The write lock is taken before the version is read. Of two processes opening the same file
    // the second waits, then sees the finished version and does not repeat the steps.
    Transaction tx(*first, true);
    std::int64_t version = 0;
    {
      auto s = first->Query("PRAGMA user_version");
      if (s.Step()) version = s.Int(0);
    }
    // Each step runs for files older than the version that brought it, oldest first. A version 2
    // file skips the base and economy tables, then gets friend codes, the change counter and the
    // deletion log.
    if (version >= 0 && version < kSchemaVersion) {
      // SQLite reports user_version 0 for a file that has not set it, so 0 stands for a new
      // database. The base script has no friend_code column; a new file gets it from the step
      // below, like an old one.
      if (version == 0) first->Exec(kSchema);
      if (version <= 1) first->Exec(kEconomySchema);
      if (version <= 2) {
        first->Exec(kFriendCodeColumn);
        // Must stand between the two statements: it needs the column to exist, and the index is
        // then built over codes that are already distinct.
        FillFriendCodes(*first);
        first->Exec(kFriendCodeIndex);
      }
      if (version <= 3) first->Exec(kAccountChangesSchema);
      // Needs no condition of its own, since every version that gets into this branch is below 5,
      // the version that brought the log.
      first->Exec(kAccountDeletionsSchema);
      first->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    } else if (version != kSchemaVersion) {
      // Files from a newer server, or with a negative version, are refused rather than used with a
      // schema this code does not know.
      throw StoreError("sqlite: " + file.string() + " has schema version " + std::to_string(version) +
                       ", this server knows " + std::to_string(kSchemaVersion));
    }
    tx.Commit();
  }
  pool_->all.push_back(std::move(first));
  // Starts at 1 because the first connection is already in the pool: asking for 4 opens 3 more.
  // Asking for 0 still leaves one, without which every Lease would wait forever.
  for (std::size_t i = 1; i < std::max<std::size_t>(connections, 1); ++i) {
    pool_->all.push_back(std::make_unique<Connection>(file));
  }
  // The plain pointers stay good because `all` owns each connection on the heap and is not changed
  // afterwards.
  for (auto& c : pool_->all) pool_->idle.push_back(c.get());
}

// Defined here because destroying the unique_ptr needs the complete Pool type. No operation may
// still be running, as its Lease would return a connection to a destroyed pool.
SqliteStore::~SqliteStore() = default;

// --- titles ---------------------------------------------------------------------------------

bool SqliteStore::AddTitle(const std::string& title, std::int64_t now) {
  Lease c(*pool_);
  c->Query("INSERT INTO titles(id, created_at) VALUES (?, ?) ON CONFLICT DO NOTHING", title, now).Run();
  // The conflict clause turns an existing title into a change count of 0, so the result tells
  // whether this call created it.
  return c->Changes() == 1;
}

bool SqliteStore::HasTitle(const std::string& title) {
  Lease c(*pool_);
  return c->Query("SELECT 1 FROM titles WHERE id = ?", title).Step();
}

std::vector<std::string> SqliteStore::ListTitles() {
  Lease c(*pool_);
  auto s = c->Query("SELECT id FROM titles ORDER BY id");
  std::vector<std::string> out;
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

// --- accounts -------------------------------------------------------------------------------

LoginOutcome SqliteStore::FindOrCreateAccount(const std::string& title, const std::string& customId, bool create,
                                              std::int64_t now) {
  // Both lookups below use this text and so the same cached statement. The first sits in a block
  // so that it is reset, and its read ended, before the write transaction begins.
  static const std::string find =
      std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE title = ? AND custom_id = ?";
  Lease c(*pool_);
  {
    // Most logins find their account: answer them without the write lock.
    auto s = c->Query(find.c_str(), title, customId);
    if (s.Step()) return LoginOutcome{ReadAccount(s), false};
  }
  // An unknown custom id without `create` gives a default LoginOutcome and writes nothing.
  if (!create) return {};
  Transaction tx(*c, true);
  {
    // Looked up again under the write lock, because another login may have created the account
    // between the first lookup and BEGIN. Without this the insert below would hit the taken custom
    // id on every attempt.
    auto s = c->Query(find.c_str(), title, customId);
    if (s.Step()) return LoginOutcome{ReadAccount(s), false};
  }
  Account account{NewAccountId(), title, customId, "", "", now, NewFriendCode()};
  // A clash of 64 random bits (the id) or 40 (the code) is rare; fresh ones are drawn should it
  // happen. The custom id is free: it was looked for under the write lock.
  for (int attempt = 0;; ++attempt) {
    c->Query("INSERT INTO accounts(id, title, custom_id, created_at, friend_code) VALUES (?, ?, ?, ?, ?) "
             "ON CONFLICT DO NOTHING",
             account.id, title, customId, now, account.friendCode)
        .Run();
    // A count of 0 means the id or the friend code was taken. Which one is not known, so both are
    // drawn again.
    if (c->Changes() == 1) break;
    // Attempts run from 0 to 7, so eight draws are made before giving up. The exception rolls the
    // transaction back.
    if (attempt == 7) throw StoreError("sqlite: could not draw a free account id and friend code");
    account.id = NewAccountId();
    account.friendCode = NewFriendCode();
  }
  tx.Commit();
  return LoginOutcome{account, true};
}

std::optional<Account> SqliteStore::GetAccount(const std::string& accountId) {
  static const std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?";
  Lease c(*pool_);
  auto s = c->Query(sql.c_str(), accountId);
  if (!s.Step()) return std::nullopt;
  return ReadAccount(s);
}

// The counter moves on updates and deletions of accounts but not on inserts, so an unchanged value
// says nothing about accounts created since.
std::optional<std::int64_t> SqliteStore::AccountsVersion() {
  Lease c(*pool_);
  auto s = c->Query("SELECT value FROM counters WHERE name = 'account_changes'");
  if (!s.Step()) throw StoreError("sqlite: account counter missing");
  return s.Int(0);
}

// Returns the deletions numbered above `after` and the latest number, which the caller can pass
// next time. When the log no longer reaches back far enough, `complete` is cleared and the list
// cannot be relied on as the whole.
std::optional<Store::AccountDeletions> SqliteStore::AccountDeletionsSince(std::int64_t after) {
  Lease c(*pool_);
  // The counter and the log are read from one snapshot; a deletion committed between the two reads
  // would otherwise look like a mismatch.
  Transaction tx(*c, false);
  AccountDeletions out;
  {
    auto s = c->Query("SELECT value FROM counters WHERE name = 'account_deletions'");
    if (!s.Step()) throw StoreError("sqlite: deletion counter missing");
    out.latest = s.Int(0);
  }
  if (out.latest <= after) return out;
  auto s = c->Query("SELECT n, account_id FROM account_deletions WHERE n > ? ORDER BY n", after);
  // The numbers must run on without a gap. With `after` 10 and latest 13, rows 11, 12 and 13 leave
  // `expected` at 14, which is complete. With latest 300 the log begins at 45, which is not the 11
  // expected.
  std::int64_t expected = after + 1;
  while (s.Step()) {
    if (s.Int(0) != expected) out.complete = false;
    expected = s.Int(0) + 1;
    out.accountIds.push_back(s.Text(1));
  }
  // Catches numbers missing at the end, and the case of no rows at all, which the loop cannot
  // notice.
  if (expected != out.latest + 1) out.complete = false;
  return out;
}

// Codes are unique across titles, but the title is checked as well, so a code from another title
// is not found.
std::optional<Account> SqliteStore::FindAccountByFriendCode(const std::string& title, const std::string& code) {
  static const std::string sql =
      std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE friend_code = ? AND title = ?";
  Lease c(*pool_);
  auto s = c->Query(sql.c_str(), code, title);
  if (!s.Step()) return std::nullopt;
  return ReadAccount(s);
}

// Setting the name it already has still counts as a changed row, so false means there is no such
// account. The update trigger moves the account change counter on in both cases.
bool SqliteStore::SetDisplayName(const std::string& accountId, const std::string& name) {
  Lease c(*pool_);
  c->Query("UPDATE accounts SET display_name = ? WHERE id = ?", name, accountId).Run();
  return c->Changes() == 1;
}

bool SqliteStore::SetAvatarUrl(const std::string& accountId, const std::string& url) {
  Lease c(*pool_);
  c->Query("UPDATE accounts SET avatar_url = ? WHERE id = ?", url, accountId).Run();
  return c->Changes() == 1;
}

// Cascades remove the account's data, balances, statistics, friendships in both directions,
// economy state and ledger, and the triggers adjust the board counts and log the deletion. Rows in
// migrations refer to no account and stay. The change count covers the account row alone, so 1
// means it existed.
bool SqliteStore::DeleteAccount(const std::string& accountId) {
  Lease c(*pool_);
  c->Query("DELETE FROM accounts WHERE id = ?", accountId).Run();
  return c->Changes() == 1;
}

CombinedRecord SqliteStore::ReadCombined(const Account& account, const std::vector<StatisticKey>& statistics) {
  Lease c(*pool_);
  // One snapshot for all the reads, so a balance and the player data written in the same commit
  // are seen together or not at all.
  Transaction tx(*c, false);
  CombinedRecord out;
  {
    auto s = c->Query("SELECT code, balance FROM currency WHERE account_id = ?", account.id);
    while (s.Step()) out.balances[s.Text(0)] = s.Int(1);
  }
  for (const auto& k : statistics) {
    auto s = c->Query("SELECT value FROM statistics WHERE account_id = ? AND name = ? AND version = ?", account.id,
                      k.name, k.version);
    // A statistic the account has no value for is left out, so the result can be shorter than the
    // list asked for.
    if (s.Step()) out.statistics.push_back(StatisticValue{k.name, k.version, s.Int(0)});
  }
  {
    auto s = c->Query("SELECT key, value FROM title_data WHERE title = ?", account.title);
    while (s.Step()) out.titleData[s.Text(0)] = s.Text(1);
  }
  {
    auto s = c->Query("SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = ? ORDER BY key",
                      account.id);
    while (s.Step()) {
      out.playerData.push_back(
          PlayerDataEntry{s.Text(0), s.Text(1), s.Int(2) ? Permission::Public : Permission::Private, s.Int(3)});
    }
  }
  return out;
}

// --- player data ----------------------------------------------------------------------------

DataWriteStatus SqliteStore::WritePlayerData(const std::string& accountId, const std::vector<PlayerDataWrite>& writes,
                                             std::size_t maxKeys, std::int64_t now) {
  Lease c(*pool_);
  Transaction tx(*c, true);
  // Writes are applied in order, so for a key given twice the last one stands. An entry without a
  // value deletes the key.
  for (const auto& w : writes) {
    if (w.value) {
      c->Query(
           "INSERT INTO player_data(account_id, key, value, is_public, updated_at) VALUES (?, ?, ?, ?, ?) "
           "ON CONFLICT(account_id, key) DO UPDATE SET value = excluded.value, is_public = excluded.is_public, "
           "updated_at = excluded.updated_at",
           accountId, w.key, *w.value, w.permission == Permission::Public, now)
          .Run();
    } else {
      c->Query("DELETE FROM player_data WHERE account_id = ? AND key = ?", accountId, w.key).Run();
    }
  }
  // Counted after the whole batch, so its order does not matter: with a limit of 10 and 10 keys
  // stored, adding one and deleting another passes. Over the limit, the return without a commit
  // undoes every write of the batch.
  auto count = c->Query("SELECT COUNT(*) FROM player_data WHERE account_id = ?", accountId);
  count.Step();
  if (static_cast<std::size_t>(count.Int(0)) > maxKeys) return DataWriteStatus::TooManyKeys;
  tx.Commit();
  return DataWriteStatus::Written;
}

std::vector<PlayerDataEntry> SqliteStore::ReadPlayerData(const std::string& accountId, bool publicOnly) {
  Lease c(*pool_);
  // publicOnly is bound as 1 or 0. At 0 the second half of the condition is true for each row and
  // private entries come back too.
  auto s = c->Query(
      "SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = ? AND (is_public = 1 OR ? = 0) "
      "ORDER BY key",
      accountId, publicOnly);
  std::vector<PlayerDataEntry> out;
  while (s.Step()) {
    out.push_back(PlayerDataEntry{s.Text(0), s.Text(1), s.Int(2) ? Permission::Public : Permission::Private, s.Int(3)});
  }
  return out;
}

// --- currency -------------------------------------------------------------------------------

CurrencyOutcome SqliteStore::ChangeCurrency(const std::string& accountId, const CurrencyChange& change) {
  Lease c(*pool_);
  Transaction tx(*c, true);
  // A key seen before settles the call without touching the balance. The same code and delta give
  // back the balance recorded then, not today's; a different code or delta is reported as a reused
  // key.
  if (change.idempotencyKey) {
    auto s = c->Query("SELECT code, delta, balance_after FROM currency_ops WHERE account_id = ? AND idem_key = ?",
                      accountId, *change.idempotencyKey);
    if (s.Step()) {
      if (s.Text(0) == change.code && s.Int(1) == change.delta) return {CurrencyStatus::Replayed, s.Int(2)};
      return {CurrencyStatus::KeyReused, 0};
    }
  }
  // Makes sure there is a row for the update to work on. When the change is refused, the rollback
  // removes this zero row again.
  c->Query("INSERT INTO currency(account_id, code, balance) VALUES (?, ?, 0) ON CONFLICT DO NOTHING", accountId,
           change.code)
      .Run();
  // The bound is part of the update itself, so the check and the change cannot be separated.
  std::optional<std::int64_t> balance;
  {
    // No row comes back when the bound fails. With balance 30, a delta of -50 matches nothing and
    // leaves 30 untouched. maxBalance limits additions alone, so a balance already above it can
    // still be spent.
    auto s = change.delta >= 0
                 ? c->Query("UPDATE currency SET balance = balance + ?1 WHERE account_id = ?2 AND code = ?3 "
                            "AND balance + ?1 <= ?4 RETURNING balance",
                            change.delta, accountId, change.code, change.maxBalance)
                 : c->Query("UPDATE currency SET balance = balance + ?1 WHERE account_id = ?2 AND code = ?3 "
                            "AND balance + ?1 >= 0 RETURNING balance",
                            change.delta, accountId, change.code);
    if (s.Step()) balance = s.Int(0);
  }
  // A refused change is not recorded under its key, so the same key can be tried again later and
  // may then succeed.
  if (!balance) {
    auto s = c->Query("SELECT balance FROM currency WHERE account_id = ? AND code = ?", accountId, change.code);
    std::int64_t current = s.Step() ? s.Int(0) : 0;
    return {change.delta >= 0 ? CurrencyStatus::BalanceLimit : CurrencyStatus::InsufficientFunds, current};
  }
  if (change.idempotencyKey) {
    // Recorded in the same transaction as the balance, so a retry after a crash finds either both
    // or neither.
    c->Query(
         "INSERT INTO currency_ops(account_id, idem_key, code, delta, balance_after, created_at) "
         "VALUES (?, ?, ?, ?, ?, ?)",
         accountId, *change.idempotencyKey, change.code, change.delta, *balance, change.now)
        .Run();
  }
  tx.Commit();
  return {CurrencyStatus::Applied, *balance};
}

std::map<std::string, std::int64_t> SqliteStore::Balances(const std::string& accountId) {
  Lease c(*pool_);
  auto s = c->Query("SELECT code, balance FROM currency WHERE account_id = ?", accountId);
  std::map<std::string, std::int64_t> out;
  while (s.Step()) out[s.Text(0)] = s.Int(1);
  return out;
}

// --- statistics and leaderboards ------------------------------------------------------------

void SqliteStore::SetStatistic(const std::string& accountId, const StatisticKey& key, std::int64_t value,
                               std::int64_t now) {
  Lease c(*pool_);
  Transaction tx(*c, true);
  const std::int64_t arrival = NextArrival(*c);
  // The title is taken from the account row, and an unknown account selects nothing, so nothing is
  // stored. Setting an equal value keeps the old arrival and so the place among ties; a changed
  // value takes the new arrival and goes behind those already there. In DO UPDATE, `statistics` is
  // the stored row and `excluded` the proposed one.
  c->Query(
       "INSERT INTO statistics(account_id, title, name, version, value, arrival, updated_at) "
       "SELECT ?1, title, ?2, ?3, ?4, ?5, ?6 FROM accounts WHERE id = ?1 "
       "ON CONFLICT(account_id, name, version) DO UPDATE SET "
       "arrival = CASE WHEN statistics.value = excluded.value THEN statistics.arrival ELSE excluded.arrival END, "
       "value = excluded.value, updated_at = excluded.updated_at",
       accountId, key.name, key.version, value, arrival, now)
      .Run();
  tx.Commit();
}

std::vector<StatisticValue> SqliteStore::ReadStatistics(const std::string& accountId,
                                                        const std::vector<StatisticKey>& keys) {
  Lease c(*pool_);
  Transaction tx(*c, false);
  std::vector<StatisticValue> out;
  // Results follow the order of `keys`, and keys without a value are skipped. Callers must match
  // them by name and version, not by index.
  for (const auto& k : keys) {
    auto s = c->Query("SELECT value FROM statistics WHERE account_id = ? AND name = ? AND version = ?", accountId,
                      k.name, k.version);
    if (s.Step()) out.push_back(StatisticValue{k.name, k.version, s.Int(0)});
  }
  return out;
}

// `start` counts from 0 and is also the position given to the first row. A start beyond the end of
// the board gives an empty list.
std::vector<LeaderboardRow> SqliteStore::LeaderboardTop(const BoardId& board, std::int64_t start,
                                                        std::int64_t count) {
  Lease c(*pool_);
  auto s = c->Query(
      "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
      "JOIN accounts a ON a.id = s.account_id WHERE s.title = ? AND s.name = ? AND s.version = ? "
      "ORDER BY s.value DESC, s.arrival DESC LIMIT ? OFFSET ?",
      board.title, board.statistic, board.version, count, start);
  return ReadRows(s, start);
}

// Returns up to `count` rows with the player near the middle, or nothing when the player is not on
// this board. It finds the player's rank, then walks the index both ways from the player's own
// (value, arrival).
std::vector<LeaderboardRow> SqliteStore::LeaderboardAround(const BoardId& board, const std::string& accountId,
                                                           std::int64_t count) {
  Lease c(*pool_);
  Transaction tx(*c, false);  // one snapshot for the rank and the rows
  std::int64_t value = 0, arrival = 0;
  {
    auto s = c->Query(
        "SELECT value, arrival FROM statistics WHERE account_id = ? AND title = ? AND name = ? AND version = ?",
        accountId, board.title, board.statistic, board.version);
    if (!s.Step()) return {};
    value = s.Int(0);
    arrival = s.Int(1);
  }
  std::int64_t rank = 0;
  {
    // The rank counts from 0. On a board of 90, 80, 80 and 70, the second of the 80s has one
    // player above its value and one tie with a higher arrival, so its rank is 2.
    auto s = c->Query(
        "SELECT (SELECT COALESCE(SUM(n), 0) FROM board_counts WHERE title = ?1 AND name = ?2 AND version = ?3 "
        "AND value > ?4) + (SELECT COUNT(*) FROM statistics WHERE title = ?1 AND name = ?2 AND version = ?3 "
        "AND value = ?4 AND arrival > ?5)",
        board.title, board.statistic, board.version, value, arrival);
    s.Step();
    rank = s.Int(0);
  }
  // Half of the other places go ahead of the player, fewer near the top. For count 5 and rank 10
  // that is 2, for rank 1 it is 1; for count 4 it is 1, which leaves two places behind.
  const std::int64_t before = std::min(rank, (count - 1) / 2);
  std::vector<LeaderboardRow> rows;
  {
    // Ascending order with the limit picks the nearest players ahead, closest first. Descending
    // order would pick the top of the board instead. The reverse below then puts them in board
    // order.
    auto s = c->Query(
        "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.title = ?1 AND s.name = ?2 AND s.version = ?3 "
        "AND (s.value, s.arrival) > (?4, ?5) ORDER BY s.value ASC, s.arrival ASC LIMIT ?6",
        board.title, board.statistic, board.version, value, arrival, before);
    rows = ReadRows(s, 0);
    std::reverse(rows.begin(), rows.end());
  }
  {
    // The comparison includes equality, so the first row here is the player. The limit is what the
    // rows ahead left over, so near the top more players from behind fill the list.
    auto s = c->Query(
        "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.title = ?1 AND s.name = ?2 AND s.version = ?3 "
        "AND (s.value, s.arrival) <= (?4, ?5) ORDER BY s.value DESC, s.arrival DESC LIMIT ?6",
        board.title, board.statistic, board.version, value, arrival, count - static_cast<std::int64_t>(rows.size()));
    auto after = ReadRows(s, 0);
    rows.insert(rows.end(), after.begin(), after.end());
  }
  // Replaces the provisional positions from ReadRows. With rank 10 and two rows ahead, the rows
  // are numbered from 8 and the player gets 10.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].position = rank - before + static_cast<std::int64_t>(i);
  return rows;
}

// Ranks the account and the accounts on its friends list among themselves: positions run from 0
// within this group and are not places on the full board.
std::vector<LeaderboardRow> SqliteStore::LeaderboardOfFriends(const BoardId& board, const std::string& accountId) {
  Lease c(*pool_);
  auto s = c->Query(
      "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
      "JOIN accounts a ON a.id = s.account_id WHERE s.title = ?1 AND s.name = ?2 AND s.version = ?3 "
      "AND (s.account_id = ?4 OR s.account_id IN (SELECT friend_id FROM friends WHERE account_id = ?4)) "
      "ORDER BY s.value DESC, s.arrival DESC",
      board.title, board.statistic, board.version, accountId);
  return ReadRows(s, 0);
}

// Rows come in no promised order. The arrival is included so that the caller can sort by value and
// arrival, both descending, as the queries here do.
std::vector<BoardEntry> SqliteStore::ReadBoard(const BoardId& board) {
  Lease c(*pool_);
  Transaction tx(*c, false);
  auto s = c->Query("SELECT account_id, value, arrival FROM statistics WHERE title = ? AND name = ? AND version = ?",
                    board.title, board.statistic, board.version);
  std::vector<BoardEntry> out;
  while (s.Step()) out.push_back(BoardEntry{board.title, s.Text(0), s.Int(1), s.Int(2)});
  return out;
}

std::optional<BoardEntry> SqliteStore::ReadBoardEntry(const std::string& accountId, const StatisticKey& key) {
  Lease c(*pool_);
  auto s = c->Query("SELECT title, value, arrival FROM statistics WHERE account_id = ? AND name = ? AND version = ?",
                    accountId, key.name, key.version);
  if (!s.Step()) return std::nullopt;
  // The title comes from the stored row, so the caller learns which title's board the entry
  // belongs to.
  return BoardEntry{s.Text(0), accountId, s.Int(1), s.Int(2)};
}

// Cards come in no promised order, unknown ids are missing and an id given twice yields one card,
// so callers must match by id.
std::vector<AccountCard> SqliteStore::ReadAccountCards(const std::vector<std::string>& accountIds) {
  std::vector<AccountCard> out;
  if (accountIds.empty()) return out;
  Lease c(*pool_);
  auto read = [&](Statement s) {
    while (s.Step()) out.push_back(AccountCard{s.Text(0), s.Text(1), s.Text(2)});
  };
  // A page of a board binds each id (one cached statement per count); longer lists travel as one
  // bound JSON list.
  constexpr std::size_t kBoundIds = 16;
  if (accountIds.size() <= kBoundIds) {
    static const auto queries = [] {
      std::vector<std::string> q(kBoundIds + 1);
      // Entry n holds n placeholders, so for 3 the text ends in "IN (?, ?, ?)". Entry 0 stays
      // empty and is not reached, because an empty list has returned already. At most 16 such
      // statements enter a connection's cache, however long the lists get.
      for (std::size_t n = 1; n <= kBoundIds; ++n) {
        q[n] = "SELECT id, display_name, avatar_url FROM accounts WHERE id IN (?";
        for (std::size_t i = 1; i < n; ++i) q[n] += ", ?";
        q[n] += ")";
      }
      return q;
    }();
    auto s = c->Query(queries[accountIds.size()].c_str());
    for (std::size_t i = 0; i < accountIds.size(); ++i) s.Bind(static_cast<int>(i + 1), accountIds[i]);
    read(std::move(s));
  } else {
    // json_each turns the bound array into rows, so one cached statement serves every length above
    // 16.
    read(c->Query("SELECT id, display_name, avatar_url FROM accounts WHERE id IN (SELECT value FROM json_each(?))",
                  nlohmann::json(accountIds).dump()));
  }
  return out;
}

// --- friends --------------------------------------------------------------------------------

FriendStatus SqliteStore::AddFriend(const std::string& accountId, const std::string& friendId, std::size_t maxFriends,
                                    std::int64_t now) {
  // Friendship is stored in one direction: this adds friendId to accountId's list and leaves the
  // other list alone.
  if (accountId == friendId) return FriendStatus::Self;
  Lease c(*pool_);
  Transaction tx(*c, true);
  {
    // The join finds a row when both accounts exist and share a title, so a friend from another
    // title is reported as not found.
    auto s = c->Query("SELECT 1 FROM accounts a JOIN accounts f ON f.title = a.title WHERE a.id = ? AND f.id = ?",
                      accountId, friendId);
    if (!s.Step()) return FriendStatus::NotFound;
  }
  if (c->Query("SELECT 1 FROM friends WHERE account_id = ? AND friend_id = ?", accountId, friendId).Step()) {
    return FriendStatus::AlreadyFriends;
  }
  {
    // Counted under the write lock, so two simultaneous adds cannot both take the last place. With
    // a limit of 100, the add that finds 99 passes and the one that finds 100 is refused.
    auto s = c->Query("SELECT COUNT(*) FROM friends WHERE account_id = ?", accountId);
    s.Step();
    if (static_cast<std::size_t>(s.Int(0)) >= maxFriends) return FriendStatus::LimitReached;
  }
  c->Query("INSERT INTO friends(account_id, friend_id, added_at) VALUES (?, ?, ?)", accountId, friendId, now).Run();
  tx.Commit();
  return FriendStatus::Added;
}

bool SqliteStore::RemoveFriend(const std::string& accountId, const std::string& friendId) {
  Lease c(*pool_);
  c->Query("DELETE FROM friends WHERE account_id = ? AND friend_id = ?", accountId, friendId).Run();
  return c->Changes() == 1;
}

std::vector<FriendEntry> SqliteStore::ListFriends(const std::string& accountId) {
  Lease c(*pool_);
  // `n` is assigned by SQLite when the row is inserted, so ordering by it lists friends in the
  // order they were added, even when the timestamps are equal.
  auto s = c->Query(
      "SELECT f.friend_id, a.display_name, a.avatar_url, f.added_at FROM friends f "
      "JOIN accounts a ON a.id = f.friend_id WHERE f.account_id = ? ORDER BY f.n",
      accountId);
  std::vector<FriendEntry> out;
  while (s.Step()) out.push_back(FriendEntry{s.Text(0), s.Text(1), s.Text(2), s.Int(3)});
  return out;
}

// --- title data and news --------------------------------------------------------------------

void SqliteStore::SetTitleData(const std::string& title, const std::string& key, const std::string& value,
                               std::int64_t now) {
  Lease c(*pool_);
  // Replaces the value of an existing key. A title that does not exist breaks the foreign key,
  // which the conflict clause does not cover, and throws.
  c->Query(
       "INSERT INTO title_data(title, key, value, updated_at) VALUES (?, ?, ?, ?) "
       "ON CONFLICT(title, key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
       title, key, value, now)
      .Run();
}

bool SqliteStore::DeleteTitleData(const std::string& title, const std::string& key) {
  Lease c(*pool_);
  c->Query("DELETE FROM title_data WHERE title = ? AND key = ?", title, key).Run();
  return c->Changes() == 1;
}

std::map<std::string, std::string> SqliteStore::ReadTitleData(const std::string& title) {
  Lease c(*pool_);
  auto s = c->Query("SELECT key, value FROM title_data WHERE title = ?", title);
  std::map<std::string, std::string> out;
  while (s.Step()) out[s.Text(0)] = s.Text(1);
  return out;
}

std::int64_t SqliteStore::AddNews(const std::string& title, const std::string& headline, const std::string& body,
                                  std::int64_t now) {
  Lease c(*pool_);
  auto s = c->Query("INSERT INTO news(title, headline, body, created_at) VALUES (?, ?, ?, ?) RETURNING id", title,
                    headline, body, now);
  if (!s.Step()) throw StoreError("sqlite: news insert returned nothing");
  std::int64_t id = s.Int(0);
  // Finishes the statement, which commits it, as there is no surrounding transaction. A failed
  // commit is thrown here, whereas the destructor ignores the result of its reset. The id is read
  // before this because stepping on leaves the row.
  s.Run();
  return id;
}

std::vector<NewsItem> SqliteStore::ListNews(const std::string& title, std::size_t count) {
  Lease c(*pool_);
  // Ids grow with each insert and AUTOINCREMENT does not reuse them, so descending id is newest
  // first even when items share a timestamp.
  auto s = c->Query("SELECT id, headline, body, created_at FROM news WHERE title = ? ORDER BY id DESC LIMIT ?", title,
                    count);
  std::vector<NewsItem> out;
  while (s.Step()) out.push_back(NewsItem{s.Int(0), s.Text(1), s.Text(2), s.Int(3)});
  return out;
}

bool SqliteStore::DeleteNews(const std::string& title, std::int64_t id) {
  Lease c(*pool_);
  // The title is part of the condition, so an id belonging to another title's news deletes nothing
  // and gives false.
  c->Query("DELETE FROM news WHERE title = ? AND id = ?", title, id).Run();
  return c->Changes() == 1;
}

// --- migration and import -------------------------------------------------------------------

MigrationOutcome SqliteStore::MigrateAccount(const MigrationRequest& r) {
  Lease c(*pool_);
  Transaction tx(*c, true);
  // Claims the migration before anything is copied. Both columns are unique, so an account can be
  // a source once and a target once, and any later request using either in that role changes no
  // row.
  c->Query("INSERT INTO migrations(from_account, to_account, migrated_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
           r.fromAccount, r.toAccount, r.now)
      .Run();
  if (c->Changes() != 1) {
    // A repeated request changes nothing and reports the target's current balance, which may have
    // moved since the migration.
    auto s = c->Query("SELECT balance FROM currency WHERE account_id = ? AND code = ?", r.toAccount, r.currencyCode);
    return {MigrationStatus::AlreadyMigrated, s.Step() ? s.Int(0) : 0};
  }
  std::int64_t balance = 0;
  {
    auto s = c->Query("SELECT balance FROM currency WHERE account_id = ? AND code = ?", r.fromAccount, r.currencyCode);
    if (s.Step()) balance = s.Int(0);
  }
  // The source's balance replaces the target's instead of being added to it, and a source without
  // a balance sets the target to 0. The source's rows are just read.
  c->Query(
       "INSERT INTO currency(account_id, code, balance) VALUES (?, ?, ?) "
       "ON CONFLICT(account_id, code) DO UPDATE SET balance = excluded.balance",
       r.toAccount, r.currencyCode, balance)
      .Run();
  for (const auto& key : r.dataKeys) {
    // A key the source does not have selects no row and leaves the target's own value alone.
    // Copied entries become public whatever they were before.
    c->Query(
         "INSERT INTO player_data(account_id, key, value, is_public, updated_at) "
         "SELECT ?1, key, value, 1, ?2 FROM player_data WHERE account_id = ?3 AND key = ?4 "
         "ON CONFLICT(account_id, key) DO UPDATE SET value = excluded.value, is_public = 1, "
         "updated_at = excluded.updated_at",
         r.toAccount, r.now, r.fromAccount, key)
        .Run();
  }
  // The target keeps its avatar when the source has none. A source account that does not exist
  // yields NULL in the comparison, which also leaves the target unchanged.
  c->Query(
       "UPDATE accounts SET avatar_url = (SELECT avatar_url FROM accounts WHERE id = ?1) "
       "WHERE id = ?2 AND (SELECT avatar_url FROM accounts WHERE id = ?1) <> ''",
       r.fromAccount, r.toAccount)
      .Run();
  tx.Commit();
  return {MigrationStatus::Migrated, balance};
}

// --- reward rules' state, ledger and ceilings ------------------------------------------------

EconomyRecord SqliteStore::ReadEconomy(const std::string& accountId, const std::string& currencyCode) {
  Lease c(*pool_);
  // State, version and balance come from one snapshot, so they fit together when the caller
  // computes the next CommitEconomy from them.
  Transaction tx(*c, false);
  EconomyRecord out;
  {
    auto s = c->Query("SELECT state, version FROM economy WHERE account_id = ?", accountId);
    if (s.Step()) {
      out.state = s.Text(0);
      out.version = s.Int(1);
    }
  }
  auto s = c->Query("SELECT balance FROM currency WHERE account_id = ? AND code = ?", accountId, currencyCode);
  if (s.Step()) out.balance = s.Int(0);
  return out;
}

// Applies a new state, a coin change, player data, statistics and a ledger line together or not at
// all. The version works as an optimistic lock: the caller computes from ReadEconomy without
// holding a lock, and the commit is refused if someone else wrote in between.
EconomyOutcome SqliteStore::CommitEconomy(const EconomyCommit& e) {
  Lease c(*pool_);
  Transaction tx(*c, true);
  auto currentBalance = [&] {
    auto s = c->Query("SELECT balance FROM currency WHERE account_id = ? AND code = ?", e.accountId, e.currencyCode);
    return s.Step() ? s.Int(0) : std::int64_t{0};
  };
  // Expected version 0 means no state is stored yet, so the insert succeeds if that still holds
  // and starts at 1. Otherwise the stored version must match: two commits both expecting 3 leave
  // the first at 4 and the second with no row changed.
  if (e.expectedVersion == 0) {
    c->Query("INSERT INTO economy(account_id, state, version) VALUES (?, ?, 1) ON CONFLICT DO NOTHING", e.accountId,
             e.state)
        .Run();
  } else {
    c->Query("UPDATE economy SET state = ?, version = version + 1 WHERE account_id = ? AND version = ?", e.state,
             e.accountId, e.expectedVersion)
        .Run();
  }
  // Checked before any other write, since Changes reports the latest one. The balance is returned
  // so that the caller sees the current amount along with the conflict.
  if (c->Changes() != 1) return {EconomyStatus::Conflict, currentBalance()};

  c->Query("INSERT INTO currency(account_id, code, balance) VALUES (?, ?, 0) ON CONFLICT DO NOTHING", e.accountId,
           e.currencyCode)
      .Run();
  std::int64_t balance = 0;
  {
    // Both bounds apply whatever the sign of the delta. A refusal returns without a commit, which
    // also takes back the new state and version written above.
    auto s = c->Query(
        "UPDATE currency SET balance = balance + ?1 WHERE account_id = ?2 AND code = ?3 "
        "AND balance + ?1 >= 0 AND balance + ?1 <= ?4 RETURNING balance",
        e.coinDelta, e.accountId, e.currencyCode, e.maxBalance);
    if (!s.Step()) {
      s.Run();
      const std::int64_t current = currentBalance();
      return {e.coinDelta < 0 ? EconomyStatus::InsufficientFunds : EconomyStatus::BalanceLimit, current};
    }
    balance = s.Int(0);
  }
  for (const auto& w : e.data) {
    if (!w.value) {
      c->Query("DELETE FROM player_data WHERE account_id = ? AND key = ?", e.accountId, w.key).Run();
      continue;
    }
    c->Query(
         "INSERT INTO player_data(account_id, key, value, is_public, updated_at) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT(account_id, key) DO UPDATE SET value = excluded.value, is_public = excluded.is_public, "
         "updated_at = excluded.updated_at",
         e.accountId, w.key, *w.value, w.permission == Permission::Public, e.now)
        .Run();
  }
  for (const auto& st : e.statistics) {
    // Same rule as in SetStatistic: an arrival is drawn for each statistic, but a row whose value
    // stays the same keeps its old one.
    const std::int64_t arrival = NextArrival(*c);
    c->Query(
         "INSERT INTO statistics(account_id, title, name, version, value, arrival, updated_at) "
         "SELECT ?1, title, ?2, ?3, ?4, ?5, ?6 FROM accounts WHERE id = ?1 "
         "ON CONFLICT(account_id, name, version) DO UPDATE SET "
         "arrival = CASE WHEN statistics.value = excluded.value THEN statistics.arrival ELSE excluded.arrival END, "
         "value = excluded.value, updated_at = excluded.updated_at",
         e.accountId, st.name, st.version, st.value, arrival, e.now)
        .Run();
  }
  // A commit that moves no coins leaves no ledger line. For the others, balance_after is the
  // amount the update above returned.
  if (e.coinDelta != 0) {
    c->Query("INSERT INTO coin_ledger(account_id, at, reason, delta, balance_after) VALUES (?, ?, ?, ?, ?)",
             e.accountId, e.now, e.reason, e.coinDelta, balance)
        .Run();
  }
  tx.Commit();
  return {EconomyStatus::Applied, balance};
}

std::vector<LedgerEntry> SqliteStore::ReadLedger(const std::string& accountId, std::size_t count) {
  Lease c(*pool_);
  auto s = c->Query(
      "SELECT at, reason, delta, balance_after FROM coin_ledger WHERE account_id = ? ORDER BY n DESC LIMIT ?",
      accountId, count);
  std::vector<LedgerEntry> out;
  while (s.Step()) out.push_back(LedgerEntry{s.Int(0), s.Text(1), s.Int(2), s.Int(3)});
  return out;
}

void SqliteStore::RecordLimitHit(const std::string& accountId, const std::string& kind, std::int64_t day,
                                 std::int64_t now) {
  Lease c(*pool_);
  // The first hit of a day stores 1 and each later one adds 1 and moves last_at. Selecting from
  // accounts makes a hit for an unknown account a silent no-op instead of a foreign key error.
  c->Query(
       "INSERT INTO limit_hits(account_id, kind, day, count, last_at) SELECT id, ?2, ?3, 1, ?4 FROM accounts "
       "WHERE id = ?1 ON CONFLICT(account_id, kind, day) DO UPDATE SET count = count + 1, last_at = excluded.last_at",
       accountId, kind, day, now)
      .Run();
}

std::vector<LimitHit> SqliteStore::ListLimitHits(std::int64_t sinceDay) {
  Lease c(*pool_);
  auto s = c->Query(
      "SELECT account_id, kind, day, count, last_at FROM limit_hits WHERE day >= ? "
      "ORDER BY day DESC, account_id, kind",
      sinceDay);
  std::vector<LimitHit> out;
  while (s.Step()) out.push_back(LimitHit{s.Text(0), s.Text(1), s.Int(2), s.Int(3), s.Int(4)});
  return out;
}

std::size_t SqliteStore::ImportAccounts(const std::string& title, const std::vector<ImportedAccount>& accounts,
                                        std::int64_t now) {
  Lease c(*pool_);
  // The whole list is one transaction: an exception at any account undoes the ones before it, and
  // the import can be run again from the start.
  Transaction tx(*c, true);
  std::size_t created = 0;
  for (const auto& a : accounts) {
    // An account that already exists is left as it is, so repeating an import creates no
    // duplicates. A custom id listed twice is also found here the second time, because the
    // transaction sees its own inserts.
    if (c->Query("SELECT 1 FROM accounts WHERE title = ? AND custom_id = ?", title, a.customId).Step()) continue;
    std::string id;
    for (int attempt = 0;; ++attempt) {
      id = NewAccountId();
      c->Query(
           "INSERT INTO accounts(id, title, custom_id, display_name, avatar_url, created_at, friend_code) "
           "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
           id, title, a.customId, a.displayName, a.avatarUrl, now, NewFriendCode())
          .Run();
      // The custom id is known to be free, so a count of 0 means the id or the code clashed. Both
      // are drawn anew on each pass, up to eight times.
      if (c->Changes() == 1) break;
      if (attempt == 7) throw StoreError("sqlite: could not draw a free account id and friend code");
    }
    ++created;
    // An empty code means there is no balance to import. A negative balance breaks the table's
    // CHECK and fails the whole import.
    if (!a.currencyCode.empty()) {
      c->Query("INSERT INTO currency(account_id, code, balance) VALUES (?, ?, ?)", id, a.currencyCode, a.balance).Run();
    }
    for (const auto& st : a.statistics) {
      // Arrivals are drawn in list order, so among imported players with equal values the one
      // listed first ranks ahead.
      const std::int64_t arrival = NextArrival(*c);
      // A plain insert is enough because the account is new. The same statistic and version listed
      // twice for one account breaks the primary key and throws.
      c->Query(
           "INSERT INTO statistics(account_id, title, name, version, value, arrival, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)",
           id, title, st.name, st.version, st.value, arrival, now)
          .Run();
    }
  }
  tx.Commit();
  return created;
}

}  // namespace zindle::server
