#pragma once
// What the backend keeps, independent of the database that keeps it. Each operation is one
// transaction: it is applied completely or not at all, and an operation that returns has been
// made durable. Implementations are safe to call from several threads at once.
//
// Callers validate their input first (sizes, formats, bounds); a store trusts it but still binds
// every value as a parameter, never into the SQL text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zindle::server {

// The database could not answer (I/O error, lost connection, lock timeout). Nothing of the
// failed operation was committed. The service reports it as "service unavailable".
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Permission { Private, Public };

struct Account {
  std::string id;  // the backend id other players see
  std::string title;
  std::string customId;  // the device's id, unique within a title
  std::string displayName;
  std::string avatarUrl;
  std::int64_t createdAt = 0;  // Unix seconds
  std::string friendCode;      // the short code other players type to add this one (NewFriendCode)
};

struct LoginOutcome {
  std::optional<Account> account;  // none: no such account and none was to be created
  bool created = false;
};

struct PlayerDataEntry {
  std::string key;
  std::string value;
  Permission permission = Permission::Private;
  std::int64_t updatedAt = 0;
};

// One change of player data: a value with its permission, or no value to remove the key.
struct PlayerDataWrite {
  std::string key;
  std::optional<std::string> value;
  Permission permission = Permission::Private;
};

enum class DataWriteStatus { Written, TooManyKeys };

// A change of one currency by `delta` (positive adds, negative takes). With an idempotency key the
// change is applied at most once: a request repeating an applied key gets the first answer back.
struct CurrencyChange {
  std::string code;
  std::int64_t delta = 0;
  std::optional<std::string> idempotencyKey;
  std::int64_t maxBalance = 0;
  std::int64_t now = 0;
};

enum class CurrencyStatus {
  Applied,
  Replayed,           // the key was applied before; `balance` is the balance that change left
  InsufficientFunds,  // nothing changed; `balance` is the current balance
  BalanceLimit,       // nothing changed; the add would pass maxBalance
  KeyReused,          // the key was used before for another change; nothing changed
};

struct CurrencyOutcome {
  CurrencyStatus status = CurrencyStatus::Applied;
  std::int64_t balance = 0;
};

struct StatisticKey {
  std::string name;
  std::int64_t version = 0;
};

struct StatisticValue {
  std::string name;
  std::int64_t version = 0;
  std::int64_t value = 0;
};

// One leaderboard: a statistic of a title in one version (a weekly board has one version a week).
struct BoardId {
  std::string title;
  std::string statistic;
  std::int64_t version = 0;
};

// Boards are ordered by value, highest first; equal values keep the order in which the players
// reached them, so ties never reshuffle between reads.
struct LeaderboardRow {
  std::int64_t position = 0;  // zero-based
  std::string accountId;
  std::string displayName;
  std::string avatarUrl;
  std::int64_t value = 0;
};

// One row of a board as the store orders it: by value, then arrival, both descending. The arrival
// moves on whenever the value changes, so it also tells a newer row from an older one.
struct BoardEntry {
  std::string title;
  std::string accountId;
  std::int64_t value = 0;
  std::int64_t arrival = 0;
};

// The names other players see of an account.
struct AccountCard {
  std::string accountId;
  std::string displayName;
  std::string avatarUrl;
};

enum class FriendStatus { Added, AlreadyFriends, NotFound, Self, LimitReached };

struct FriendEntry {
  std::string accountId;
  std::string displayName;
  std::string avatarUrl;
  std::int64_t addedAt = 0;
};

struct NewsItem {
  std::int64_t id = 0;
  std::string headline;
  std::string body;
  std::int64_t createdAt = 0;
};

// Everything a login answer tells about an account, read in one snapshot.
struct CombinedRecord {
  std::map<std::string, std::int64_t> balances;
  std::vector<StatisticValue> statistics;
  std::map<std::string, std::string> titleData;
  std::vector<PlayerDataEntry> playerData;
};

// The one-time copy of an account of an earlier title into the account of the current one: the
// balance of `currencyCode`, the named player-data keys (as public values) and the avatar URL.
struct MigrationRequest {
  std::string fromAccount;
  std::string toAccount;
  std::string currencyCode;
  std::vector<std::string> dataKeys;
  std::int64_t now = 0;
};

enum class MigrationStatus {
  Migrated,
  AlreadyMigrated,  // either account took part in a migration before; nothing copied
};

struct MigrationOutcome {
  MigrationStatus status = MigrationStatus::Migrated;
  std::int64_t balance = 0;  // the target's balance afterwards
};

// An account brought in from elsewhere in bulk (a load test, a move from another system).
struct ImportedAccount {
  std::string customId;
  std::string displayName;
  std::string avatarUrl;
  std::string currencyCode;
  std::int64_t balance = 0;
  std::vector<StatisticValue> statistics;
};

