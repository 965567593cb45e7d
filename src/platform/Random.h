#pragma once
// The process-wide random generator. Contract: one generator for the whole process, used only on
// the main thread; after Seed(s) the same calls give the same numbers on every machine and build
// (the generator and the ways numbers are drawn from it are our own, not the standard library's
// implementation-defined distributions). Unseeded, it starts from the system's entropy.
#include <cstdint>
#include <utility>
#include <vector>

namespace zindle {

class Random {
 public:
  static Random& Instance();

  void Seed(std::uint64_t seed);
  std::uint64_t Seed() const { return seed_; }

  std::uint64_t NextU64();
  // Integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // Float in [minInclusive, maxInclusive].
  float Range(float minInclusive, float maxInclusive);
  // Float in [0, 1].
  float Value();

  // Fisher-Yates shuffle.
  template <class T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) {
      auto j = static_cast<std::size_t>(Below(i));
      std::swap(items[i - 1], items[j]);
    }
  }

 private:
  Random();
  std::uint64_t Below(std::uint64_t bound);  // uniform in [0, bound), bound > 0
  std::uint64_t seed_ = 0;
  std::uint64_t s_[4] = {};
};

}  // namespace zindle
