#pragma once
// BackendUi: what the backend services show the player or ask of the app. The dialog framework,
// the screens and the platform's URL and quit calls live in the upper layers; the app implements
// this interface with them and hands it to BackendManager and GameRedirectSystem. Titles, texts
// and button labels are localisation keys.
#include <functional>
#include <string>

#include "core/LKeys.h"

namespace zindle {

struct OneButtonDialog {
  LKeys title{};
  LKeys body{};
  LKeys ok = LKeys::OK;
  bool keepDialog = false;   // stays open after the button; every press answers again
  std::function<void()> onOk;
};

struct TwoButtonDialog {
  LKeys title{};
  LKeys body{};
  LKeys yes = LKeys::OK;
  LKeys no = LKeys::CANCEL;
  bool showCancelButton = false;
  // (yes, cancelled): the player chose yes or no, or closed the dialog without choosing.
  std::function<void(bool yes, bool cancelled)> onAnswer;
};

class BackendUi {
 public:
  virtual ~BackendUi() = default;
  virtual void ShowDialog(OneButtonDialog dialog) = 0;
  virtual void ShowDialog(TwoButtonDialog dialog) = 0;
  virtual void HideLoadingScreen() = 0;
  // The status line of the splash screen ("logging in").
  virtual void ShowSplashStatus(LKeys status) = 0;
  virtual void ShowLoginScreen() = 0;
  virtual void QuitApplication() = 0;
  virtual void OpenURL(const std::string& url) = 0;
};

}  // namespace zindle
