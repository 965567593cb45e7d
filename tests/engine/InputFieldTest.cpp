/*
 * Drives a text field through injected clicks, text and keys, and checks its text, caret, events
 * and scrolling; a last test checks the UTF-8 helpers alone. Typed text goes through the input
 * system, so it reaches the field while the field has focus and is lost otherwise. Caret positions
 * and the length limit count code points, while the stored string is UTF-8 bytes.
 */
#include "engine/InputField.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

class InputFieldTest : public EngineTest {
 protected:
  InputFieldTest() {
    field = Stage().AddChild<InputField>("Name");
    field->Place({0.5f, 0.5f}, {0, 0}, {400, 64});
  }
  void Type(const std::string& s) { Input().InjectTextInput(s); }
  void Key(SDL_Keycode k) { Input().InjectKeyDown(k); }
  InputField* field;
};

TEST_F(InputFieldTest, ClickFocusesAndTypedUtf8GoesInAtTheCaret) {
  Type("ignored");  // not focused yet
  EXPECT_EQ(field->GetText(), "");
  Input().InjectClick(field->WorldPosition());
  EXPECT_TRUE(field->IsFocused());
  std::vector<std::string> changes;
  auto sub = field->onValueChanged.Subscribe([&](const std::string& s) { changes.push_back(s); });
  Type("Zoë");
  Type("日本");
  EXPECT_EQ(field->GetText(), "Zoë日本");
  // Z, o, ë, 日 and 本 are five code points but ten bytes (1 + 1 + 2 + 3 + 3), so a byte count would
  // show here.
  EXPECT_EQ(field->CaretPosition(), 5u);
  Key(SDLK_BACKSPACE);  // one code point, not one byte
  EXPECT_EQ(field->GetText(), "Zoë日");
  // The caret steps from 4 to 3, so the backspace removes ë from the middle and leaves 日 after the
  // caret.
  Key(SDLK_LEFT);
  Key(SDLK_BACKSPACE);
  EXPECT_EQ(field->GetText(), "Zo日");
  Key(SDLK_HOME);
  Type("A");
  EXPECT_EQ(field->GetText(), "AZo日");
  Key(SDLK_END);
  Key(SDLK_DELETE);  // nothing after the caret
  EXPECT_EQ(field->GetText(), "AZo日");
  EXPECT_EQ(changes.back(), "AZo日");
  // Clicking elsewhere ends the edit.
  std::string ended;
  auto endSub = field->onEndEdit.Subscribe([&](const std::string& s) { ended = s; });
  Input().InjectClick({20, 20});
  EXPECT_FALSE(field->IsFocused());
  EXPECT_EQ(ended, "AZo日");
}

TEST_F(InputFieldTest, LimitCountsCodePointsAndBadInputIsDropped) {
  field->SetCharacterLimit(4);
  field->Focus();
  Type("ab\x01\tçd€f");  // control characters are not text; the limit cuts at 4
  // Without the two control characters six code points remain; the first four are kept, and they
  // take five bytes.
  EXPECT_EQ(field->GetText(), "abçd");
  Type("x");
  EXPECT_EQ(field->GetText(), "abçd");
  field->SetText("\xff\xfeok");  // invalid UTF-8 bytes go
  EXPECT_EQ(field->GetText(), "ok");
  field->SetText("ééééééé");
  EXPECT_EQ(field->GetText(), "éééé");
  // The test for c < 128 must come first: isalnum is undefined for values that do not fit an
  // unsigned char.
  field->SetValidator([](char32_t c) { return c < 128 && std::isalnum(static_cast<int>(c)); });
  field->SetText("");
  Type("a-b c");
  EXPECT_EQ(field->GetText(), "abc");
  std::string submitted;
  auto sub = field->onSubmit.Subscribe([&](const std::string& s) { submitted = s; });
  Key(SDLK_RETURN);
  EXPECT_EQ(submitted, "abc");
  EXPECT_FALSE(field->IsFocused());
}

TEST_F(InputFieldTest, CaretBlinksWhileFocusedAndFollowsTheText) {
  EXPECT_FALSE(field->CaretVisible());
  field->Focus();
  Frame();
  EXPECT_TRUE(field->CaretVisible());
  EXPECT_TRUE(field->Caret()->ActiveSelf());
  const float start = field->Caret()->WorldPosition().x;
  Type("wide text");
  Frame();
  EXPECT_GT(field->Caret()->WorldPosition().x, start + 50);
  // The extra 0.02 s puts the clock just past the blink, so one more full interval lands just past
  // the next one.
  Step(field->caretBlinkRate + 0.02);
  EXPECT_FALSE(field->Caret()->ActiveSelf());
  Step(field->caretBlinkRate);
  EXPECT_TRUE(field->Caret()->ActiveSelf());
  // Long text scrolls so the caret stays inside the field.
  Type(std::string(60, 'W'));
  Frame();
  const Rect box = field->WorldBounds();
  EXPECT_LE(field->Caret()->WorldPosition().x, box.x + box.w);
  EXPECT_GE(field->Caret()->WorldPosition().x, box.x);
  field->Blur();
  Frame();
  EXPECT_FALSE(field->Caret()->ActiveSelf());
}

TEST(Utf8, LengthsOffsetsAndSanitising) {
  const std::string s = "aé€😀";
  EXPECT_EQ(utf8::Length(s), 4u);
  // Two code points in means past a (one byte) and é (two bytes), hence 3. An index beyond the end
  // gives the string's size.
  EXPECT_EQ(utf8::ByteOffset(s, 2), 3u);
  EXPECT_EQ(utf8::ByteOffset(s, 9), s.size());
  std::string out;
  for (char32_t c : {U'a', U'é', U'€', U'😀'}) utf8::Append(out, c);
  EXPECT_EQ(out, s);
  EXPECT_EQ(utf8::Sanitize("a\xc3"), "a");                 // cut sequence
  // C0 AF would spell a slash in two bytes where one is enough, so both bytes are dropped.
  EXPECT_EQ(utf8::Sanitize("\xc0\xafx"), "x");             // overlong
  EXPECT_EQ(utf8::Sanitize("\xed\xa0\x80y"), "y");         // surrogate
  EXPECT_EQ(utf8::Sanitize("\xf4\x90\x80\x80z"), "z");     // past U+10FFFF
}

}  // namespace
}  // namespace zindle
