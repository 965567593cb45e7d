/*
 * Moves one panel between hidden and shown, either at once or by a paired slide and fade. The
 * slide carries the control flow: its completion frees the shared lock, then publishes the UI
 * state or deactivates the panel, and last runs the caller's callback. Game::activeScreen changes
 * when a show begins, so during the slide it already names the incoming panel.
 */
#include "engine/screens/UIScreen.h"

#include <utility>

#include "core/AudioClips.h"
#include "core/SoundManager.h"
#include "engine/Tween.h"
#include "engine/screens/UIServices.h"

namespace zindle {

UIScreen::UIScreen(UIScreens name, std::string nodeName)
    : Node(nodeName.empty() ? std::string(EnumName(name)) : std::move(nodeName)), screenName(name) {
  Stretch();
}

Node* UIScreen::canvasGroup() const {
  Node* n = canvasGroup_.Get();
  return n ? n : const_cast<UIScreen*>(this);
}

Node* UIScreen::myRect() const {
  Node* n = myRect_.Get();
  return n ? n : const_cast<UIScreen*>(this);
}

void UIScreen::ShowScreen(Callback callback) {
  if (Game::tweeningUI) return;
  Node* rect = myRect();
  Node* group = canvasGroup();
  Game::activeScreen = this;
  // Read before the callback is moved into the completion, after which it no longer tells whether
  // one was given.
  const bool collect = !callback;
  if (!hasEntryAnimation) {
    rect->SetAnchoredPosition({0, 0});
    SetActive(true);
    group->SetAlpha(1);
    Game::SetUIState(screenName);
    if (callback) callback();
  } else {
    rect->KillTweens();
    group->KillTweens();
    // Start position and zero alpha are set before activation, so the panel does not appear at its
    // old place first.
    rect->SetAnchoredPosition(panelEntryPos);
    group->SetAlpha(0);
    Tweens::Alpha(group, 0, 1, kEntrySeconds).SetEase(Ease::OutCirc);
    if (SoundManager::instance) SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
    SetActive(true);
    // The slide starts now: the banner follows this screen and the transition lock is taken.
    UIServices::ApplyBannerRule(showBannerAd);
    Game::tweeningUI = true;
    holdsLock_ = true;
    Tweens::AnchoredPosition(rect, panelEntryPos, {0, 0}, kEntrySeconds)
        .SetEase(Ease::OutCirc)
        .OnComplete([this, cb = std::move(callback)] {
          // The lock goes first, so that a state listener or the callback can start another
          // transition; held, it would make that call return at once.
          Game::tweeningUI = false;
          holdsLock_ = false;
          Game::SetUIState(screenName);
          if (cb) cb();
        });
  }
  if (collect) UIServices::RequestGarbageCollection();
}

void UIScreen::CloseScreen(bool forceClose, Callback callback) {
  if (Game::tweeningUI) return;
  const bool collect = !callback;
  Node* rect = myRect();
  Node* group = canvasGroup();
  if (hasExitAnimation && !forceClose && ActiveSelf()) {
    rect->KillTweens();
    group->KillTweens();
    Tweens::Alpha(group, 1, 0, kExitSeconds).SetEase(Ease::InCirc);
    Game::tweeningUI = true;
    holdsLock_ = true;
    Tweens::AnchoredPosition(rect, {0, 0}, panelExitPos, kExitSeconds)
        .SetEase(Ease::InCirc)
        .OnComplete([this, cb = std::move(callback)] {
          Game::tweeningUI = false;
          holdsLock_ = false;
          // Deactivating before the callback lets the callback show this screen again without
          // being undone.
          SetActive(false);
          if (cb) cb();
        });
  } else {
    rect->KillTweens();
    group->KillTweens();
    Game::tweeningUI = false;
    if (!hasExitAnimation) group->SetAlpha(0);
    SetActive(false);
    if (callback) callback();
  }
  if (collect) UIServices::RequestGarbageCollection();
}

// A screen destroyed mid-transition (its scene unloaded) must not leave the lock held, or every
// later transition would be dropped; nor may Game keep pointing at it.
void UIScreen::OnDestroy() {
  // Only the holder frees the lock; another panel's running transition keeps it.
  if (holdsLock_) Game::tweeningUI = false;
  if (Game::activeScreen == this) Game::activeScreen = nullptr;
}

}  // namespace zindle
