/*
 * Cleans, trims, measures and cuts typed chat, and writes and reads the preset marker. The text
 * functions decode UTF-8 into ICU's UTF-16 strings and step by code point, so a character outside
 * the basic plane is never split.
 */
#include "chat/filter/ChatText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>

namespace zindle {

namespace {

// The hex escape ends at the "p" only because that is no hex digit; a prefix starting with a to f
// would be read as part of the escape.
constexpr std::string_view kPresetPrefix = "\x01preset:";

// ASCII has to be accepted first: the digits, '#' and '*' carry the Emoji_Component property and
// would be refused further down.
bool Allowed(UChar32 c, const ChatText::GlyphCheck& canDraw) {
  if (c >= 0x20 && c < 0x7F) return true;  // printable ASCII, as the game always took it
  if (c < 0xA0) return false;              // C0/C1 controls, DEL
  if (c == 0xFFFD) return false;           // what invalid UTF-8 decodes to
  if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
      u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) || u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR) ||
      u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) || u_hasBinaryProperty(c, UCHAR_EMOJI_COMPONENT))
    return false;
  switch (static_cast<UCharCategory>(u_charType(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      break;
  }
  // The font is asked last, so it can narrow the set but never let a refused character back in.
  return !canDraw || canDraw(static_cast<char32_t>(c));
}

icu::UnicodeString Decode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

}  // namespace

std::string ChatText::RemoveEmojis(std::string_view text, const GlyphCheck& canDraw) {
  const icu::UnicodeString s = Decode(text);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const UChar32 c = s.char32At(i);
    if (Allowed(c, canDraw)) kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

std::string ChatText::Trim(std::string_view text) {
  const icu::UnicodeString s = Decode(text);
  int32_t begin = 0;
  int32_t end = s.length();
  while (begin < end && u_isUWhiteSpace(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
  while (end > begin) {
    // Steps back a whole code point, which may be two UTF-16 units.
    const int32_t prev = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(prev))) break;
    end = prev;
  }
  std::string out;
  s.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

std::size_t ChatText::Length(std::string_view text) {
  const icu::UnicodeString s = Decode(text);
  return static_cast<std::size_t>(s.countChar32());
}

std::string ChatText::Truncate(std::string_view text, std::size_t maxChars) {
  const icu::UnicodeString s = Decode(text);
  // The limit is capped before the cast so that a huge maxChars cannot turn negative. moveIndex32
  // stops at the end of a shorter text.
  const int32_t end = s.moveIndex32(0, static_cast<int32_t>(std::min<std::size_t>(maxChars, 1u << 30)));
  std::string out;
  s.tempSubStringBetween(0, end).toUTF8String(out);
  return out;
}

std::string ChatText::EncodePreset(std::size_t index) { return std::string(kPresetPrefix) + std::to_string(index); }

std::optional<std::size_t> ChatText::DecodePreset(std::string_view message) {
  if (!message.starts_with(kPresetPrefix)) return std::nullopt;
  const std::string_view digits = message.substr(kPresetPrefix.size());
  // At most four digits, so 9999 is the highest index that can be read back.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  std::size_t index = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The whole rest must be a number: for "12a" from_chars stops at the "a" and the message is
  // refused.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return index;
}

}  // namespace zindle
