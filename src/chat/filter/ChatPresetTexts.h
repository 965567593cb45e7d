#pragma once
// The preset lines of the chat in the reader's language. The designer settings hold the lines
// (`chatPresets`, English); assets/chat/preset-translations.json holds their translations, by
// the English line, so a reworded line simply shows in English until it is translated. A preset
// travels as its index (ChatText::EncodePreset), so
// each device shows it in its own language.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

class ChatPresetTexts {
 public:
  static std::size_t Count();
  static std::string TranslationsFile();
  // Line `index` in the current language (the designer's text where it has no translation);
  // none past the list.
  static std::optional<std::string> Text(std::size_t index);
  // How a received chat message reads: a preset marker becomes its line, typed text stays as it
  // is; none for a marker of a preset this device does not have.
  static std::optional<std::string> DisplayText(std::string_view message);
};

}  // namespace zindle
