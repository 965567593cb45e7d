/*
 * Keeps accounts, player data, balances, statistics, friends, news and reward state in PostgreSQL.
 * A method hands its query code to Use, which lends a pooled connection through a Lease, turns
 * driver errors into StoreError and may run the code a second time. PgConn prepares each statement
 * on first use. A transaction left without a commit rolls back, and several methods rely on that
 * to refuse a change halfway through. Triggers send notifications of changes, which a Watcher on
 * its own connection and thread passes to the caller's feed.
 */
#include "server/backend/PgStore.h"

#include <set>

#include <algorithm>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <pqxx/pqxx>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace zindle::server {

namespace {

// The constructor brings an older database up to this number and refuses a higher one. Raising it
// needs a matching upgrade step there, because the new number is stored whether or not a step ran.
constexpr int kSchemaVersion = 2;

// Boards are ordered by (value, arrival), both descending; arrival comes from a sequence that
// counts down, so of two equal values the one reached first sorts ahead, and one direction for
// both lets a row comparison walk the index from any player. board_counts, kept by the trigger,
// holds how many players have each value, so a rank is a sum over distinct values plus the ties
// ahead rather than a count of every row ahead.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS titles(
  id TEXT PRIMARY KEY,
  created_at BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL REFERENCES titles(id),
  custom_id TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL,
  UNIQUE(title, custom_id));
-- Every process keeping accounts in memory hears of each change or deletion once it is committed.
CREATE OR REPLACE FUNCTION accounts_changed() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_notify('zindle_accounts', TG_TABLE_SCHEMA || ' ' || OLD.id);
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER accounts_changed AFTER UPDATE OR DELETE ON accounts
  FOR EACH ROW EXECUTE FUNCTION accounts_changed();
CREATE TABLE IF NOT EXISTS player_data(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  is_public BOOLEAN NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY(account_id, key));
CREATE TABLE IF NOT EXISTS currency(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  balance BIGINT NOT NULL CHECK(balance >= 0),
  PRIMARY KEY(account_id, code));
CREATE TABLE IF NOT EXISTS currency_ops(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  idem_key TEXT NOT NULL,
  code TEXT NOT NULL,
  delta BIGINT NOT NULL,
  balance_after BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY(account_id, idem_key));
CREATE SEQUENCE IF NOT EXISTS statistic_arrival INCREMENT BY -1;
CREATE TABLE IF NOT EXISTS statistics(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  name TEXT NOT NULL,
  version BIGINT NOT NULL,
  value BIGINT NOT NULL,
  arrival BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY(account_id, name, version));
CREATE INDEX IF NOT EXISTS statistics_board ON statistics(title, name, version, value, arrival);
CREATE TABLE IF NOT EXISTS board_counts(
  title TEXT NOT NULL,
  name TEXT NOT NULL,
  version BIGINT NOT NULL,
  value BIGINT NOT NULL,
  n BIGINT NOT NULL,
  PRIMARY KEY(title, name, version, value));
CREATE OR REPLACE FUNCTION count_statistic(t TEXT, s TEXT, v BIGINT, val BIGINT, d BIGINT) RETURNS void
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO board_counts(title, name, version, value, n) VALUES (t, s, v, val, d)
  ON CONFLICT(title, name, version, value) DO UPDATE SET n = board_counts.n + d;
$$;
CREATE OR REPLACE FUNCTION statistics_counted() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  -- Every process keeping boards in memory hears of the change once it is committed.
  IF TG_OP = 'DELETE' THEN
    PERFORM pg_notify('zindle_statistics', TG_TABLE_SCHEMA || ' ' || OLD.account_id || ' ' || OLD.version || ' ' || OLD.name);
  ELSE
    PERFORM pg_notify('zindle_statistics', TG_TABLE_SCHEMA || ' ' || NEW.account_id || ' ' || NEW.version || ' ' || NEW.name);
  END IF;
  IF TG_OP = 'INSERT' THEN
    PERFORM count_statistic(NEW.title, NEW.name, NEW.version, NEW.value, 1);
  ELSIF TG_OP = 'DELETE' THEN
    PERFORM count_statistic(OLD.title, OLD.name, OLD.version, OLD.value, -1);
  ELSIF NEW.value <> OLD.value THEN
    -- The lower value's row is locked first, so two opposite moves cannot deadlock.
    IF OLD.value < NEW.value THEN
      PERFORM count_statistic(OLD.title, OLD.name, OLD.version, OLD.value, -1);
      PERFORM count_statistic(NEW.title, NEW.name, NEW.version, NEW.value, 1);
    ELSE
      PERFORM count_statistic(NEW.title, NEW.name, NEW.version, NEW.value, 1);
      PERFORM count_statistic(OLD.title, OLD.name, OLD.version, OLD.value, -1);
    END IF;
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER statistics_counted AFTER INSERT OR DELETE OR UPDATE OF value ON statistics
  FOR EACH ROW EXECUTE FUNCTION statistics_counted();
CREATE TABLE IF NOT EXISTS friends(
  n BIGSERIAL PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  friend_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  added_at BIGINT NOT NULL,
  UNIQUE(account_id, friend_id));
