/*
 * Serves leaderboard pages from boards held in memory, with the inner store behind them. A page
 * request runs FollowDeletions, then Board, then WithCards, and goes to the inner store when the
 * board has no index. Writes reach the inner store first and only then change memory, through
 * Refresh, Forget or ForgetAllLocked. Where both locks are needed, `apply_` is taken before
 * `boardsMutex_`: the first puts changes to the boards in order, the second guards the map.
 */
#include "server/backend/RankedStore.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace zindle::server {

RankedStore::RankedStore(std::unique_ptr<Store> inner) : inner_(std::move(inner)) {
  // The feed may tell of accounts before it is known whether there is one.
  accounts_ = std::make_unique<AccountCache>(*inner_, AccountCache::Mode::Fed);
  accounts_->Suspend();
  Store::ChangeFeed feed;
  feed.statisticChanged = [this](const std::string& accountId, const StatisticKey& key) { Refresh(accountId, key); };
  feed.accountChanged = [this](const std::string& accountId) { accounts_->Forget(accountId); };
  feed.broken = [this] { accounts_->Suspend(); };
  // What changed while the feed was broken was never heard, so the boards are dropped before the
  // cache resumes.
  feed.resumed = [this] {
    std::lock_guard apply(apply_);
    ForgetAllLocked();
    accounts_->Resume();
  };
  watched_ = inner_->Watch(std::move(feed));
  if (watched_) {
    accounts_->Resume();
  } else {
    // Without a feed the cache falls back to checking the store's account counter, or to Off when
    // the store has none.
    accounts_ = std::make_unique<AccountCache>(
        *inner_, inner_->AccountsVersion() ? AccountCache::Mode::Versioned : AccountCache::Mode::Off);
    if (accounts_->mode() == AccountCache::Mode::Versioned) {
      // Read before any board is: a deletion up to this one is in no board read later.
      if (auto deletions = inner_->AccountDeletionsSince(std::numeric_limits<std::int64_t>::max())) {
        followsDeletions_ = true;
        lastDeletion_ = deletions->latest;
      }
    }
  }
}

RankedStore::~RankedStore() {
  // The feed's callbacks use this object's locks, boards and cache, so they must end before those
  // members are destroyed.
  if (watched_) inner_->StopWatching();
}

std::size_t RankedStore::LoadedRows() const {
  std::shared_lock lock(boardsMutex_);
  std::size_t rows = 0;
  for (const auto& [key, loaded] : boards_) {
    if (loaded.index) rows += loaded.index->Size();
  }
  return rows;
}

// Looks under the shared lock first, so a loaded board costs no wait on `apply_`. A board that
// Load refused is kept as a null entry: `usable` comes back false and the store is not read for it
// again until the entry is dropped.
std::shared_ptr<BoardIndex> RankedStore::Board(const BoardId& board, bool* usable) {
  const Key key{board.title, board.statistic, board.version};
  {
    std::shared_lock lock(boardsMutex_);
    auto it = boards_.find(key);
    if (it != boards_.end()) {
      *usable = it->second.index != nullptr;
      return it->second.index;
    }
  }
  // Another caller may have loaded the board during the wait for this lock, hence the second look.
  std::lock_guard apply(apply_);
  {
    std::shared_lock lock(boardsMutex_);
    auto it = boards_.find(key);
    if (it != boards_.end()) {
      *usable = it->second.index != nullptr;
      return it->second.index;
    }
  }
  // No write is applied while the board is read: one that committed before this read is in it,
  // one after waits and is applied to it.
  auto index = std::make_shared<BoardIndex>();
  if (!index->Load(inner_->ReadBoard(board))) index.reset();
  std::unique_lock lock(boardsMutex_);
  for (auto it = boards_.begin(); it != boards_.end();) {
    const auto& [title, statistic, version] = it->first;
    // Loading version 12 drops versions 10 and below of the same statistic and title, and keeps
    // 11. Callers still holding a dropped index keep it alive through their shared pointer.
    if (title == board.title && statistic == board.statistic && version < board.version - 1) {
      it = boards_.erase(it);
    } else {
      ++it;
    }
  }
  boards_[key] = Loaded{index};
  *usable = index != nullptr;
  return index;
}

// The caller holds `apply_` but not `boardsMutex_`, which is taken here and cannot be taken twice
// by one thread.
void RankedStore::ForgetAllLocked() {
  std::unique_lock lock(boardsMutex_);
  boards_.clear();
}

void RankedStore::FollowDeletions() {
  if (!followsDeletions_) return;
  // The same read of the counter the names of the page trust: a deletion committed before it is
  // in the store's record by then.
  const auto version = accounts_->CheckedVersion();
  // The usual case, an unmoved counter, ends here without a lock. The test is repeated under
  // `apply_` because another request may have done the work meanwhile.
  if (!version || *version <= deletionsCheckedAt_.load()) return;
  std::lock_guard apply(apply_);
  if (*version <= deletionsCheckedAt_.load()) return;
  const auto deletions = inner_->AccountDeletionsSince(lastDeletion_);
  // Neither mark has moved yet, so the next request tries again.
  if (!deletions) return;
  if (!deletions->complete) {
    ForgetAllLocked();  // further behind than the store keeps: read every board again
  } else if (!deletions->accountIds.empty()) {
    std::shared_lock lock(boardsMutex_);
    for (auto& [k, loaded] : boards_) {
      if (!loaded.index) continue;
      for (const auto& id : deletions->accountIds) loaded.index->Remove(id);
    }
  }
  lastDeletion_ = std::max(lastDeletion_, deletions->latest);
  // Stored last: a request that sees this value skips the lock and trusts that the deletions are
  // already off the boards.
  deletionsCheckedAt_.store(*version);
}

