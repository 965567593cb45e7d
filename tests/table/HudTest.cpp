// The game scene's HUD: pause by the back key, the coin counter, the sound buttons, the credit
// of a started game.
#include <SDL.h>

#include "TableTestSupport.h"
#include "engine/screens/DialogBox.h"

namespace zindle::testing {
namespace {

TEST_F(TableTest, BackKeyOpensAndClosesThePauseScreenWhileTheGameGoesOn) {
  OpenGame(5);
  // Waiting for the screen value and the end of the tween together keeps the key from arriving in
  // the middle of a transition. StepUntil gives up after 3 s of game time, not real time.
  ASSERT_TRUE(StepUntil([] { return !Game::tweeningUI && Game::uiScreen == UIScreens::GameplayScreen; }, 3));
  Input().InjectKeyUp(SDLK_ESCAPE);
  ASSERT_TRUE(StepUntil([] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 2));
  EXPECT_TRUE(Hud()->gamePaused);
  Input().InjectKeyUp(SDLK_ESCAPE);
  ASSERT_TRUE(StepUntil([] { return Game::uiScreen == UIScreens::GameplayScreen && !Game::tweeningUI; }, 2));
  EXPECT_FALSE(Hud()->gamePaused);
  // Cancelling the quit question keeps the game.
  Click(Hud()->pauseButton());
  ASSERT_TRUE(StepUntil([] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 2));
  Click(Hud()->pauseQuitButton());
  Step(0.6);
  Click(DialogBox::mBox()->noButton);
  Step(1.0);
  // A confirmed quit would load the intro scene, which the fixture replaces with a handler that
  // only counts in introLoads.
  EXPECT_NE(Manager()->gameInstance(), nullptr);
  EXPECT_EQ(introLoads, 0);
}

TEST_F(TableTest, CoinCounterCountsUpAndPlaysItsClip) {
  // Set before the scene opens, so the label starts from 10 rather than counting up to it.
  PlayerPreference::coins(10);
  OpenGame(5);
  EXPECT_EQ(Hud()->gamePlayScreenCoinsLabel()->GetText(), "10");
  PlayerProfile::AddCoins(5);
  // Samples the count in mid-run: strictly between 10 and 15 after 0.5 s, and at 15 by 1.2 s.
  Step(0.5);
  const int halfway = std::stoi(Hud()->gamePlayScreenCoinsLabel()->GetText());
  EXPECT_GT(halfway, 10);
  EXPECT_LT(halfway, 15);
  EXPECT_EQ(Hud()->chipsAnimation()->Clip(), "com_coin_add");
  Step(0.7);
  EXPECT_EQ(Hud()->gamePlayScreenCoinsLabel()->GetText(), "15");
}

TEST_F(TableTest, SoundButtonsSwitchMusicAndEffects) {
  OpenGame(5);
  ASSERT_TRUE(StepUntil([] { return !Game::tweeningUI; }, 3));
  const bool music = PlayerPreference::isMusicEnabled();
  const bool sfx = PlayerPreference::isSFXEnabled();
  Click(Hud()->musicButton());
  EXPECT_EQ(PlayerPreference::isMusicEnabled(), !music);
  Click(Hud()->sfxButton());
  EXPECT_EQ(PlayerPreference::isSFXEnabled(), !sfx);
  // Only effects are switched back. The music change stays in this test's own in-memory preference
  // store.
  Click(Hud()->sfxButton());
  EXPECT_EQ(PlayerPreference::isSFXEnabled(), sfx);
}

TEST_F(TableTest, StartingAGameCreditsExperienceAndThePlayAchievements) {
  OpenGame(5);
  Step(1.2);
  EXPECT_EQ(PlayerProfile::playerXP(), 100);
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 1);
  // TableBackend records each call as id, "+" and steps, so "play25games+1" is one step towards
  // that achievement.
  for (const char* id : {"play1game+1", "play25games+1", "play50games+1"})
    EXPECT_NE(std::find(backend.achievements.begin(), backend.achievements.end(), id), backend.achievements.end()) << id;
}

TEST_F(TableTest, ChatBubbleShowsAShortenedMessageForTwoSeconds) {
  OpenGame(5);
  UIPlayer* seat = Seat(2);
  // 25 letters go in; the first 20, a to t, come out followed by three dots.
  seat->ShowChatMessage("abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(seat->chatBubbleText()->GetText(), "abcdefghijklmnopqrst...");
  EXPECT_TRUE(seat->chatBubble()->ActiveSelf());
  Step(1.0);
  seat->ShowChatMessage("short");
  EXPECT_EQ(seat->chatBubbleText()->GetText(), "short");
  // 2.5 s after the first message but 1.5 s after the second, so the bubble is up only if the
  // second restarted the two seconds. The next step brings that to 2.1 s.
  Step(1.5);
  EXPECT_TRUE(seat->chatBubble()->ActiveSelf()) << "a new message keeps it up";
  Step(0.6);
  EXPECT_FALSE(seat->chatBubble()->ActiveSelf());
  // A message without a sender belongs to no seat, not to the first computer seat.
  Game::onMessageRecievedEvent.Raise("", "hello");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Seat(i)->chatBubble()->ActiveSelf());
}

}  // namespace
}  // namespace zindle::testing