CREATE INDEX IF NOT EXISTS friends_by_friend ON friends(friend_id);
CREATE TABLE IF NOT EXISTS title_data(
  title TEXT NOT NULL REFERENCES titles(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY(title, key));
CREATE TABLE IF NOT EXISTS news(
  id BIGSERIAL PRIMARY KEY,
  title TEXT NOT NULL REFERENCES titles(id) ON DELETE CASCADE,
  headline TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS news_by_title ON news(title, id);
CREATE TABLE IF NOT EXISTS economy(
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  state TEXT NOT NULL,
  version BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS coin_ledger(
  n BIGSERIAL PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  at BIGINT NOT NULL,
  reason TEXT NOT NULL,
  delta BIGINT NOT NULL,
  balance_after BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS coin_ledger_by_account ON coin_ledger(account_id, n);
CREATE TABLE IF NOT EXISTS limit_hits(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  day BIGINT NOT NULL,
  count BIGINT NOT NULL,
  last_at BIGINT NOT NULL,
  PRIMARY KEY(account_id, kind, day));
CREATE INDEX IF NOT EXISTS limit_hits_by_day ON limit_hits(day);
CREATE TABLE IF NOT EXISTS migrations(
  from_account TEXT PRIMARY KEY,
  to_account TEXT NOT NULL UNIQUE,
  migrated_at BIGINT NOT NULL);
)sql";

// One connection with the names of the statements prepared on it.
class PgConn {
 public:
  // The SQL names its tables without a schema, so the search path decides which ones are used. It
  // is set once and holds for the connection's whole life in the pool. The name is quoted because
  // it stands as an identifier.
  PgConn(const std::string& url, const std::string& schema) : conn_(url) {
    conn_.set_variable("search_path", conn_.quote_name(schema));
  }

  // Prepares a statement the first time its text is seen on this connection and runs it by name
  // afterwards. The text is the lookup key, so it should be fixed and take its values as
  // parameters; text built around values would add another prepared statement each time.
  template <class... Args>
  pqxx::result Exec(pqxx::transaction_base& tx, const std::string& sql, Args&&... args) {
    auto it = names_.find(sql);
    if (it == names_.end()) {
      // Entries are not removed, so the size gives an unused name: z0, then z1. The entry is made
      // after prepare has succeeded, and it stays right after a rollback, which does not undo a
      // prepared statement.
      std::string name = "z" + std::to_string(names_.size());
      conn_.prepare(name, sql);
      it = names_.emplace(sql, std::move(name)).first;
    }
    // Text parameters travel as C strings and would end at a NUL: refuse rather than store less.
    (RefuseNul(args), ...);
    return tx.exec_prepared(it->second, std::forward<Args>(args)...);
  }

  pqxx::connection& Raw() { return conn_; }

  // Numbers and booleans pass unchecked, as they cannot hold the character; the type test is made
  // at compile time.
  template <class T>
  static void RefuseNul(const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      if (std::string_view(v).find('\0') != std::string_view::npos) {
        throw std::invalid_argument("text holding a NUL character");
      }
    }
  }

 private:
  pqxx::connection conn_;
  std::unordered_map<std::string, std::string> names_;
};

// Reads by position, so the order must stay that of kAccountColumns. A null friend code becomes an
// empty string.
Account ReadAccount(const pqxx::row& r) {
  return Account{r[0].as<std::string>(),  r[1].as<std::string>(),  r[2].as<std::string>(),
                 r[3].as<std::string>(),  r[4].as<std::string>(),  r[5].as<std::int64_t>(),
                 r[6].is_null() ? std::string() : r[6].as<std::string>()};
}

// Expects account id, display name, avatar and value in that column order, with the rows already
// sorted. Positions count on from firstPosition: with 20, the third row gets 22.
std::vector<LeaderboardRow> ReadRows(const pqxx::result& r, std::int64_t firstPosition) {
  std::vector<LeaderboardRow> rows;
  rows.reserve(r.size());
  for (const auto& row : r) {
    rows.push_back(LeaderboardRow{firstPosition + static_cast<std::int64_t>(rows.size()), row[0].as<std::string>(),
                                  row[1].as<std::string>(), row[2].as<std::string>(), row[3].as<std::int64_t>()});
  }
  return rows;
}

const std::string kAccountColumns = "id, title, custom_id, display_name, avatar_url, created_at, friend_code";

}  // namespace

// The mutex guards open and idle. open counts idle connections, lent ones and those still being
// opened, and stays at or below max.
struct PgStore::Pool {
  std::string url;
  std::string schema;
  std::size_t max = 4;
  std::mutex mutex;
  std::condition_variable available;
  std::size_t open = 0;
  // Used as a stack: the connection returned last is lent first.
  std::vector<std::unique_ptr<PgConn>> idle;
};

namespace {

// Borrows a connection, opening one when the pool has room. A connection that broke is dropped
// instead of going back, which frees its place for a fresh one.
class Lease {
 public:
  // Blocks without a time limit until a connection is idle or the pool may open one. Code that
  // holds a lease must not ask the same pool for another: with max at 1 it would wait for itself.
  explicit Lease(PgStore::Pool& pool) : pool_(pool) {
    std::unique_lock lock(pool_.mutex);
    pool_.available.wait(lock, [&] { return !pool_.idle.empty() || pool_.open < pool_.max; });
    if (!pool_.idle.empty()) {
      conn_ = std::move(pool_.idle.back());
      pool_.idle.pop_back();
      return;
    }
    // The place is counted before the connection exists, and the lock is released while
    // connecting. Other threads can take and return connections meanwhile, and the pool still
    // cannot grow past max.
    ++pool_.open;
    lock.unlock();
    try {
      conn_ = std::make_unique<PgConn>(pool_.url, pool_.schema);
    } catch (...) {
      // A destructor does not run when its constructor throws, so the counted place is given up
      // here. conn_ is still null, which leads GiveBack to lower open.
      GiveBack();
      throw;
    }
  }
  ~Lease() { GiveBack(); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  PgConn& operator*() const { return *conn_; }
  void MarkBroken() { broken_ = true; }

 private:
  // Returns the connection for reuse, or closes it and lowers open. Either way one waiting thread
  // can go on, since it finds an idle connection or room for a new one. The wake-up comes after
  // the lock is released, so the woken thread does not run straight into it.
  void GiveBack() {
    {
      std::lock_guard lock(pool_.mutex);
      if (conn_ && !broken_) {
        pool_.idle.push_back(std::move(conn_));
      } else {
        conn_.reset();
        --pool_.open;
      }
    }
    pool_.available.notify_one();
  }

  PgStore::Pool& pool_;
  std::unique_ptr<PgConn> conn_;
  bool broken_ = false;
};

// Runs one operation on a borrowed connection. A connection lost before the commit, a deadlock or
// a serialisation failure is retried once on a fresh transaction (nothing of the first attempt
// was committed); anything else becomes a StoreError.
template <class F>
auto Use(PgStore::Pool& pool, F&& f) {
  // The callable can run twice, so it must build its result afresh and leave outside state alone.
  // Exceptions from outside the driver, such as the invalid_argument of RefuseNul, pass through
  // unchanged.
  for (int attempt = 0;; ++attempt) {
    try {
      Lease lease(pool);
      // The connection must be marked while the lease is still alive. By the time the outer
      // handler runs, unwinding has destroyed the lease and the choice between keeping and
      // dropping the connection has been made.
      try {
        return f(*lease);
      } catch (const pqxx::broken_connection&) {
        lease.MarkBroken();
        throw;
      }
    } catch (const pqxx::broken_connection& e) {
      if (attempt == 0) continue;
      throw StoreError(std::string("postgresql: connection lost: ") + e.what());
    } catch (const pqxx::transaction_rollback& e) {
      // The server rolled the transaction back but the connection still works, so it went back to
      // the pool unmarked and may be lent again for the retry.
      if (attempt == 0) continue;
      throw StoreError(std::string("postgresql: ") + e.what());
    } catch (const pqxx::failure& e) {
      // The two types handled above derive from this one, so they must be caught first. A commit
      // whose outcome is unknown also lands here and is not repeated, since it may have taken
      // effect.
      throw StoreError(std::string("postgresql: ") + e.what());
    } catch (const pqxx::usage_error& e) {
      throw StoreError(std::string("postgresql: ") + e.what());
    } catch (const pqxx::conversion_error& e) {
      throw StoreError(std::string("postgresql: ") + e.what());
    }
  }
}

}  // namespace

// Creates or upgrades the schema before other methods can run. All steps share one transaction, so
// a failure partway, including the refusal of a newer version, leaves the database as it was.
PgStore::PgStore(const std::string& url, const std::string& schema, std::size_t connections)
    : pool_(std::make_unique<Pool>()) {
  pool_->url = url;
  pool_->schema = schema;
  // A limit of 0 would make each Lease wait forever, as no connection could be opened.
  pool_->max = std::max<std::size_t>(connections, 1);
  Use(*pool_, [&](PgConn& c) {
    pqxx::work tx(c.Raw());
    // Several processes (a server and an operator command) may start against a new database at once.
    tx.exec("SELECT pg_advisory_xact_lock(7306142)");
    // The schema must exist before the table definitions run, since they rely on the search path
    // to place their tables.
    tx.exec("CREATE SCHEMA IF NOT EXISTS " + tx.quote_name(schema));
    tx.exec(kSchema);
    auto r = tx.exec("SELECT version FROM schema_version");
    // No row means a new database, which counts as version 0 and passes through the same upgrade
    // step as version 1.
    const int version = r.empty() ? 0 : r[0][0].as<int>();
    if (version > kSchemaVersion) {
      throw StoreError("postgresql: schema " + schema + " has version " + r[0][0].as<std::string>() +
                       ", this server knows " + std::to_string(kSchemaVersion));
    }
    // The table definition above has no friend_code column, so a new database also gets the column
    // and its index here.
    if (version < 2) {
      // Version 2: each account's friend code; the accounts of version 1 get theirs here.
      tx.exec("ALTER TABLE accounts ADD COLUMN IF NOT EXISTS friend_code TEXT");
      // New codes are checked against those in use, because a duplicate would make the unique
      // index below fail and undo the whole upgrade.
      std::set<std::string> taken;
      for (const auto& row : tx.exec("SELECT friend_code FROM accounts WHERE friend_code IS NOT NULL"))
        taken.insert(row[0].as<std::string>());
      for (const auto& row : tx.exec("SELECT id FROM accounts WHERE friend_code IS NULL")) {
        // insert reports false for a code that is already in the set, so a clash draws again.
        std::string code = NewFriendCode();
        while (!taken.insert(code).second) code = NewFriendCode();
        c.Exec(tx, "UPDATE accounts SET friend_code = $1 WHERE id = $2", code, row[0].as<std::string>());
      }
      tx.exec("CREATE UNIQUE INDEX IF NOT EXISTS accounts_by_friend_code ON accounts(friend_code)");
    }
    // The table holds one row: inserted for a new database, updated for an older one.
    if (r.empty()) {
      tx.exec("INSERT INTO schema_version(version) VALUES (" + std::to_string(kSchemaVersion) + ")");
    } else if (version != kSchemaVersion) {
      tx.exec("UPDATE schema_version SET version = " + std::to_string(kSchemaVersion));
    }
    tx.commit();
  });
}

// The feed of changes: one connection of its own that listens on the channels the triggers
// notify (statistics, accounts), and a thread that waits on it. A lost connection is opened again;
// the feed tells `broken` when it goes and `resumed` once it listens again, since notifications
// sent meanwhile are gone.
class PgStore::Watcher {
 public:
  // The feed is kept by address, so it must outlive the watcher. Each receiver starts listening on
  // its channel as it is constructed.
  Watcher(std::unique_ptr<pqxx::connection> conn, const std::string& schema, const ChangeFeed& feed)
      : conn_(std::move(conn)),
        statistics_(*conn_, "zindle_statistics", schema,
                    [f = &feed](std::string_view rest) {
                      // "account version name"; the name is last as the only part that could hold a space.
                      const auto a = rest.find(' ');
                      // In "acc1 0 xp" the spaces are at 4 and 6, giving account acc1, version 0
                      // and name xp. Without a first space the second search starts at npos and
                      // finds nothing either, so the check below covers both cases.
                      const auto b = rest.find(' ', a == std::string_view::npos ? a : a + 1);
                      if (b == std::string_view::npos) return;
                      StatisticKey key{std::string(rest.substr(b + 1)), std::stoll(std::string(rest.substr(a + 1, b - a - 1)))};
                      f->statisticChanged(std::string(rest.substr(0, a)), key);
                    }),
        accounts_(*conn_, "zindle_accounts", schema,
                  [f = &feed](std::string_view rest) { f->accountChanged(std::string(rest)); }) {}
  pqxx::connection& Conn() { return *conn_; }

 private:
  // One channel; its payloads are "schema rest", and those of other schemas are not ours.
  class Receiver : public pqxx::notification_receiver {
   public:
    Receiver(pqxx::connection& conn, const std::string& channel, std::string schema,
             std::function<void(std::string_view)> told)
        : pqxx::notification_receiver(conn, channel), schema_(std::move(schema)), told_(std::move(told)) {}
    // Channels are shared by the whole database, so a payload must begin with the full schema name
    // and a space; a bare prefix test would let schema app take the payloads of app2. For schema
    // app, "app acc1 0 xp" is passed on as "acc1 0 xp".
    void operator()(const std::string& payload, int) override {
      if (payload.size() <= schema_.size() || payload.compare(0, schema_.size(), schema_) != 0 ||
          payload[schema_.size()] != ' ') {
        return;
      }
      try {
        // Number errors from a bad version are held here; if they escaped, the watch thread would
        // drop a working connection.
        told_(std::string_view(payload).substr(schema_.size() + 1));
      } catch (const std::invalid_argument&) {
        // A malformed payload names no row of ours.
      } catch (const std::out_of_range&) {
      }
    }

   private:
    std::string schema_;
    std::function<void(std::string_view)> told_;
  };

  // Declared first so that it is destroyed last: the receivers below unregister from it in their
  // destructors.
  std::unique_ptr<pqxx::connection> conn_;
  Receiver statistics_;
  Receiver accounts_;
};

// Replaces an earlier feed, if there is one. The callbacks run on the watch thread, so they must
// be able to run alongside the caller's own threads. When the first connection cannot be opened it
// throws, with no thread started.
bool PgStore::Watch(ChangeFeed feed) {
  // The old thread reads feed_, so it must have ended before the feed is replaced.
  StopWatching();
  feed_ = std::move(feed);
  // Each watcher gets a connection outside the pool, since listening occupies it for as long as
  // the watch lasts.
  auto open = [this, url = pool_->url, schema = pool_->schema] {
    return std::make_unique<Watcher>(std::make_unique<pqxx::connection>(url), schema, feed_);
  };
  // Listening before this returns: a copy read after it misses no later change.
  std::unique_ptr<Watcher> first;
  try {
    first = open();
  } catch (const std::exception& e) {
    throw StoreError(std::string("postgresql: cannot listen for changes: ") + e.what());
  }
  // StopWatching above has left the flag set; without this reset the new thread would end at once.
  watchStop_ = false;
  watchThread_ = std::thread([this, open, w = std::move(first)]() mutable {
    while (!watchStop_) {
      try {
        // w is empty here after a loss. resumed is told once the new connection listens, so data
        // read again in response misses no later change.
        if (!w) {
          w = open();
          feed_.resumed();
        }
        // Waits about 200 ms at most, so a stop request is noticed soon. The receivers are called
        // from inside this call, on this thread.
        w->Conn().await_notification(0, 200'000);
      } catch (const std::exception&) {
        // w stays empty while reopening keeps failing, so broken is told once per loss and not
        // once per attempt.
        if (w) {
          w.reset();
          feed_.broken();
        }
        // Pauses about one second before the next attempt, in steps of 100 ms so that a stop does
        // not have to wait for all of it.
        for (int i = 0; i < 10 && !watchStop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
  return true;
}

// With no thread running it just sets the flag, so it can be called repeatedly. A feed callback
// must not call it, because the watch thread would then join itself.
void PgStore::StopWatching() {
  watchStop_ = true;
  if (watchThread_.joinable()) watchThread_.join();
}

// The thread uses feed_ and watchStop_, so it must end before the members are destroyed;
// destroying a joinable std::thread would also terminate the process.
PgStore::~PgStore() { StopWatching(); }

// --- titles ---------------------------------------------------------------------------------

bool PgStore::AddTitle(const std::string& title, std::int64_t now) {
  return Use(*pool_, [&](PgConn& c) {
    // A nontransaction commits each statement by itself, which suffices where a method runs a
    // single one. An existing title makes the insert affect no row, which gives false and keeps
    // the first creation time.
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "INSERT INTO titles(id, created_at) VALUES ($1, $2) ON CONFLICT DO NOTHING", title, now);
    return r.affected_rows() == 1;
  });
}

bool PgStore::HasTitle(const std::string& title) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    return !c.Exec(tx, "SELECT 1 FROM titles WHERE id = $1", title).empty();
  });
}

std::vector<std::string> PgStore::ListTitles() {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    std::vector<std::string> out;
    for (const auto& row : c.Exec(tx, "SELECT id FROM titles ORDER BY id")) out.push_back(row[0].as<std::string>());
    return out;
  });
}

// --- accounts -------------------------------------------------------------------------------

LoginOutcome PgStore::FindOrCreateAccount(const std::string& title, const std::string& customId, bool create,
                                          std::int64_t now) {
  static const std::string find = "SELECT " + kAccountColumns + " FROM accounts WHERE title = $1 AND custom_id = $2";
  // ON CONFLICT names no constraint, so a clash on the id, on the custom id within the title or on
  // the friend code gives an empty result instead of an error.
  static const std::string insert =
      "INSERT INTO accounts(id, title, custom_id, created_at, friend_code) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT DO NOTHING RETURNING " +
      kAccountColumns;
  return Use(*pool_, [&](PgConn& c) {
    {
      // Most logins find their account: one statement, no transaction around it.
      pqxx::nontransaction read(c.Raw());
      // The enclosing block ends this read before the next transaction starts, because a
      // connection allows one open transaction object at a time.
      auto r = c.Exec(read, find, title, customId);
      if (!r.empty()) return LoginOutcome{ReadAccount(r[0]), false};
    }
    // Without create, an unknown device gets a default outcome and nothing is written.
    if (!create) return LoginOutcome{};
    pqxx::work tx(c.Raw());
    // Each round draws a new id and friend code. The insert waits for a concurrent one with the
    // same custom id and then returns nothing, and the lookup below finds the row that the other
    // login committed.
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto inserted = c.Exec(tx, insert, NewAccountId(), title, customId, now, NewFriendCode());
      if (!inserted.empty()) {
        LoginOutcome out{ReadAccount(inserted[0]), true};
        tx.commit();
        return out;
      }
      // Either another login of the same device won the race, or the drawn id or code was taken.
      auto existing = c.Exec(tx, find, title, customId);
      if (!existing.empty()) return LoginOutcome{ReadAccount(existing[0]), false};
    }
    throw StoreError("postgresql: could not draw a free account id");
  });
}

// The title is part of the condition, so a code belonging to another title gives nothing, although
// codes are unique across all titles.
std::optional<Account> PgStore::FindAccountByFriendCode(const std::string& title, const std::string& code) {
  static const std::string sql = "SELECT " + kAccountColumns + " FROM accounts WHERE friend_code = $1 AND title = $2";
  return Use(*pool_, [&](PgConn& c) -> std::optional<Account> {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, sql, code, title);
    if (r.empty()) return std::nullopt;
    return ReadAccount(r[0]);
  });
}

