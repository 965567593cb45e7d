/*
 * Checks the shared helpers for text, time, random picks and delayed calls, mostly with tables of
 * input and expected result. The delayed-call tests run on a manual clock: a call is queued for an
 * owner, AdvanceBy moves the time, and a log shows which calls ran and in what order. The shared
 * random generator keeps its state from call to call, so it is seeded where two runs must match.
 */
#include "core/ExtensionUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace zindle {

enum class TestState { None = 0, JoinedGame = 1, GameStarted = 2 };
// Pairs each member with its text for the name helpers. It stays in the enum's own namespace, so
// that templates can find it through the type of the argument.
constexpr auto EnumMembers(TestState) {
  return std::array{EnumMember<TestState>{TestState::None, "None"},
                    EnumMember<TestState>{TestState::JoinedGame, "JoinedGame"},
                    EnumMember<TestState>{TestState::GameStarted, "GameStarted"}};
}

namespace {

using EU = ExtensionUtils;

// ---- text ----

TEST(ExtensionUtilsTest, Ordinal) {
  // 11, 12, 13 and 111 take th, though 21 and 101 follow their last digit. The negative numbers
  // take th as well; the smallest int is included because its sign cannot be flipped within an
  // int.
  const std::vector<std::pair<int, const char*>> cases = {
      {1, "1st"},    {2, "2nd"},     {3, "3rd"},     {4, "4th"},     {11, "11th"}, {12, "12th"},
      {13, "13th"},  {21, "21st"},   {22, "22nd"},   {23, "23rd"},   {111, "111th"}, {112, "112th"},
      {101, "101st"}, {0, "0th"},    {-1, "-1th"},   {-2, "-2th"},   {-11, "-11th"},
      {std::numeric_limits<int>::min(), "-2147483648th"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(EU::Ordinal(n), want) << n;
}

TEST(ExtensionUtilsTest, TruncateCountsCharactersNotBytes) {
  EXPECT_EQ(EU::Truncate("Sophie", 6), "Sophie");
  EXPECT_EQ(EU::Truncate("Sophia1", 6), "Sophia");
  EXPECT_EQ(EU::Truncate("", 3), "");
  EXPECT_EQ(EU::Truncate("abc", 0), "");
  EXPECT_EQ(EU::Truncate("abc", -4), "");
  // Three characters but four bytes, so a cut after three bytes would split the ë.
  EXPECT_EQ(EU::Truncate("Zoë Ünal", 3), "Zoë");
  EXPECT_EQ(EU::Truncate("日本語テキスト", 2), "日本");
  EXPECT_EQ(EU::Truncate("🎴🎴🎴", 2), "🎴🎴");
  // A stray byte is one character of its own.
  EXPECT_EQ(EU::Truncate("a\xFF" "bc", 2), "a\xFF");
}

TEST(ExtensionUtilsTest, TruncateDecimalCutsTowardsZero) {
  struct Case {
    float value;
    int places;
    float want;
  };
  // 0.29f is really about 0.28999999, so cutting its binary value would give 0.28; the expected
  // 0.29 shows that the decimal reading counts. A negative number of places cuts before the point:
  // 123.4 with -1 gives 120.
  const std::vector<Case> cases = {
      {1.789f, 2, 1.78f},  {-1.789f, 2, -1.78f}, {0.29f, 2, 0.29f},   {1.13f, 2, 1.13f},
      {16.0f / 9, 2, 1.77f}, {4.0f / 3, 2, 1.33f}, {2.0f, 2, 2.0f},    {1.5f, 0, 1.0f},
      {-1.5f, 0, -1.0f},   {1.789f, 5, 1.789f},  {123.4f, -1, 120.0f}, {0.0001f, 2, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(EU::TruncateDecimal(c.value, c.places), c.want) << c.value << " " << c.places;
  // NaN is not equal even to itself, so it cannot go into the table above.
  EXPECT_TRUE(std::isnan(EU::TruncateDecimal(std::nanf(""), 2)));
  EXPECT_EQ(EU::TruncateDecimal(INFINITY, 2), INFINITY);
}

TEST(ExtensionUtilsTest, AddSpacesForCamelCase) {
  // A blank goes before a capital unless one is there already. The last case shows the limit: Ü
  // gets no blank, while the S after it does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"GameStarted", "Game Started"},
      {"Game Started", "Game Started"},
      {"notStarted", "not Started"},
      {"ABC", "A B C"},
      {"A", "A"},
      {"ZoëÜnalSmith", "ZoëÜnal Smith"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EU::AddSpacesForCamelCase(in), want) << in;
}

TEST(ExtensionUtilsTest, RemoveWhitespaceAndLineBreaks) {
  EXPECT_EQ(EU::RemoveWhitespace(" a\tb\nc\r d\v\f "), "abcd");
  // Each escape takes exactly four hex digits, so the zeros after it are text. With the no-break,
  // thin and ideographic spaces gone, 1 000 000 € becomes 1000000€.
  EXPECT_EQ(EU::RemoveWhitespace("1\u00A0000\u2009000\u3000€"), "1000000€");
  EXPECT_EQ(EU::RemoveWhitespace("日 本"), "日本");
  EXPECT_EQ(EU::RemoveWhitespace(""), "");

  EXPECT_TRUE(EU::HasLineBreaks("a\r\nb"));
  EXPECT_TRUE(EU::HasLineBreaks("a\rb"));
  EXPECT_TRUE(EU::HasLineBreaks("a\n"));
  EXPECT_FALSE(EU::HasLineBreaks("a b\t"));
  EXPECT_FALSE(EU::HasLineBreaks(""));
}

TEST(ExtensionUtilsTest, ArrayToStringEndsEachElementWithABlank) {
  const std::vector<std::string> words{"a", "bc", ""};
  EXPECT_EQ(EU::ArrayToString(words), "a bc  ");
  EXPECT_EQ(EU::ArrayToString({}), "");
}

TEST(ExtensionUtilsTest, IsValidURL) {
  // Only absolute URLs pass. The file URL needs no host while http does, and %zz fails because a
  // percent sign must be followed by two hex digits.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"", false},
      {"https://example.com/avatars/12.png?size=64#top", true},
      {"http://[::1]:8080/", true},
      {"mailto:someone@example.com", true},
      {"file:///tmp/picture.png", true},
      {"example.com/picture.png", false},  // relative
      {"/picture.png", false},
      {"http://", false},  // http needs a host
      {"http://exa mple.com", false},
      {" https://example.com", false},
      {"https://example.com/%zz", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(EU::IsValidURL(url), want) << url;
}

TEST(ExtensionUtilsTest, EnumNames) {
  EXPECT_EQ(EU::convertToString(TestState::GameStarted), "GameStarted");
  // A number with no listed member comes out as its digits instead of failing.
  EXPECT_EQ(EU::convertToString(static_cast<TestState>(9)), "9");
  EXPECT_EQ(EU::ParseEnum<TestState>("JoinedGame"), TestState::JoinedGame);
  EXPECT_EQ(EU::ParseEnum<TestState>("joinedgame"), std::nullopt);
}

TEST(ExtensionUtilsTest, CompressIsTheSharedCodec) {
  const std::string text = "Grüße 🎴";
  EXPECT_EQ(EU::Compress(text), Compression::Compress(text));
  auto back = EU::Decompress(EU::Compress(text));
  ASSERT_TRUE(back.Ok());
  EXPECT_EQ(*back, text);
  EXPECT_FALSE(EU::Decompress("***").Ok());
}

// ---- time ----

TEST(ExtensionUtilsTest, UnixEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(EU::GetUnixEpoch(EU::DateTime()), 0.0);
  const EU::DateTime newYear = sys_days(year(2024) / January / 1);
  EXPECT_EQ(EU::GetUnixEpoch(newYear), 1704067200.0);
  EXPECT_DOUBLE_EQ(EU::GetUnixEpoch(newYear + milliseconds(250)), 1704067200.25);
  EXPECT_EQ(EU::GetDateTimeFromUnixEpoch(1704067200.25), newYear + milliseconds(250));

  // A double near 1.7e9 moves in steps of about 2.4e-7, so the way there and back is compared with
  // a tolerance.
  for (double x : {0.0, 1.5, -1.25, 1704067200.123456, 4102444800.5, -2208988800.0}) {
    EXPECT_NEAR(EU::GetUnixEpoch(EU::GetDateTimeFromUnixEpoch(x)), x, 1e-6) << x;
  }
}

TEST(ExtensionUtilsTest, EpochFromOutsideIsChecked) {
  // The Try form answers nullopt for these values. The plain form used below gives a date anyway:
  // 1e300 becomes max, minus infinity becomes min, and NaN becomes the epoch.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300, -1e19}) {
    EXPECT_EQ(EU::TryGetDateTimeFromUnixEpoch(bad), std::nullopt) << bad;
  }
  EXPECT_NE(EU::TryGetDateTimeFromUnixEpoch(-9.2e9), std::nullopt);
  EXPECT_EQ(EU::TryGetDateTimeFromUnixEpoch(-9223372036.5), std::nullopt);  // would overflow the tick count
  EXPECT_EQ(EU::GetDateTimeFromUnixEpoch(1e300), EU::DateTime::max());
  EXPECT_EQ(EU::GetDateTimeFromUnixEpoch(-INFINITY), EU::DateTime::min());
  EXPECT_EQ(EU::GetDateTimeFromUnixEpoch(std::nan("")), EU::DateTime());
}

// ---- collections and randomness ----

TEST(ExtensionUtilsTest, EmptyListsFailWithTheirMessages) {
  std::vector<int> empty;
  // Caught by hand rather than with EXPECT_THROW, because the text of the message is part of the
  // check.
  try {
    EU::RandomItem(empty);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Cannot select a random item from an empty list");
  }
  try {
    EU::GetRandomAndRemove(empty);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Cannot remove a random item from an empty list");
  }
  EXPECT_THROW(EU::RandomElement(std::list<int>{}), std::out_of_range);
  std::mt19937 gen(1);
  EXPECT_THROW(EU::RandomElementUsing(std::list<int>{}, gen), std::out_of_range);
}

TEST(ExtensionUtilsTest, GetRandomAndRemoveTakesEachItemOnce) {
  std::vector<int> items{1, 2, 3, 4, 5, 6, 7, 8};
  std::multiset<int> taken;
  while (!items.empty()) {
    const auto before = items;
    const int item = EU::GetRandomAndRemove(items);
    taken.insert(item);
    // The others keep their order.
    auto expected = before;
    // The values are all different, so erasing the first match gives the one correct remainder.
    expected.erase(std::find(expected.begin(), expected.end(), item));
    EXPECT_EQ(items, expected);
  }
  EXPECT_EQ(taken, (std::multiset<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ExtensionUtilsTest, ShuffleIsASeededPermutation) {
  std::vector<int> base(52);
  for (int i = 0; i < 52; ++i) base[i] = i;
  auto a = base, b = base;
  EU::rng().Seed(42);
  EU::Shuffle(a);
  // The first shuffle moved the shared generator on, so it needs the same seed again to repeat the
  // order.
  EU::rng().Seed(42);
  EU::Shuffle(b);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, base);
  // Sorting back to 0 to 51 proves that no item was lost or doubled.
  std::sort(a.begin(), a.end());
  EXPECT_EQ(a, base);

  std::vector<int> one{7};
  EU::Shuffle(one);
  EXPECT_EQ(one, std::vector<int>{7});
}

TEST(ExtensionUtilsTest, RandomChoicesReachEveryElement) {
  const std::vector<int> items{0, 1, 2, 3};
  const std::list<int> sequence{0, 1, 2, 3};
  std::mt19937 gen(7);
  std::vector<int> fromItem(4), fromElement(4), fromUsing(4);
  for (int i = 0; i < 4000; ++i) {
    // Each item equals its index, so the picked value itself selects the counter.
    ++fromItem[static_cast<std::size_t>(EU::RandomItem(items))];
    ++fromElement[static_cast<std::size_t>(EU::RandomElement(sequence))];
    ++fromUsing[static_cast<std::size_t>(EU::RandomElementUsing(sequence, gen))];
  }
  // 1000 expected each; 800 is more than six standard deviations away.
  for (int k = 0; k < 4; ++k) {
    EXPECT_GT(fromItem[k], 800);
    EXPECT_GT(fromElement[k], 800);
    EXPECT_GT(fromUsing[k], 800);
  }
}

TEST(ExtensionUtilsTest, ForEachAndValueHelpers) {
  std::map<std::string, int> coins{{"a", 1}, {"b", 2}};
  std::string seen;
  // The value comes by reference, so the change reaches the map: b goes from 2 to 20. A std::map
  // is walked in key order, which makes "ab" certain.
  EU::ForEach(coins, [&](const std::string& k, int& v) {
    seen += k;
    v *= 10;
  });
  EXPECT_EQ(seen, "ab");
  EXPECT_EQ(coins["b"], 20);

  // A type local to the test shows that WithAlpha is not tied to one color class.
  struct Color {
    float r, g, b, a;
  };
  const Color c = EU::WithAlpha(Color{0.1f, 0.2f, 0.3f, 1.0f}, 0.5f);
  EXPECT_EQ(c.r, 0.1f);
  EXPECT_EQ(c.a, 0.5f);
  EXPECT_EQ(EU::DirectionTo(3, 10), 7);
}

// ---- delayed calls ----

struct DelayedCallFixture : ::testing::Test {
  // The order of these members matters: the scheduler is built on the clock and the scope on the
  // scheduler, and destruction runs the other way round.
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  std::vector<std::string> log;
  // Captures the text by value, because the call runs long after Note has returned.
  auto Note(std::string s) {
    return [this, s] { log.push_back(s); };
  }
};

TEST_F(DelayedCallFixture, RunsOnceAfterTheDelay) {
  DelayedCallOwner owner;
  EXPECT_TRUE(EU::InvokeDelayed(&owner, Note("a"), 1.5));
  EXPECT_EQ(owner.PendingCount(), 1u);
  scheduler.AdvanceBy(1.4);
  EXPECT_TRUE(log.empty());
  // The two steps add up to the delay of 1.5, and a call due at that very moment must already run.
  scheduler.AdvanceBy(0.1);
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  scheduler.AdvanceBy(10);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(owner.PendingCount(), 0u);
}

TEST_F(DelayedCallFixture, NothingHappensWithoutAnActiveOwner) {
  EXPECT_FALSE(EU::InvokeDelayed(nullptr, Note("x"), 1));
  DelayedCallOwner owner;
  owner.SetActive(false);
  EXPECT_FALSE(EU::InvokeDelayed(&owner, Note("x"), 1));
  scheduler.AdvanceBy(2);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(scheduler.PendingCount(), 0u);
}

TEST_F(DelayedCallFixture, DestroyedOrDeactivatedOwnerDropsItsCalls) {
  auto doomed = std::make_unique<DelayedCallOwner>();
  EU::InvokeDelayed(doomed.get(), Note("destroyed"), 1);
  DelayedCallOwner paused;
  EU::InvokeDelayed(&paused, Note("deactivated"), 1);
  DelayedCallOwner alive;
  EU::InvokeDelayed(&alive, Note("alive"), 1);

  doomed.reset();
  paused.SetActive(false);
  paused.SetActive(true);  // does not bring the call back
  scheduler.AdvanceBy(2);
  EXPECT_EQ(log, std::vector<std::string>{"alive"});
  EXPECT_EQ(scheduler.PendingCount(), 0u);
}

TEST_F(DelayedCallFixture, CancelByNameDropsOnlyThoseCalls) {
  DelayedCallOwner owner;
  // Two calls share a name, and one cancel takes both. The 20 seconds below go past each delay
  // here, so a call missing from the log was really dropped.
  EU::InvokeDelayed(&owner, Note("reminder"), 10, "STILLMIN");
  EU::InvokeDelayed(&owner, Note("other reminder"), 12, "STILLMIN");
  EU::InvokeDelayed(&owner, Note("next step"), 3);
  EU::InvokeDelayed(&owner, Note("named step"), 5, "StartGame");
  EXPECT_EQ(owner.PendingCount("STILLMIN"), 2u);

  EXPECT_EQ(EU::CancelInvokeDelayed(&owner, ""), 0u);  // unnamed calls go on
  EXPECT_EQ(EU::CancelInvokeDelayed(&owner, "STILLMIN"), 2u);
  EXPECT_EQ(EU::CancelInvokeDelayed(&owner, "STILLMIN"), 0u);
  EXPECT_EQ(EU::CancelInvokeDelayed(nullptr, "STILLMIN"), 0u);
  scheduler.AdvanceBy(20);
  EXPECT_EQ(log, (std::vector<std::string>{"next step", "named step"}));
}

TEST_F(DelayedCallFixture, CallbackMayDestroyItsOwnerOrScheduleAgain) {
  auto owner = std::make_unique<DelayedCallOwner>();
  // At 1 s this call queues another for 2 s, and both must run within the single AdvanceBy(5),
  // ahead of the closing call at 2.5 s.
  EU::InvokeDelayed(owner.get(), [&] {
    log.push_back("first");
    EU::InvokeDelayed(owner.get(), Note("second"), 1);
  }, 1);
  EU::InvokeDelayed(owner.get(), [&] {
    log.push_back("closing");
    // The owner dies while its own callback is running, so the scheduler must not touch it after
    // the callback returns.
    owner.reset();
  }, 2.5);
  scheduler.AdvanceBy(5);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "closing"}));
  EXPECT_EQ(owner, nullptr);
}

TEST_F(DelayedCallFixture, ExecuteAfterTimeWithoutCallbackJustWaits) {
  DelayedCallOwner owner;
  Task t = EU::ExecuteAfterTime(owner, nullptr, 1);
  EXPECT_TRUE(t.IsRunning());
  scheduler.AdvanceBy(1);
  EXPECT_TRUE(t.IsDone());
  EXPECT_EQ(owner.PendingCount(), 0u);

  Task cancelled = EU::ExecuteAfterTime(owner, Note("never"), 1);
  // Cancelling through the owner also ends the task the caller holds, and the callback does not
  // run when its time passes.
  owner.CancelAll();
  EXPECT_TRUE(cancelled.IsCancelled());
  scheduler.AdvanceBy(2);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zindle
