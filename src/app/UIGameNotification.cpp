/*
 * Shows queued texts one after another in a sliding banner. Push starts the chain if it is idle;
 * from then on ShowNext schedules the hiding and then itself, until it finds the queue empty.
 */
#include "app/UIGameNotification.h"

#include "core/Game.h"
#include "engine/DrawnArt.h"
#include "engine/Image.h"
#include "engine/Tween.h"

namespace zindle {

namespace {
constexpr double kSlideSeconds = 0.5;
constexpr double kSlideDelay = 0.2;
// With the default hideDelay of 2.5 a text takes 4.9 s: 0.2 + 0.5 + 2.5 = 3.2 until hiding begins,
// then 0.2 + 0.5 + 1.0 = 1.7 until the next one.
constexpr double kBetween = 1.0;
}  // namespace

UIGameNotification::UIGameNotification() : Node("GameNotification") {
  Stretch();
  SetRaycastTarget(false);
  frame_ = AddChild<Node>("Frame");
  frame_->Place({0.5f, 1}, {0, hideYPosition}, {640, 90}, {0.5f, 1});
  frame_->SetBlocksRaycasts(false);
  auto* bg = frame_->AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(32, 46, 80), Color::RGBA8(120, 200, 250), 3, 20}));
  label_ = frame_->AddChild<Text>("Message", "", 28);
  label_->Place({0.5f, 0.5f}, {0, 0}, {600, 70});
  label_->SetBestFit(true, 14);
  frame_->SetAnchoredPosition({0, hideYPosition});
}

void UIGameNotification::OnEnable() {
  notifications_ = Game::onGameNotificationEvent.Subscribe([this](std::string text) { Push(text); });
}

void UIGameNotification::OnDisable() { notifications_.Reset(); }

void UIGameNotification::Push(const std::string& text) {
  queue_.push_back(text);
  // running_ keeps a second chain from starting; a text pushed while one is shown, or in the pause
  // after it, just waits in the queue.
  if (!running_) {
    running_ = true;
    ShowNext();
  }
}

void UIGameNotification::ShowNext() {
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  label_->SetText(queue_.front());
  queue_.pop_front();
  SetAsLastSibling();
  // Ends any slide still in progress, so two tweens do not move the frame at once.
  frame_->KillTweens();
  Tweens::AnchoredPosition(frame_, {0, hideYPosition}, {0, 0}, kSlideSeconds).SetDelay(kSlideDelay).SetEase(Ease::OutBack);
  Invoke("HideGameNotification", kSlideDelay + kSlideSeconds + hideDelay, [this] {
    frame_->KillTweens();
    Tweens::AnchoredPosition(frame_, {0, 0}, {0, hideYPosition}, kSlideSeconds).SetDelay(kSlideDelay).SetEase(Ease::OutBack);
    Invoke("NextGameNotification", kSlideDelay + kSlideSeconds + kBetween, [this] { ShowNext(); });
  });
}

}  // namespace zindle
