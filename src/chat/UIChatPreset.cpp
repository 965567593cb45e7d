/*
 * A button that keeps two texts apart: the label it shows and the chatPreset it raises when
 * pressed. UpdateData sets both together, and the click handler passes on only chatPreset.
 */
#include "chat/UIChatPreset.h"

#include "chat/filter/ChatPresetTexts.h"
#include "chat/filter/ChatText.h"
#include "engine/DrawnArt.h"

namespace zindle {

UIChatPreset::UIChatPreset(std::string name) : Button(std::move(name)) {
  SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(40, 60, 110), Color::RGBA8(250, 210, 90), 3, 16}));
  pressedScale = 0.95f;
  chatLabel = AddChild<Text>("ChatLabel", "", 24);
  chatLabel->Stretch({8, 4}, {8, 4});
  chatLabel->SetWrap(false);
  chatLabel->SetBestFit(true, 12);
}

void UIChatPreset::UpdateData(std::size_t index) {
  chatPreset = ChatText::EncodePreset(index);
  // An index without a text gives an empty label, though the encoded index is still stored.
  chatLabel->SetText(ChatPresetTexts::Text(index).value_or(""));
}

void UIChatPreset::UpdateData(const std::string& chatText) {
  chatPreset = chatText;
  chatLabel->SetText(chatText);
}

void UIChatPreset::OnPointerClick(PointerEvent& e) {
  Button::OnPointerClick(e);
  // The base class handles the press first; a button that is not interactable raises nothing.
  if (IsInteractable()) onButtonClick.Raise(chatPreset);
}

}  // namespace zindle