std::optional<Account> PgStore::GetAccount(const std::string& accountId) {
  static const std::string sql = "SELECT " + kAccountColumns + " FROM accounts WHERE id = $1";
  return Use(*pool_, [&](PgConn& c) -> std::optional<Account> {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, sql, accountId);
    if (r.empty()) return std::nullopt;
    return ReadAccount(r[0]);
  });
}

// False means there is no such account. Setting the name it already has still matches the row, so
// it counts as success and sends the change notification.
bool PgStore::SetDisplayName(const std::string& accountId, const std::string& name) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "UPDATE accounts SET display_name = $1 WHERE id = $2", name, accountId);
    return r.affected_rows() == 1;
  });
}

bool PgStore::SetAvatarUrl(const std::string& accountId, const std::string& url) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "UPDATE accounts SET avatar_url = $1 WHERE id = $2", url, accountId);
    return r.affected_rows() == 1;
  });
}

// The foreign keys cascade: player data, balances, statistics, economy state, ledger, limit hits
// and friend rows in both directions go as well, and the removed statistics lower board_counts
// through their trigger. Rows in migrations have no foreign key and remain, so a migrated pair
// stays claimed.
bool PgStore::DeleteAccount(const std::string& accountId) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "DELETE FROM accounts WHERE id = $1", accountId);
    return r.affected_rows() == 1;
  });
}

