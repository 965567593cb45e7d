#pragma once
// What typed chat may contain, and the marker that carries a preset line. Typed text keeps the
// letters, marks, digits, punctuation, symbols and spaces of any script the font can draw; it
// loses emoji, control and format characters, and characters the font lacks. A preset line
// travels as its index behind a control character, which typed text can never contain, so every
// reader shows the line in their own language.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

class ChatText {
 public:
  // Longest chat line, in characters.
  static constexpr std::size_t kMaxMessageLength = 200;

  using GlyphCheck = std::function<bool(char32_t)>;
  // `text` without the characters typed chat may not hold; `canDraw` (when given) tells which
  // characters beyond ASCII the font has. Invalid UTF-8 is dropped.
  static std::string RemoveEmojis(std::string_view text, const GlyphCheck& canDraw = {});
  // White space removed at both ends (any Unicode white space).
  static std::string Trim(std::string_view text);
  // Characters (code points) in valid UTF-8 `text`.
  static std::size_t Length(std::string_view text);
  // The first `maxChars` characters of `text`.
  static std::string Truncate(std::string_view text, std::size_t maxChars);

  // The wire form of preset line `index`, and back; none for anything that is not one.
  static std::string EncodePreset(std::size_t index);
  static std::optional<std::size_t> DecodePreset(std::string_view message);
};

}  // namespace zindle
