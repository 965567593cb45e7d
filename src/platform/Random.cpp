/*
 * Seeds the generator and turns its 64-bit draws into ints and floats. Each draw advances the
 * shared state, so the order of calls decides the numbers.
 */
#include "platform/Random.h"

#include <random>

namespace zindle {

namespace {
std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

Random& Random::Instance() {
  static Random instance;
  return instance;
}

Random::Random() {
  std::random_device rd;
  Seed((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
}

void Random::Seed(std::uint64_t seed) {
  seed_ = seed;
  std::uint64_t x = seed;
  for (auto& word : s_) word = SplitMix(x);
}

int Random::Range(int minInclusive, int maxExclusive) {
  // An empty range uses no draw, so the sequence does not move on.
  if (maxExclusive <= minInclusive) return minInclusive;
  // Widened first, because a span such as INT_MIN to INT_MAX overflows int.
  auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
  return static_cast<int>(minInclusive + static_cast<std::int64_t>(Below(span)));
}

// The top 24 bits, 0 to 16777215, fit a float exactly; dividing by 16777215 makes both 0 and 1
// reachable.
float Random::Value() { return static_cast<float>(NextU64() >> 40) / static_cast<float>((1u << 24) - 1); }

float Random::Range(float minInclusive, float maxInclusive) {
  return minInclusive + (maxInclusive - minInclusive) * Value();
}

}  // namespace zindle