CombinedRecord PgStore::ReadCombined(const Account& account, const std::vector<StatisticKey>& statistics) {
  return Use(*pool_, [&](PgConn& c) {
    // Under repeatable read the queries below see one snapshot, so balances and player data cannot
    // come from different sides of a concurrent commit. Nothing is written, so the transaction
    // ends without a commit.
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(c.Raw());
    CombinedRecord out;
    for (const auto& row : c.Exec(tx, "SELECT code, balance FROM currency WHERE account_id = $1", account.id)) {
      out.balances[row[0].as<std::string>()] = row[1].as<std::int64_t>();
    }
    for (const auto& k : statistics) {
      auto r = c.Exec(tx, "SELECT value FROM statistics WHERE account_id = $1 AND name = $2 AND version = $3",
                      account.id, k.name, k.version);
      // A statistic the account does not have is left out, so the result can be shorter than the
      // request.
      if (!r.empty()) out.statistics.push_back(StatisticValue{k.name, k.version, r[0][0].as<std::int64_t>()});
    }
    for (const auto& row : c.Exec(tx, "SELECT key, value FROM title_data WHERE title = $1", account.title)) {
      out.titleData[row[0].as<std::string>()] = row[1].as<std::string>();
    }
    for (const auto& row : c.Exec(tx,
                                  "SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = $1 "
                                  "ORDER BY key",
                                  account.id)) {
      out.playerData.push_back(PlayerDataEntry{row[0].as<std::string>(), row[1].as<std::string>(),
                                               row[2].as<bool>() ? Permission::Public : Permission::Private,
                                               row[3].as<std::int64_t>()});
    }
    return out;
  });
}

// --- player data ----------------------------------------------------------------------------

DataWriteStatus PgStore::WritePlayerData(const std::string& accountId, const std::vector<PlayerDataWrite>& writes,
                                         std::size_t maxKeys, std::int64_t now) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::work tx(c.Raw());
    c.Exec(tx, "SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", accountId);  // one writer per account
    for (const auto& w : writes) {
      // A write without a value deletes its key; deleting a key that is not there is no error.
      if (w.value) {
        c.Exec(tx,
               "INSERT INTO player_data(account_id, key, value, is_public, updated_at) VALUES ($1, $2, $3, $4, $5) "
               "ON CONFLICT(account_id, key) DO UPDATE SET value = excluded.value, is_public = excluded.is_public, "
               "updated_at = excluded.updated_at",
               accountId, w.key, *w.value, w.permission == Permission::Public, now);
      } else {
        c.Exec(tx, "DELETE FROM player_data WHERE account_id = $1 AND key = $2", accountId, w.key);
      }
    }
    // Counted after the writes, so a batch is judged by its final size: at a limit of 10, an
    // account with 10 keys can delete one and add one. Over the limit, the return rolls back the
    // entire batch.
    auto count = c.Exec(tx, "SELECT COUNT(*) FROM player_data WHERE account_id = $1", accountId);
    if (count[0][0].as<std::size_t>() > maxKeys) return DataWriteStatus::TooManyKeys;
    tx.commit();
    return DataWriteStatus::Written;
  });
}

std::vector<PlayerDataEntry> PgStore::ReadPlayerData(const std::string& accountId, bool publicOnly) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // With publicOnly false the bracketed condition holds for each row, so private entries are
    // included.
    auto r = c.Exec(tx,
                    "SELECT key, value, is_public, updated_at FROM player_data WHERE account_id = $1 "
                    "AND (is_public OR NOT $2) ORDER BY key",
                    accountId, publicOnly);
    std::vector<PlayerDataEntry> out;
    for (const auto& row : r) {
      out.push_back(PlayerDataEntry{row[0].as<std::string>(), row[1].as<std::string>(),
                                    row[2].as<bool>() ? Permission::Public : Permission::Private,
                                    row[3].as<std::int64_t>()});
    }
    return out;
  });
}

