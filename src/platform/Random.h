#pragma once
// The process-wide random generator. Contract: one generator for the whole process, used only on
// the main thread; after Seed(s) the same calls give the same numbers on every machine and build
// (the generator and the ways numbers are drawn from it are our own, not the standard library's
// implementation-defined distributions). Unseeded, it starts from the system's entropy.
#include <cstdint>
#include <utility>
#include <vector>

namespace zindle {

namespace detail {
// n (n-1) ... (n-size+1) for every n below `below`: the bound of one mixed-radix shuffle draw.
template <std::size_t size, std::size_t below>
struct BatchProducts {
  std::uint64_t of[below] = {};
  constexpr BatchProducts() {
    for (std::size_t n = size; n < below; ++n) {
      std::uint64_t product = n;
      for (std::size_t s = 1; s < size; ++s) product *= n - s;
      of[n] = product;
    }
  }
};
}  // namespace detail

class Random {
  // Shuffle steps drawn at once, for lists shorter than kBatchBelow: 511^7 < 2^63.
  static constexpr std::size_t kBatch = 7;
  static constexpr std::size_t kBatchBelow = 512;

 public:
  static Random& Instance();

  void Seed(std::uint64_t seed);
  std::uint64_t Seed() const { return seed_; }

  // xoshiro256** by Blackman and Vigna.
  std::uint64_t NextU64() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // Float in [minInclusive, maxInclusive].
  float Range(float minInclusive, float maxInclusive);
  // Float in [0, 1].
  float Value();

  // Fisher-Yates shuffle. Below 512 items the indices of seven steps come from one draw: the
  // steps' bounds are the digits of a mixed-radix number drawn below their product (under 2^63)
  // with Lemire's method, unbiased, so a pass over a deck takes a seventh of the draws.
  template <class T>
  void Shuffle(std::vector<T>& items) {
    Shuffle(items.data(), items.size());
  }
  // `passes` shuffles of the same list, drawing exactly what as many calls of Shuffle would. The
  // generator's state is worked on in a local copy, which the compiler keeps in registers.
  template <class T>
  void Shuffle(T* items, std::size_t count, int passes) {
    Random local(*this);
    for (int p = 0; p < passes; ++p) local.Shuffle(items, count);
    for (std::size_t w = 0; w < 4; ++w) s_[w] = local.s_[w];
  }
  template <class T>
  void Shuffle(T* items, std::size_t count) {
    using std::swap;
    std::size_t i = count;
    for (; i >= kBatchBelow; --i) swap(items[i - 1], items[static_cast<std::size_t>(Below(i))]);
    std::uint64_t j[kBatch];
    for (; i > kBatch; i -= kBatch) {
      BatchBelow(i, j);
#pragma GCC unroll 7
      for (std::size_t s = 0; s < kBatch; ++s) swap(items[i - 1 - s], items[static_cast<std::size_t>(j[s])]);
    }
    for (; i > 1; --i) swap(items[i - 1], items[static_cast<std::size_t>(Below(i))]);
  }

 private:
  Random();
  // Uniform in [0, bound), bound > 0. Lemire's nearly divisionless method: the high half of the
  // 128-bit product of a draw and the bound is the result; the rare draws whose low half falls in
  // the biased sliver are drawn again, and the one modulo that finds the sliver runs only when the
  // low half is small enough to be in it.
  std::uint64_t Below(std::uint64_t bound) {
    U128 m = static_cast<U128>(NextU64()) * bound;
    auto low = static_cast<std::uint64_t>(m);
    if (low < bound) [[unlikely]] {
      const std::uint64_t threshold = (0 - bound) % bound;
      while (low < threshold) {
        m = static_cast<U128>(NextU64()) * bound;
        low = static_cast<std::uint64_t>(m);
      }
    }
    return static_cast<std::uint64_t>(m >> 64);
  }
  // Draws j[s] uniform in [0, n - s) for s = 0 .. kBatch-1, all independent, from one 64-bit
  // draw unless it is rejected; kBatch < n < kBatchBelow.
  void BatchBelow(std::uint64_t n, std::uint64_t (&j)[kBatch]) {
    static constexpr detail::BatchProducts<kBatch, kBatchBelow> kProducts{};
    const std::uint64_t product = kProducts.of[n];
    std::uint64_t low = Digits(n, j);
    if (low < product) [[unlikely]] {
      const std::uint64_t threshold = (0 - product) % product;
      while (low < threshold) low = Digits(n, j);
    }
  }
  std::uint64_t Digits(std::uint64_t n, std::uint64_t (&j)[kBatch]) {
    std::uint64_t low = NextU64();
#pragma GCC unroll 7
    for (std::size_t s = 0; s < kBatch; ++s) {
      const U128 m = static_cast<U128>(low) * (n - s);
      j[s] = static_cast<std::uint64_t>(m >> 64);
      low = static_cast<std::uint64_t>(m);
    }
    return low;
  }
  __extension__ typedef unsigned __int128 U128;  // GCC and Clang on 64-bit targets
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t seed_ = 0;
  std::uint64_t s_[4] = {};
};

}  // namespace zindle
