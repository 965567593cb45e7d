/*
 * Tests the timer queue and the coroutine tasks that run on it, using clocks that the scheduler
 * itself moves, so due times are exact and no test sleeps. After queues a callback; RunDue,
 * AdvanceBy and RunUntilIdle run what is due; a cancellation token or a timer id drops it. A
 * coroutine runs from its call up to its first Wait and is resumed from the scheduler. Wait is
 * given no scheduler, so a Scope has to be in place before a task starts.
 */
#include "platform/Scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Task.h"

namespace zindle {
namespace {

// The order of the members matters: the scheduler refers to the clock and the scope to the
// scheduler, and they are destroyed in reverse.
struct SchedulerFixture : ::testing::Test {
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  std::vector<std::string> log;
};

// A plain-function task: fn(context) with the log as its context.
void NotePlain(void* log) { static_cast<std::vector<std::string>*>(log)->push_back("plain"); }

TEST_F(SchedulerFixture, RunsInDueOrderThenSchedulingOrder) {
  scheduler.After(2.0, [&] { log.push_back("b"); });
  scheduler.After(1.0, [&] { log.push_back("a1"); });
  // The plain-function form shares one order with the callables: queued between a1 and a2 for the
  // same time, it runs between them.
  scheduler.After(1.0, &NotePlain, &log);
  scheduler.After(1.0, [&] { log.push_back("a2"); });
  scheduler.After(0.0, [&] { log.push_back("now"); });
  // The delay counts as zero. Kept as a due time of -5, it would sort ahead of "now", which was
  // queued first.
  scheduler.After(-5.0, [&] { log.push_back("negative-is-now"); });
  EXPECT_EQ(scheduler.RunDue(), 2u);
  scheduler.AdvanceBy(1.5);
  EXPECT_EQ(log, (std::vector<std::string>{"now", "negative-is-now", "a1", "plain", "a2"}));
  // 1.5 + 0.5 lands exactly on the due time of "b", and a task due at the current time runs.
  scheduler.AdvanceBy(0.5);
  EXPECT_EQ(log.back(), "b");
  EXPECT_EQ(scheduler.PendingCount(), 0u);
}

TEST_F(SchedulerFixture, AdvanceRunsEachTaskAtItsOwnTime) {
  std::vector<double> seen;
  scheduler.After(1.0, [&] {
    seen.push_back(clock.Now());
    scheduler.After(1.0, [&] { seen.push_back(clock.Now()); });
  });
  // The clock stops at each due time on the way. The outer task runs at 1.0, so the inner one is
  // due at 2.0 and still falls within this advance; had the clock jumped to 5.0 first, it would be
  // due at 6.0.
  scheduler.AdvanceBy(5.0);
  EXPECT_EQ(seen, (std::vector<double>{1.0, 2.0}));
  EXPECT_DOUBLE_EQ(clock.Now(), 5.0);
}

TEST_F(SchedulerFixture, CancelledSourceDropsCallbacksAndTimerIdsCanBeCancelled) {
  CancellationSource source;
  scheduler.After(1.0, [&] { log.push_back("cancelled"); }, source.Token());
  scheduler.After(1.0, &NotePlain, &log, source.Token());
  auto id = scheduler.After(1.0, [&] { log.push_back("by-id"); });
  scheduler.After(1.0, [&] { log.push_back("kept"); });
  source.Cancel();
  // Cancel tells whether it dropped a waiting task, so the second call with the same id gives
  // false.
  EXPECT_TRUE(scheduler.Cancel(id));
  EXPECT_FALSE(scheduler.Cancel(id));
  scheduler.AdvanceBy(2.0);
  EXPECT_EQ(log, (std::vector<std::string>{"kept"}));
  // Scheduling on an already cancelled token does nothing.
  EXPECT_EQ(scheduler.After(0.0, [&] { log.push_back("late"); }, source.Token()), 0u);
  // Id 0 means that nothing was queued, in this form as in the one above.
  EXPECT_EQ(scheduler.After(0.0, &NotePlain, &log, source.Token()), 0u);
  scheduler.RunDue();
  EXPECT_EQ(log.size(), 1u);
}

// Ids of tasks that ran or were dropped stay dead when their memory is used by later tasks, and
// dropping many tasks out of order keeps the rest in due order.
TEST_F(SchedulerFixture, OldIdsNeverCancelLaterTasks) {
  const TimerId ran = scheduler.After(0, [&] { log.push_back("ran"); });
  scheduler.RunDue();
  const TimerId dropped = scheduler.After(5, [&] { log.push_back("dropped"); });
  EXPECT_TRUE(scheduler.Cancel(dropped));
  std::vector<TimerId> ids;
  for (int i = 0; i < 40; ++i) {
    // Due times run against the order of scheduling: task 0 is due at 40 and task 39 at 1.
    ids.push_back(scheduler.After(40 - i, [this, i] { log.push_back(std::to_string(i)); }));
  }
  EXPECT_FALSE(scheduler.Cancel(ran));
  EXPECT_FALSE(scheduler.Cancel(dropped));
  // Drops 0, 3, 6 and so on up to 39, which makes 14 of the 40 and leaves 26. Task 39, the
  // earliest, is among them.
  for (int i = 0; i < 40; i += 3) EXPECT_TRUE(scheduler.Cancel(ids[static_cast<std::size_t>(i)]));
  EXPECT_EQ(scheduler.PendingCount(), 26u);
  EXPECT_EQ(scheduler.NextDue(), 2.0) << "the earliest task left: 38, due at 2";
  scheduler.AdvanceBy(100);
  std::vector<std::string> want{"ran"};
  // Counts down because a higher number is due earlier: 38, 37, 35, 34 and so on to 1.
  for (int i = 39; i >= 0; --i) {
    if (i % 3 != 0) want.push_back(std::to_string(i));
  }
  EXPECT_EQ(log, want);
  EXPECT_EQ(scheduler.PendingCount(), 0u);
  EXPECT_FALSE(scheduler.NextDue());
}

TEST_F(SchedulerFixture, RunUntilIdleJumpsTime) {
  NextTaskClock jump;
  Scheduler sim(jump);
  int count = 0;
  std::function<void()> tick = [&] {
    // The tenth run queues nothing more, which lets RunUntilIdle return. Ten runs 3.0 apart end at
    // 30.0. The lambda reaches tick by reference, so tick has to outlive the run.
    if (++count < 10) sim.After(3.0, tick);
  };
  sim.After(3.0, tick);
  sim.RunUntilIdle();
  EXPECT_EQ(count, 10);
  EXPECT_DOUBLE_EQ(jump.Now(), 30.0);
}

// --- coroutines ------------------------------------------------------------------------------

Task Steps(std::vector<std::string>& log, CancellationToken token) {
  // The coroutine frame keeps log as a reference, so the vector must outlive the task, while the
  // token is held by value.
  log.push_back("start");
  co_await Wait(0.5, token);
  log.push_back("after 0.5");
  // This wait counts from the resumption at 0.5 and so ends at 1.5.
  co_await Wait(1.0, token);
  log.push_back("after 1.5");
}

TEST_F(SchedulerFixture, TaskRunsUntilFirstWaitThenResumesInGameTime) {
  CancellationSource source;
  Task t = Steps(log, source.Token());
  EXPECT_EQ(log, (std::vector<std::string>{"start"}));
  EXPECT_TRUE(t.IsRunning());
  scheduler.AdvanceBy(0.49);
  EXPECT_EQ(log.size(), 1u);
  scheduler.AdvanceBy(0.01);
  EXPECT_EQ(log.back(), "after 0.5");
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(log.back(), "after 1.5");
  EXPECT_TRUE(t.IsDone());
}

// Counts destructions through a pointer to an int outside the coroutine. As a local of a coroutine
// it lives in the frame, so the count shows when a suspended frame has been freed.
struct Tracker {
  int* destroyed;
  ~Tracker() { ++*destroyed; }
};

Task Tracked(int& destroyed, std::vector<std::string>& log, CancellationToken token) {
  Tracker tracker{&destroyed};
  co_await Wait(1.0, token);
  log.push_back("must not run");
}

TEST_F(SchedulerFixture, CancelEndsWaitingTaskSilentlyAndFreesItsFrame) {
  CancellationSource source;
  int destroyed = 0;
  Task t = Tracked(destroyed, log, source.Token());
  source.Cancel();
  // The frame goes during Cancel itself, before the scheduler runs again. The advance below passes
  // the old due time of 1.0 to show that nothing is resumed.
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(t.IsCancelled());
  scheduler.AdvanceBy(5.0);
  EXPECT_TRUE(log.empty());
}

Task CancelsItself(CancellationSource& source, std::vector<std::string>& log) {
  log.push_back("before");
  source.Cancel();  // e.g. a discard that ends the turn whose step is running
  log.push_back("same step goes on");
  // The token is already cancelled when this wait is reached, so the coroutine ends here. Until
  // then its frame is in use, and Cancel could not have freed it under the running code.
  co_await Wait(0.1, source.Token());
  log.push_back("must not run");
}

TEST_F(SchedulerFixture, TaskCancelledWhileRunningEndsAtItsNextWait) {
  CancellationSource source;
  Task t = CancelsItself(source, log);
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "same step goes on"}));
  EXPECT_TRUE(t.IsCancelled());
}

