#pragma once
// A store whose leaderboards are answered from memory. Each board is read from the store the first
// time it is asked for and kept in a BoardIndex; every statistic write that passes through here is
// applied to the loaded boards after the store committed it, by reading the row back, and writes
// of other processes sharing the store arrive through the store's change feed when it has one.
// The store stays the truth: nothing is answered that the store did not commit, and a restart
// reads every board again. A new weekly version starts as a new, empty board; boards older than
// the previous week are let go. The accounts asked for on every request (the ticket's account,
// the names on a page of a board) come from an AccountCache, as current as it says. A store
// without a feed (SQLite, whose file the operator's commands write from another process) numbers
// its deletions of accounts: when the account counter the cache reads has moved, the deletions
// since the last one seen are taken off the loaded boards before a board is answered.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <tuple>

#include "server/backend/AccountCache.h"
#include "server/backend/BoardIndex.h"
#include "server/backend/Store.h"

namespace zindle::server {

class RankedStore final : public Store {
 public:
  explicit RankedStore(std::unique_ptr<Store> inner);
  ~RankedStore() override;

  Store& Inner() { return *inner_; }
  const AccountCache& Accounts() const { return *accounts_; }
  // How many rows the loaded boards hold, for the operator.
  std::size_t LoadedRows() const;

  std::string_view Kind() const override { return inner_->Kind(); }
  bool AddTitle(const std::string& title, std::int64_t now) override { return inner_->AddTitle(title, now); }
  bool HasTitle(const std::string& title) override { return inner_->HasTitle(title); }
  std::vector<std::string> ListTitles() override { return inner_->ListTitles(); }
  LoginOutcome FindOrCreateAccount(const std::string& title, const std::string& customId, bool create,
                                   std::int64_t now) override {
    return inner_->FindOrCreateAccount(title, customId, create, now);
  }
  std::optional<Account> GetAccount(const std::string& accountId) override { return accounts_->Get(accountId); }
  std::optional<Account> FindAccountByFriendCode(const std::string& title, const std::string& code) override {
    return inner_->FindAccountByFriendCode(title, code);
  }
  bool SetDisplayName(const std::string& accountId, const std::string& name) override;
  bool SetAvatarUrl(const std::string& accountId, const std::string& url) override;
  bool DeleteAccount(const std::string& accountId) override;
  CombinedRecord ReadCombined(const Account& account, const std::vector<StatisticKey>& statistics) override {
    return inner_->ReadCombined(account, statistics);
  }
  DataWriteStatus WritePlayerData(const std::string& accountId, const std::vector<PlayerDataWrite>& writes,
                                  std::size_t maxKeys, std::int64_t now) override {
    return inner_->WritePlayerData(accountId, writes, maxKeys, now);
  }
  std::vector<PlayerDataEntry> ReadPlayerData(const std::string& accountId, bool publicOnly) override {
    return inner_->ReadPlayerData(accountId, publicOnly);
  }
  CurrencyOutcome ChangeCurrency(const std::string& accountId, const CurrencyChange& change) override {
    return inner_->ChangeCurrency(accountId, change);
  }
  std::map<std::string, std::int64_t> Balances(const std::string& accountId) override {
    return inner_->Balances(accountId);
  }
  void SetStatistic(const std::string& accountId, const StatisticKey& key, std::int64_t value,
                    std::int64_t now) override;
  std::vector<StatisticValue> ReadStatistics(const std::string& accountId,
                                             const std::vector<StatisticKey>& keys) override {
    return inner_->ReadStatistics(accountId, keys);
  }
  std::vector<LeaderboardRow> LeaderboardTop(const BoardId& board, std::int64_t start, std::int64_t count) override;
  std::vector<LeaderboardRow> LeaderboardAround(const BoardId& board, const std::string& accountId,
                                                std::int64_t count) override;
  std::vector<LeaderboardRow> LeaderboardOfFriends(const BoardId& board, const std::string& accountId) override {
    return inner_->LeaderboardOfFriends(board, accountId);
  }
  std::vector<BoardEntry> ReadBoard(const BoardId& board) override { return inner_->ReadBoard(board); }
  std::optional<BoardEntry> ReadBoardEntry(const std::string& accountId, const StatisticKey& key) override {
    return inner_->ReadBoardEntry(accountId, key);
  }
  std::vector<AccountCard> ReadAccountCards(const std::vector<std::string>& accountIds) override {
    return accounts_->Cards(accountIds);
  }
  std::optional<std::int64_t> AccountsVersion() override { return inner_->AccountsVersion(); }
  std::optional<AccountDeletions> AccountDeletionsSince(std::int64_t after) override {
    return inner_->AccountDeletionsSince(after);
  }
  FriendStatus AddFriend(const std::string& accountId, const std::string& friendId, std::size_t maxFriends,
                         std::int64_t now) override {
    return inner_->AddFriend(accountId, friendId, maxFriends, now);
  }
  bool RemoveFriend(const std::string& accountId, const std::string& friendId) override {
    return inner_->RemoveFriend(accountId, friendId);
  }
  std::vector<FriendEntry> ListFriends(const std::string& accountId) override { return inner_->ListFriends(accountId); }
  void SetTitleData(const std::string& title, const std::string& key, const std::string& value,
                    std::int64_t now) override {
    inner_->SetTitleData(title, key, value, now);
  }
  bool DeleteTitleData(const std::string& title, const std::string& key) override {
    return inner_->DeleteTitleData(title, key);
  }
  std::map<std::string, std::string> ReadTitleData(const std::string& title) override {
    return inner_->ReadTitleData(title);
  }
  std::int64_t AddNews(const std::string& title, const std::string& headline, const std::string& body,
                       std::int64_t now) override {
    return inner_->AddNews(title, headline, body, now);
  }
  std::vector<NewsItem> ListNews(const std::string& title, std::size_t count) override {
    return inner_->ListNews(title, count);
  }
  bool DeleteNews(const std::string& title, std::int64_t id) override { return inner_->DeleteNews(title, id); }
  MigrationOutcome MigrateAccount(const MigrationRequest& request) override;
  EconomyRecord ReadEconomy(const std::string& accountId, const std::string& currencyCode) override {
    return inner_->ReadEconomy(accountId, currencyCode);
  }
  EconomyOutcome CommitEconomy(const EconomyCommit& commit) override;
  std::vector<LedgerEntry> ReadLedger(const std::string& accountId, std::size_t count) override {
    return inner_->ReadLedger(accountId, count);
  }
  void RecordLimitHit(const std::string& accountId, const std::string& kind, std::int64_t day,
                      std::int64_t now) override {
    inner_->RecordLimitHit(accountId, kind, day, now);
  }
  std::vector<LimitHit> ListLimitHits(std::int64_t sinceDay) override { return inner_->ListLimitHits(sinceDay); }
  std::size_t ImportAccounts(const std::string& title, const std::vector<ImportedAccount>& accounts,
                             std::int64_t now) override;