// --- currency -------------------------------------------------------------------------------

CurrencyOutcome PgStore::ChangeCurrency(const std::string& accountId, const CurrencyChange& change) {
  // Applies a change at most once per idempotency key. A return before the commit rolls everything
  // back, including a claimed key, so a request refused for its balance can be sent again with the
  // same key.
  return Use(*pool_, [&](PgConn& c) -> CurrencyOutcome {
    pqxx::work tx(c.Raw());
    // Makes sure there is a row to change, so a first credit works like later ones; the
    // conditional updates below would otherwise match nothing.
    c.Exec(tx, "INSERT INTO currency(account_id, code, balance) VALUES ($1, $2, 0) ON CONFLICT DO NOTHING", accountId,
           change.code);
    if (change.idempotencyKey) {
      // Claiming the key first makes a second request with the same key wait for the first one's
      // outcome: it then finds the committed record, or claims the key itself if the first failed.
      auto claimed = c.Exec(tx,
                            "INSERT INTO currency_ops(account_id, idem_key, code, delta, balance_after, created_at) "
                            "VALUES ($1, $2, $3, $4, -1, $5) ON CONFLICT DO NOTHING",
                            accountId, *change.idempotencyKey, change.code, change.delta, change.now);
      if (claimed.affected_rows() == 0) {
        auto r = c.Exec(tx, "SELECT code, delta, balance_after FROM currency_ops WHERE account_id = $1 AND idem_key = $2",
                        accountId, *change.idempotencyKey);
        // A repeat counts as the same request if code and delta agree, and it gets the balance
        // recorded then, not the present one. The same key with other values is refused.
        if (!r.empty() && r[0][0].as<std::string>() == change.code && r[0][1].as<std::int64_t>() == change.delta) {
          return {CurrencyStatus::Replayed, r[0][2].as<std::int64_t>()};
        }
        return {CurrencyStatus::KeyReused, 0};
      }
    }
    // Limit check and change are one statement, so a concurrent change cannot slip in between.
    // With balance 80, delta 50 and maximum 100, the credit matches no row. A debit is not held to
    // the maximum, so a balance above it can still be spent.
    auto updated =
        change.delta >= 0
            ? c.Exec(tx,
                     "UPDATE currency SET balance = balance + $1 WHERE account_id = $2 AND code = $3 "
                     "AND balance + $1 <= $4 RETURNING balance",
                     change.delta, accountId, change.code, change.maxBalance)
            : c.Exec(tx,
                     "UPDATE currency SET balance = balance + $1 WHERE account_id = $2 AND code = $3 "
                     "AND balance + $1 >= 0 RETURNING balance",
                     change.delta, accountId, change.code);
    if (updated.empty()) {
      auto r = c.Exec(tx, "SELECT balance FROM currency WHERE account_id = $1 AND code = $2", accountId, change.code);
      std::int64_t current = r.empty() ? 0 : r[0][0].as<std::int64_t>();
      return {change.delta >= 0 ? CurrencyStatus::BalanceLimit : CurrencyStatus::InsufficientFunds, current};
    }
    const auto balance = updated[0][0].as<std::int64_t>();
    // Replaces the -1 written with the claim. Both happen in one transaction, so other sessions do
    // not see the -1.
    if (change.idempotencyKey) {
      c.Exec(tx, "UPDATE currency_ops SET balance_after = $1 WHERE account_id = $2 AND idem_key = $3", balance,
             accountId, *change.idempotencyKey);
    }
    tx.commit();
    return {CurrencyStatus::Applied, balance};
  });
}

// A currency without a row is missing from the map rather than present with 0.
std::map<std::string, std::int64_t> PgStore::Balances(const std::string& accountId) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    std::map<std::string, std::int64_t> out;
    for (const auto& row : c.Exec(tx, "SELECT code, balance FROM currency WHERE account_id = $1", accountId)) {
      out[row[0].as<std::string>()] = row[1].as<std::int64_t>();
    }
    return out;
  });
}

// --- statistics and leaderboards ------------------------------------------------------------

void PgStore::SetStatistic(const std::string& accountId, const StatisticKey& key, std::int64_t value,
                           std::int64_t now) {
  // Selecting from accounts supplies the title, and an unknown account yields no row, so the call
  // then does nothing. arrival changes when the value changes; reporting the same value again
  // keeps the place among ties. Arrivals run -1, -2 and so on, and in descending order -1 comes
  // first.
  Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    c.Exec(tx,
           "INSERT INTO statistics(account_id, title, name, version, value, arrival, updated_at) "
           "SELECT $1, title, $2, $3, $4, nextval('statistic_arrival'), $5 FROM accounts WHERE id = $1 "
           "ON CONFLICT(account_id, name, version) DO UPDATE SET "
           "arrival = CASE WHEN statistics.value = excluded.value THEN statistics.arrival ELSE excluded.arrival END, "
           "value = excluded.value, updated_at = excluded.updated_at",
           accountId, key.name, key.version, value, now);
  });
}

std::vector<StatisticValue> PgStore::ReadStatistics(const std::string& accountId,
                                                    const std::vector<StatisticKey>& keys) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::read_transaction tx(c.Raw());
    std::vector<StatisticValue> out;
    for (const auto& k : keys) {
      auto r = c.Exec(tx, "SELECT value FROM statistics WHERE account_id = $1 AND name = $2 AND version = $3",
                      accountId, k.name, k.version);
      if (!r.empty()) out.push_back(StatisticValue{k.name, k.version, r[0][0].as<std::int64_t>()});
    }
    return out;
  });
}

// start is the zero-based position of the first row; a start past the end gives an empty list. The
// order is that of the statistics_board index read backwards.
std::vector<LeaderboardRow> PgStore::LeaderboardTop(const BoardId& board, std::int64_t start, std::int64_t count) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx,
                    "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
                    "JOIN accounts a ON a.id = s.account_id WHERE s.title = $1 AND s.name = $2 AND s.version = $3 "
                    "ORDER BY s.value DESC, s.arrival DESC LIMIT $4 OFFSET $5",
                    board.title, board.statistic, board.version, count, start);
    return ReadRows(r, start);
  });
}

