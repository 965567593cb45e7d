#pragma once
// The embedded store: one SQLite file in the data folder. The file runs in WAL mode with
// synchronous=FULL, so a committed operation survives a crash or power loss, and readers never
// wait for the writer. Writers take the write lock when they begin (BEGIN IMMEDIATE), so two
// writers queue up instead of failing on an upgrade from read to write.
#include <filesystem>
#include <memory>

#include "server/backend/Store.h"

namespace zindle::server {

class SqliteStore final : public Store {
 public:
  // Opens the file, creating it and its tables when missing. Throws StoreError when it cannot.
  // `connections` callers can use the store at the same time; further callers wait for one.
  explicit SqliteStore(const std::filesystem::path& file, std::size_t connections = 4);
  ~SqliteStore() override;

  std::string_view Kind() const override { return "sqlite"; }

  bool AddTitle(const std::string& title, std::int64_t now) override;
  bool HasTitle(const std::string& title) override;
  std::vector<std::string> ListTitles() override;

  LoginOutcome FindOrCreateAccount(const std::string& title, const std::string& customId, bool create,
                                   std::int64_t now) override;
  std::optional<Account> GetAccount(const std::string& accountId) override;
  std::optional<Account> FindAccountByFriendCode(const std::string& title, const std::string& code) override;
  bool SetDisplayName(const std::string& accountId, const std::string& name) override;
  bool SetAvatarUrl(const std::string& accountId, const std::string& url) override;
  bool DeleteAccount(const std::string& accountId) override;

  CombinedRecord ReadCombined(const Account& account, const std::vector<StatisticKey>& statistics) override;

  DataWriteStatus WritePlayerData(const std::string& accountId, const std::vector<PlayerDataWrite>& writes,
                                  std::size_t maxKeys, std::int64_t now) override;
  std::vector<PlayerDataEntry> ReadPlayerData(const std::string& accountId, bool publicOnly) override;

  CurrencyOutcome ChangeCurrency(const std::string& accountId, const CurrencyChange& change) override;
  std::map<std::string, std::int64_t> Balances(const std::string& accountId) override;

  void SetStatistic(const std::string& accountId, const StatisticKey& key, std::int64_t value,
                    std::int64_t now) override;
  std::vector<StatisticValue> ReadStatistics(const std::string& accountId,
                                             const std::vector<StatisticKey>& keys) override;

  std::vector<LeaderboardRow> LeaderboardTop(const BoardId& board, std::int64_t start, std::int64_t count) override;
  std::vector<LeaderboardRow> LeaderboardAround(const BoardId& board, const std::string& accountId,
                                                std::int64_t count) override;
  std::vector<LeaderboardRow> LeaderboardOfFriends(const BoardId& board, const std::string& accountId) override;
  std::vector<BoardEntry> ReadBoard(const BoardId& board) override;
  std::optional<BoardEntry> ReadBoardEntry(const std::string& accountId, const StatisticKey& key) override;
  std::vector<AccountCard> ReadAccountCards(const std::vector<std::string>& accountIds) override;
  // Other processes may write the same file (the operator's commands): the account counter,
  // moved on by triggers, tells of their changes too.
  std::optional<std::int64_t> AccountsVersion() override;
  std::optional<AccountDeletions> AccountDeletionsSince(std::int64_t after) override;

  FriendStatus AddFriend(const std::string& accountId, const std::string& friendId, std::size_t maxFriends,
                         std::int64_t now) override;
  bool RemoveFriend(const std::string& accountId, const std::string& friendId) override;
  std::vector<FriendEntry> ListFriends(const std::string& accountId) override;

  void SetTitleData(const std::string& title, const std::string& key, const std::string& value,
                    std::int64_t now) override;
  bool DeleteTitleData(const std::string& title, const std::string& key) override;
  std::map<std::string, std::string> ReadTitleData(const std::string& title) override;
  std::int64_t AddNews(const std::string& title, const std::string& headline, const std::string& body,
                       std::int64_t now) override;
  std::vector<NewsItem> ListNews(const std::string& title, std::size_t count) override;
  bool DeleteNews(const std::string& title, std::int64_t id) override;

  MigrationOutcome MigrateAccount(const MigrationRequest& request) override;
  EconomyRecord ReadEconomy(const std::string& accountId, const std::string& currencyCode) override;
  EconomyOutcome CommitEconomy(const EconomyCommit& commit) override;
  std::vector<LedgerEntry> ReadLedger(const std::string& accountId, std::size_t count) override;
  void RecordLimitHit(const std::string& accountId, const std::string& kind, std::int64_t day,
                      std::int64_t now) override;
  std::vector<LimitHit> ListLimitHits(std::int64_t sinceDay) override;
  std::size_t ImportAccounts(const std::string& title, const std::vector<ImportedAccount>& accounts,
                             std::int64_t now) override;

  class Connection;
  struct Pool;

 private:
  std::unique_ptr<Pool> pool_;
};

}  // namespace zindle::server
