// The app's background and foreground as the engine reports them: SDL's app events and the
// window being minimised, hidden, restored or shown, each change raised once.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"

namespace zindle::testing {
namespace {

void Push(Uint32 type) {
  SDL_Event ev{};
  ev.type = type;
  SDL_PushEvent(&ev);
}

void PushWindow(Uint8 what) {
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = what;
  SDL_PushEvent(&ev);
}

TEST_F(EngineTest, AppBackgroundAndForegroundAreRaisedOncePerChange) {
  std::vector<bool> seen;
  auto sub = engine->onAppPauseEvent.Subscribe([&](bool paused) { seen.push_back(paused); });
  Frame();  // the window's own first events (shown) are no change
  EXPECT_TRUE(seen.empty());

  Push(SDL_APP_WILLENTERBACKGROUND);
  Push(SDL_APP_DIDENTERBACKGROUND);
  PushWindow(SDL_WINDOWEVENT_HIDDEN);  // the same pause, not a second one
  Frame();
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_TRUE(engine->AppPaused());

  Push(SDL_APP_DIDENTERFOREGROUND);
  Frame();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));

  PushWindow(SDL_WINDOWEVENT_MINIMIZED);
  Frame();
  PushWindow(SDL_WINDOWEVENT_RESTORED);
  Frame();
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(engine->AppPaused());

  engine->SetAppPaused(true);
  engine->SetAppPaused(true);
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace zindle::testing
