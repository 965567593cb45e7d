/*
 * Keeps an editable line of UTF-8 text and draws it with three child nodes: the text, a
 * placeholder and a caret, all inside a clipping viewport. The text is stored as bytes while the
 * caret and the limit count code points, so each edit goes through utf8::ByteOffset to find where
 * to cut or insert. An edit changes text_ and caret_ first, then restarts the blink, calls Refresh
 * to bring the child nodes in line, and raises onValueChanged last. Focus requests go through the
 * engine's input system when there is an engine, and straight to OnFocusChanged when there is
 * none.
 */
#include "engine/InputField.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"

namespace zindle {

namespace utf8 {
namespace {
// Decodes one code point; false for an invalid sequence (then pos moves one byte).
bool Decode(const std::string& s, std::size_t& pos, char32_t& out) {
  // The lead byte gives the length, the first payload bits and min, the smallest code point that
  // needs that length. For C3 A9 that is len 2 and cp 3, and the loop below makes (3 << 6) | 0x29
  // = 0xE9.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int len = 0;
  char32_t cp = 0, min = 0;
  if (b0 < 0x80) {
    out = b0;
    ++pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  if (pos + len > s.size()) {
    ++pos;
    return false;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 would give 0, below min 0x80), values above the Unicode range
  // and surrogate halves. Only one byte is skipped, so a valid sequence that starts right after
  // the bad byte is still found.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += len;
  out = cp;
  return true;
}
}  // namespace

// Returns 0 at the end of the string but also for a NUL byte, so loops must test pos against the
// size and not the result.
char32_t Next(const std::string& s, std::size_t& pos) {
  char32_t cp = 0xFFFD;
  if (pos >= s.size()) return 0;
  if (!Decode(s, pos, cp)) return 0xFFFD;
  return cp;
}

std::size_t Length(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) Next(s, pos);
  return n;
}

std::size_t ByteOffset(const std::string& s, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < s.size(); ++i) Next(s, pos);
  return pos;
}

void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Sanitize(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    char32_t cp = 0;
    if (Decode(s, pos, cp)) out.append(s, start, pos - start);
  }
  return out;
}
}  // namespace utf8

namespace {
constexpr float kPadding = 12;
}

InputField::InputField(std::string name) : Image(std::move(name)) {
  SetSize({400, 64});
  SetCornerRadius(10);
  SetColor(Color::White());
  viewport_ = AddChild<Node>("TextArea");
  viewport_->Stretch({kPadding, 6}, {kPadding, 6});
  viewport_->SetClipsChildren(true);
  placeholder_ = viewport_->AddChild<Text>("Placeholder", "", 28);
  textNode_ = viewport_->AddChild<Text>("Text", "", 28);
  // Anchor and pivot both lie on the left edge, so x = 0 is the viewport's left edge and Refresh
  // can scroll the text with a negative x.
  for (Text* t : {placeholder_, textNode_}) {
    t->SetAnchors({0, 0}, {0, 1});
    t->SetPivot({0, 0.5f});
    t->SetSizeDelta({1000, 0});
    t->SetAnchoredPosition({});
    t->SetAlignment(HAlign::Left, VAlign::Middle);
    t->SetWrap(false);
  }
  textNode_->SetColor(Color::RGBA8(30, 30, 30));
  placeholder_->SetColor(Color::RGBA8(30, 30, 30, 110));
  placeholder_->SetStyle(FontStyle::Italic);
  caretNode_ = viewport_->AddChild<Image>("Caret");
  caretNode_->SetRaycastTarget(false);
  caretNode_->SetColor(Color::RGBA8(30, 30, 30));
  caretNode_->SetAnchor({0, 0.5f});
  caretNode_->SetPivot({0, 0.5f});
  caretNode_->SetActive(false);
  Refresh();
}

InputField::~InputField() = default;

// Without an engine the time stays 0, so the blink never advances and a focused caret is shown
// steadily.
double InputField::Now() const {
  Engine* e = Engine::CurrentOrNull();
  return e ? e->Time() : 0;
}

// Cleans before cutting, so the limit counts valid code points only. A focused field keeps its
// caret, clamped to the new end; an unfocused one moves it to the end. The event comes last, when
// text, caret and nodes already agree.
void InputField::SetText(std::string s, bool notify) {
  s = utf8::Sanitize(s);
  if (limit_ > 0 && utf8::Length(s) > limit_) s.resize(utf8::ByteOffset(s, limit_));
  const bool changed = s != text_;
  text_ = std::move(s);
  caret_ = std::min(caret_, utf8::Length(text_));
  if (!focused_) caret_ = utf8::Length(text_);
  Refresh();
  if (changed && notify) onValueChanged.Raise(text_);
}

void InputField::SetPlaceholder(std::string s) {
  placeholder_->SetText(std::move(s));
  Refresh();
}

void InputField::SetCharacterLimit(std::size_t n) {
  limit_ = n;
  // Setting the text to itself makes SetText cut it to the new limit, which also raises
  // onValueChanged.
  if (limit_ > 0 && utf8::Length(text_) > limit_) SetText(text_);
}

bool InputField::IsFocused() const { return focused_; }

