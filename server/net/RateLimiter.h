#pragma once
// Token buckets keyed by a text (an address, an account, a login id). Each key may spend up to
// `burst` tokens at once and earns `ratePerSecond` back over time. The table of keys is bounded:
// when it is full, buckets that have refilled completely (idle keys) are dropped first, and a new
// key is refused while none can be dropped, so a flood of fresh keys cannot grow memory without end.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zindle::server {

struct RateLimit {
  double ratePerSecond = 0;  // 0 or less: no limit
  double burst = 0;
  bool Unlimited() const { return ratePerSecond <= 0; }
};

class RateLimiter {
 public:
  explicit RateLimiter(RateLimit limit, std::size_t maxKeys = 100'000);

  // Takes `cost` tokens from `key`'s bucket at time `now` (seconds). Answers nothing when allowed,
  // otherwise the seconds after which the same request would be allowed. A refused request takes
  // nothing.
  std::optional<double> Take(std::string_view key, double now, double cost = 1.0);

  // Takes tokens that a request already let through must pay afterwards (a failed login pays
  // extra); the bucket may go below zero, which delays the key's next request.
  void Charge(std::string_view key, double now, double cost);

  std::size_t KeyCount() const;
  const RateLimit& Limit() const { return limit_; }

 private:
  struct Bucket {
    double tokens;
    double updated;
  };
  Bucket* Find(std::string_view key, double now, bool create);
  void Refill(Bucket& b, double now) const;
  void PruneIdle(double now);

  RateLimit limit_;
  std::size_t maxKeys_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace zindle::server
