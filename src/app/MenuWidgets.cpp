/*
 * Builds the labels, buttons, backgrounds and avatar cells that menu panels are put together from.
 * A LocalizedText sets its words and size in OnLanguageChange, which the constructor, the setters,
 * Start, OnEnable and the language event all lead to; baseSize_ keeps the unreduced size so that
 * repeated runs do not shrink the text further. The functions in menu add a node under the given
 * parent, which must not be null, and return it for further changes.
 */
#include "app/MenuWidgets.h"

#include <algorithm>

#include "core/Game.h"
#include "core/Localization.h"
#include "engine/DrawnArt.h"
#include "engine/styles/UIStyleLibrary.h"
#include "table/AvatarArt.h"

namespace zindle {

LocalizedText::LocalizedText(std::string name, StylePtr<UITextStyleEntry> textStyle, LKeys textKey, int fontSize)
    : UIText(std::move(name), std::move(textStyle)), key(textKey) {
  if (fontSize > 0) SetFontSize(fontSize);
  baseSize_ = FontSize();
  languageChanged_ = Localization::Instance().onLanguageChangedEvent.Subscribe([this](LanguageCode) {
    // A hidden label skips the event and catches up in OnEnable, so the language may change any
    // number of times while a panel is closed.
    if (ActiveInHierarchy()) OnLanguageChange();
  });
  OnLanguageChange();
}

void LocalizedText::SetKey(LKeys newKey) {
  key = newKey;
  OnLanguageChange();
}

void LocalizedText::SetCompose(std::function<std::string()> fn) {
  compose = std::move(fn);
  OnLanguageChange();
}

void LocalizedText::OnLanguageChange() {
  // A compose function wins over the key, and overrideLocalization over both. The size below is
  // set in all three cases.
  if (!overrideLocalization) SetText(compose ? compose() : Game::GetLocTxt(key));
  const bool english = Localization::Instance().CurrentLanguage() == LanguageCode::en;
  // Computed from baseSize_, not from the current size: a base of 20 shows as 20 in English and 15
  // otherwise, however often this runs. The floor of 6 catches small bases: 9 gives 6, not 4.
  SetFontSize(std::max(6, english ? baseSize_ : baseSize_ - 5));
}

void LocalizedText::Start() {
  // The style sets the base size again; the language's reduction goes on top of it.
  const int before = FontSize();
  UIText::Start();
  // A new base is taken only if the style really changed the size. With a base of 20 shown as 15,
  // an untouched 15 must not become the base, or the next line would reduce it again to 10.
  if (FontSize() != before) baseSize_ = FontSize();
  OnLanguageChange();
}

void LocalizedText::OnEnable() {
  UIText::OnEnable();
  OnLanguageChange();
}

namespace menu {

UIText* Label(Node* parent, const std::string& name, const std::string& text, Vec2 pos, Vec2 size,
              const std::string& style, int fontSize) {
  auto* label = parent->AddChild<UIText>(name, UIStyleLibrary::Current().Text(style), text);
  label->overrideLocalization = true;
  if (fontSize > 0) label->SetFontSize(fontSize);
  label->Place({0.5f, 0.5f}, pos, size);
  return label;
}

LocalizedText* KeyLabel(Node* parent, const std::string& name, LKeys key, Vec2 pos, Vec2 size,
                        const std::string& style, int fontSize) {
  // The size goes through the constructor so that it becomes the base for the language's
  // reduction; a SetFontSize afterwards would be overwritten at the next refresh.
  auto* label = parent->AddChild<LocalizedText>(name, UIStyleLibrary::Current().Text(style), key, fontSize);
  label->Place({0.5f, 0.5f}, pos, size);
  label->SetBestFit(true, 12);
  return label;
}

namespace {
UIButton* MakeButton(Node* parent, const std::string& name, Vec2 pos, Vec2 size, std::function<void()> onClick,
                     const std::string& style) {
  auto* button = parent->AddChild<UIButton>(name, UIStyleLibrary::Current().Button(style));
  button->Place({0.5f, 0.5f}, pos, size);
  // A style that brings its own art keeps it; the drawn rectangle is for those without.
  if (!button->GetArt()) button->SetArt(DrawnArt::RoundedRect(18));
  // An empty onClick subscribes nothing, so a caller may pass none and subscribe to the returned
  // button later. The subscription's handle is not kept here.
  if (onClick) button->onButtonPressAction.Subscribe(std::move(onClick)).Release();
  return button;
}
}  // namespace

UIButton* KeyButton(Node* parent, const std::string& name, LKeys label, Vec2 pos, Vec2 size,
                    std::function<void()> onClick, const std::string& style) {
  UIButton* button = MakeButton(parent, name, pos, size, std::move(onClick), style);
  auto* text = button->AddChild<LocalizedText>("Label", UIStyleLibrary::Current().Text("ButtonLabel"), label);
  text->Stretch({10, 4}, {10, 4});
  text->SetWrap(false);  // one line, made smaller to fit rather than broken inside a word
  text->SetBestFit(true, 12);
  // The label lies over the button and must not take the touch meant for it.
  text->SetRaycastTarget(false);
  return button;
}

UIButton* TextButton(Node* parent, const std::string& name, const std::string& label, Vec2 pos, Vec2 size,
                     std::function<void()> onClick, const std::string& style) {
  UIButton* button = MakeButton(parent, name, pos, size, std::move(onClick), style);
  auto* text = button->AddChild<UIText>("Label", UIStyleLibrary::Current().Text("ButtonLabel"), label);
  text->overrideLocalization = true;
  text->Stretch({10, 4}, {10, 4});
  text->SetWrap(false);
  text->SetBestFit(true, 12);
  text->SetRaycastTarget(false);
  return button;
}

Image* PanelBackground(Node* parent, const std::string& name, Vec2 pos, Vec2 size, Color fill) {
  auto* panel = parent->AddChild<Image>(name);
  PanelStyle style;
  style.fill = fill;
  panel->SetArt(DrawnArt::Panel(style, size));
  panel->Place({0.5f, 0.5f}, pos, size);
  panel->SetRaycastTarget(true);  // touches on the panel do not reach what lies behind it
  return panel;
}

Image* Blocker(Node* parent, float alpha) {
  auto* cover = parent->AddChild<Image>("Blocker");
  cover->Stretch();
  cover->SetColor(Color::RGBA8(0, 0, 0).WithAlpha(alpha));
  cover->SetRaycastTarget(true);
  return cover;
}

}  // namespace menu

// The cell itself is the background and takes the touches; the picture is a child stretched inside
// it. The art is chosen once from avatarIndex, so changing index later does not change the
// picture.
UIGuestAvatar::UIGuestAvatar(int avatarIndex, Vec2 size) : Image("UIGuestAvatar"), index(avatarIndex) {
  SetArt(DrawnArt::RoundedRect(16));
  SetSize(size);
  SetRaycastTarget(true);
  avatar_ = AddChild<Image>("Avatar");
  avatar_->Stretch({8, 8}, {8, 8});
  avatar_->SetArt(GuestAvatarArt(avatarIndex));
  avatar_->SetPreserveAspect(true);
}

// The handler receives the cell, not a number, and can read index or tint the background from it.
// Without a handler a tap does nothing.
void UIGuestAvatar::OnPointerClick(PointerEvent& /*e*/) {
  if (onSelected) onSelected(*this);
}

}  // namespace zindle
