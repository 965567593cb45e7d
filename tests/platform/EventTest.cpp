#include "platform/Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <optional>

#include "platform/Random.h"

namespace zindle {
namespace {

TEST(Event, RaiseCallsSubscribersUntilTheirSubscriptionGoes) {
  Event<int, int> changed;
  changed.Raise(1, 2);  // nobody listens: nothing happens
  int sum = 0;
  {
    auto sub = changed.Subscribe([&](int a, int b) { sum += a + b; });
    changed.Raise(1, 2);
    EXPECT_TRUE(changed.HasSubscribers());
  }
  changed.Raise(10, 20);
  EXPECT_EQ(sum, 3);
  EXPECT_FALSE(changed.HasSubscribers());
}

TEST(Event, HandlerMayUnsubscribeItselfAndOthersWhileRaised) {
  Event<> fired;
  int first = 0, second = 0;
  Subscription a, b;
  a = fired.Subscribe([&] {
    ++first;
    a.Reset();
    b.Reset();  // removed before its turn in this raise: not called
  });
  b = fired.Subscribe([&] { ++second; });
  fired.Raise();
  fired.Raise();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(Event, SubscriptionOutlivingEventIsHarmless) {
  Subscription sub;
  {
    Event<> e;
    sub = e.Subscribe([] {});
  }
  sub.Reset();
  SUCCEED();
}

// Handlers added while raising wait for the next raise; handlers removed while raising are not
// called again, even by a nested raise; the event may be destroyed by one of its own handlers.
TEST(Event, ListChangesWhileRaisingTakeEffectInOrder) {
  auto e = std::make_unique<Event<int>>();
  std::vector<std::string> calls;
  Subscription late, second, nested;
  Subscription first = e->Subscribe([&](int n) {
    calls.push_back("first " + std::to_string(n));
    if (n == 1) {
      second.Reset();
      late = e->Subscribe([&](int m) { calls.push_back("late " + std::to_string(m)); });
      e->Raise(2);
    }
  });
  second = e->Subscribe([&](int n) { calls.push_back("second " + std::to_string(n)); });
  e->Raise(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2", "late 2"}));
  EXPECT_EQ(e->SubscriberCount(), 2u);
  calls.clear();
  nested = e->Subscribe([&](int) { e.reset(); });
  Subscription after = e->Subscribe([&](int n) { calls.push_back("after " + std::to_string(n)); });
  e->Raise(3);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 3", "late 3", "after 3"}));
}

// A subscription moved elsewhere unsubscribes from there, once; a released one keeps its handler
// for the event's life.
TEST(Event, MovedSubscriptionUnsubscribesOnceAndReleasedOneStays) {
  Event<> e;
  int calls = 0;
  Subscription moved;
  {
    Subscription first = e.Subscribe([&] { ++calls; });
    moved = std::move(first);
  }
  e.Raise();
  EXPECT_TRUE(moved);
  moved.Reset();
  EXPECT_FALSE(moved);
  e.Raise();
  EXPECT_EQ(calls, 1);
  {
    Subscription kept = e.Subscribe([&] { calls += 10; });
    kept.Release();
    EXPECT_FALSE(kept);
  }
  e.Raise();
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(e.SubscriberCount(), 1u);
}

TEST(Random, SeededSequenceRepeatsAndRangesHold) {
  auto& r = Random::Instance();
  r.Seed(42);
  std::vector<int> a;
  for (int i = 0; i < 100; ++i) a.push_back(r.Range(0, 10));
  r.Seed(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(r.Range(0, 10), a[i]);
  for (int i = 0; i < 1000; ++i) {
    int v = r.Range(-3, 4);
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 4);
    float f = r.Range(1.0f, 2.0f);
    EXPECT_GE(f, 1.0f);
    EXPECT_LE(f, 2.0f);
  }
  EXPECT_EQ(r.Range(5, 5), 5);
  std::vector<int> deck(52);
  for (int i = 0; i < 52; ++i) deck[i] = i;
  r.Shuffle(deck);
  std::vector<int> sorted = deck;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 52; ++i) EXPECT_EQ(sorted[i], i);
  EXPECT_NE(deck, sorted);
}

// Every item must be able to land everywhere with the same chance, in the batched part of a
// shuffle (lists of a deck's size) and in its one-at-a-time tail; and Below must stay unbiased
// for bounds that do not divide 2^64. Fixed seeds: the counts are the same on every run.
TEST(Random, ShuffleAndRangesAreUniform) {
  auto& r = Random::Instance();
  r.Seed(7);
  for (int size : {3, 9, 40, 600}) {
    constexpr int kRounds = 12000;
    std::vector<int> whereFirstLands(static_cast<std::size_t>(size), 0);
    std::vector<int> items(static_cast<std::size_t>(size));
    for (int round = 0; round < kRounds; ++round) {
      std::iota(items.begin(), items.end(), 0);
      r.Shuffle(items);
      whereFirstLands[static_cast<std::size_t>(std::find(items.begin(), items.end(), 0) - items.begin())]++;
    }
    const double expected = static_cast<double>(kRounds) / size;
    double chi = 0;
    for (int n : whereFirstLands) chi += (n - expected) * (n - expected) / expected;
    // Far above the 99.9th percentile of chi-square for size-1 degrees of freedom would mean bias.
    EXPECT_LT(chi, size + 6.0 * std::sqrt(2.0 * size)) << "list of " << size;
    std::vector<int> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < size; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);
  }
  std::vector<int> counts(7, 0);
  for (int i = 0; i < 70000; ++i) counts[static_cast<std::size_t>(r.Range(0, 7))]++;
  for (int n : counts) EXPECT_NEAR(n, 10000, 500);
  // The same seed shuffles the same way.
  std::vector<int> a(324), b(324);
  std::iota(a.begin(), a.end(), 0);
  b = a;
  r.Seed(99);
  r.Shuffle(a);
  r.Seed(99);
  r.Shuffle(b);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace zindle
