#pragma once
// AppDialogs: the modal dialogs, loading overlay and toasts as the menus use them. The texts are
// already in the player's language. The menus run against this interface so that their rules
// can be exercised without a window; the intro scene hands them DialogBoxDialogs, which shows
// them with the scene's DialogBox.
#include <functional>
#include <string>

namespace zindle {

struct DialogRequest {
  std::string title;
  std::string body;
  std::string yes;  // the only button of a one-button dialog
  std::string no;   // empty: a one-button dialog
  bool showCancelButton = false;
  bool skipCallbackDelay = false;
  bool keepDialog = false;
  // (yes, cancelled): a one-button dialog answers (true, false) when its button is pressed.
  std::function<void(bool yes, bool cancelled)> callback;

  bool twoButtons() const { return !no.empty(); }
};

class AppDialogs {
 public:
  virtual ~AppDialogs() = default;
  virtual void ShowDialog(DialogRequest request) = 0;
  virtual bool showingDialog() const = 0;
  virtual void CloseDialogWithCancelCallback() = 0;
  virtual void ShowLoadingScreen(const std::string& status, bool canCancel = false,
                                 std::function<void()> cancelCallback = {}) = 0;
  virtual void HideLoadingScreen() = 0;
  virtual bool showingLoadingScreen() const = 0;
  virtual void ShowToast(const std::string& message, float seconds = 2.0f, bool playSound = true) = 0;
};

// The dialogs of the scene's DialogBox (the engine's dialog layer).
class DialogBoxDialogs final : public AppDialogs {
 public:
  void ShowDialog(DialogRequest request) override;
  bool showingDialog() const override;
  void CloseDialogWithCancelCallback() override;
  void ShowLoadingScreen(const std::string& status, bool canCancel, std::function<void()> cancelCallback) override;
  void HideLoadingScreen() override;
  bool showingLoadingScreen() const override;
  void ShowToast(const std::string& message, float seconds, bool playSound) override;
};

}  // namespace zindle
