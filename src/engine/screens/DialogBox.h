#pragma once
// DialogBox: the static front through which every layer shows messages, questions, the loading
// overlay and toasts. A scene puts one DialogBox node on top of its panels; the last one created
// is the front (when it goes, the one before it takes over again). Its Dialog is built from the
// template on first use, under the front node. With no front every call does nothing.
//
// A dialog asked for while another one shows is dropped, and its callback never runs.
#include <functional>
#include <memory>
#include <string>

#include "engine/Node.h"
#include "engine/screens/Dialog.h"

namespace zindle {

class DialogBox : public Node {
 public:
  using Template = std::function<std::unique_ptr<Node>()>;

  // `dialogTemplate` builds the dialog layer; Dialog::CreateDefault when not given.
  explicit DialogBox(Template dialogTemplate = {}, std::string name = "DialogBox");
  ~DialogBox() override;

  // The front, or null.
  static DialogBox* mInst();
  // The front's Dialog, built on first use; null without a front or when the template made none.
  static Dialog* mBox();
  Node* mChild() const { return child_.Get(); }

  static constexpr double kAutoCloseSeconds = 2.0;

  // One-button dialog. `closeDelay` is accepted for callers' sake; an auto-closing dialog always
  // closes after kAutoCloseSeconds.
  static void Show(const std::string& title, const std::string& body, const std::string& ok,
                   Dialog::Callback callback = {}, bool showNativeAd = false, bool autoClose = false,
                   float closeDelay = 2.0f, bool keepDialog = false);
  // Two-button dialog.
  static void Show(const std::string& title, const std::string& body, const std::string& yes,
                   const std::string& no, Dialog::Callback callback, bool showNativeAd = false,
                   bool showCancelButton = false, bool skipCallbackDelay = false, bool keepDialog = false);
  static void ShowLoadingScreen(const std::string& status, bool canCancel = false,
                                std::function<void()> cancelCallback = {}, bool showNativeAd = false,
                                bool hideLoadingWheel = false);
  static void HideLoadingScreen(bool quickHide = false);
  static void ShowToastMessage(const std::string& message, float showDuration = 2.0f, bool playSFX = true);
  static void CloseDialogWithCancelCallback();
  static void ForceCloseDialogWithCancelCallback();
  static void HideDialogIfAutoCloseEnabled();

  static bool showingDialog();
  static bool showingLoadingScreen();

 protected:
  void OnDestroy() override;

 private:
  Dialog* Box();
  Template template_;
  NodeHandle<> child_;
  NodeHandle<Dialog> box_;
  bool built_ = false;
};

}  // namespace zindle