// Takes no value from the caller, because two writes may get here in another order than they were
// committed; the row read under `apply_` is what counts.
void RankedStore::Refresh(const std::string& accountId, const StatisticKey& key) {
  std::lock_guard apply(apply_);
  {
    std::shared_lock lock(boardsMutex_);
    bool any = false;
    // The key names no title, so boards of every title with this statistic and version match until
    // the row tells which one it belongs to.
    for (const auto& [k, loaded] : boards_) any = any || (std::get<1>(k) == key.name && std::get<2>(k) == key.version);
    if (!any) return;  // read in from the store when first asked for
  }
  std::optional<BoardEntry> entry;
  try {
    entry = inner_->ReadBoardEntry(accountId, key);
  } catch (const std::exception&) {
    // The write itself is committed; what memory holds of it is unknown, so read every board again.
    ForgetAllLocked();
    return;
  }
  // Exclusive, since a refused Put below changes the map's entry itself.
  std::unique_lock lock(boardsMutex_);
  for (auto& [k, loaded] : boards_) {
    const auto& [title, statistic, version] = k;
    if (statistic != key.name || version != key.version || !loaded.index) continue;
    if (entry && entry->title == title) {
      // A refused row makes the whole board null, and its pages come from the store from then on.
      if (!loaded.index->Put(accountId, entry->value, entry->arrival)) loaded.index.reset();
    } else {
      loaded.index->Remove(accountId);
    }
  }
}

void RankedStore::SetStatistic(const std::string& accountId, const StatisticKey& key, std::int64_t value,
                               std::int64_t now) {
  inner_->SetStatistic(accountId, key, value, now);
  Refresh(accountId, key);
}

EconomyOutcome RankedStore::CommitEconomy(const EconomyCommit& commit) {
  const EconomyOutcome outcome = inner_->CommitEconomy(commit);
  // Any other status leaves the boards as they are.
  if (outcome.status == EconomyStatus::Applied) {
    for (const auto& st : commit.statistics) Refresh(commit.accountId, {st.name, st.version});
  }
  return outcome;
}

bool RankedStore::SetDisplayName(const std::string& accountId, const std::string& name) {
  const bool set = inner_->SetDisplayName(accountId, name);
  // Forgetting before the write would let a request in between cache the old name again.
  accounts_->Forget(accountId);
  return set;
}

bool RankedStore::SetAvatarUrl(const std::string& accountId, const std::string& url) {
  const bool set = inner_->SetAvatarUrl(accountId, url);
  accounts_->Forget(accountId);
  return set;
}

MigrationOutcome RankedStore::MigrateAccount(const MigrationRequest& request) {
  const MigrationOutcome outcome = inner_->MigrateAccount(request);
  accounts_->Forget(request.toAccount);  // it takes the earlier account's picture
  return outcome;
}

bool RankedStore::DeleteAccount(const std::string& accountId) {
  const bool deleted = inner_->DeleteAccount(accountId);
  accounts_->Forget(accountId);
  // Waits for a board being read in, which may still hold the account; removing it earlier would
  // let that board enter the map with the deleted row.
  std::lock_guard apply(apply_);
  std::shared_lock lock(boardsMutex_);
  for (auto& [k, loaded] : boards_) {
    if (loaded.index) loaded.index->Remove(accountId);
  }
  return deleted;
}

std::size_t RankedStore::ImportAccounts(const std::string& title, const std::vector<ImportedAccount>& accounts,
                                        std::int64_t now) {
  const std::size_t created = inner_->ImportAccounts(title, accounts, now);
  std::lock_guard apply(apply_);
  // Boards are dropped whole instead of being updated row by row, and are read in again when next
  // asked for.
  ForgetAllLocked();
  return created;
}

// Joins the rows of a slice with their accounts' cards by id, so the order in which the cards
// arrive does not matter.
std::vector<LeaderboardRow> RankedStore::WithCards(const BoardIndex::Slice& slice) {
  std::vector<std::string> ids;
  ids.reserve(slice.rows.size());
  for (const auto& [id, value] : slice.rows) ids.push_back(id);
  std::unordered_map<std::string, AccountCard> cards;
  for (auto& card : accounts_->Cards(ids)) cards.emplace(card.accountId, std::move(card));
  std::vector<LeaderboardRow> rows;
  rows.reserve(slice.rows.size());
  // Positions count from the slice, not from the rows kept: with a first position of 10 and the
  // second of three cards missing, the result holds positions 10 and 12.
  for (std::size_t i = 0; i < slice.rows.size(); ++i) {
    auto it = cards.find(slice.rows[i].first);
    if (it == cards.end()) continue;  // deleted since
    rows.push_back(LeaderboardRow{slice.firstPosition + static_cast<std::int64_t>(i), it->second.accountId,
                                  it->second.displayName, it->second.avatarUrl, slice.rows[i].second});
  }
  return rows;
}

std::vector<LeaderboardRow> RankedStore::LeaderboardTop(const BoardId& board, std::int64_t start, std::int64_t count) {
  FollowDeletions();
  bool usable = false;
  auto index = Board(board, &usable);
  if (!usable) return inner_->LeaderboardTop(board, start, count);
  return WithCards(index->Top(start, count));
}

std::vector<LeaderboardRow> RankedStore::LeaderboardAround(const BoardId& board, const std::string& accountId,
                                                           std::int64_t count) {
  FollowDeletions();
  bool usable = false;
  auto index = Board(board, &usable);
  if (!usable) return inner_->LeaderboardAround(board, accountId, count);
  auto slice = index->Around(accountId, count);
  // No slice for this account gives an empty page, without asking the store.
  if (!slice) return {};
  return WithCards(*slice);
}

}  // namespace zindle::server
