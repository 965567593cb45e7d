#pragma once
// UIWindow: a pop-up panel over the current screen (profile, leaderboard, friends, the stock-size
// selector, room codes...). It slides and fades in from its entry position and out to its exit
// position under the same transition lock as screens (Game::tweeningUI): a show or close asked
// for during any transition is dropped. Closing gives the banner back to the active screen.
#include <cstdint>
#include <functional>

#include "core/Game.h"
#include "engine/Math.h"
#include "engine/Node.h"

namespace zindle {

class UIWindow : public Node {
 public:
  using Callback = std::function<void()>;

  explicit UIWindow(UIWindows name, std::string nodeName = {});

  UIWindows windowName;
  Vec2 panelEntryPos{0, -1000};
  Vec2 panelExitPos{0, -1000};
  bool showBannerAd = true;

  // The node whose group alpha fades, and the rectangle that moves; this panel when not set.
  void SetCanvasGroup(Node* node) { canvasGroup_ = node ? node->Handle() : NodeHandle<>{}; }
  void SetRect(Node* node) { myTrans_ = node ? node->Handle() : NodeHandle<>{}; }
  Node* canvasGroup() const;
  Node* myTrans() const;

  static constexpr double kEntrySeconds = 0.5;
  static constexpr double kExitFadeSeconds = 0.4;
  static constexpr double kExitSlideSeconds = 0.5;

  void ShowWindow(Callback callback = {});
  void CloseWindow(bool forceClose = false, Callback callback = {});

 protected:
  void OnDestroy() override;

 private:
  static void RestoreScreenBanner();
  NodeHandle<> canvasGroup_;
  NodeHandle<> myTrans_;
  bool holdsLock_ = false;
  std::uint64_t showCount_ = 0;
};

}  // namespace zindle
