#pragma once
// The store at scale: PostgreSQL through libpqxx, for a backend that runs on several machines
// against one database. Every operation is one transaction at READ COMMITTED (a single statement
// runs on its own, which is as atomic and saves the round trips); the few that check before they
// change (key limits, friend limits) lock the account's row first, and the currency changes carry
// their bound in the UPDATE itself, so racing requests see each other's results. Lost connections
// are replaced on the next use.
#include <atomic>
#include <memory>
#include <thread>
#include <string>

#include "server/backend/Store.h"

namespace zindle::server {

class PgStore final : public Store {
 public:
  // Connects to `url` (a postgresql:// address), creating the tables in `schema` when missing.
  // Throws StoreError when it cannot. Up to `connections` callers use the database at once.
  PgStore(const std::string& url, const std::string& schema, std::size_t connections = 4);
  ~PgStore() override;

  std::string_view Kind() const override { return "postgresql"; }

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

  // Changes committed by any process, heard through LISTEN on a connection of its own.
  bool Watch(ChangeFeed feed) override;
  void StopWatching() override;

  struct Pool;

 private:
  class Watcher;
  std::unique_ptr<Pool> pool_;
  ChangeFeed feed_;  // set before the watching thread starts, read only by it
  std::atomic<bool> watchStop_{false};
  std::thread watchThread_;
};

}  // namespace zindle::server