std::vector<LeaderboardRow> PgStore::LeaderboardAround(const BoardId& board, const std::string& accountId,
                                                       std::int64_t count) {
  return Use(*pool_, [&](PgConn& c) -> std::vector<LeaderboardRow> {
    // One snapshot for the rank and the rows.
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(c.Raw());
    // Value and arrival together are the player's place in the order. Without a row there is no
    // place, and the result is empty.
    auto me = c.Exec(tx,
                     "SELECT value, arrival FROM statistics WHERE account_id = $1 AND title = $2 AND name = $3 "
                     "AND version = $4",
                     accountId, board.title, board.statistic, board.version);
    if (me.empty()) return {};
    const auto value = me[0][0].as<std::int64_t>();
    const auto arrival = me[0][1].as<std::int64_t>();
    // Adds the players with a higher value, summed from board_counts, to those with the same value
    // and a greater arrival. With two players at 90, one at 80 and one tied at 70 who got there
    // earlier, a player at 70 has rank 3 + 1 = 4, counted from zero.
    const auto rank = c.Exec(tx,
                             "SELECT (SELECT COALESCE(SUM(n), 0) FROM board_counts WHERE title = $1 AND name = $2 "
                             "AND version = $3 AND value > $4) + (SELECT COUNT(*) FROM statistics WHERE title = $1 "
                             "AND name = $2 AND version = $3 AND value = $4 AND arrival > $5)",
                             board.title, board.statistic, board.version, value, arrival)[0][0]
                          .as<std::int64_t>();
    // Up to half the window goes ahead of the player, less near the top. With count 5, rank 10
    // puts two rows ahead and rank 1 puts one.
    const std::int64_t before = std::min(rank, (count - 1) / 2);
    // Walks upwards from the player, so the limit keeps the nearest rows. They arrive nearest
    // first and are reversed below into board order.
    auto rows = ReadRows(c.Exec(tx,
                                "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
                                "JOIN accounts a ON a.id = s.account_id WHERE s.title = $1 AND s.name = $2 "
                                "AND s.version = $3 AND (s.value, s.arrival) > ($4, $5) "
                                "ORDER BY s.value ASC, s.arrival ASC LIMIT $6",
                                board.title, board.statistic, board.version, value, arrival, before),
                         0);
    std::reverse(rows.begin(), rows.end());
    // The comparison includes equality, so the player's own row comes first here. It fills what is
    // left of count: with 5 wanted and 2 ahead, 3 rows from the player down. Near the bottom there
    // may be fewer, and the window is not widened upwards.
    auto after = ReadRows(c.Exec(tx,
                                 "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
                                 "JOIN accounts a ON a.id = s.account_id WHERE s.title = $1 AND s.name = $2 "
                                 "AND s.version = $3 AND (s.value, s.arrival) <= ($4, $5) "
                                 "ORDER BY s.value DESC, s.arrival DESC LIMIT $6",
                                 board.title, board.statistic, board.version, value, arrival,
                                 count - static_cast<std::int64_t>(rows.size())),
                          0);
    rows.insert(rows.end(), after.begin(), after.end());
    // ReadRows numbered both parts from zero, so the positions are set anew. With rank 10 and 2
    // rows ahead they start at 8, and the player gets 10.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].position = rank - before + static_cast<std::int64_t>(i);
    return rows;
  });
}

std::vector<LeaderboardRow> PgStore::LeaderboardOfFriends(const BoardId& board, const std::string& accountId) {
  // The account itself is included. Positions count from zero within this group, not on the whole
  // board.
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx,
                    "SELECT s.account_id, a.display_name, a.avatar_url, s.value FROM statistics s "
                    "JOIN accounts a ON a.id = s.account_id WHERE s.title = $1 AND s.name = $2 AND s.version = $3 "
                    "AND (s.account_id = $4 OR s.account_id IN (SELECT friend_id FROM friends WHERE account_id = $4)) "
                    "ORDER BY s.value DESC, s.arrival DESC",
                    board.title, board.statistic, board.version, accountId);
    return ReadRows(r, 0);
  });
}

std::vector<BoardEntry> PgStore::ReadBoard(const BoardId& board) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(c.Raw());
    // The rows come in no set order; a caller that needs ranks must sort by value and arrival,
    // both descending.
    auto r = c.Exec(tx, "SELECT account_id, value, arrival FROM statistics WHERE title = $1 AND name = $2 AND version = $3",
                    board.title, board.statistic, board.version);
    std::vector<BoardEntry> out;
    out.reserve(r.size());
    for (const auto& row : r) {
      out.push_back(BoardEntry{board.title, row[0].as<std::string>(), row[1].as<std::int64_t>(), row[2].as<std::int64_t>()});
    }
    return out;
  });
}

// The single-row counterpart of ReadBoard, which lets one changed entry be read again without the
// entire board. Empty when the account has no such statistic.
std::optional<BoardEntry> PgStore::ReadBoardEntry(const std::string& accountId, const StatisticKey& key) {
  return Use(*pool_, [&](PgConn& c) -> std::optional<BoardEntry> {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "SELECT title, value, arrival FROM statistics WHERE account_id = $1 AND name = $2 AND version = $3",
                    accountId, key.name, key.version);
    if (r.empty()) return std::nullopt;
    return BoardEntry{r[0][0].as<std::string>(), accountId, r[0][1].as<std::int64_t>(), r[0][2].as<std::int64_t>()};
  });
}

std::vector<AccountCard> PgStore::ReadAccountCards(const std::vector<std::string>& accountIds) {
  std::vector<AccountCard> out;
  if (accountIds.empty()) return out;
  // The ids travel as one bound, comma-separated text (account ids hold no comma).
  std::string joined;
  // The comma separates the ids in the bound text, so an id containing one is left out instead of
  // splitting into two.
  for (const auto& id : accountIds) {
    if (id.find(',') != std::string::npos) continue;
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // One text parameter keeps the SQL the same for any number of ids, so it is prepared once per
    // connection. Cards come back in no set order, unknown ids are missing, and a repeated id
    // gives one card.
    auto r = c.Exec(tx,
                    "SELECT id, display_name, avatar_url FROM accounts WHERE id = ANY(string_to_array($1, ','))",
                    joined);
    std::vector<AccountCard> cards;
    for (const auto& row : r) {
      cards.push_back(AccountCard{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>()});
    }
    return cards;
  });
}

// --- friends --------------------------------------------------------------------------------

FriendStatus PgStore::AddFriend(const std::string& accountId, const std::string& friendId, std::size_t maxFriends,
                                std::int64_t now) {
  // Friendship is one-way here: a row is written for accountId and none for friendId.
  if (accountId == friendId) return FriendStatus::Self;
  return Use(*pool_, [&](PgConn& c) {
    pqxx::work tx(c.Raw());
    // The lock on the account's own row makes concurrent adds for it take turns, so two of them
    // cannot both pass the count check and exceed maxFriends.
    auto me = c.Exec(tx, "SELECT title FROM accounts WHERE id = $1 FOR UPDATE", accountId);
    if (me.empty()) return FriendStatus::NotFound;
    // An account of another title is reported as not found, just like one that does not exist.
    auto other = c.Exec(tx, "SELECT 1 FROM accounts WHERE id = $1 AND title = $2", friendId, me[0][0].as<std::string>());
    if (other.empty()) return FriendStatus::NotFound;
    // Checked before the limit, so adding an existing friend again is reported as such even when
    // the list is full.
    if (!c.Exec(tx, "SELECT 1 FROM friends WHERE account_id = $1 AND friend_id = $2", accountId, friendId).empty()) {
      return FriendStatus::AlreadyFriends;
    }
    auto count = c.Exec(tx, "SELECT COUNT(*) FROM friends WHERE account_id = $1", accountId);
    if (count[0][0].as<std::size_t>() >= maxFriends) return FriendStatus::LimitReached;
    c.Exec(tx, "INSERT INTO friends(account_id, friend_id, added_at) VALUES ($1, $2, $3)", accountId, friendId, now);
    tx.commit();
    return FriendStatus::Added;
  });
}

// Removes one direction; an entry the other account holds for this one stays.
bool PgStore::RemoveFriend(const std::string& accountId, const std::string& friendId) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "DELETE FROM friends WHERE account_id = $1 AND friend_id = $2", accountId, friendId);
    return r.affected_rows() == 1;
  });
}

