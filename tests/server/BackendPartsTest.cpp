// The backend's pieces on their own: tickets, token buckets, the weekly schedule, the secret file
// and the field checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "server/backend/SessionTicket.h"
#include "server/backend/Statistics.h"
#include "server/backend/TicketSecret.h"
#include "server/backend/Validation.h"
#include "server/net/RateLimiter.h"
#include "tests/server/TestSupport.h"

namespace zindle::server {
namespace {

const std::string kSecret(40, 's');

TEST(TicketSignerTest, IssuedTicketsVerifyUntilTheyExpire) {
  TicketSigner signer(kSecret);
  const TicketClaims claims{"0123456789ABCDEF", "NEW", 1000};
  const auto ticket = signer.Issue(claims);
  TicketClaims out;
  ASSERT_EQ(signer.Verify(ticket, 999, out), TicketStatus::Valid);
  EXPECT_EQ(out.accountId, claims.accountId);
  EXPECT_EQ(out.title, "NEW");
  EXPECT_EQ(out.expiresAt, 1000);
  EXPECT_EQ(signer.Verify(ticket, 1000, out), TicketStatus::Expired);
  EXPECT_EQ(TicketSigner(std::string(40, 't')).Verify(ticket, 0, out), TicketStatus::BadSignature);
  EXPECT_THROW(TicketSigner(std::string(31, 's')), std::invalid_argument);
}

TEST(TicketSignerTest, AnyChangedFieldBreaksTheSignature) {
  TicketSigner signer(kSecret);
  const auto ticket = signer.Issue({"0123456789ABCDEF", "NEW", 5000});
  const auto mac = ticket.substr(ticket.rfind('.') + 1);
  TicketClaims out;
  for (const char* forged : {"v1.0123456789ABCDEE.NEW.5000.", "v1.0123456789ABCDEF.OLD.5000.",
                             "v1.0123456789ABCDEF.NEW.5001.", "v1.0123456789ABCDEF.NEW.50000."}) {
    EXPECT_EQ(signer.Verify(forged + mac, 0, out), TicketStatus::BadSignature) << forged;
  }
  const std::string malformed[] = {"", "v1", "v2.0123456789ABCDEF.NEW.5000." + mac, "v1.0123.NEW.5000." + mac,
                                   "v1.0123456789ABCDEF.N W.5000." + mac, "v1.0123456789ABCDEF.NEW.-5." + mac,
                                   "v1.0123456789ABCDEF.NEW.5x." + mac, ticket + ".extra", std::string(300, 'v')};
  for (const auto& m : malformed) EXPECT_EQ(signer.Verify(m, 0, out), TicketStatus::Malformed) << m;
  EXPECT_EQ(signer.Verify(ticket.substr(0, ticket.size() - 1), 0, out), TicketStatus::BadSignature);
}

TEST(RateLimiterTest, BurstThenRefillAtTheRate) {
  RateLimiter limiter({2, 3});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.Take("a", 100.0));
  auto wait = limiter.Take("a", 100.0);
  ASSERT_TRUE(wait);
  EXPECT_DOUBLE_EQ(*wait, 0.5);
  EXPECT_FALSE(limiter.Take("b", 100.0));  // keys are separate
  EXPECT_FALSE(limiter.Take("a", 100.5));
  EXPECT_TRUE(limiter.Take("a", 100.5));
  EXPECT_TRUE(limiter.Take("a", 50.0));  // a clock stepping back earns nothing
  // A charge may overdraw, which delays the next request, but never by more than one burst.
  limiter.Charge("c", 200.0, 100);
  auto penalty = limiter.Take("c", 200.0);
  ASSERT_TRUE(penalty);
  EXPECT_DOUBLE_EQ(*penalty, 2.0);
  EXPECT_TRUE(RateLimiter({0, 0}).Limit().Unlimited());
  EXPECT_FALSE(RateLimiter({0, 0}).Take("x", 0.0, 1e9));
}

TEST(RateLimiterTest, TheKeyTableStaysBounded) {
  RateLimiter limiter({1, 2}, 2);
  EXPECT_FALSE(limiter.Take("a", 0.0));
  EXPECT_FALSE(limiter.Take("b", 0.0));
  EXPECT_TRUE(limiter.Take("c", 0.0));  // both known keys are busy: a newcomer waits
  EXPECT_EQ(limiter.KeyCount(), 2u);
  EXPECT_FALSE(limiter.Take("c", 10.0));  // by now a and b are idle and make room
  EXPECT_LE(limiter.KeyCount(), 2u);
}

TEST(StatisticsScheduleTest, TheWeekTurnsOnMondayAtMidnightUtc) {
  const auto& weekly = *FindStatistic("WeeklyLeaderboard");
  const auto& allTime = *FindStatistic("HighScoreLeaderboard");
  EXPECT_EQ(FindStatistic("weeklyleaderboard"), nullptr);
  const std::int64_t monday = test::UnixTime(2026, 12, 28);
  struct Case {
    std::int64_t at;
    std::int64_t weeksBeforeMonday;  // 1: still last week
  };
  const Case cases[] = {{monday - 1, 1}, {monday, 0}, {monday + 7 * 86400 - 1, 0}, {monday - 7 * 86400, 1},
                        {monday - 7 * 86400 - 1, 2}};
  const std::int64_t mondayVersion = CurrentVersion(weekly, monday);
  for (const auto& c : cases) {
    EXPECT_EQ(CurrentVersion(weekly, c.at), mondayVersion - c.weeksBeforeMonday) << c.at;
  }
  EXPECT_EQ(NextReset(weekly, monday - 1), monday);
  EXPECT_EQ(NextReset(weekly, monday), monday + 7 * 86400);
  EXPECT_EQ(CurrentVersion(weekly, 4 * 86400), 0);  // 1970-01-05, the first Monday
  EXPECT_EQ(CurrentVersion(weekly, 4 * 86400 - 1), -1);
  EXPECT_EQ(CurrentVersion(allTime, monday), 0);
  EXPECT_FALSE(NextReset(allTime, monday));
}

TEST(TicketSecretTest, MadeOnceOwnerOnlyAndOverriddenByTheEnvironment) {
  test::TempDir dir;
  ::unsetenv(kTicketSecretEnv);
  const auto first = LoadTicketSecret(dir.Path(), std::nullopt);
  EXPECT_EQ(first.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat((dir.Path() / "ticket-secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadTicketSecret(dir.Path(), std::nullopt), first);

  ::chmod((dir.Path() / "ticket-secret").c_str(), 0644);
  EXPECT_THROW(LoadTicketSecret(dir.Path(), std::nullopt), std::runtime_error);

  const auto own = dir.Path() / "own-secret";
  std::ofstream(own) << "short\n";
  ::chmod(own.c_str(), 0600);
  EXPECT_THROW(LoadTicketSecret(dir.Path(), own), std::runtime_error);

  ::setenv(kTicketSecretEnv, "0123456789abcdef0123456789abcdef-env", 1);
  EXPECT_EQ(LoadTicketSecret(dir.Path(), own), "0123456789abcdef0123456789abcdef-env");
  ::unsetenv(kTicketSecretEnv);
}

TEST(ValidationTest, IdsKeysAndTexts) {
  EXPECT_TRUE(IsCustomId("a1b2-c3"));
  EXPECT_TRUE(IsCustomId(std::string(100, 'x')));
  EXPECT_FALSE(IsCustomId(std::string(101, 'x')));
  EXPECT_FALSE(IsCustomId(""));
  EXPECT_FALSE(IsCustomId("with blank"));
  EXPECT_FALSE(IsCustomId("caf\xc3\xa9"));
  EXPECT_TRUE(IsAccountId("0123456789ABCDEF"));
  EXPECT_FALSE(IsAccountId("0123456789abcdef"));
  EXPECT_FALSE(IsAccountId("0123456789ABCDE"));
  EXPECT_TRUE(IsTitleId("new_title-2"));
  EXPECT_FALSE(IsTitleId("new.title"));
  EXPECT_TRUE(IsDataKey("player.XP_1-a"));
  EXPECT_FALSE(IsDataKey("a/b"));
  EXPECT_FALSE(IsPlainText("line\nbreak"));
  EXPECT_TRUE(IsPlainText("Zo\xc3\xab"));
  EXPECT_EQ(CodePoints("Zo\xc3\xab"), 3u);
  EXPECT_THROW(ParseBody("[]"), ApiError);
  EXPECT_TRUE(ParseBody("").is_object());
}

}  // namespace
}  // namespace zindle::server
