#include "server/net/RateLimiter.h"

#include <algorithm>

namespace zindle::server {

RateLimiter::RateLimiter(RateLimit limit, std::size_t maxKeys) : limit_(limit), maxKeys_(std::max<std::size_t>(maxKeys, 1)) {
  if (limit_.burst < 1) limit_.burst = 1;
}

void RateLimiter::Refill(Bucket& b, double now) const {
  // A clock that steps back earns nothing rather than a negative amount.
  if (now > b.updated) {
    b.tokens = std::min(limit_.burst, b.tokens + (now - b.updated) * limit_.ratePerSecond);
    b.updated = now;
  }
}

void RateLimiter::PruneIdle(double now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    Refill(it->second, now);
    if (it->second.tokens >= limit_.burst) {
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

RateLimiter::Bucket* RateLimiter::Find(std::string_view key, double now, bool create) {
  auto it = buckets_.find(std::string(key));
  if (it != buckets_.end()) {
    Refill(it->second, now);
    return &it->second;
  }
  if (!create) return nullptr;
  if (buckets_.size() >= maxKeys_) {
    PruneIdle(now);
    if (buckets_.size() >= maxKeys_) return nullptr;
  }
  return &buckets_.emplace(std::string(key), Bucket{limit_.burst, now}).first->second;
}

std::optional<double> RateLimiter::Take(std::string_view key, double now, double cost) {
  if (limit_.Unlimited()) return std::nullopt;
  std::lock_guard lock(mutex_);
  Bucket* b = Find(key, now, true);
  if (b == nullptr) return 1.0;  // table full of busy keys: refuse newcomers for a moment
  if (b->tokens >= cost) {
    b->tokens -= cost;
    return std::nullopt;
  }
  return (cost - b->tokens) / limit_.ratePerSecond;
}

void RateLimiter::Charge(std::string_view key, double now, double cost) {
  if (limit_.Unlimited()) return;
  std::lock_guard lock(mutex_);
  // Bounded below so that a burst of failures delays the key, but not for ever.
  if (Bucket* b = Find(key, now, true)) b->tokens = std::max(b->tokens - cost, -limit_.burst);
}

std::size_t RateLimiter::KeyCount() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

}  // namespace zindle::server
