/*
 * Plays effect clips and node animations on a manual clock and checks what can be seen from
 * outside: changed pixels, completion callbacks and the target's final place. Clip time moves by
 * the seconds given to Step, so a test can stop part way through a clip. Frame draws and runs
 * callbacks without moving time, which is why it comes before the first capture.
 */
#include <cstring>

#include "engine/EffectPlayer.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

TEST_F(EngineTest, EveryNamedClipPlaysOnceForItsDurationAndDrawsSomething) {
  const char* names[] = {"right_card", "zindle",     "wrong_card",   "complete",        "you_win",     "you_lost",
                         "win_once",   "win_loop",   "com_coin_add", "com_coin_deduct", "dialog_open", "loading_spinner"};
  auto* player = Stage().AddChild<EffectPlayer>("Fx");
  player->Place({0.5f, 0.5f}, {0, 0}, {300, 300});
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const EffectClip* clip = EffectLibrary::Find(name);
    ASSERT_NE(clip, nullptr);
    int completed = 0;
    auto sub = player->onCompleteEvent.Subscribe([&] { ++completed; });
    Frame();
    SurfacePtr before = engine->CaptureFrame();
    ASSERT_TRUE(player->Play(name, LoopModes::Once));
    // 0.3 and then 0.71 of the duration add up to 1.01, so the first look falls inside the clip
    // and the second just past its end, whatever its length.
    Step(clip->duration * 0.3);
    SurfacePtr during = engine->CaptureFrame();
    EXPECT_NE(std::memcmp(before->pixels, during->pixels, static_cast<std::size_t>(before->pitch) * before->h), 0)
        << "nothing drawn";
    EXPECT_TRUE(player->IsPlaying());
    Step(clip->duration * 0.71);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(completed, 1);
  }
  EXPECT_FALSE(player->Play("no_such_clip"));
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(EngineTest, LoopingClipRunsUntilStoppedAndStopsWithItsNode) {
  auto* player = Stage().AddChild<EffectPlayer>("Fx");
  player->Place({0.5f, 0.5f}, {0, 0}, {200, 200});
  int completed = 0;
  auto sub = player->onCompleteEvent.Subscribe([&] { ++completed; });
  player->Play("win_loop", LoopModes::Loop);
  Step(5);
  EXPECT_TRUE(player->IsPlaying());
  // A loop has to wrap its time: after five seconds it must still read below the clip's duration.
  EXPECT_LT(player->ClipTime(), EffectLibrary::Find("win_loop")->duration);
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  player->Play("right_card");
  player->SetActive(false);  // a hidden player stops without completing
  Step(1);
  // This covers both endings above: neither Stop nor hiding the player counts as a completion.
  EXPECT_EQ(completed, 0);
}

TEST_F(EngineTest, PanelAnimationsMoveTheirTarget) {
  auto* panel = Stage().AddChild<Node>("Panel");
  panel->SetAnchoredPosition({0, 1000});
  bool arrived = false;
  ASSERT_TRUE(NodeAnimations::Play(panel, "DialogPanelAnimation", [&] { arrived = true; }));
  Step(1);
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(NearlyEqual(panel->AnchoredPosition(), {0, 0}));
  EXPECT_TRUE(NearlyEqual(panel->Scale(), {1, 1}));
  auto* wheel = Stage().AddChild<Node>("Wheel");
  ASSERT_TRUE(NodeAnimations::Play(wheel, "LoadingWheel"));
  Step(0.25);
  // -90 degrees in 0.25 s averages one full turn a second; the one degree of slack allows for
  // stepping in frames.
  EXPECT_NEAR(wheel->Rotation(), -90, 1);
  EXPECT_TRUE(wheel->IsTweening());
  bool left = false;
  ASSERT_TRUE(NodeAnimations::Play(panel, "DialogPanelAnimationExit", [&] { left = true; }));
  Step(1);
  EXPECT_TRUE(left);
  EXPECT_FALSE(NodeAnimations::Play(panel, "NoSuchAnimation"));
}

}  // namespace
}  // namespace zindle
