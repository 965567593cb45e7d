#include "server/backend/AccountCache.h"

#include <string_view>
#include <thread>
#include <unordered_set>

namespace zindle::server {

namespace {

std::int64_t Ticks(std::chrono::steady_clock::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

bool AccountCache::Usable(bool always) {
  switch (mode_) {
    case Mode::Off:
      return false;
    case Mode::Fed: {
      std::shared_lock lock(mutex_);
      return !suspended_;
    }
    case Mode::Versioned:
      break;
  }
  const auto now = SteadyClock::now();
  if (!always && version_.load() >= 0 &&
      Ticks(now) - versionReadAt_.load() < std::chrono::duration_cast<SteadyClock::duration>(kNamesCheckedWithin).count()) {
    return true;
  }
  return CheckVersion();
}

std::optional<std::int64_t> AccountCache::CheckedVersion() {
  if (mode_ != Mode::Versioned) return std::nullopt;
  // A read that cannot vouch for the kept entries still leaves the newest counter seen.
  Usable(false);
  const std::int64_t version = version_.load();
  if (version < 0) return std::nullopt;
  return version;
}

bool AccountCache::CheckVersion() {
  // Any check that starts from here on is as fresh as this request needs. Checks run one at a
  // time: one thread reads the counter for every request that came while the one before ran,
  // and the others wait for it a few microseconds, so the threads do not meet on the file's locks.
  const std::uint64_t needed = checksStarted_.load() + 1;
  const auto waitUntil = SteadyClock::now() + kLongestWaitForCheck;
  for (int spins = 0;; ++spins) {
    if (checksDone_.load() >= needed) return checkUsable_.load();
    bool idle = false;
    if (!checking_.load() && checking_.compare_exchange_strong(idle, true)) {
      struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false); }
      } release{checking_};
      const std::uint64_t number = checksStarted_.fetch_add(1) + 1;  // >= needed
      const bool usable = ReadVersion(SteadyClock::now());
      checkUsable_.store(usable);
      checksDone_.store(number);
      return usable;
    }
    if (spins % 64 == 63) {
      // The thread reading may have been put off its CPU: read on this one rather than wait on.
      if (SteadyClock::now() > waitUntil) return ReadVersion(SteadyClock::now());
      std::this_thread::yield();
    }
  }
}

bool AccountCache::ReadVersion(SteadyClock::time_point now) {
  // The counter is read after `now`: whatever it says held at `now` at the latest.
  const auto version = store_.AccountsVersion();
  if (!version) return false;
  std::int64_t held = version_.load();
  if (*version > held) {
    std::unique_lock lock(mutex_);
    held = version_.load();
    if (*version > held) {
      ForgetAllLocked();
      version_.store(*version);
      held = *version;
    }
  }
  // Older than what another thread read meanwhile: this read cannot vouch for what is kept.
  if (*version < held) return false;
  std::int64_t readAt = versionReadAt_.load();
  while (readAt < Ticks(now) && !versionReadAt_.compare_exchange_weak(readAt, Ticks(now))) {
  }
  return true;
}

std::optional<Account> AccountCache::Get(const std::string& accountId) {
  // Fed: a notification comes some milliseconds after its commit, too late for an access check;
  // the account is read, and what it says of the names is kept.
  if (mode_ == Mode::Fed || !Usable(true)) {
    if (mode_ == Mode::Off) return store_.GetAccount(accountId);
    std::uint64_t generation;
    {
      std::shared_lock lock(mutex_);
      generation = generation_;
    }
    const auto readAt = SteadyClock::now();
    auto account = store_.GetAccount(accountId);
    if (account && mode_ == Mode::Fed) {
      std::vector<Kept> kept;
      kept.push_back(Kept{AccountCard{account->id, account->displayName, account->avatarUrl}, std::nullopt, readAt});
      Keep(std::move(kept), generation);
    }
    return account;
  }
  std::uint64_t generation;
  {
    std::shared_lock lock(mutex_);
    auto it = kept_.find(accountId);
    if (it != kept_.end() && it->second.account && SteadyClock::now() - it->second.readAt < kLifetime) {
      return it->second.account;
    }
    generation = generation_;
  }
  const auto readAt = SteadyClock::now();
  auto account = store_.GetAccount(accountId);
  if (account) {
    std::vector<Kept> kept;
    kept.push_back(Kept{AccountCard{account->id, account->displayName, account->avatarUrl}, account, readAt});
    Keep(std::move(kept), generation);
  }
  return account;
}

std::vector<AccountCard> AccountCache::Cards(const std::vector<std::string>& accountIds) {
  if (!Usable(false)) return store_.ReadAccountCards(accountIds);
  std::vector<AccountCard> out;
  std::vector<std::string> missing;
  std::uint64_t generation;
  {
    std::shared_lock lock(mutex_);
    const auto now = SteadyClock::now();
    std::unordered_set<std::string_view> seen;
    for (const auto& id : accountIds) {
      if (!seen.insert(id).second) continue;  // an id asked for twice is answered once
      auto it = kept_.find(id);
      if (it != kept_.end() && now - it->second.readAt < kLifetime) {
        out.push_back(it->second.card);
      } else {
        missing.push_back(id);
      }
    }
    generation = generation_;
  }
  if (missing.empty()) return out;
  const auto readAt = SteadyClock::now();
  std::vector<Kept> kept;
  for (auto& card : store_.ReadAccountCards(missing)) {
    out.push_back(card);
    kept.push_back(Kept{std::move(card), std::nullopt, readAt});
  }
  Keep(std::move(kept), generation);
  return out;
}

void AccountCache::Keep(std::vector<Kept> kept, std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  // Something was forgotten since the read began: what it read may be older than that.
  if (generation != generation_ || suspended_) return;
  if (kept_.size() + kept.size() > kMaxEntries) kept_.clear();
  for (auto& k : kept) {
    std::string id = k.card.accountId;
    kept_.insert_or_assign(std::move(id), std::move(k));
  }
}

void AccountCache::Forget(const std::string& accountId) {
  if (mode_ == Mode::Off) return;
  std::unique_lock lock(mutex_);
  kept_.erase(accountId);
  ++generation_;
}

void AccountCache::ForgetAll() {
  std::unique_lock lock(mutex_);
  ForgetAllLocked();
}

void AccountCache::ForgetAllLocked() {
  kept_.clear();
  ++generation_;
}

void AccountCache::Suspend() {
  std::unique_lock lock(mutex_);
  suspended_ = true;
  ForgetAllLocked();
}

void AccountCache::Resume() {
  std::unique_lock lock(mutex_);
  ForgetAllLocked();
  suspended_ = false;
}

std::size_t AccountCache::Size() const {
  std::shared_lock lock(mutex_);
  return kept_.size();
}

}  // namespace zindle::server
