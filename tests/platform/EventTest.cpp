#include "platform/Event.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zindle
