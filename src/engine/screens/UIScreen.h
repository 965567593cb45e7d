#pragma once
// UIScreen: one full-size panel (splash, login, main menu, settings, pause, game over...). Showing
// it slides and fades it in from its entry position; closing slides and fades it out to its exit
// position and deactivates it. Every animated show or close holds the shared transition lock
// Game::tweeningUI, and a show or close asked for while the lock is held is dropped, not queued
// (its callback never runs). Exactly one screen is meant to be visible; UIController sees to it.
#include <functional>

#include "core/Game.h"
#include "engine/Math.h"
#include "engine/Node.h"

namespace zindle {

class UIScreen : public Node {
 public:
  using Callback = std::function<void()>;

  explicit UIScreen(UIScreens name, std::string nodeName = {});

  UIScreens screenName;
  Vec2 panelEntryPos{0, -1000};  // anchored position the panel slides in from
  Vec2 panelExitPos{0, -1000};   // anchored position it slides out to
  bool hasEntryAnimation = true;
  bool hasExitAnimation = true;
  bool showBannerAd = true;

  // The node whose group alpha fades, and the rectangle that moves; this panel when not set.
  void SetCanvasGroup(Node* node) { canvasGroup_ = node ? node->Handle() : NodeHandle<>{}; }
  void SetRect(Node* node) { myRect_ = node ? node->Handle() : NodeHandle<>{}; }
  Node* canvasGroup() const;
  Node* myRect() const;

  static constexpr double kEntrySeconds = 0.5;
  static constexpr double kExitSeconds = 0.25;

  void ShowScreen(Callback callback = {});
  void CloseScreen(bool forceClose = false, Callback callback = {});

 protected:
  void OnDestroy() override;

 private:
  NodeHandle<> canvasGroup_;
  NodeHandle<> myRect_;
  bool holdsLock_ = false;  // this panel's transition holds Game::tweeningUI
};

}  // namespace zindle
