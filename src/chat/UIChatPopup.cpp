/*
 * Carries typed lines to the room and received lines into the log. SubmitMessage does not write to
 * the log itself: the room sends the line back to its sender too, and OnMessageRecieved appends it
 * from there. The subscription to received messages follows enabling and disabling, while the
 * field's subscriptions follow SetInputField.
 */
#include "chat/UIChatPopup.h"

#include <SDL_ttf.h>

#include "chat/ChatRoomLink.h"
#include "chat/filter/BadWordFilter.h"
#include "chat/filter/ChatPresetTexts.h"
#include "chat/filter/ChatText.h"
#include "core/Game.h"
#include "core/PlayerProfile.h"
#include "engine/Engine.h"
#include "game/ZindleGameManager.h"

namespace zindle {

namespace {
// Characters beyond ASCII are kept only when the chat's font can draw them.
bool FontCanDraw(char32_t c) {
  Engine* engine = Engine::CurrentOrNull();
  // Without an engine or a font there is nothing to ask, so the character is kept.
  if (!engine) return true;
  TTF_Font* font = engine->Fonts().Get(24);
  return font == nullptr || TTF_GlyphIsProvided32(font, static_cast<Uint32>(c)) != 0;
}
}  // namespace

UIChatPopup::UIChatPopup() : Node("UIChatPopup") {}

void UIChatPopup::OnEnable() {
  events_ += Game::onMessageRecievedEvent.Subscribe(
      [this](const std::string& sender, const std::string& message) { OnMessageRecieved(sender, message); });
}

void UIChatPopup::SetInputField(InputField* field) {
  // The former field's handlers go first, so two fields cannot feed the chat at once. A null field
  // leaves it with none.
  fieldEvents_.Clear();
  inputField = field;
  if (!field) return;
  fieldEvents_ += field->onValueChanged.Subscribe([this](const std::string& text) { RemoveEmojisAsYouType(text); });
  fieldEvents_ += field->onSubmit.Subscribe([this](const std::string& text) { SubmitMessage(text); });
}

void UIChatPopup::OnDisable() { events_.Clear(); }

bool UIChatPopup::showingChatWindow() const { return chatPopUpRoot && chatPopUpRoot->ActiveInHierarchy(); }

void UIChatPopup::RemoveEmojisAsYouType(const std::string& message) {
  const std::string kept = ChatText::RemoveEmojis(message, FontCanDraw);
  // Written back only when something was removed, so ordinary typing leaves the field untouched.
  if (kept != message && inputField) inputField->SetText(kept, false);
}

void UIChatPopup::SubmitMessage(const std::string& message) {
  // Trimmed again after the removal, because a dropped emoji can leave a blank at the edge. A line
  // of nothing but removed characters ends up empty and is not sent.
  std::string text = ChatText::Trim(ChatText::RemoveEmojis(ChatText::Trim(message), FontCanDraw));
  if (text.empty()) return;
  text = ChatText::Truncate(text, ChatText::kMaxMessageLength);
  // The filter runs after the cut, so it judges the text at the length that would be sent.
  const auto [profane, cleaned] = BadWordFilter::EvaluateText(text);
  if (profane) text = cleaned;
  if (ChatRoomLink* room = ChatRoomLink::Instance()) {
    room->SendMessageToRoomChat(text);
    // The field is emptied only when a room link took the line; otherwise the typed text stays.
    if (inputField) inputField->SetText("", false);
  }
}

// Wraps each opening bracket by itself, so "<b>" becomes "<noparse><</noparse>b>". Wrapping the
// whole text once would let a typed closing noparse tag end the protection early.
std::string UIChatPopup::EscapeRichText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "<noparse><</noparse>";
    } else {
      out += c;
    }
  }
  return out;
}

void UIChatPopup::OnMessageRecieved(const std::string& sender, const std::string& message) {
  // Random rooms have no typed log, so received lines are ignored there.
  if (Game::playMode() == PlayModes::OnlineRandom) return;
  if (!ChatRoomLink::Instance() || message.empty() || !chatWindowMessageLabel) return;
  const std::optional<std::string> text = ChatPresetTexts::DisplayText(message);
  // A message for which there is no display text is dropped without a log entry or a mark.
  if (!text || text->empty()) return;
  std::string log = chatWindowMessageLabel->GetText();
  if (sender == PlayerProfile::backendID()) {
    // The device's own line also clears the unread mark.
    CloseChatBNotification();
    log += "\n<align=\"right\" ><color=\"white\">" + EscapeRichText(*text);
  } else {
    std::string name;
    // The name comes from the seat with the sender's id; without a manager, a matching seat or a
    // name in it, the fixed word below stands in.
    if (auto* manager = ZindleGameManager::instance) {
      if (PlayerPtr seat = manager->FindPlayerWithBackendID(sender)) name = seat->playerName();
    }
    if (name.empty()) name = "Opponenet";
    // The name is escaped like the message, since it is also text that could hold tags.
    log += "\n<align=\"left\" ><color=\"yellow\">" + EscapeRichText(name) + ": <color=\"yellow\">" + EscapeRichText(*text);
    if (!showingChatWindow() && messageNotificationIcon) messageNotificationIcon->SetActive(true);
  }
  chatWindowMessageLabel->SetText(std::move(log));
  Invoke(0.01, [this] { RefreshUI(); });
}

void UIChatPopup::RefreshUI() {
  if (!chatWindowMessageLabel || !resetScroll) return;
  // The log grows downwards from the top of the list; the newest line is kept in view.
  const Vec2 size = chatWindowMessageLabel->Size();
  // The width is kept and only the height follows the measured text. Position 0 is the end where
  // the newest line stands; it is set again after the rebuild because the content height has
  // changed.
  const Vec2 preferred = chatWindowMessageLabel->PreferredSize(size.x);
  chatWindowMessageLabel->SetSize({size.x, preferred.y});
  resetScroll->SetVerticalNormalizedPosition(0);
  resetScroll->RebuildLayout();
  resetScroll->SetVerticalNormalizedPosition(0);
}

void UIChatPopup::CloseChatBNotification() {
  if (messageNotificationIcon) messageNotificationIcon->SetActive(false);
}

}  // namespace zindle
