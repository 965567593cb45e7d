#pragma once
// The accounts that nearly every request asks for (the ticket's own account, the names on a page
// of a board), kept in memory in front of the store, and never trusted beyond what the store
// tells of changes. Access is never granted on a stale entry: a deleted account is refused by the
// first request after the deletion committed, wherever it was made.
//
// - Versioned (SQLite, whose file the operator's commands may write from another process): the
//   store's account counter (AccountsVersion) is read for every ticket check, by a read that
//   began after the check did: one thread reads for all the checks that came while the read
//   before it ran (the others wait those microseconds), so that the server's threads do not meet
//   on the file's locks. While it stands every kept account is as the store holds it; when it moved, all are dropped.
//   Names read for a page trust the counter as read at most kNamesCheckedWithin before (a ticket
//   check just before, in practice), and read it again otherwise.
// - Fed (PostgreSQL, several nodes): a notification arrives some milliseconds after its commit,
//   so the ticket check still reads the account; only the names are kept, each dropped when the
//   store tells of a change to it, none used while the feed is broken, and none older than
//   kLifetime whatever the feed does.
// - Off (a store with neither): always asked.
//
// This process's own changes drop the account as soon as the store committed them, and a read that
// raced a change is not kept.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/backend/Store.h"

namespace zindle::server {

class AccountCache {
 public:
  enum class Mode { Versioned, Fed, Off };

  static constexpr std::chrono::milliseconds kLifetime{2000};
  static constexpr std::chrono::milliseconds kNamesCheckedWithin{20};
  static constexpr std::chrono::microseconds kLongestWaitForCheck{200};
  // At most this many accounts are kept (a few hundred bytes each); a full cache starts again empty.
  static constexpr std::size_t kMaxEntries = 32'768;

  AccountCache(Store& store, Mode mode) : store_(store), mode_(mode) {}

  Mode mode() const { return mode_; }
  std::optional<Account> Get(const std::string& accountId);
  // The cards of the named accounts that exist, in no particular order.
  std::vector<AccountCard> Cards(const std::vector<std::string>& accountIds);

  // Versioned: the store's account counter, as read at most kNamesCheckedWithin before (read again
  // when older), the same read the names of a page trust; none in the other modes.
  std::optional<std::int64_t> CheckedVersion();

  // After this process changed or deleted the account, or heard that another did.
  void Forget(const std::string& accountId);
  void ForgetAll();
  // The change feed broke: nothing kept is used until Resume.
  void Suspend();
  void Resume();

  std::size_t Size() const;

 private:
  using SteadyClock = std::chrono::steady_clock;
  struct Kept {
    AccountCard card;
    std::optional<Account> account;  // none: only the card was read
    SteadyClock::time_point readAt;
  };

  // Whether kept entries may be used now; in Versioned mode asks the store for its counter when
  // `always` or when it was last read longer ago than kNamesCheckedWithin.
  bool Usable(bool always);
  // Versioned: a read of the counter that began after this call, this thread's or another's.
  bool CheckVersion();
  bool ReadVersion(SteadyClock::time_point now);
  void ForgetAllLocked();
  void Keep(std::vector<Kept> kept, std::uint64_t generation);

  Store& store_;
  const Mode mode_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
  std::uint64_t generation_ = 0;  // moves on with every forgetting: a read that started before is not kept
  // Versioned: the store's counter the kept entries are current with, and when it was last read
  // (steady-clock ticks); changed under `mutex_` when the counter moved.
  std::atomic<std::int64_t> version_{-1};
  std::atomic<std::int64_t> versionReadAt_{0};
  // The reads of the counter, one at a time: how many began and which ended last, with its answer.
  std::atomic<bool> checking_{false};
  std::atomic<std::uint64_t> checksStarted_{0};
  std::atomic<std::uint64_t> checksDone_{0};
  std::atomic<bool> checkUsable_{false};
  bool suspended_ = false;
};

}  // namespace zindle::server
