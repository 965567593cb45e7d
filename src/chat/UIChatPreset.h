#pragma once
// One preset button of the chat window: shows its line in this device's language and, when
// pressed, raises the class-wide onButtonClick with the line's wire form (its index), so every
// reader sees it in their own language.
#include <cstddef>
#include <string>

#include "engine/Button.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class UIChatPreset final : public Button {
 public:
  explicit UIChatPreset(std::string name = "UIChatPreset");

  static inline Event<std::string> onButtonClick;

  // Shows preset `index` and sends its marker.
  void UpdateData(std::size_t index);
  // Shows `chatText` and sends it as it is.
  void UpdateData(const std::string& chatText);
  void OnPointerClick(PointerEvent& e) override;

  Text* chatLabel = nullptr;
  std::string chatPreset;
};

}  // namespace zindle
