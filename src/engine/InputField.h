#pragma once
// A one-line text input: click to focus, type (UTF-8 from SDL_TEXTINPUT), Backspace removes one
// code point before the caret, Delete one after it, Left/Right/Home/End move the caret, Enter
// submits. A blinking caret shows where text goes; a placeholder shows while empty. The length
// limit counts code points; text pasted beyond it is cut at a code point boundary.
#include <functional>
#include <string>

#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class InputField : public Image, public PointerClickHandler, public TextInputHandler {
 public:
  explicit InputField(std::string name = {});
  ~InputField() override;

  const std::string& GetText() const { return text_; }
  // Replaces the text (cut to the limit, invalid UTF-8 dropped); raises onValueChanged when notify.
  void SetText(std::string utf8, bool notify = true);
  void SetPlaceholder(std::string utf8);
  // 0 = no limit.
  void SetCharacterLimit(std::size_t codePoints);
  std::size_t CharacterLimit() const { return limit_; }
  // Accept only characters for which this returns true (null: everything printable).
  void SetValidator(std::function<bool(char32_t)> accept) { validator_ = std::move(accept); }
  std::size_t CaretPosition() const { return caret_; }  // in code points
  bool IsFocused() const;
  void Focus();
  void Blur();
  bool IsInteractable() const { return interactableSelf_ && InteractableInHierarchy(); }
  void SetFieldInteractable(bool v) { interactableSelf_ = v; }
  // Whether the caret is drawn at this moment of the blink.
  bool CaretVisible() const;

  Text* TextComponent() const { return textNode_; }
  Text* Placeholder() const { return placeholder_; }
  Image* Caret() const { return caretNode_; }
  double caretBlinkRate = 0.53;  // seconds per half period

  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;
  Event<const std::string&> onSubmit;

  void OnPointerClick(PointerEvent& e) override;
  void OnTextInput(const std::string& utf8) override;
  void OnKeyDown(SDL_Keycode key) override;
  void OnFocusChanged(bool focused) override;

 protected:
  void Update(double dt) override;
  void OnDisable() override;

 private:
  void Refresh();
  void Insert(const std::string& utf8);
  double Now() const;

  std::string text_;
  std::size_t caret_ = 0;  // code points
  std::size_t limit_ = 0;
  std::function<bool(char32_t)> validator_;
  bool interactableSelf_ = true;
  bool focused_ = false;
  double blinkStart_ = 0;
  Node* viewport_ = nullptr;
  Text* textNode_ = nullptr;
  Text* placeholder_ = nullptr;
  Image* caretNode_ = nullptr;
};

// UTF-8 helpers shared by text nodes.
namespace utf8 {
// Number of code points; invalid bytes count as one each.
std::size_t Length(const std::string& s);
// Byte offset of code point `index` (s.size() when past the end).
std::size_t ByteOffset(const std::string& s, std::size_t index);
// Decodes the next code point at byte `pos`, advancing it; U+FFFD for invalid bytes.
char32_t Next(const std::string& s, std::size_t& pos);
void Append(std::string& out, char32_t cp);
// Drops invalid sequences.
std::string Sanitize(const std::string& s);
}  // namespace utf8

}  // namespace zindle
