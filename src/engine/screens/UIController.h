#pragma once
// UIController: the base of every scene's UI controller. It owns the scene's screens and windows,
// switches between them (one screen shown, at most one window open), forwards the screen-state
// event to OnUIStateChanged while enabled, and turns the release of the back key into HandleBack.
// When it starts it calls InitApp. It also holds the two preconditions that callers check before
// network work: a connection, and a login in this run, each with its explanatory dialog.
//
// Transitions share the lock Game::tweeningUI. A screen or window change asked of the controller
// while another transition runs is not lost: the last one asked is kept and made as soon as the
// lock is free (a tap that lands during a panel's slide still opens what it asked for, and two
// quick taps open it once). The panels' own Show/Close still drop a request made under the lock.
#include <functional>
#include <vector>

#include "core/Game.h"
#include "engine/Node.h"
#include "engine/screens/UIScreen.h"
#include "engine/screens/UIWindow.h"
#include "platform/Event.h"

namespace zindle {

class UIController : public Node {
 public:
  using Callback = std::function<void()>;

  explicit UIController(std::string name = "UIController");

  // The designer's lists: the panels this controller switches.
  void AddScreen(UIScreen* screen);
  void AddWindow(UIWindow* window);
  std::vector<UIScreen*> screens() const;
  std::vector<UIWindow*> windows() const;

  virtual void HandleBack() {}
  // Hides every screen and, forced, every window.
  virtual void InitApp();
  virtual void OnUIStateChanged(UIScreens /*state*/) {}

  void ShowScreen(UIScreens screenName, Callback callback = {}, bool forceClose = false);
  void HideScreen(UIScreens state, bool forceClose, Callback callback);
  void ShowWindow(UIWindows windowName, Callback callback = {}, bool forceClose = false);
  void HideWindow(UIWindows windowName, Callback callback);
  void HideAllScreens();
  void HideAllWindows(bool forceClose);

  UIScreen* GetScreen(UIScreens name) const;
  UIWindow* GetWindow(UIWindows name) const;
  bool IsAnyWindowOpen() const;

  // Game::isConnectedToInternet(); when not connected and showDialog, a one-button dialog
  // (NONET / CHECKCONNECTION / OK) whose OK calls noInternetCallback.
  bool CheckIfConnectedToInternet(bool showDialog, Callback noInternetCallback = {});
  // Whether the backend reports a login in this run; when not and showDialog, a one-button dialog
  // (ALERT / NOTLOGGEDINMESSAGE / OK) whose OK calls loginCallback.
  bool CheckIfLoggedInToCurrentSession(bool showDialog, Callback loginCallback = {});

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate(double dt) override;

 private:
  // True (and the request kept for later) while a transition holds the lock.
  bool Defer(Callback request);
  Callback pending_;
  UIScreen* FirstActiveScreen() const;
  UIWindow* FirstOpenWindow() const;

  std::vector<NodeHandle<UIScreen>> screens_;
  std::vector<NodeHandle<UIWindow>> windows_;
  Subscription uiState_;
  Subscription backKey_;
};

}  // namespace zindle