Task Parent(std::vector<std::string>& log, CancellationToken childToken, CancellationToken own) {
  log.push_back("parent start");
  // The parent resumes when the child finishes. If the child is cancelled instead, the parent ends
  // here too, although its own token is untouched.
  co_await Steps(log, childToken);
  log.push_back("parent after child");
  co_await Wait(1.0, own);
  log.push_back("parent end");
}

TEST_F(SchedulerFixture, AwaitingATaskContinuesAfterItAndEndsWithIt) {
  CancellationSource child, own;
  Task t = Parent(log, child.Token(), own.Token());
  scheduler.AdvanceBy(1.5);
  // The child ends at 0.5 + 1.0 = 1.5, and the parent goes on in the same advance; its own wait
  // then runs until 2.5.
  EXPECT_EQ(log, (std::vector<std::string>{"parent start", "start", "after 0.5", "after 1.5",
                                           "parent after child"}));
  scheduler.AdvanceBy(1.0);
  EXPECT_EQ(log.back(), "parent end");

  log.clear();
  CancellationSource child2;
  Task t2 = Parent(log, child2.Token(), own.Token());
  scheduler.AdvanceBy(0.5);
  child2.Cancel();
  scheduler.AdvanceBy(5.0);
  EXPECT_EQ(log, (std::vector<std::string>{"parent start", "start", "after 0.5"}));
  EXPECT_TRUE(t2.IsCancelled());
}

// Uses no fixture, because the fixture's scheduler would outlive the test body. The inner block
// destroys the task handle, the scope, the scheduler and the clock, in that order, with a wait and
// a callback still pending.
TEST(SchedulerLifetime, DestroyingTheSchedulerFreesPendingTasks) {
  int destroyed = 0;
  std::vector<std::string> log;
  CancellationSource source;  // outlives the scheduler: its registrations must be gone
  {
    ManualClock clock;
    Scheduler scheduler(clock);
    Scheduler::Scope scope(scheduler);
    Task t = Tracked(destroyed, log, source.Token());
    scheduler.After(1.0, [] {}, source.Token());
  }
  EXPECT_EQ(destroyed, 1);
  // A registration left in the source would make this call reach into the destroyed scheduler.
  source.Cancel();
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zindle
