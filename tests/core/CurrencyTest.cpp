/*
 * Checks how the coin balance changes: the order of its event and its sound, the stop at zero, and
 * the copy kept in the preferences. Events and one-shot sounds are merged into one list, so a test
 * can compare which came first. Sounds played after the last event join that list only when the
 * test calls TakeSounds itself.
 */
#include "core/Currency.h"

#include <gtest/gtest.h>

#include <vector>

#include "CoreStateFixture.h"
#include "core/SoundManager.h"

namespace zindle {
namespace {

struct CurrencyTest : testing::CoreStateFixture {
  testing::RecordingAudioOutput audio;
  std::optional<SoundManager> sound;
  std::vector<std::string> order;  // coin events and sounds, interleaved
  Subscription sub;

  // The base SetUp resets the state and chooses the offline build, so the online build, the sound
  // manager and the subscription must come after it.
  void SetUp() override {
    CoreStateFixture::SetUp();
    UseBuild(GameMode::Online);
    sound.emplace(&audio);
    sub = Currency::OnPlayerCoinsUpdatedEvent.Subscribe([this](int previous, int current) {
      TakeSounds();  // what played before the event comes first
      order.push_back("event " + std::to_string(previous) + "->" + std::to_string(current));
    });
  }
  void TearDown() override {
    sound.reset();
    CoreStateFixture::TearDown();
  }
  // Sounds played since the last call, merged into `order`.
  void TakeSounds() {
    for (auto& c : audio.calls)
      if (c.starts_with("oneshot")) order.push_back(c);
    audio.calls.clear();
  }
};

// Construction raises an event as well, starting from 0: -3 is lifted to 0 and still reports 0->0.
TEST_F(CurrencyTest, StartsAtTheBalanceNeverBelowZero) {
  Currency a(40);
  EXPECT_EQ(a.totalCoins(), 40);
  Currency b(-3);
  EXPECT_EQ(b.totalCoins(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"event 0->40", "event 0->0"}));
  EXPECT_TRUE(backend.calls.empty());
}

TEST_F(CurrencyTest, AddRaisesThenPlaysAndMirrors) {
  Currency c(10);
  audio.calls.clear();
  order.clear();
  c.AddCoins(15);
  TakeSounds();
  EXPECT_EQ(c.totalCoins(), 25);
  EXPECT_EQ(order, (std::vector<std::string>{"event 10->25", "oneshot FX/CoinJingle 1.00"}));
  EXPECT_TRUE(backend.calls.empty());  // coins move on the backend only for a reason it checks
  EXPECT_EQ(PlayerPreference::coins(), 25);
}

// 3 - 5 would be -2, so the balance stops at 0 and the event reports 3->0. Unlike in AddCoins, the
// sound comes before the event.
TEST_F(CurrencyTest, SubtractPlaysFirstAndStopsAtZero) {
  Currency c(3);
  audio.calls.clear();
  order.clear();
  c.SubtractCoins(5);
  TakeSounds();
  EXPECT_EQ(c.totalCoins(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"oneshot FX/CoinJingle 1.00", "event 3->0"}));
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_EQ(PlayerPreference::coins(), 0);
}

// The balance goes 10, 5, 5, 30, 0: the rise to 30 has a jingle before its event, and -4 is taken
// as 0 without one.
TEST_F(CurrencyTest, TheServersBalanceReplacesTheShownOne) {
  Currency c(10);
  order.clear();
  c.SubtractCoins(5);
  c.ApplyServerBalance(5);  // the answer agrees: no event
  c.ApplyServerBalance(30);
  c.ApplyServerBalance(-4);
  TakeSounds();
  EXPECT_EQ(order, (std::vector<std::string>{"oneshot FX/CoinJingle 1.00", "event 10->5", "oneshot FX/CoinJingle 1.00",
                                             "event 5->30", "event 30->0"}));
  EXPECT_EQ(PlayerPreference::coins(), 0);
}

TEST_F(CurrencyTest, WithoutABackendNothingIsSentButTheDeviceFollows) {
  SetBackendLink(nullptr);
  Currency c(1);
  c.AddCoins(2);
  EXPECT_EQ(PlayerPreference::coins(), 3);
  EXPECT_TRUE(backend.calls.empty());
}

}  // namespace
}  // namespace zindle
