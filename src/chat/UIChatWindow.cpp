/*
 * Builds the chat window from nodes and connects it to the HUD. The constructor lays out the frame
 * with both the preset and the typed panel, and AttachTo then registers the window and creates the
 * UIChatPopup that handles the log. The popup is a child of the HUD, not of the window, so it
 * keeps receiving lines while the window is inactive. Its label, scroll list and field still
 * belong to the window and are handed to it as pointers.
 */
#include "chat/UIChatWindow.h"

#include "chat/filter/ChatText.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "engine/DrawnArt.h"
#include "engine/Image.h"
#include "table/GameSceneUIController.h"

namespace zindle {

namespace {
const PanelStyle kButtonStyle{Color::RGBA8(40, 60, 110), Color::RGBA8(250, 210, 90), 3, 16};

Button* MakeButton(Node* parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, const std::string& label) {
  auto* button = parent->AddChild<Button>(name);
  button->Place(anchor, pos, size);
  button->SetArt(DrawnArt::Panel(kButtonStyle));
  button->pressedScale = 0.94f;
  auto* text = button->AddChild<Text>("Label", label, 24);
  text->Stretch({6, 4}, {6, 4});
  text->SetWrap(false);
  text->SetBestFit(true, 10);
  return button;
}
}  // namespace

UIChatWindow::UIChatWindow(GameSceneUIController* hud) : UIWindow(UIWindows::ChatWindow, "ChatWindow"), hud_(hud) {
  Stretch();
  // Entry and exit share one point, so the panel leaves to where it came from.
  panelEntryPos = {0, -800};
  panelExitPos = {0, -800};
  auto* cover = AddChild<Image>("Cover");
  cover->Stretch();
  cover->SetColor(Color(0, 0, 0, 0.45f));
  // The cover spans the whole window and takes pointer hits, so presses beside the frame land on
  // it.
  cover->SetRaycastTarget(true);
  auto* frame = AddChild<Image>("Frame");
  frame->Place({0.5f, 0.5f}, {0, 0}, {760, 540});
  frame->SetArt(DrawnArt::Panel(PanelStyle{}, {760, 540}));
  SetRect(frame);

  chatPanel_ = frame->AddChild<UIChatPanel>(hud);

  // Preset lines (random rooms).
  auto* presets = chatPanel_->AddChild<Node>("PresetChatPanel");
  // Leaves 700 by 420 of the 760 by 540 frame. Two columns need 335 + 14 + 335 = 684 and four rows
  // 4 * 86 + 3 * 14 = 386, so eight presets fit; a fifth row would need 486.
  presets->Stretch({30, 30}, {30, 90});
  chatPanel_->_presetChatPanel = presets;
  chatPanel_->chatPanelParentRect = presets;
  chatPanel_->chatButtonPreset = presets->AddChild<UIChatPreset>("ChatButtonPreset");
  chatPanel_->chatButtonPreset->Place({0, 1}, {0, 0}, {335, 86});
  // The template stays inactive; UIChatPanel::Start only reads its size, so a change of the size
  // here moves all the buttons.
  chatPanel_->chatButtonPreset->SetActive(false);

  // Typed chat (private rooms).
  auto* typed = chatPanel_->AddChild<Node>("TypedChatPanel");
  typed->Stretch({24, 24}, {24, 80});
  chatPanel_->_typedChatPanel = typed;
  chatPanel_->_typedChatLabel = typed->AddChild<Text>("TypedChatLabel", Game::GetLocTxt(LKeys::ENTERCHATTEXT), 22);
  chatPanel_->_typedChatLabel->Place({0.5f, 0}, {0, 92}, {600, 28});
  auto* scroll = typed->AddChild<ScrollList>("ChatLog");
  scroll->Place({0.5f, 1}, {0, -165}, {712, 330});
  scroll->SetColor(Color::RGBA8(14, 24, 44));
  auto* log = scroll->Content()->AddChild<Text>("ChatWindowMessageLabel", "", 22);
  // The height is only a start value, which UIChatPopup::RefreshUI replaces with the measured one;
  // the width of 690 is kept.
  log->SetSize({690, 10});
  // Needed for the align and color tags that the popup writes into the log.
  log->SetRichText(true);
  log->SetAlignment(HAlign::Left, VAlign::Top);
  auto* field = typed->AddChild<InputField>("ChatInputField");
  field->Place({0, 0}, {290, 40}, {580, 56});
  field->SetCharacterLimit(ChatText::kMaxMessageLength);
  field->SetPlaceholder(Game::GetLocTxt(LKeys::ENTERCHATTEXT));
  sendButton_ = MakeButton(typed, "ChatSendButton", {1, 0}, {-60, 40}, {112, 56}, "\u27A4");
  // The typed panel starts hidden in every mode; UIChatPanel::Init shows it when the window opens
  // in a private room.
  typed->SetActive(false);
  presets->SetActive(Game::playMode() == PlayModes::OnlineRandom);

  closeButton_ = MakeButton(frame, "ChatCloseButton", {1, 1}, {-40, -40}, {56, 56}, "X");
  // Release gives up the subscription handle, so the handler stays without being held in a bag.
  // After DetachFromHud the pointer is null and a press does nothing.
  closeButton_->onClick.Subscribe([this] {
    if (hud_) hud_->CloseChatWindow();
  }).Release();
}

// The window is a child of the HUD and goes with it; the HUD is already being taken down here.
UIChatWindow::~UIChatWindow() = default;

UIChatWindow* UIChatWindow::AttachTo(GameSceneUIController& hud) {
  auto* window = hud.AddChild<UIChatWindow>(&hud);
  window->SetActive(false);
  hud.AddWindow(window);
  hud.SetChat(window);

  // The log lives on while the window is closed.
  auto* popup = hud.AddChild<UIChatPopup>();
  window->chatPopUp_ = popup;
  popup->chatPopUpRoot = window;
  // Found by type, so a second scroll list, text or input field in the window could be picked up
  // instead. The window and its typed panel are already inactive here, so the search has to reach
  // inactive nodes as well.
  popup->chatWindowMessageLabel = window->FindDescendantOfType<ScrollList>()->Content()->FindDescendantOfType<Text>();
  popup->resetScroll = window->FindDescendantOfType<ScrollList>();
  popup->SetInputField(window->FindDescendantOfType<InputField>());
  window->sendButton_->onClick.Subscribe([popup] {
    // The button sends the field's current text through the same path as the field's own submit
    // event.
    if (popup->inputField) popup->SubmitMessage(popup->inputField->GetText());
  }).Release();
  // A HUD without a chat button gets no mark; the popup's icon pointer then stays null, which it
  // tests before each use.
  if (Button* chatButton = hud.chatButton()) {
    auto* mark = chatButton->AddChild<Image>("MessageNotification");
    mark->Place({1, 1}, {-6, -6}, {22, 22});
    mark->SetArt(DrawnArt::Ring());
    mark->SetColor(Color::RGBA8(235, 60, 60));
    mark->SetActive(false);
    popup->messageNotificationIcon = mark;
  }
  return window;
}

// Needed on every opening, because Init is what brings up the typed panel in a private room.
void UIChatWindow::OnChatWindowOpened() { chatPanel_->Init(); }

void UIChatWindow::CloseChatBNotification() {
  if (chatPopUp_) chatPopUp_->CloseChatBNotification();
}

}  // namespace zindle
