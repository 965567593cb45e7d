#pragma once
// A headless engine on a manual clock: SDL's offscreen video driver and the software renderer,
// so the tests need no display. Step() advances game time in frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace zindle::testing {

inline EngineOptions HeadlessOptions(int w = 1280, int h = 720) {
  EngineOptions o;
  o.headless = true;
  o.designWidth = w;
  o.designHeight = h;
  o.clearColor = Color::Hex(0x102030);
  return o;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    engine = std::make_unique<Engine>(scheduler, HeadlessOptions());
  }
  ~EngineTest() override { engine.reset(); }

  Node& Stage() { return engine->Stage(); }
  InputSystem& Input() { return engine->Input(); }
  void Step(double seconds) { engine->Step(seconds); }
  // One frame without moving time.
  void Frame() { engine->Frame(0); }

  ManualClock clock;
  Scheduler scheduler{clock};
  std::unique_ptr<Engine> engine;
};

inline bool Near(Color a, Color b, float tol = 6 / 255.0f) {
  return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol && std::fabs(a.b - b.b) <= tol;
}

}  // namespace zindle::testing
