/*
 * Passes static requests for messages, loading and toasts to the Dialog of the newest live
 * DialogBox. Constructors append to a shared list and destruction removes from it, so its last
 * entry is the front. Box builds the Dialog when it is first needed and afterwards reaches it
 * through a handle. The static calls look up the front first and return when there is none.
 */
#include "engine/screens/DialogBox.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/AudioClips.h"
#include "core/SoundManager.h"
#include "engine/screens/UIServices.h"

namespace zindle {

namespace {
// Live fronts in creation order; the last is the front.
std::vector<DialogBox*>& Fronts() {
  // A local static exists from its first use on, so the list is ready whenever the first node is
  // constructed.
  static std::vector<DialogBox*> fronts;
  return fronts;
}
constexpr const char* kAutoCloseInvoke = "DialogAutoClose";
}  // namespace

DialogBox::DialogBox(Template dialogTemplate, std::string name)
    : Node(std::move(name)), template_(std::move(dialogTemplate)) {
  Stretch();
  Fronts().push_back(this);
}

// Both this and OnDestroy remove the entry; whichever runs second finds nothing to erase.
DialogBox::~DialogBox() { std::erase(Fronts(), this); }

void DialogBox::OnDestroy() { std::erase(Fronts(), this); }

DialogBox* DialogBox::mInst() { return Fronts().empty() ? nullptr : Fronts().back(); }

Dialog* DialogBox::Box() {
  if (!built_) {
    // Set before the template runs, so the template is called at most once per node, even when it
    // gives no Dialog or asks for the box while it is being built.
    built_ = true;
    std::unique_ptr<Node> made = template_ ? template_() : Dialog::CreateDefault();
    if (made) {
      Node* child = Adopt(std::move(made));
      if (auto* dialog = child->FindDescendantOfType<Dialog>()) {
        child_ = child->Handle();
        box_ = dialog->Handle<Dialog>();
      } else {
        child->Destroy();  // a template without a Dialog is of no use
      }
    }
  }
  return box_.Get();
}

Dialog* DialogBox::mBox() {
  DialogBox* front = mInst();
  return front ? front->Box() : nullptr;
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string& ok,
                     Dialog::Callback callback, bool showNativeAd, bool autoClose, float /*closeDelay*/,
                     bool keepDialog) {
  DialogBox* front = mInst();
  if (!front) return;
  if (showNativeAd) UIServices::ShowNativeAd();
  SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  Dialog* box = front->Box();
  if (!box || box->showingDialog) return;  // the first dialog stays; this one is dropped
  // Stored only after the check above, so a dropped request leaves the callback of the dialog on
  // screen untouched.
  box->callback = std::move(callback);
  box->Show(title, body, ok, autoClose, keepDialog);
  if (autoClose) {
    // The close belongs to this dialog: it neither closes a later one nor outlives the front.
    const std::uint64_t serial = box->ShowSerial();
    front->CancelInvoke(kAutoCloseInvoke);
    NodeHandle<Dialog> handle = box->Handle<Dialog>();
    front->Invoke(kAutoCloseInvoke, kAutoCloseSeconds, [handle, serial] {
      // If dialog 4 set this timer and 5 is up after 2 s, the serials differ and nothing happens.
      // The close itself does not run the callback.
      if (Dialog* d = handle.Get(); d && d->ShowSerial() == serial && d->showingDialog) d->ForceHideDialog();
    });
  }
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string& yes,
                     const std::string& no, Dialog::Callback callback, bool showNativeAd, bool showCancelButton,
                     bool skipCallbackDelay, bool keepDialog) {
  DialogBox* front = mInst();
  if (!front) return;
  if (showNativeAd) UIServices::ShowNativeAd();
  SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  Dialog* box = front->Box();
  // Same rule as in the one-button form: a dialog that is showing wins, even while it is fading
  // out.
  if (!box || box->showingDialog) return;
  box->callback = std::move(callback);
  box->Show(title, body, yes, no, showCancelButton, skipCallbackDelay, keepDialog);
}

void DialogBox::ShowLoadingScreen(const std::string& status, bool canCancel, std::function<void()> cancelCallback,
                                  bool showNativeAd, bool hideLoadingWheel) {
  DialogBox* front = mInst();
  if (!front) return;
  SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  if (showNativeAd) UIServices::ShowNativeAd();
  Dialog* box = front->Box();
  if (!box) return;
  // With the overlay already up only the text changes; the first call's cancel setting and
  // callback stay in force, and the new ones are dropped.
  if (box->showingLoading) {
    box->UpdateLoadingScreenText(status);
    return;
  }
  // A message on screen gives way to the overlay, and its callback is not run.
  box->ForceHideDialog();
  box->ShowLoading(status, canCancel, std::move(cancelCallback), hideLoadingWheel);
}

void DialogBox::HideLoadingScreen(bool quickHide) {
  if (!mInst()) return;
  UIServices::HideNativeAd();
  if (Dialog* box = mBox()) box->HideLoading(quickHide);
}

void DialogBox::ShowToastMessage(const std::string& message, float showDuration, bool playSFX) {
  if (!mInst()) return;
  if (playSFX) SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  if (Dialog* box = mBox()) box->ShowToast(message, showDuration);
}

void DialogBox::CloseDialogWithCancelCallback() {
  if (!mInst()) return;
  Dialog* box = mBox();
  if (box && box->showingDialog) box->CloseDialogWithCancelCallback(false);
}

void DialogBox::ForceCloseDialogWithCancelCallback() {
  if (!mInst()) return;
  Dialog* box = mBox();
  // The forced form also closes a kept dialog, and it hides at once instead of fading.
  if (box && box->showingDialog) box->CloseDialogWithCancelCallback(true);
}

// Hides whatever message or loading overlay is up, whether it closes by itself or not, and runs no
// callback.
void DialogBox::HideDialogIfAutoCloseEnabled() {
  if (!mInst()) return;
  if (Dialog* box = mBox()) box->ForceHideDialog();
}

// Asking for the state builds the Dialog if it does not exist yet. The answer stays true during a
// normal fade-out.
bool DialogBox::showingDialog() {
  if (!mInst()) return false;
  Dialog* box = mBox();
  return box && box->showingDialog;
}

bool DialogBox::showingLoadingScreen() {
  if (!mInst()) return false;
  Dialog* box = mBox();
  return box && box->showingLoading;
}

}  // namespace zindle