// One account's coin-and-progress state as the reward rules keep it: a JSON text that only the
// server writes, with a version that every change moves on, and the coin balance beside it.
struct EconomyRecord {
  std::string state;         // "" when the account has none yet
  std::int64_t version = 0;  // 0 when the account has none yet
  std::int64_t balance = 0;
};

// One decision of the reward rules, applied as a whole or not at all: the new state (when the
// stored version is still `expectedVersion`), a coin change within [0, maxBalance], the player
// data and statistics the decision sets, and one line in the account's coin ledger.
struct EconomyCommit {
  std::string accountId;
  std::int64_t expectedVersion = 0;
  std::string state;
  std::string currencyCode;
  std::int64_t coinDelta = 0;
  std::int64_t maxBalance = 0;
  std::vector<PlayerDataWrite> data;
  std::vector<StatisticValue> statistics;
  std::string reason;  // the ledger's reason ("wheel-free", "video", "undo", ...)
  std::int64_t now = 0;
};

enum class EconomyStatus {
  Applied,
  Conflict,           // the state moved on since it was read; nothing changed
  InsufficientFunds,  // nothing changed
  BalanceLimit,       // nothing changed
};

struct EconomyOutcome {
  EconomyStatus status = EconomyStatus::Applied;
  std::int64_t balance = 0;  // afterwards (or the current one when refused)
};

// An account that ran into a daily ceiling: how often on that day and when last.
struct LimitHit {
  std::string accountId;
  std::string kind;
  std::int64_t day = 0;  // days since 1970-01-01 (UTC)
  std::int64_t count = 0;
  std::int64_t lastAt = 0;
};

// One line of an account's coin ledger.
struct LedgerEntry {
  std::int64_t at = 0;
  std::string reason;
  std::int64_t delta = 0;
  std::int64_t balanceAfter = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // "sqlite" or "postgresql"; never the connection text, which may hold a password.
  virtual std::string_view Kind() const = 0;

  // Titles. Accounts, title data and news belong to one title.
  virtual bool AddTitle(const std::string& title, std::int64_t now) = 0;  // false: it existed
  virtual bool HasTitle(const std::string& title) = 0;
  virtual std::vector<std::string> ListTitles() = 0;

  // Accounts. Finding and creating is one step, so two first logins of one device make one account.
  virtual LoginOutcome FindOrCreateAccount(const std::string& title, const std::string& customId, bool create,
                                           std::int64_t now) = 0;
  virtual std::optional<Account> GetAccount(const std::string& accountId) = 0;
  // The account of the title whose friend code is `code` (as NewFriendCode makes them).
  virtual std::optional<Account> FindAccountByFriendCode(const std::string& title, const std::string& code) = 0;
  virtual bool SetDisplayName(const std::string& accountId, const std::string& name) = 0;
  virtual bool SetAvatarUrl(const std::string& accountId, const std::string& url) = 0;
  // Removes the account and everything it owns; false when there was none.
  virtual bool DeleteAccount(const std::string& accountId) = 0;

  // The account's balances, its values of the given statistics, its title's data and its own
  // player data (private and public).
  virtual CombinedRecord ReadCombined(const Account& account, const std::vector<StatisticKey>& statistics) = 0;

  // Player data. A write that would leave the account with more than maxKeys keys changes nothing.
  virtual DataWriteStatus WritePlayerData(const std::string& accountId, const std::vector<PlayerDataWrite>& writes,
                                          std::size_t maxKeys, std::int64_t now) = 0;
  virtual std::vector<PlayerDataEntry> ReadPlayerData(const std::string& accountId, bool publicOnly) = 0;

  // Currency. A balance never goes below zero nor above maxBalance: when two changes race, each
  // sees the other's result, so of two spends that the balance covers once, exactly one succeeds.
  virtual CurrencyOutcome ChangeCurrency(const std::string& accountId, const CurrencyChange& change) = 0;
  virtual std::map<std::string, std::int64_t> Balances(const std::string& accountId) = 0;

  // Statistics. Setting a value equal to the stored one keeps the account's place among ties.
  virtual void SetStatistic(const std::string& accountId, const StatisticKey& key, std::int64_t value,
                            std::int64_t now) = 0;
  // The account's values of the given statistics; ones without a value are left out.
  virtual std::vector<StatisticValue> ReadStatistics(const std::string& accountId,
                                                     const std::vector<StatisticKey>& keys) = 0;

