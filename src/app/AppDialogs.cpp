/*
 * Passes the menus' dialog, loading and toast requests on to the static DialogBox calls; it keeps
 * no state of its own, so what is showing is always asked of DialogBox.
 */
#include "app/AppDialogs.h"

#include "engine/screens/DialogBox.h"

namespace zindle {

void DialogBoxDialogs::ShowDialog(DialogRequest r) {
  if (r.twoButtons()) {
    DialogBox::Show(r.title, r.body, r.yes, r.no, std::move(r.callback), false, r.showCancelButton,
                    r.skipCallbackDelay, r.keepDialog);
  } else {
    // A one-button request's showCancelButton and skipCallbackDelay are not passed on; fixed
    // values go in the call instead.
    DialogBox::Show(r.title, r.body, r.yes, std::move(r.callback), false, false, 2.0f, r.keepDialog);
  }
}

bool DialogBoxDialogs::showingDialog() const { return DialogBox::showingDialog(); }

void DialogBoxDialogs::CloseDialogWithCancelCallback() { DialogBox::CloseDialogWithCancelCallback(); }

void DialogBoxDialogs::ShowLoadingScreen(const std::string& status, bool canCancel,
                                         std::function<void()> cancelCallback) {
  DialogBox::ShowLoadingScreen(status, canCancel, std::move(cancelCallback));
}

void DialogBoxDialogs::HideLoadingScreen() { DialogBox::HideLoadingScreen(); }

bool DialogBoxDialogs::showingLoadingScreen() const { return DialogBox::showingLoadingScreen(); }

// The default duration and sound are declared on AppDialogs, so they apply to calls made through
// that interface.
void DialogBoxDialogs::ShowToast(const std::string& message, float seconds, bool playSound) {
  DialogBox::ShowToastMessage(message, seconds, playSound);
}

}  // namespace zindle
