/*
 * Keeps lists of screens and windows and switches between them. A show request closes the first
 * active panel of its kind and shows the target from the completion callback of that close. While
 * Game::tweeningUI is set, Defer stores the request instead and LateUpdate replays it once the
 * flag has cleared. Panels are held by handles, so those that are gone drop out of each lookup.
 * Panels have to be added before Start to be covered by its initial hiding.
 */
#include "engine/screens/UIController.h"

#include <utility>

#include "core/BackendLink.h"
#include "core/LKeys.h"
#include "engine/Engine.h"
#include "engine/screens/DialogBox.h"

namespace zindle {

UIController::UIController(std::string name) : Node(std::move(name)) {
  Stretch();
  SetRaycastTarget(false);
}

void UIController::AddScreen(UIScreen* screen) {
  if (screen) screens_.push_back(screen->Handle<UIScreen>());
}

void UIController::AddWindow(UIWindow* window) {
  if (window) windows_.push_back(window->Handle<UIWindow>());
}

// Returns a fresh list of the live panels, so a loop over it is not upset when closing a panel
// changes screens_.
std::vector<UIScreen*> UIController::screens() const {
  std::vector<UIScreen*> out;
  for (const auto& h : screens_)
    if (UIScreen* s = h.Get()) out.push_back(s);
  return out;
}

std::vector<UIWindow*> UIController::windows() const {
  std::vector<UIWindow*> out;
  for (const auto& h : windows_)
    if (UIWindow* w = h.Get()) out.push_back(w);
  return out;
}

void UIController::Start() { InitApp(); }

void UIController::OnEnable() {
  uiState_ = Game::onUIStateChangedEvent.Subscribe([this](UIScreens state) { OnUIStateChanged(state); });
  if (Engine* engine = Engine::CurrentOrNull())
    backKey_ = engine->Input().onBackKeyEvent.Subscribe([this] { HandleBack(); });
}

void UIController::OnDisable() {
  uiState_.Reset();
  backKey_.Reset();
}

void UIController::InitApp() {
  HideAllScreens();
  HideAllWindows(true);
}

// When two live screens carry the same name, the one added first is found.
UIScreen* UIController::GetScreen(UIScreens name) const {
  for (UIScreen* s : screens())
    if (s->screenName == name) return s;
  return nullptr;
}

UIWindow* UIController::GetWindow(UIWindows name) const {
  for (UIWindow* w : windows())
    if (w->windowName == name) return w;
  return nullptr;
}

UIScreen* UIController::FirstActiveScreen() const {
  for (UIScreen* s : screens())
    if (s->ActiveSelf()) return s;
  return nullptr;
}

UIWindow* UIController::FirstOpenWindow() const {
  for (UIWindow* w : windows())
    if (w->ActiveSelf()) return w;
  return nullptr;
}

bool UIController::IsAnyWindowOpen() const { return FirstOpenWindow() != nullptr; }

// True means the request was stored and the caller must return. There is one slot: if ShowScreen
// and then ShowWindow are called during the same transition, only the ShowWindow request is
// replayed.
bool UIController::Defer(Callback request) {
  if (!Game::tweeningUI) return false;
  pending_ = std::move(request);
  return true;
}

void UIController::LateUpdate(double /*dt*/) {
  if (!pending_ || Game::tweeningUI) return;
  // The slot is emptied before the call, because the request may defer again and its new entry
  // must not be wiped.
  Callback request = std::exchange(pending_, {});
  request();
}

void UIController::ShowScreen(UIScreens screenName, Callback callback, bool forceClose) {
  // The callback is copied into the stored request, not moved, because the code below still needs
  // it when nothing is deferred.
  if (Defer([this, screenName, callback, forceClose] { ShowScreen(screenName, callback, forceClose); })) return;
  UIScreen* active = FirstActiveScreen();
  if (!active) {
    // If no screen has this name, nothing is shown and the callback does not run.
    if (UIScreen* target = GetScreen(screenName)) target->ShowScreen(std::move(callback));
    return;
  }
  // The target is looked up again once the close is done: the panel may be gone by then.
  NodeHandle<UIController> self = Handle<UIController>();
  active->CloseScreen(forceClose, [self, screenName, cb = std::move(callback)]() mutable {
    if (UIController* c = self.Get())
      if (UIScreen* target = c->GetScreen(screenName)) target->ShowScreen(std::move(cb));
  });
}

void UIController::HideScreen(UIScreens state, bool forceClose, Callback callback) {
  // A forced hide does not wait for the transition, so a stored request can pass a fixed false
  // here.
  if (!forceClose && Defer([this, state, callback] { HideScreen(state, false, callback); })) return;
  UIScreen* screen = GetScreen(state);
  if (!screen) {
    // A screen that is not there counts as already hidden, so the caller's next step still runs,
    // at once.
    if (callback) callback();
    return;
  }
  screen->CloseScreen(forceClose, std::move(callback));
}

// Works like ShowScreen, but on the windows; an active screen is left as it is.
void UIController::ShowWindow(UIWindows windowName, Callback callback, bool forceClose) {
  if (Defer([this, windowName, callback, forceClose] { ShowWindow(windowName, callback, forceClose); })) return;
  UIWindow* open = FirstOpenWindow();
  if (!open) {
    if (UIWindow* target = GetWindow(windowName)) target->ShowWindow(std::move(callback));
    return;
  }
  // The close may finish after this controller is gone, so the callback holds a handle instead of
  // `this`.
  NodeHandle<UIController> self = Handle<UIController>();
  open->CloseWindow(forceClose, [self, windowName, cb = std::move(callback)]() mutable {
    if (UIController* c = self.Get())
      if (UIWindow* target = c->GetWindow(windowName)) target->ShowWindow(std::move(cb));
  });
}

void UIController::HideWindow(UIWindows windowName, Callback callback) {
  if (Defer([this, windowName, callback] { HideWindow(windowName, callback); })) return;
  UIWindow* window = GetWindow(windowName);
  if (!window) {
    if (callback) callback();
    return;
  }
  window->CloseWindow(false, std::move(callback));
}

// Goes straight to the panels without Defer, so it is never stored for later.
void UIController::HideAllScreens() {
  for (UIScreen* s : screens())
    if (s->ActiveSelf()) s->CloseScreen(true);
}

void UIController::HideAllWindows(bool forceClose) {
  for (UIWindow* w : windows())
    if (w->ActiveSelf()) w->CloseWindow(forceClose);
}

// Returns the state at once; the dialog is answered later. The callback runs only on OK, since a
// cancel arrives with response = false, and not at all if DialogBox drops the request because
// another dialog is up.
bool UIController::CheckIfConnectedToInternet(bool showDialog, Callback noInternetCallback) {
  const bool connected = Game::isConnectedToInternet();
  if (!connected && showDialog) {
    DialogBox::Show(Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                    Game::GetLocTxt(LKeys::OK), [cb = std::move(noInternetCallback)](bool response, bool) {
                      if (response && cb) cb();
                    });
  }
  return connected;
}

bool UIController::CheckIfLoggedInToCurrentSession(bool showDialog, Callback loginCallback) {
  const BackendLink* backend = GetBackendLink();
  // With no backend link the player counts as not logged in, and the null test must come before
  // the call.
  const bool loggedIn = backend != nullptr && backend->loggedInToCurrentSession();
  if (!loggedIn && showDialog) {
    DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::NOTLOGGEDINMESSAGE),
                    Game::GetLocTxt(LKeys::OK), [cb = std::move(loginCallback)](bool response, bool) {
                      if (response && cb) cb();
                    });
  }
  return loggedIn;
}

}  // namespace zindle
