/*
 * Drives the content of the chat window. Start fills the preset buttons in a random room, and
 * Init, called on each opening, switches to the typed chat in a private one. While the panel is
 * enabled, the event shared by the preset buttons leads to OnChatPresetButtonClick, which hands
 * the text to the room link.
 */
#include "chat/UIChatPanel.h"

#include "chat/ChatRoomLink.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "engine/screens/DialogBox.h"
#include "table/GameSceneUIController.h"

namespace zindle {

UIChatPanel::UIChatPanel(GameSceneUIController* hud) : Node("UIChatPanel"), hud_(hud) { Stretch(); }

void UIChatPanel::Start() {
  // Filled in every play mode, before the return that limits the buttons to random rooms.
  chatPreset = GameData::Current().chatPresets;
  if (Game::playMode() != PlayModes::OnlineRandom) return;
  if (_presetChatPanel) _presetChatPanel->SetActive(true);
  if (_typedChatPanel) _typedChatPanel->SetActive(false);
  if (!chatPanelParentRect || !chatButtonPreset) return;
  // Two columns under the parent, in list order, each the size of the template.
  const Vec2 size = chatButtonPreset->Size();
  constexpr float kGap = 14;
  for (std::size_t i = 0; i < chatPreset.size(); ++i) {
    auto* button = chatPanelParentRect->AddChild<UIChatPreset>("ChatPreset" + std::to_string(i));
    const float column = static_cast<float>(i % 2);
    const float row = static_cast<float>(i / 2);
    // The anchor is the parent's top left corner and positions are centres. With a 335 by 86
    // template, button 3 is in column 1, row 1, at x = 167.5 + 349 = 516.5 and y = -43 - 100 =
    // -143.
    button->Place({0, 1}, {size.x / 2 + column * (size.x + kGap), -size.y / 2 - row * (size.y + kGap)}, size);
    button->UpdateData(i);
    presetButtons_.push_back(button);
  }
}

void UIChatPanel::Init() {
  if (Game::playMode() != PlayModes::OnlinePrivate) return;
  if (_presetChatPanel) _presetChatPanel->SetActive(false);
  if (_typedChatPanel) _typedChatPanel->SetActive(true);
}

void UIChatPanel::OnEnable() {
  events_ += UIChatPreset::onButtonClick.Subscribe([this](const std::string& text) { OnChatPresetButtonClick(text); });
}

// The event is static and can outlive this panel, whose pointer the handler holds, so the
// subscription has to end here.
void UIChatPanel::OnDisable() { events_.Clear(); }

void UIChatPanel::OnChatPresetButtonClick(const std::string& chatText) {
  if (hud_) hud_->CloseChatWindow();
  DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::MESSAGESENT), 2.0f);
  // Presets are the game's own lines: sent as they are, unfiltered.
  if (ChatRoomLink* room = ChatRoomLink::Instance()) room->SendMessageToRoomChat(chatText);
}

}  // namespace zindle
