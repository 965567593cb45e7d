#pragma once
// Dialog: the modal layer over every panel of a scene — a message with one (OK) or two (yes/no)
// buttons, a full-screen loading overlay with a spinning wheel, and a short toast. It is built
// once from its template (CreateDefault lays out the standard look) and driven through the static
// front DialogBox. The layer has its own state (showingDialog, showingLoading) and never takes the
// screens' transition lock.
//
// Answers: a dialog's callback runs at most once per dialog (a keepDialog dialog excepted, which
// answers every press and stays): a second press during the fade-out, or a cancel after a press,
// is ignored. A callback may show the next dialog; the fading one never hides its successor.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class Dialog : public Node {
 public:
  // (response, didCancel)
  using Callback = std::function<void(bool response, bool didCancel)>;

  explicit Dialog(std::string name = "Dialog");

  // The standard dialog layer, laid out for the design area; the template DialogBox uses unless
  // it is given another.
  static std::unique_ptr<Node> CreateDefault();

  // ---- parts (set by the template)
  Text* title = nullptr;
  Text* body = nullptr;
  Text* okButtonText = nullptr;
  Text* yesButtonText = nullptr;
  Text* noButtonText = nullptr;
  Text* loadingText = nullptr;
  Text* toastText = nullptr;
  Button* okButton = nullptr;
  Button* yesButton = nullptr;
  Button* noButton = nullptr;
  Button* cancelLoadingButton = nullptr;
  Node* dialogPanel = nullptr;
  Node* loadingScreen = nullptr;
  Node* toastScreen = nullptr;
  Node* cancelButton = nullptr;
  Node* loadingWheel = nullptr;
  Node* dialogScreenCanvasGroup = nullptr;
  Node* loadingScreenCanvasGroup = nullptr;
  Node* toastScreenCanvasGroup = nullptr;
  Node* dialogPanelAnimatorRect = nullptr;
  // Connects the buttons to the answers; the template calls it once the parts are set.
  void Wire();

  // ---- state
  Callback callback;
  bool showingDialog = false;
  bool showingLoading = false;
  bool skipCallbackDelay = false;
  bool canCancelLoadingScreen = false;
  std::function<void()> cancelLoadingScreenCallback;
  bool keepDialog = false;
  // Counts dialogs shown, so that delayed work can tell whether its dialog is still the one up.
  std::uint64_t ShowSerial() const { return showSerial_; }

  static constexpr double kFadeSeconds = 0.5;
  static constexpr double kLoadingCancelDelay = 0.5;

  void Show(const std::string& titleText, const std::string& bodyText, const std::string& okText, bool autoClose,
            bool keepDialog);
  void Show(const std::string& titleText, const std::string& bodyText, const std::string& yesText,
            const std::string& noText, bool showCancelButton, bool skipCallbackDelay, bool keepDialog);
  void OnButtonYes();
  void OnButtonNo();
  void ButtonCallback(bool yes);
  void ForceHideDialog();
  void HideDialog();
  void CloseDialogWithCancelCallback(bool forceClose);

  void ShowLoading(const std::string& status, bool canCancel, std::function<void()> cancelCallback,
                   bool hideLoadingWheel);
  void HideLoading(bool quickHide);
  void UpdateLoadingScreenText(const std::string& status);

  void ShowToast(const std::string& message, float showDuration);
  void HideToast();
  // What the toast shows for a message: without line breaks, a break goes before the sixth word
  // and every word is followed by one blank.
  static std::string FormatToastText(std::string_view message);

  // The back key: cancels a cancellable loading overlay (its callback runs 0.5 s later, once).
  void HandleBack();

  // Title case of the dialog: upper case, for the letters of the game's six languages.
  static std::string ToUpper(std::string_view utf8);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Open();
  void FadeOutDialog();
  void Answer(bool yes);
  void DeliverAnswer(bool yes, const Callback& cb, std::uint64_t serial);

  std::uint64_t showSerial_ = 0;
  bool answering_ = false;
  Subscription backKey_;
};

}  // namespace zindle
