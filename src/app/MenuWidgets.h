#pragma once
// The building blocks of the menus' panels: a label bound to a localisation key that refreshes
// itself when the language changes, styled buttons with a label, panel backgrounds, and the
// avatar cell of the guest-login and profile editors. Panels are laid out in the 1280 x 720
// design area, y-up, positions relative to the parent's centre unless an anchor says otherwise.
#include <functional>
#include <string>

#include "core/LKeys.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/styles/UIButton.h"
#include "engine/styles/UIText.h"
#include "platform/Event.h"

namespace zindle {

// A text bound to a key: it shows the key's text in the current language, and its style's font
// size in English or 5 points less in the other languages. With overrideLocalization set it keeps
// its words and only follows the size.
class LocalizedText : public UIText {
 public:
  LocalizedText(std::string name, StylePtr<UITextStyleEntry> style, LKeys key, int fontSize = 0);

  LKeys key;
  // When set, the text is built by this (from several keys) instead of the key's alone.
  std::function<std::string()> compose;
  void SetKey(LKeys newKey);
  void SetCompose(std::function<std::string()> fn);
  void OnLanguageChange();
  // The size before the language's reduction (the style's, or the one given).
  int baseFontSize() const { return baseSize_; }

 protected:
  void Start() override;
  void OnEnable() override;

 private:
  int baseSize_ = 0;
  Subscription languageChanged_;
};

namespace menu {

// Design-area helpers.
inline constexpr Vec2 kDesignSize{1280, 720};

// A label of fixed text (not localised).
UIText* Label(Node* parent, const std::string& name, const std::string& text, Vec2 pos, Vec2 size,
              const std::string& style = "Body", int fontSize = 0);
// A label bound to a key.
LocalizedText* KeyLabel(Node* parent, const std::string& name, LKeys key, Vec2 pos, Vec2 size,
                        const std::string& style = "Body", int fontSize = 0);
// A styled button with a localised label; `onClick` runs when it is pressed (after its tap).
UIButton* KeyButton(Node* parent, const std::string& name, LKeys label, Vec2 pos, Vec2 size,
                    std::function<void()> onClick, const std::string& style = "Primary");
// The same with fixed text ("5", "EN", "X").
UIButton* TextButton(Node* parent, const std::string& name, const std::string& label, Vec2 pos, Vec2 size,
                     std::function<void()> onClick, const std::string& style = "Primary");
// A drawn panel background filling `size` at `pos`.
Image* PanelBackground(Node* parent, const std::string& name, Vec2 pos, Vec2 size, Color fill = Color::RGBA8(32, 44, 70));
// A full-size dimming cover that swallows touches behind a window.
Image* Blocker(Node* parent, float alpha = 0.55f);

}  // namespace menu

// One cell of an avatar list: the avatar's picture over a tinted background. Tapping it calls
// onSelected with its index.
class UIGuestAvatar : public Image, public PointerClickHandler {
 public:
  UIGuestAvatar(int index, Vec2 size);
  int index;
  Image* bgSprite() { return this; }
  Image* avatar() const { return avatar_; }
  std::function<void(UIGuestAvatar&)> onSelected;
  void OnPointerClick(PointerEvent& e) override;

 private:
  Image* avatar_ = nullptr;
};

}  // namespace zindle
