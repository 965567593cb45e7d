/*
 * Exercises easing curves, tweens and delayed calls in virtual time that the tests move forward
 * themselves. The easing test calls Evaluate directly; the others put nodes on the fixture's
 * stage, start tweens or delayed calls on them and then advance. Step runs the engine along with
 * the time, while scheduler.AdvanceBy is used where the exact due time matters and no frame is
 * wanted. Callbacks write into local counters and logs, so a test can check which ones ran and in
 * what order.
 */
#include "engine/Image.h"
#include "engine/Tween.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

TEST(Easing, EveryEaseStartsAtZeroAndEndsAtOne) {
  // The loop walks the enum by its integer values, so it relies on Linear being first and
  // InOutBounce last with no gaps. An ease added after InOutBounce is not covered until this bound
  // moves.
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
    SCOPED_TRACE(e);
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 0), 0, 1e-4);
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 1), 1, 1e-4);
  }
  EXPECT_FLOAT_EQ(Evaluate(Ease::Linear, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(Evaluate(Ease::InQuad, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(Evaluate(Ease::OutQuad, 0.5f), 0.75f);
  // Ease-out circular is sqrt(1 - (t - 1)^2), which at t = 0.5 gives sqrt(0.75), about 0.866.
  EXPECT_NEAR(Evaluate(Ease::OutCirc, 0.5f), std::sqrt(0.75f), 1e-5);
  EXPECT_GT(Evaluate(Ease::OutBack, 0.7f), 1.0f);  // overshoots
  EXPECT_LT(Evaluate(Ease::InBack, 0.2f), 0.0f);
  EXPECT_NEAR(Evaluate(Ease::OutBounce, 1 / 2.75f), 1, 1e-4);  // first bounce lands
  EXPECT_FLOAT_EQ(Evaluate(Ease::Linear, 2.0f), 1.0f);  // clamped
}

TEST_F(EngineTest, TweenMovesOverItsTimeInVirtualTimeAndCompletesOnce) {
  auto* n = Stage().AddChild<Node>();
  int completed = 0;
  // No ease is set, and the samples of 25 at 0.25 s and 75 at 0.75 s show that the default is
  // linear.
  Tweens::AnchoredPosition(n, {100, 0}, 1.0).OnComplete([&] { ++completed; });
  Step(0.25);
  EXPECT_NEAR(n->AnchoredPosition().x, 25, 0.01);
  Step(0.5);
  EXPECT_NEAR(n->AnchoredPosition().x, 75, 0.01);
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(n->IsTweening());
  // The end is a scheduled task: it lands at the exact time even without a frame.
  scheduler.AdvanceBy(0.25);
  EXPECT_EQ(completed, 1);
  EXPECT_FLOAT_EQ(n->AnchoredPosition().x, 100);
  EXPECT_FALSE(n->IsTweening());
  Step(1);
  EXPECT_EQ(completed, 1);
}

TEST_F(EngineTest, EveryPropertyTweenReachesItsTargetWithItsEase) {
  auto* img = Stage().AddChild<Image>();
  img->Place({0.5f, 0.5f}, {0, 0}, {100, 100});
  Tweens::Position(img, {100, 100}, 0.5).SetEase(Ease::OutCubic);
  Tweens::Scale(img, {0.5f, 2}, 0.5).SetEase(Ease::OutBack);
  Tweens::Rotation(img, 90, 0.5).SetEase(Ease::InOutQuad);
  Tweens::Alpha(img, 1, 0, 0.5);
  Tweens::Color(img, Color::Hex(0xFF0000), 0.5).SetEase(Ease::OutBounce);
  Tweens::Size(img, {200, 50}, 0.5).SetEase(Ease::InElastic);
  float sampled = -1;
  Tweens::Value(img, 10.0f, 20.0f, 0.5, [&](float v) { sampled = v; }).SetEase(Ease::InQuad);
  Step(0.25);
  // Half of the 0.5 s has passed, so InQuad gives 0.5^2 = 0.25 and the value is 12.5.
  EXPECT_NEAR(sampled, 10 + 10 * 0.25f, 1e-3);  // InQuad at half time
  EXPECT_NEAR(img->Alpha(), 0.5f, 1e-3);
  Step(0.25);
  EXPECT_TRUE(NearlyEqual(img->WorldPosition(), {100, 100}));
  EXPECT_TRUE(NearlyEqual(img->Scale(), {0.5f, 2}));
  EXPECT_FLOAT_EQ(img->Rotation(), 90);
  EXPECT_FLOAT_EQ(img->Alpha(), 0);
  EXPECT_TRUE(testing::Near(img->GetColor(), Color::Hex(0xFF0000), 1e-3f));
  EXPECT_TRUE(NearlyEqual(img->Size(), {200, 50}));
  EXPECT_FLOAT_EQ(sampled, 20);
}

TEST_F(EngineTest, DelayReadsTheStartValueWhenTheTweenStarts) {
  auto* n = Stage().AddChild<Node>();
  std::vector<std::string> log;
  // The start value must be read at 0.5 s, when the delay ends, and not here. By then the node is
  // at 50, so halfway through the tween it is at 50 + (100 - 50) * 0.5 = 75; a start of 0 taken
  // now would give 50.
  Tweens::AnchoredPosition(n, {100, 0}, 1.0)
      .SetDelay(0.5)
      .OnStart([&] { log.push_back("start"); })
      .OnComplete([&] { log.push_back("done"); });
  Step(0.25);
  n->SetAnchoredPosition({50, 0});  // moved before the tween begins
  EXPECT_TRUE(log.empty());
  Step(0.25 + 0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"start"}));
  EXPECT_NEAR(n->AnchoredPosition().x, 75, 0.01);
  Step(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "done"}));
}

