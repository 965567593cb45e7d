/*
 * Animates a pop-up in and out, with the slide's completion ending the transition and the fade
 * merely running alongside. A show takes over Game::activeWindow and the banner at its start; a
 * close hands the banner back as the exit begins, not when it ends. Unlike a screen, an animated
 * close runs its callback while the window is still active, and a count of shows decides whether
 * to hide it afterwards.
 */
#include "engine/screens/UIWindow.h"

#include <utility>

#include "engine/Tween.h"
#include "engine/screens/UIScreen.h"
#include "engine/screens/UIServices.h"

namespace zindle {

UIWindow::UIWindow(UIWindows name, std::string nodeName)
    : Node(nodeName.empty() ? std::string(EnumName(name)) : std::move(nodeName)), windowName(name) {
  Stretch();
}

Node* UIWindow::canvasGroup() const {
  Node* n = canvasGroup_.Get();
  return n ? n : const_cast<UIWindow*>(this);
}

Node* UIWindow::myTrans() const {
  Node* n = myTrans_.Get();
  return n ? n : const_cast<UIWindow*>(this);
}

void UIWindow::RestoreScreenBanner() {
  // With no active screen the rule is false, which hides the banner.
  UIServices::ApplyBannerRule(Game::activeScreen != nullptr && Game::activeScreen->showBannerAd);
}

void UIWindow::ShowWindow(Callback callback) {
  if (Game::tweeningUI) return;
  // Counted after the lock test, so a dropped show does not look like a reopening.
  ++showCount_;
  Game::activeWindow = this;
  const bool collect = !callback;
  Node* rect = myTrans();
  Node* group = canvasGroup();
  rect->KillTweens();
  group->KillTweens();
  rect->SetAnchoredPosition(panelEntryPos);
  group->SetAlpha(0);
  Tweens::Alpha(group, 0, 1, kEntrySeconds).SetEase(Ease::OutCirc);
  // The slide starts now: the window appears, takes the banner rule and the transition lock.
  SetActive(true);
  UIServices::ApplyBannerRule(showBannerAd);
  Game::tweeningUI = true;
  holdsLock_ = true;
  Tweens::AnchoredPosition(rect, panelEntryPos, {0, 0}, kEntrySeconds)
      .SetEase(Ease::OutCirc)
      .OnComplete([this, cb = std::move(callback)] {
        Game::tweeningUI = false;
        holdsLock_ = false;
        if (cb) cb();
      });
  if (collect) UIServices::RequestGarbageCollection();
}

void UIWindow::CloseWindow(bool forceClose, Callback callback) {
  if (Game::tweeningUI) return;
  const bool collect = !callback;
  Node* rect = myTrans();
  Node* group = canvasGroup();
  rect->KillTweens();
  group->KillTweens();
  // A forced close, or one of an inactive window, skips the animation and runs the callback before
  // returning.
  if (!forceClose && ActiveSelf()) {
    Tweens::Alpha(group, 1, 0, kExitFadeSeconds).SetEase(Ease::InCirc);
    RestoreScreenBanner();
    Game::tweeningUI = true;
    holdsLock_ = true;
    Tweens::AnchoredPosition(rect, {0, 0}, panelExitPos, kExitSlideSeconds)
        .SetEase(Ease::InCirc)
        .OnComplete([this, cb = std::move(callback)] {
          Game::tweeningUI = false;
          holdsLock_ = false;
          // If the count is 3 here and the callback shows the window again, it becomes 4 and the
          // window stays active.
          const auto shows = showCount_;
          if (cb) cb();
          // A callback that shows this very window again (closing it to reopen it) keeps it.
          if (showCount_ == shows) SetActive(false);
        });
  } else {
    RestoreScreenBanner();
    Game::tweeningUI = false;
    SetActive(false);
    if (callback) callback();
  }
  if (collect) UIServices::RequestGarbageCollection();
}

void UIWindow::OnDestroy() {
  if (holdsLock_) Game::tweeningUI = false;
  if (Game::activeWindow == this) Game::activeWindow = nullptr;
}

}  // namespace zindle