 private:
  using Key = std::tuple<std::string, std::string, std::int64_t>;  // title, statistic, version
  struct Loaded {
    std::shared_ptr<BoardIndex> index;  // null: the board cannot be kept in memory; ask the store
  };

  // The loaded board, reading it from the store first when needed.
  std::shared_ptr<BoardIndex> Board(const BoardId& board, bool* usable);
  // Reads the account's row of the statistic back from the store and applies it to the loaded
  // boards.
  void Refresh(const std::string& accountId, const StatisticKey& key);
  void ForgetAllLocked();
  // Takes the accounts other processes deleted off the loaded boards, when the account counter
  // moved since it last looked.
  void FollowDeletions();
  std::vector<LeaderboardRow> WithCards(const BoardIndex::Slice& slice);

  std::unique_ptr<Store> inner_;
  std::unique_ptr<AccountCache> accounts_;
  // Held while a board is read in or a row is read back and applied, so that of two reads of one
  // row the later one is applied last.
  std::mutex apply_;
  mutable std::shared_mutex boardsMutex_;
  std::map<Key, Loaded> boards_;
  bool watched_ = false;
  // Without a feed: the last deletion taken off the boards (under `apply_`), and the account
  // counter it was read at.
  bool followsDeletions_ = false;
  std::int64_t lastDeletion_ = 0;
  std::atomic<std::int64_t> deletionsCheckedAt_{-1};
};

}  // namespace zindle::server