  // Leaderboards.
  virtual std::vector<LeaderboardRow> LeaderboardTop(const BoardId& board, std::int64_t start, std::int64_t count) = 0;
  // Up to `count` rows with the account's row in the middle where the board allows; empty when the
  // account has no value on the board.
  virtual std::vector<LeaderboardRow> LeaderboardAround(const BoardId& board, const std::string& accountId,
                                                        std::int64_t count) = 0;
  // The account and its friends only, positions counted among them.
  virtual std::vector<LeaderboardRow> LeaderboardOfFriends(const BoardId& board, const std::string& accountId) = 0;
  // Every row of one board, in no particular order, read in one snapshot.
  virtual std::vector<BoardEntry> ReadBoard(const BoardId& board) = 0;
  // The account's row of a statistic's version (any title: the row names it), or none.
  virtual std::optional<BoardEntry> ReadBoardEntry(const std::string& accountId, const StatisticKey& key) = 0;
  // The cards of the named accounts that exist, in no particular order.
  virtual std::vector<AccountCard> ReadAccountCards(const std::vector<std::string>& accountIds) = 0;
  // What a process that keeps copies in memory hears of the changes committed by any process
  // sharing the store.
  struct ChangeFeed {
    // A statistic row was written or removed.
    std::function<void(const std::string& accountId, const StatisticKey& key)> statisticChanged;
    // An account was changed or deleted.
    std::function<void(const std::string& accountId)> accountChanged;
    // The feed broke: changes from now on may be missed until `resumed`, and those made before
    // `resumed` are not told (every copy must then be read again).
    std::function<void()> broken;
    std::function<void()> resumed;
  };
  // Starts telling `feed` of changes; false when the store has no such feed.
  virtual bool Watch(ChangeFeed feed) {
    (void)feed;
    return false;
  }
  // Ends the feed: once this returns, none of its functions is called again.
  virtual void StopWatching() {}
  // A number that moves on with every committed change or deletion of an account by any process
  // sharing the store, read in a transaction of its own; none when the store keeps no such number.
  virtual std::optional<std::int64_t> AccountsVersion() { return std::nullopt; }
  // The accounts deleted by any process sharing the store, numbered 1, 2, ... in the order the
  // deletions committed; only the latest few are kept.
  struct AccountDeletions {
    std::int64_t latest = 0;              // the number of the last deletion committed
    std::vector<std::string> accountIds;  // those numbered after the one asked for, oldest first
    bool complete = true;                 // false: some of those are no longer kept
  };
  // The deletions after the one numbered `after`, read in one snapshot; none when the store keeps
  // no such record.
  virtual std::optional<AccountDeletions> AccountDeletionsSince(std::int64_t after) {
    (void)after;
    return std::nullopt;
  }

  // Friends (one-way, within one title), listed in the order they were added.
  virtual FriendStatus AddFriend(const std::string& accountId, const std::string& friendId, std::size_t maxFriends,
                                 std::int64_t now) = 0;
  virtual bool RemoveFriend(const std::string& accountId, const std::string& friendId) = 0;
  virtual std::vector<FriendEntry> ListFriends(const std::string& accountId) = 0;

  // Title data and news, set by operators.
  virtual void SetTitleData(const std::string& title, const std::string& key, const std::string& value,
                            std::int64_t now) = 0;
  virtual bool DeleteTitleData(const std::string& title, const std::string& key) = 0;
  virtual std::map<std::string, std::string> ReadTitleData(const std::string& title) = 0;
  virtual std::int64_t AddNews(const std::string& title, const std::string& headline, const std::string& body,
                               std::int64_t now) = 0;
  // Newest first.
  virtual std::vector<NewsItem> ListNews(const std::string& title, std::size_t count) = 0;
  virtual bool DeleteNews(const std::string& title, std::int64_t id) = 0;

  virtual MigrationOutcome MigrateAccount(const MigrationRequest& request) = 0;

  // The reward rules' state of an account and its balance of `currencyCode`, in one snapshot.
  virtual EconomyRecord ReadEconomy(const std::string& accountId, const std::string& currencyCode) = 0;
  virtual EconomyOutcome CommitEconomy(const EconomyCommit& commit) = 0;
  // The newest `count` ledger lines of an account, newest first.
  virtual std::vector<LedgerEntry> ReadLedger(const std::string& accountId, std::size_t count) = 0;
  virtual void RecordLimitHit(const std::string& accountId, const std::string& kind, std::int64_t day,
                              std::int64_t now) = 0;
  // Every hit on `sinceDay` or later, newest day first.
  virtual std::vector<LimitHit> ListLimitHits(std::int64_t sinceDay) = 0;

  // Creates the accounts whose custom ids are new in the title, in one transaction; answers how many.
  virtual std::size_t ImportAccounts(const std::string& title, const std::vector<ImportedAccount>& accounts,
                                     std::int64_t now) = 0;
};

// A fresh account id: 16 upper-case hex digits from the system's random source.
std::string NewAccountId();

// A fresh friend code: kFriendCodeLength characters of kFriendCodeAlphabet from the system's
// random source. The alphabet leaves out what reads alike (0 and O, 1 and I), so a code read off
// a screen is typed right; 32 characters give 40 bits, and the stores keep each code unique.
inline constexpr std::string_view kFriendCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kFriendCodeLength = 8;
std::string NewFriendCode();
// A code as a player types it (small letters, blanks and dashes anywhere) in the stored form, or
// none when it cannot be a friend code.
std::optional<std::string> ParseFriendCode(std::string_view typed);

}  // namespace zindle::server
