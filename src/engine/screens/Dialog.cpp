/*
 * Builds and runs three overlays on one modal layer: a message box, a loading cover and a toast.
 * Show fills in the texts and picks the buttons, Open starts the fade-in, and a press goes through
 * Answer, which hands the result to DeliverAnswer either at once or after the fade-out.
 * showingDialog decides whether a press counts, and showSerial_, raised by Open, lets delayed work
 * notice that its dialog has been replaced. Wire has to run after the buttons are set. Part
 * pointers may be null, so their uses are guarded.
 */
#include "engine/screens/Dialog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/AudioClips.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/EffectPlayer.h"
#include "engine/Engine.h"
#include "engine/Tween.h"
#include "engine/screens/UIServices.h"

namespace zindle {

namespace {

// These names are the keys by which a pending call is cancelled. Answer and HideDialog schedule
// under the same first name, so the one CancelInvoke in Open covers both.
constexpr const char* kAnswerInvoke = "DialogAnswer";
constexpr const char* kHideToastInvoke = "HideToast";
constexpr const char* kLoadingCancelInvoke = "LoadingCancel";

void PlaySlide() { SoundManager::PlayOneShot(AudioClips::Slide, 1.0f); }

void Activate(Node* node, bool active) {
  if (node) node->SetActive(active);
}

// ---- the standard look

const Color kDim = Color::RGBA8(0, 0, 0, 150);
const Color kTextColor = Color::RGBA8(255, 255, 255);
const Color kTitleColor = Color::RGBA8(250, 210, 90);
const Color kYesColor = Color::RGBA8(70, 160, 90);
const Color kNoColor = Color::RGBA8(190, 70, 60);
const Color kOkColor = Color::RGBA8(60, 120, 200);

Image* AddDim(Node* parent, const std::string& name) {
  auto* dim = parent->AddChild<Image>(name);
  dim->Stretch();
  dim->SetColor(kDim);
  dim->SetRaycastTarget(true);  // the overlay is modal: nothing below takes touches
  return dim;
}

Text* AddText(Node* parent, const std::string& name, int size, Color color) {
  auto* text = parent->AddChild<Text>(name, std::string{}, size);
  text->SetColor(color);
  // A label lies over its button, so it must not take the touches meant for the button.
  text->SetRaycastTarget(false);
  return text;
}

// The label starts empty and its pointer goes out through `label`, so that the text can be set
// later; pass null when the text is not needed.
Button* AddButton(Node* parent, const std::string& name, Color color, Vec2 anchor, Vec2 position, Vec2 size,
                  Text** label) {
  auto* button = parent->AddChild<Button>(name);
  button->Place(anchor, position, size);
  button->SetArt(DrawnArt::RoundedRect(18, size));
  button->SetColor(color);
  button->pressedScale = 0.95f;
  auto* text = AddText(button, "Label", 30, kTextColor);
  text->Stretch({10, 4}, {10, 4});
  text->SetStyle(FontStyle::Bold);
  text->SetBestFit(true, 16);
  if (label) *label = text;
  return button;
}

}  // namespace

Dialog::Dialog(std::string name) : Node(std::move(name)) { Stretch(); }

// The parts are raw pointers to nodes owned by the tree under the returned Dialog, so they last as
// long as those children do. Texts stay empty here, apart from the cross, and are filled when
// something is shown.
std::unique_ptr<Node> Dialog::CreateDefault() {
  auto owned = std::make_unique<Dialog>();
  Dialog* d = owned.get();

  // Message dialog: a fading layer over a dim cover that holds the box.
  d->dialogScreenCanvasGroup = d->AddChild<Node>("DialogScreen");
  d->dialogScreenCanvasGroup->Stretch();
  d->dialogPanel = AddDim(d->dialogScreenCanvasGroup, "DialogPanel");
  d->dialogPanelAnimatorRect = d->dialogPanel->AddChild<Node>("DialogPanelAnimator");
  d->dialogPanelAnimatorRect->Place({0.5f, 0.5f}, {0, 0}, {680, 400});
  auto* box = d->dialogPanelAnimatorRect->AddChild<Image>("DialogBox");
  box->Stretch();
  box->SetArt(DrawnArt::Panel(PanelStyle{}, {680, 400}));
  box->SetRaycastTarget(true);
  d->title = AddText(box, "Title", 36, kTitleColor);
  d->title->Place({0.5f, 1}, {0, -50}, {620, 60});
  d->title->SetStyle(FontStyle::Bold);
  d->title->SetBestFit(true, 18);
  d->body = AddText(box, "Body", 28, kTextColor);
  d->body->Place({0.5f, 0.5f}, {0, 20}, {600, 170});
  d->body->SetBestFit(true, 14);
  // OK sits at x = 0 and yes/no at -150 and 150, all 240 wide. OK would therefore overlap both of
  // the others, which is why a dialog activates either OK or the yes/no pair, never all three.
  d->okButton = AddButton(box, "OkButton", kOkColor, {0.5f, 0}, {0, 70}, {240, 80}, &d->okButtonText);
  d->yesButton = AddButton(box, "YesButton", kYesColor, {0.5f, 0}, {-150, 70}, {240, 80}, &d->yesButtonText);
  d->noButton = AddButton(box, "NoButton", kNoColor, {0.5f, 0}, {150, 70}, {240, 80}, &d->noButtonText);
  Text* cross = nullptr;
  d->cancelButton = AddButton(box, "CancelButton", kNoColor, {1, 1}, {-10, -10}, {64, 64}, &cross);
  cross->SetText("X");

  // Loading overlay: dim cover, spinning wheel, status line; its cancel button stays hidden (the
  // back key cancels a cancellable overlay).
  d->loadingScreen = AddDim(d, "LoadingScreen");
  // Here the fading node and the node switched on and off are the same. The methods below still
  // treat them as two, since a template may set them apart.
  d->loadingScreenCanvasGroup = d->loadingScreen;
  auto* wheel = d->loadingScreen->AddChild<Image>("LoadingWheel");
  wheel->Place({0.5f, 0.5f}, {0, 40}, {110, 110});
  wheel->SetArt(DrawnArt::Ring(0.18f));
  wheel->SetColor(kTitleColor);
  d->loadingWheel = wheel;
  d->loadingText = AddText(d->loadingScreen, "LoadingText", 30, kTextColor);
  d->loadingText->Place({0.5f, 0.5f}, {0, -70}, {900, 80});
  d->cancelLoadingButton =
      AddButton(d->loadingScreen, "CancelLoadingButton", kNoColor, {0.5f, 0.5f}, {0, -170}, {220, 70}, nullptr);

  // Toast: a strip near the bottom that never takes touches.
  d->toastScreen = d->AddChild<Image>("ToastScreen");
  d->toastScreen->Place({0.5f, 0}, {0, 120}, {760, 120});
  static_cast<Image*>(d->toastScreen)->SetArt(DrawnArt::Panel(PanelStyle{}, {760, 120}));
  d->toastScreen->SetBlocksRaycasts(false);
  d->toastScreenCanvasGroup = d->toastScreen;
  d->toastText = AddText(d->toastScreen, "ToastText", 26, kTextColor);
  d->toastText->Stretch({20, 10}, {20, 10});
  d->toastText->SetBestFit(true, 12);

  d->Wire();
  // The overlays start inactive, to match showingDialog and showingLoading, which start false.
  d->dialogPanel->SetActive(false);
  d->loadingScreen->SetActive(false);
  d->toastScreen->SetActive(false);
  return owned;
}

// OK and yes share one handler, so a one-button dialog reports response = true when it is pressed.
void Dialog::Wire() {
  // The subscriptions live as long as the buttons: they are the dialog's own children.
  if (okButton) okButton->onClick.Subscribe([this] { OnButtonYes(); }).Release();
  if (yesButton) yesButton->onClick.Subscribe([this] { OnButtonYes(); }).Release();
  if (noButton) noButton->onClick.Subscribe([this] { OnButtonNo(); }).Release();
  // cancelButton is held as a plain Node. The cast gives null for a missing part or one that is
  // not a Button, and then no handler is attached.
  if (auto* cancel = dynamic_cast<Button*>(cancelButton))
    cancel->onClick.Subscribe([this] { CloseDialogWithCancelCallback(false); }).Release();
}

// The back key is listened to only while the layer is enabled; OnDisable drops the subscription,
// and the handler with it. Without a current engine there is no input to subscribe to.
void Dialog::OnEnable() {
  if (Engine* engine = Engine::CurrentOrNull())
    backKey_ = engine->Input().onBackKeyEvent.Subscribe([this] { HandleBack(); });
}

void Dialog::OnDisable() { backKey_.Reset(); }

// ---------------------------------------------------------------- message dialogs

void Dialog::Show(const std::string& titleText, const std::string& bodyText, const std::string& okText,
                  bool autoClose, bool keep) {
  keepDialog = keep;
  // Clears the buttons of the previous dialog and any loading overlay, so only the needed buttons
  // have to be switched on below. It also resets showingDialog, so the flag must be set after this
  // call.
  ForceHideDialog();
  showingDialog = true;
  // This form has no skip option; without the reset, the value of an earlier two-button dialog
  // would carry over.
  skipCallbackDelay = false;
  if (title) title->SetText(ToUpper(titleText));
  if (body) body->SetText(bodyText);
  if (okButtonText) okButtonText->SetText(okText);
  Activate(cancelButton, false);
  // A dialog that closes by itself shows no button at all.
  Activate(okButton, !autoClose);
  Open();
}

void Dialog::Show(const std::string& titleText, const std::string& bodyText, const std::string& yesText,
                  const std::string& noText, bool showCancelButton, bool skip, bool keep) {
  keepDialog = keep;
  ForceHideDialog();
  showingDialog = true;
  skipCallbackDelay = skip;
  if (title) title->SetText(ToUpper(titleText));
  if (body) body->SetText(bodyText);
  if (yesButtonText) yesButtonText->SetText(yesText);
  if (noButtonText) noButtonText->SetText(noText);
  Activate(cancelButton, showCancelButton);
  Activate(yesButton, true);
  Activate(noButton, true);
  Open();
}

void Dialog::Open() {
  // The new serial makes closes still scheduled for the previous dialog do nothing, and clearing
  // answering_ lets the new one take a press.
  ++showSerial_;
  answering_ = false;
  CancelInvoke(kAnswerInvoke);
  Node* layer = dialogScreenCanvasGroup ? dialogScreenCanvasGroup : this;
  layer->KillTweens();
  // Alpha goes to 0 before the panel is activated below, so the box does not flash up at full
  // strength before the fade.
  layer->SetAlpha(0);
  // The fade starts now, and with it the box drops in from above.
  Tweens::Alpha(layer, 0, 1, kFadeSeconds).SetEase(Ease::OutCirc);
  if (dialogPanelAnimatorRect) {
    dialogPanelAnimatorRect->KillTweens();
    // Parks the box 1000 units above its place while the panel is still hidden, so it is not seen
    // at rest before it drops.
    dialogPanelAnimatorRect->SetAnchoredPosition({0, 1000});
  }
  Activate(dialogPanel, true);
  if (dialogPanelAnimatorRect) NodeAnimations::Play(dialogPanelAnimatorRect, "DialogPanelAnimation");
}

// Only changes the look: showingDialog stays as it is and the panel stays active. Hiding for good
// is the work of ForceHideDialog, which the callers arrange.
void Dialog::FadeOutDialog() {
  Node* layer = dialogScreenCanvasGroup ? dialogScreenCanvasGroup : this;
  layer->KillTweens();
  Tweens::Alpha(layer, 1, 0, kFadeSeconds).SetEase(Ease::InCirc);
  if (dialogPanelAnimatorRect) {
    dialogPanelAnimatorRect->KillTweens();
    NodeAnimations::Play(dialogPanelAnimatorRect, "DialogPanelAnimationExit");
  }
}

void Dialog::OnButtonYes() { Answer(true); }
void Dialog::OnButtonNo() { Answer(false); }

// Turns a press into one answer. For a normal dialog, a press on yes at 0 s starts the fade and
// takes the callback; at 0.5 s DeliverAnswer hides the panel and calls cb(true, false). A kept
// dialog skips the sound, the fade and the answering_ guard, so each press reaches its callback.
void Dialog::Answer(bool yes) {
  if (!showingDialog) return;
  if (keepDialog) {
    ButtonCallback(yes);
    return;
  }
  if (answering_) return;  // the answer is on its way; a second press changes nothing
  answering_ = true;
  PlaySlide();
  // The answer is taken out of the dialog now, so a later cancel cannot answer it again.
  Callback cb = std::exchange(callback, nullptr);
  // Must be read before the callback can run, because the callback may show another dialog. If
  // this dialog is number 3 and the callback opens number 4, the check below sees 4 != 3 and
  // returns, so the new dialog is not faded out.
  const std::uint64_t serial = showSerial_;
  if (skipCallbackDelay) {
    DeliverAnswer(yes, cb, serial);
    if (showSerial_ != serial) return;  // the callback already put up the next dialog
    FadeOutDialog();
    return;
  }
  FadeOutDialog();
  Invoke(kAnswerInvoke, kFadeSeconds, [this, yes, cb, serial] { DeliverAnswer(yes, cb, serial); });
}

// Hides first and calls back second. The callback then finds showingDialog false and can show its
// own dialog through DialogBox, which drops requests while one is up; hiding afterwards would take
// that new dialog down.
void Dialog::DeliverAnswer(bool yes, const Callback& cb, std::uint64_t serial) {
  // Only this dialog is hidden: when something else took the layer meanwhile, it stays.
  if (!keepDialog && serial == showSerial_ && showingDialog) ForceHideDialog();
  if (cb) cb(yes, false);
}

// Answers without sound or fade. Answer comes here only for a kept dialog, so the first branch
// serves direct calls.
void Dialog::ButtonCallback(bool yes) {
  if (!keepDialog) {
    Callback cb = std::exchange(callback, nullptr);
    DeliverAnswer(yes, cb, showSerial_);
    return;
  }
  Callback cb = callback;  // a kept dialog answers every press
  // The local copy keeps the running function alive even if it shows another dialog and so
  // overwrites the member.
  if (cb) cb(yes, false);
}

// Hides the message and the loading overlay at once, without running a callback. The toast is left
// alone, and the serial does not change.
void Dialog::ForceHideDialog() {
  showingDialog = false;
  showingLoading = false;
  Activate(dialogPanel, false);
  Activate(okButton, false);
  Activate(yesButton, false);
  Activate(noButton, false);
  // Stops a running fade-out, whose completion would otherwise switch the overlay off later,
  // perhaps after it had been shown again.
  if (loadingScreenCanvasGroup) loadingScreenCanvasGroup->KillTweens();
  Activate(loadingScreen, false);
  UIServices::HideNativeAd();
}

// showingDialog stays true through the 0.5 s fade. The serial keeps the delayed hide from touching
// a dialog opened in the meantime.
void Dialog::HideDialog() {
  FadeOutDialog();
  const std::uint64_t serial = showSerial_;
  Invoke(kAnswerInvoke, kFadeSeconds, [this, serial] {
    if (serial == showSerial_ && showingDialog) ForceHideDialog();
  });
}

void Dialog::CloseDialogWithCancelCallback(bool forceClose) {
  // A kept dialog (a forced update, a reload after a data sync) is closed only by the code that
  // showed it, never by the back key.
  if (keepDialog && showingDialog && !forceClose) return;
  // Emptying the member first means the callback cannot be run again from here. After a press on a
  // normal dialog Answer has already taken it, so this finds null and reports nothing.
  Callback cb = std::exchange(callback, nullptr);
  if (forceClose) {
    ForceHideDialog();
  } else {
    HideDialog();
  }
  // (false, true) marks a cancel, whereas a press on no gives (false, false). Without forceClose
  // this runs while the fade is just starting and showingDialog is still true.
  if (cb) cb(false, true);
}

// ---------------------------------------------------------------- loading overlay

void Dialog::ShowLoading(const std::string& status, bool canCancel, std::function<void()> cancelCallback,
                         bool hideLoadingWheel) {
  // Has to come before the flags are set, since it resets showingLoading.
  ForceHideDialog();
  cancelLoadingScreenCallback = std::move(cancelCallback);
  showingLoading = true;
  canCancelLoadingScreen = canCancel;
  Activate(loadingWheel, !hideLoadingWheel);
  Activate(cancelLoadingButton, false);
  UpdateLoadingScreenText(status);
  Node* group = loadingScreenCanvasGroup ? loadingScreenCanvasGroup : loadingScreen;
  if (!group) return;
  group->KillTweens();
  group->SetAlpha(0);
  Tweens::Alpha(group, 0, 1, kFadeSeconds).SetEase(Ease::OutCirc);
  Activate(loadingScreen, true);
  if (loadingWheel && !hideLoadingWheel) {
    loadingWheel->KillTweens();
    loadingWheel->SetRotation(0);
    NodeAnimations::Play(loadingWheel, "LoadingWheel");
  }
}

void Dialog::HideLoading(bool quickHide) {
  // The flag falls at once, before the fade is over, so a ShowLoading during the fade counts as a
  // fresh one; it kills this tween and with it the late deactivation.
  showingLoading = false;
  Node* group = loadingScreenCanvasGroup ? loadingScreenCanvasGroup : loadingScreen;
  if (!group) return;
  group->KillTweens();
  if (quickHide) {
    Activate(loadingScreen, false);
    return;
  }
  // Fades from the present alpha, so hiding during the fade-in does not jump: at 0.4 it goes from
  // 0.4 to 0, still over 0.5 s.
  Tweens::Alpha(group, group->Alpha(), 0, kFadeSeconds).SetEase(Ease::InCirc).OnComplete([this] {
    Activate(loadingScreen, false);
  });
}

void Dialog::UpdateLoadingScreenText(const std::string& status) {
  if (loadingText) loadingText->SetText(status);
}

void Dialog::HandleBack() {
  if (!showingLoading || !canCancelLoadingScreen) return;
  canCancelLoadingScreen = false;
  HideLoading(false);
  auto cb = std::exchange(cancelLoadingScreenCallback, nullptr);
  // The delay equals the fade time, 0.5 s each, so the callback comes about when the overlay has
  // gone.
  if (cb) Invoke(kLoadingCancelInvoke, kLoadingCancelDelay, std::move(cb));
}

// ---------------------------------------------------------------- toast

std::string Dialog::FormatToastText(std::string_view message) {
  // A message with its own line breaks is returned unchanged, without the added blank at the end.
  if (message.find('\n') != std::string_view::npos || message.find('\r') != std::string_view::npos)
    return std::string(message);
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = message.find(' ', start);
    words.emplace_back(message.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    // Two blanks in a row give an empty word, which counts towards the five. An empty message
    // gives one empty word and so comes out as a single blank.
    start = blank + 1;
  }
  // Index 5 is the sixth word: "a b c d e f g" becomes "a b c d e ", a line break, then "f g ".
  if (words.size() > 5) words[5] = "\n" + words[5];
  std::string out;
  for (const auto& word : words) {
    out += word;
    out += ' ';
  }
  return out;
}

void Dialog::ShowToast(const std::string& message, float showDuration) {
  if (toastText) toastText->SetText(FormatToastText(message));
  Node* group = toastScreenCanvasGroup ? toastScreenCanvasGroup : toastScreen;
  if (group) {
    group->KillTweens();
    group->SetAlpha(0);
    Tweens::Alpha(group, 0, 1, kFadeSeconds).SetEase(Ease::OutCirc);
  }
  Activate(toastScreen, true);
  // Without this the timer of an earlier toast would cut the new one short. With 2 s toasts shown
  // at 0 s and 1.5 s, the second now begins to fade at 3.5 s instead of 2 s.
  CancelInvoke(kHideToastInvoke);
  // The duration counts from the start of the fade-in, so 2 s gives about 1.5 s at full alpha
  // before the fade-out. A negative value counts as 0.
  Invoke(kHideToastInvoke, std::max(0.0f, showDuration), [this] { HideToast(); });
}

void Dialog::HideToast() {
  Node* group = toastScreenCanvasGroup ? toastScreenCanvasGroup : toastScreen;
  if (!group) return;
  group->KillTweens();
  Tweens::Alpha(group, group->Alpha(), 0, kFadeSeconds).SetEase(Ease::InCirc).OnComplete([this] {
    Activate(toastScreen, false);
  });
}

// ---------------------------------------------------------------- text

std::string Dialog::ToUpper(std::string_view utf8) {
  // The result has as many bytes as the input, because each changed letter keeps its encoded
  // length; the reserve is therefore exact.
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    // Two-byte letters of Latin-1 and Latin Extended-A: à..þ (not ÷), ÿ, œ; the rest unchanged.
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // Joins five bits of the first byte and six of the second. For é, C3 A9 gives 0xE9, minus
      // 0x20 is 0xC9, written back as C3 89.
      char32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 0x20;
      else if (cp == 0xFF) cp = 0x178;
      else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
               cp != 0x17F) {
        // Pairs alternate capital/small; the run 0x139-0x148 and 0x179-0x17E start one later.
        const bool shifted = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
        // Outside the shifted runs the odd code is the small letter: ş 0x15F becomes 0x15E. Inside
        // them it is the even one: ź 0x17A becomes 0x179. The codes left out above have no capital
        // just below them; ı 0x131 would turn into İ 0x130, a different letter.
        if ((cp % 2 == 1) != shifted) cp -= 1;
      }
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
      i += 2;
      continue;
    }
    // Bytes of three- and four-byte characters, and stray or cut-off bytes, pass through one at a
    // time unchanged.
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

}  // namespace zindle