void InputField::Focus() {
  if (Engine* e = Engine::CurrentOrNull()) {
    e->Input().SetFocus(this);
  } else {
    OnFocusChanged(true);
  }
}

void InputField::Blur() {
  if (Engine* e = Engine::CurrentOrNull(); e && e->Input().Focused() == this) {
    e->Input().SetFocus(nullptr);
  } else if (focused_) {
    OnFocusChanged(false);
  }
}

// Gaining focus is refused while the field is not interactable, but losing it is accepted
// regardless. A repeated state returns early, so onEndEdit is raised once for each loss of focus.
void InputField::OnFocusChanged(bool focused) {
  if (focused && !IsInteractable()) return;
  if (focused == focused_) return;
  focused_ = focused;
  blinkStart_ = Now();
  if (focused) caret_ = utf8::Length(text_);
  Refresh();
  if (!focused) onEndEdit.Raise(text_);
}

bool InputField::CaretVisible() const {
  if (!focused_) return false;
  // A rate of zero or below would break the fmod period. With 0.53 the caret shows for the first
  // 0.53 s of every 1.06 s after blinkStart_.
  const double rate = caretBlinkRate > 0 ? caretBlinkRate : 0.5;
  return std::fmod(Now() - blinkStart_, 2 * rate) < rate;
}

void InputField::OnPointerClick(PointerEvent&) {
  if (!IsInteractable()) return;
  if (!focused_) Focus();
  caret_ = utf8::Length(text_);
  blinkStart_ = Now();
  Refresh();
}

void InputField::Insert(const std::string& utf8in) {
  const std::string clean = utf8::Sanitize(utf8in);
  std::string added;
  std::size_t count = utf8::Length(text_), addedCount = 0;
  std::size_t pos = 0;
  while (pos < clean.size()) {
    const char32_t cp = utf8::Next(clean, pos);
    if (cp < 0x20 || cp == 0x7F) continue;  // control characters are not text
    if (validator_ && !validator_(cp)) continue;
    // Rejected characters do not use up the limit, and what fitted is kept: with limit 5 and 3
    // code points present, "abcd" adds "ab".
    if (limit_ > 0 && count >= limit_) break;
    utf8::Append(added, cp);
    ++count;
    ++addedCount;
  }
  if (added.empty()) return;
  // The caret must still have its old value here, as it picks the insertion point; it then moves
  // past the new code points.
  text_.insert(utf8::ByteOffset(text_, caret_), added);
  caret_ += addedCount;
  blinkStart_ = Now();
  Refresh();
  onValueChanged.Raise(text_);
}

void InputField::OnTextInput(const std::string& s) {
  if (!focused_ || !IsInteractable()) return;
  Insert(s);
}

void InputField::OnKeyDown(SDL_Keycode key) {
  if (!focused_ || !IsInteractable()) return;
  const std::size_t len = utf8::Length(text_);
  bool changed = false;
  switch (key) {
    case SDLK_BACKSPACE:
      if (caret_ > 0) {
        // Both offsets are taken before the erase, so a character of several bytes goes as a
        // whole.
        const std::size_t from = utf8::ByteOffset(text_, caret_ - 1), to = utf8::ByteOffset(text_, caret_);
        text_.erase(from, to - from);
        --caret_;
        changed = true;
      }
      break;
    case SDLK_DELETE:
      if (caret_ < len) {
        const std::size_t from = utf8::ByteOffset(text_, caret_), to = utf8::ByteOffset(text_, caret_ + 1);
        text_.erase(from, to - from);
        changed = true;
      }
      break;
    case SDLK_LEFT:
      if (caret_ > 0) --caret_;
      break;
    case SDLK_RIGHT:
      if (caret_ < len) ++caret_;
      break;
    case SDLK_HOME:
      caret_ = 0;
      break;
    case SDLK_END:
      caret_ = len;
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // Submit handlers run before the field gives up focus.
      onSubmit.Raise(text_);
      Blur();
      return;
    default:
      return;
  }
  blinkStart_ = Now();
  Refresh();
  if (changed) onValueChanged.Raise(text_);
}

void InputField::Refresh() {
  textNode_->SetText(text_);
  placeholder_->SetActive(text_.empty());
  const float viewW = viewport_->Size().x;
  const float caretX = textNode_->CaretX(caret_);
  // Keep the caret in view: the text slides left once it is longer than the field.
  float shift = 0;
  // Three pixels stay free at the right for the caret. At the initial width the viewport is 400 -
  // 24 = 376 wide, so a caret at 500 gives a shift of 127 and is drawn at 373.
  if (caretX > viewW - 3) shift = caretX - (viewW - 3);
  textNode_->SetAnchoredPosition({-shift, 0});
  caretNode_->SetSize({2, static_cast<float>(textNode_->DrawnFontSize()) * 1.15f});
  caretNode_->SetAnchoredPosition({caretX - shift, 0});
  caretNode_->SetActive(CaretVisible());
}

void InputField::Update(double) {
  caretNode_->SetActive(CaretVisible());
  // An ancestor can turn interaction off without calling the field, so this is polled each update.
  if (focused_ && !IsInteractable()) Blur();
}

void InputField::OnDisable() {
  if (focused_) Blur();
}

}  // namespace zindle