std::vector<FriendEntry> PgStore::ListFriends(const std::string& accountId) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    std::vector<FriendEntry> out;
    // n grows with each insert, so friends are listed in the order they were added even when
    // added_at is equal.
    for (const auto& row : c.Exec(tx,
                                  "SELECT f.friend_id, a.display_name, a.avatar_url, f.added_at FROM friends f "
                                  "JOIN accounts a ON a.id = f.friend_id WHERE f.account_id = $1 ORDER BY f.n",
                                  accountId)) {
      out.push_back(FriendEntry{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                                row[3].as<std::int64_t>()});
    }
    return out;
  });
}

// --- title data and news --------------------------------------------------------------------

void PgStore::SetTitleData(const std::string& title, const std::string& key, const std::string& value,
                           std::int64_t now) {
  Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // The title must exist: otherwise the foreign key fails and the call ends in a StoreError.
    c.Exec(tx,
           "INSERT INTO title_data(title, key, value, updated_at) VALUES ($1, $2, $3, $4) "
           "ON CONFLICT(title, key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
           title, key, value, now);
  });
}

bool PgStore::DeleteTitleData(const std::string& title, const std::string& key) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    auto r = c.Exec(tx, "DELETE FROM title_data WHERE title = $1 AND key = $2", title, key);
    return r.affected_rows() == 1;
  });
}

std::map<std::string, std::string> PgStore::ReadTitleData(const std::string& title) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    std::map<std::string, std::string> out;
    for (const auto& row : c.Exec(tx, "SELECT key, value FROM title_data WHERE title = $1", title)) {
      out[row[0].as<std::string>()] = row[1].as<std::string>();
    }
    return out;
  });
}

std::int64_t PgStore::AddNews(const std::string& title, const std::string& headline, const std::string& body,
                              std::int64_t now) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::work tx(c.Raw());
    auto r = c.Exec(tx, "INSERT INTO news(title, headline, body, created_at) VALUES ($1, $2, $3, $4) RETURNING id",
                    title, headline, body, now);
    // The result keeps its data after the commit. If the commit fails, the exception prevents
    // returning the id of an item that may not exist.
    tx.commit();
    return r[0][0].as<std::int64_t>();
  });
}

std::vector<NewsItem> PgStore::ListNews(const std::string& title, std::size_t count) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    std::vector<NewsItem> out;
    // Ids come from a sequence, so descending ids put the newest first, and the news_by_title
    // index serves both the filter and the order.
    for (const auto& row : c.Exec(tx,
                                  "SELECT id, headline, body, created_at FROM news WHERE title = $1 "
                                  "ORDER BY id DESC LIMIT $2",
                                  title, count)) {
      out.push_back(NewsItem{row[0].as<std::int64_t>(), row[1].as<std::string>(), row[2].as<std::string>(),
                             row[3].as<std::int64_t>()});
    }
    return out;
  });
}

bool PgStore::DeleteNews(const std::string& title, std::int64_t id) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // The title in the condition keeps a request for one title from deleting another title's item
    // by its id.
    auto r = c.Exec(tx, "DELETE FROM news WHERE title = $1 AND id = $2", title, id);
    return r.affected_rows() == 1;
  });
}

// --- reward rules' state, ledger and ceilings ------------------------------------------------

EconomyRecord PgStore::ReadEconomy(const std::string& accountId, const std::string& currencyCode) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::read_transaction tx(c.Raw());
    EconomyRecord out;
    // An account without a state row leaves the record's default fields. The values are a basis
    // for a decision; CommitEconomy checks the version and the balance again when it writes.
    auto r = c.Exec(tx, "SELECT state, version FROM economy WHERE account_id = $1", accountId);
    if (!r.empty()) {
      out.state = r[0][0].as<std::string>();
      out.version = r[0][1].as<std::int64_t>();
    }
    auto b = c.Exec(tx, "SELECT balance FROM currency WHERE account_id = $1 AND code = $2", accountId, currencyCode);
    if (!b.empty()) out.balance = b[0][0].as<std::int64_t>();
    return out;
  });
}

EconomyOutcome PgStore::CommitEconomy(const EconomyCommit& e) {
  // Writes state, coins, player data, statistics and ledger together or not at all. The version is
  // tested first, so a decision made on outdated state is turned away before anything else is
  // touched. Each return before the commit undoes what ran so far, including the new state.
  return Use(*pool_, [&](PgConn& c) -> EconomyOutcome {
    pqxx::work tx(c.Raw());
    auto currentBalance = [&] {
      auto r = c.Exec(tx, "SELECT balance FROM currency WHERE account_id = $1 AND code = $2", e.accountId,
                      e.currencyCode);
      return r.empty() ? std::int64_t{0} : r[0][0].as<std::int64_t>();
    };
    // The versioned update waits for a concurrent one and then finds the version moved on.
    auto moved = e.expectedVersion == 0
                     ? c.Exec(tx,
                              "INSERT INTO economy(account_id, state, version) VALUES ($1, $2, 1) "
                              "ON CONFLICT DO NOTHING",
                              e.accountId, e.state)
                     : c.Exec(tx,
                              "UPDATE economy SET state = $1, version = version + 1 WHERE account_id = $2 "
                              "AND version = $3",
                              e.state, e.accountId, e.expectedVersion);
    // An expected version of 0 stands for no state row yet, and the insert then creates version 1.
    // If another commit came first, the insert meets its row or the update finds a different
    // version, and no row is affected.
    if (moved.affected_rows() != 1) return {EconomyStatus::Conflict, currentBalance()};
    c.Exec(tx, "INSERT INTO currency(account_id, code, balance) VALUES ($1, $2, 0) ON CONFLICT DO NOTHING",
           e.accountId, e.currencyCode);
    // One condition covers both directions: balance 120 with delta -300 would give -180, so no row
    // matches and the answer is InsufficientFunds with 120. A delta of 0 also runs through here,
    // which supplies the balance for the result.
    auto updated = c.Exec(tx,
                          "UPDATE currency SET balance = balance + $1 WHERE account_id = $2 AND code = $3 "
                          "AND balance + $1 >= 0 AND balance + $1 <= $4 RETURNING balance",
                          e.coinDelta, e.accountId, e.currencyCode, e.maxBalance);
    if (updated.empty()) {
      return {e.coinDelta < 0 ? EconomyStatus::InsufficientFunds : EconomyStatus::BalanceLimit, currentBalance()};
    }
    const auto balance = updated[0][0].as<std::int64_t>();
    // The key limit of WritePlayerData is not applied to these writes.
    for (const auto& w : e.data) {
      if (!w.value) {
        c.Exec(tx, "DELETE FROM player_data WHERE account_id = $1 AND key = $2", e.accountId, w.key);
        continue;
      }
      c.Exec(tx,
             "INSERT INTO player_data(account_id, key, value, is_public, updated_at) VALUES ($1, $2, $3, $4, $5) "
             "ON CONFLICT(account_id, key) DO UPDATE SET value = excluded.value, is_public = excluded.is_public, "
             "updated_at = excluded.updated_at",
             e.accountId, w.key, *w.value, w.permission == Permission::Public, e.now);
    }
    // Follows the rule of SetStatistic: an unchanged value keeps its arrival and so its place
    // among ties.
    for (const auto& st : e.statistics) {
      c.Exec(tx,
             "INSERT INTO statistics(account_id, title, name, version, value, arrival, updated_at) "
             "SELECT $1, title, $2, $3, $4, nextval('statistic_arrival'), $5 FROM accounts WHERE id = $1 "
             "ON CONFLICT(account_id, name, version) DO UPDATE SET "
             "arrival = CASE WHEN statistics.value = excluded.value THEN statistics.arrival ELSE excluded.arrival END, "
             "value = excluded.value, updated_at = excluded.updated_at",
             e.accountId, st.name, st.version, st.value, e.now);
    }
    // A commit that moves no coins leaves no ledger line, so each entry stands for a change of
    // balance.
    if (e.coinDelta != 0) {
      c.Exec(tx, "INSERT INTO coin_ledger(account_id, at, reason, delta, balance_after) VALUES ($1, $2, $3, $4, $5)",
             e.accountId, e.now, e.reason, e.coinDelta, balance);
    }
    tx.commit();
    return {EconomyStatus::Applied, balance};
  });
}

