/*
 * Queues incoming texts and shows them one at a time in a panel that slides in from above the top
 * edge. Push starts a run through ShowNext unless one is going. Accept and Reject call the derived
 * class's handler, then Answered slides the frame out and, after a delay, lets ShowNext take the
 * next text. running_ covers the whole run, while showing_ and answered_ describe the text on
 * screen.
 */
#include "app/UIRequestNotification.h"

#include "app/MenuWidgets.h"
#include "core/AudioClips.h"
#include "core/LKeys.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/Tween.h"

namespace zindle {

namespace {
constexpr double kSlideSeconds = 0.5;
constexpr double kSlideDelay = 0.2;
constexpr double kAfterAnswer = 1.0;
}  // namespace

UIRequestNotification::UIRequestNotification(std::string name) : Node(std::move(name)) {
  Stretch();
  SetRaycastTarget(false);
  frame_ = AddChild<Node>("Frame");
  frame_->Place({0.5f, 1}, {0, hideYPosition}, {720, 170}, {0.5f, 1});
  auto* bg = frame_->AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(32, 46, 80), Color::RGBA8(250, 210, 90), 3, 20}));
  status_ = frame_->AddChild<Text>("Status", "", 28);
  status_->Place({0.5f, 1}, {0, -45}, {660, 60});
  status_->SetBestFit(true, 14);
  accept_ = menu::KeyButton(frame_, "AcceptButton", LKeys::ACCEPT, {-150, -40}, {240, 64}, [this] { Accept(); });
  reject_ = menu::KeyButton(frame_, "RejectButton", LKeys::REJECT, {150, -40}, {240, 64}, [this] { Reject(); },
                            "Secondary");
  Awake();
}

void UIRequestNotification::Awake() { frame_->SetAnchoredPosition({0, hideYPosition}); }

void UIRequestNotification::Push(const std::string& text) {
  queue_.push_back(text);
  if (!running_) {
    running_ = true;
    ShowNext();
  }
}

void UIRequestNotification::ShowNext() {
  while (!queue_.empty()) {
    const std::string text = std::move(queue_.front());
    queue_.pop_front();
    senderID_.clear();
    senderName_.clear();
    // A text that Read rejects is dropped without sound or delay and the loop tries the next one.
    if (!Read(text)) continue;
    SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
    SetAsLastSibling();
    showing_ = true;
    answered_ = false;
    frame_->KillTweens();
    Tweens::AnchoredPosition(frame_, {0, hideYPosition}, {0, 0}, kSlideSeconds).SetDelay(kSlideDelay).SetEase(Ease::OutBack);
    status_->SetText(Status());
    return;
  }
  running_ = false;
}

void UIRequestNotification::Accept() {
  // Ignores a press while nothing is shown, and a second press in the second after an answer.
  if (!waitingForAnswer()) return;
  OnAccept();
  Answered();
}

void UIRequestNotification::Reject() {
  if (!waitingForAnswer()) return;
  OnReject();
  Answered();
}

void UIRequestNotification::Answered() {
  answered_ = true;
  frame_->KillTweens();
  Tweens::AnchoredPosition(frame_, {0, 0}, {0, hideYPosition}, kSlideSeconds).SetDelay(kSlideDelay).SetEase(Ease::OutBack);
  // The wait outlasts the slide out (0.2 s delay + 0.5 s slide = 0.7 s), so the status changes
  // while the frame is hidden.
  Invoke("NextRequest", kAfterAnswer, [this] {
    showing_ = false;
    ShowNext();
  });
}

}  // namespace zindle