TEST_F(EngineTest, KillByOwnerStopsOrCompletesItsTweensOnly) {
  auto* a = Stage().AddChild<Node>("a");
  auto* b = Stage().AddChild<Node>("b");
  int aDone = 0, bDone = 0;
  Tweens::AnchoredPosition(a, {100, 0}, 1).OnComplete([&] { ++aDone; });
  Tweens::Scale(a, {2, 2}, 1).OnComplete([&] { ++aDone; });
  Tweens::AnchoredPosition(b, {100, 0}, 1).OnComplete([&] { ++bDone; });
  Step(0.5);
  // Without the complete flag the tweens end where they are and their callbacks never run.
  Tweens::KillAll(a);
  Step(1);
  EXPECT_EQ(aDone, 0);
  EXPECT_NEAR(a->AnchoredPosition().x, 50, 0.01);  // stays where it was stopped
  EXPECT_EQ(bDone, 1);

  auto h = Tweens::AnchoredPosition(a, {0, 0}, 1).OnComplete([&] { ++aDone; });
  a->KillTweens(true);  // complete: jump to the end and call back
  EXPECT_FLOAT_EQ(a->AnchoredPosition().x, 0);
  EXPECT_EQ(aDone, 1);
  EXPECT_FALSE(h.IsActive());
  h.Kill();  // harmless once ended
}

TEST_F(EngineTest, TweensAndDelayedCallsStopWhenTheirNodeIsDestroyed) {
  auto* n = Stage().AddChild<Node>();
  auto* child = n->AddChild<Node>();
  int calls = 0;
  Tweens::AnchoredPosition(child, {100, 0}, 1).OnComplete([&] { ++calls; });
  child->Invoke("later", 0.5, [&] { ++calls; });
  n->Invoke(1.0, [&] { ++calls; });
  n->InvokeRepeating("tick", 0.1, 0.1, [&] { ++calls; });
  EXPECT_TRUE(child->IsInvoking("later"));
  // Stops before the first tick at 0.1 s, so the count is still zero when the parent goes.
  // Destroying the parent has to cancel the child's tween and calls as well as its own.
  Step(0.05);
  n->Destroy();
  EXPECT_FALSE(child->IsInvoking());
  EXPECT_FALSE(Tweens::IsTweening(child));
  Step(2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(engine->Tweens().Count(), 0u);
}

TEST_F(EngineTest, DelayedCallsRunAtTheirTimeAndCancelByName) {
  auto* n = Stage().AddChild<Node>();
  std::vector<std::string> log;
  n->Invoke("a", 0.5, [&] { log.push_back("a1"); });
  // Two calls may wait under one name. Cancelling "a" at 0.55 s removes this one, due at 0.7 s,
  // after the first has already run.
  n->Invoke("a", 0.7, [&] { log.push_back("a2"); });
  n->Invoke("b", 0.6, [&] { log.push_back("b"); });
  n->InvokeRepeating("r", 0.2, 0.3, [&] { log.push_back("r"); });
  scheduler.AdvanceBy(0.55);
  // r at 0.2; at 0.5 a1 runs before r's repeat, which was scheduled after it.
  EXPECT_EQ(log, (std::vector<std::string>{"r", "a1", "r"}));
  n->CancelInvoke("a");
  EXPECT_FALSE(n->IsInvoking("a"));
  EXPECT_TRUE(n->IsInvoking("b"));
  scheduler.AdvanceBy(0.3);
  // By 0.85 s "b" has run at 0.6 and the repeat at 0.8, its times being 0.2, 0.5 and 0.8.
  EXPECT_EQ(log, (std::vector<std::string>{"r", "a1", "r", "b", "r"}));
  n->CancelInvoke("r");
  scheduler.AdvanceBy(5);
  EXPECT_EQ(log.size(), 5u);
  EXPECT_FALSE(n->IsInvoking());
}

TEST_F(EngineTest, LoopsRepeatAndPingPongReturns) {
  auto* n = Stage().AddChild<Node>();
  int done = 0;
  // The loop count is the number of extra runs: one ping-pong loop means 1 s out and 1 s back,
  // with OnComplete called once at 2 s.
  Tweens::AnchoredPosition(n, {100, 0}, 1).SetLoops(1, LoopType::PingPong).OnComplete([&] { ++done; });
  Step(1.5);
  EXPECT_NEAR(n->AnchoredPosition().x, 50, 0.01);  // on the way back
  Step(0.5);
  EXPECT_EQ(done, 1);
  EXPECT_NEAR(n->AnchoredPosition().x, 0, 0.01);
  // A count of -1 repeats until killed. After 10.25 s the tween is a quarter into a turn, so the
  // rotation is 360 * 0.25 = 90.
  auto forever = Tweens::Rotation(n, 360, 1).SetLoops(-1);
  Step(10.25);
  EXPECT_TRUE(forever.IsActive());
  EXPECT_NEAR(n->Rotation(), 90, 0.5);
  forever.Kill();
  EXPECT_FALSE(n->IsTweening());
}

}  // namespace
}  // namespace zindle