std::vector<LedgerEntry> PgStore::ReadLedger(const std::string& accountId, std::size_t count) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // Sorted by n and not by time, because several entries can carry the same time.
    auto r = c.Exec(tx,
                    "SELECT at, reason, delta, balance_after FROM coin_ledger WHERE account_id = $1 "
                    "ORDER BY n DESC LIMIT $2",
                    accountId, static_cast<std::int64_t>(count));
    std::vector<LedgerEntry> out;
    for (const auto& row : r) {
      out.push_back(LedgerEntry{row[0].as<std::int64_t>(), row[1].as<std::string>(), row[2].as<std::int64_t>(),
                                row[3].as<std::int64_t>()});
    }
    return out;
  });
}

void PgStore::RecordLimitHit(const std::string& accountId, const std::string& kind, std::int64_t day,
                             std::int64_t now) {
  Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // Selecting from accounts turns a hit for an unknown account into no row, where a plain insert
    // would fail on the foreign key. The first hit of a kind on a day stores 1, and later ones add
    // 1.
    c.Exec(tx,
           "INSERT INTO limit_hits(account_id, kind, day, count, last_at) SELECT id, $2, $3, 1, $4 FROM accounts "
           "WHERE id = $1 ON CONFLICT(account_id, kind, day) DO UPDATE SET count = limit_hits.count + 1, "
           "last_at = excluded.last_at",
           accountId, kind, day, now);
  });
}

std::vector<LimitHit> PgStore::ListLimitHits(std::int64_t sinceDay) {
  return Use(*pool_, [&](PgConn& c) {
    pqxx::nontransaction tx(c.Raw());
    // sinceDay itself is included, and the latest days come first.
    auto r = c.Exec(tx,
                    "SELECT account_id, kind, day, count, last_at FROM limit_hits WHERE day >= $1 "
                    "ORDER BY day DESC, account_id, kind",
                    sinceDay);
    std::vector<LimitHit> out;
    for (const auto& row : r) {
      out.push_back(LimitHit{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::int64_t>(),
                             row[3].as<std::int64_t>(), row[4].as<std::int64_t>()});
    }
    return out;
  });
}

// --- migration and import -------------------------------------------------------------------

MigrationOutcome PgStore::MigrateAccount(const MigrationRequest& req) {
  // Copies from one account to another; the source keeps its coins and data. It is all one
  // transaction, so a failed copy also frees the claim.
  return Use(*pool_, [&](PgConn& c) -> MigrationOutcome {
    pqxx::work tx(c.Raw());
    // The table takes each source once and each target once, so a conflict on either stops the
    // copy. A concurrent request for the same pair waits here for the first one's outcome.
    auto claimed = c.Exec(tx,
                          "INSERT INTO migrations(from_account, to_account, migrated_at) VALUES ($1, $2, $3) "
                          "ON CONFLICT DO NOTHING",
                          req.fromAccount, req.toAccount, req.now);
    if (claimed.affected_rows() != 1) {
      auto r = c.Exec(tx, "SELECT balance FROM currency WHERE account_id = $1 AND code = $2", req.toAccount,
                      req.currencyCode);
      return {MigrationStatus::AlreadyMigrated, r.empty() ? 0 : r[0][0].as<std::int64_t>()};
    }
    auto from = c.Exec(tx, "SELECT balance FROM currency WHERE account_id = $1 AND code = $2", req.fromAccount,
                       req.currencyCode);
    const std::int64_t balance = from.empty() ? 0 : from[0][0].as<std::int64_t>();
    // The balance is replaced, not added: a source with 500 and a target with 80 leave the target
    // at 500. A source without a balance sets it to 0.
    c.Exec(tx,
           "INSERT INTO currency(account_id, code, balance) VALUES ($1, $2, $3) "
           "ON CONFLICT(account_id, code) DO UPDATE SET balance = excluded.balance",
           req.toAccount, req.currencyCode, balance);
    for (const auto& key : req.dataKeys) {
      // Copied entries become public whatever they were before. A key the source lacks selects no
      // row and leaves the target's own entry as it is.
      c.Exec(tx,
             "INSERT INTO player_data(account_id, key, value, is_public, updated_at) "
             "SELECT $1, key, value, true, $2 FROM player_data WHERE account_id = $3 AND key = $4 "
             "ON CONFLICT(account_id, key) DO UPDATE SET value = excluded.value, is_public = true, "
             "updated_at = excluded.updated_at",
             req.toAccount, req.now, req.fromAccount, key);
    }
    // The last condition keeps the target's avatar when the source has none.
    c.Exec(tx,
           "UPDATE accounts SET avatar_url = src.avatar_url FROM accounts src "
           "WHERE accounts.id = $2 AND src.id = $1 AND src.avatar_url <> ''",
           req.fromAccount, req.toAccount);
    tx.commit();
    return {MigrationStatus::Migrated, balance};
  });
}

std::size_t PgStore::ImportAccounts(const std::string& title, const std::vector<ImportedAccount>& accounts,
                                    std::int64_t now) {
  return Use(*pool_, [&](PgConn& c) {
    // All accounts go in as one transaction, so an error in one entry leaves none of them
    // imported.
    pqxx::work tx(c.Raw());
    std::size_t created = 0;
    for (const auto& a : accounts) {
      // An existing custom id is skipped with its data untouched, so a repeated import adds just
      // the missing ones. A custom id listed twice is found here the second time, as the
      // transaction sees its own inserts.
      if (!c.Exec(tx, "SELECT 1 FROM accounts WHERE title = $1 AND custom_id = $2", title, a.customId).empty()) continue;
      std::string id;
      // Draws a new id and friend code for each try. After eight failed tries the exception rolls
      // back the whole import.
      for (int attempt = 0;; ++attempt) {
        id = NewAccountId();
        auto r = c.Exec(tx,
                        "INSERT INTO accounts(id, title, custom_id, display_name, avatar_url, created_at, friend_code) "
                        "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
                        id, title, a.customId, a.displayName, a.avatarUrl, now, NewFriendCode());
        if (r.affected_rows() == 1) break;
        if (attempt == 7) throw StoreError("postgresql: could not draw a free account id and friend code");
      }
      ++created;
      if (!a.currencyCode.empty()) {
        c.Exec(tx, "INSERT INTO currency(account_id, code, balance) VALUES ($1, $2, $3)", id, a.currencyCode,
               a.balance);
      }
      for (const auto& st : a.statistics) {
        // Arrivals are drawn in list order, so of two equal values the account listed first ranks
        // ahead.
        c.Exec(tx,
               "INSERT INTO statistics(account_id, title, name, version, value, arrival, updated_at) "
               "VALUES ($1, $2, $3, $4, $5, nextval('statistic_arrival'), $6)",
               id, title, st.name, st.version, st.value, now);
      }
    }
    // A bulk load changes the tables' shape; fresh statistics keep the planner on the indexes.
    tx.exec("ANALYZE accounts, statistics, board_counts, currency");
    tx.commit();
    return created;
  });
}

}  // namespace zindle::server
