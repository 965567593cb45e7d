/*
 * Meters one connection's chat lines with a token bucket, then decodes, cleans and, if needed,
 * re-encodes the line inside the call. The token is spent before the line is read, so presets,
 * unreadable lines and refused texts count against the rate too.
 */
#include "server/rooms/ChatGuard.h"

#include <algorithm>

#include "chat/filter/BadWordFilter.h"
#include "chat/filter/ChatText.h"
#include "core/Compression.h"

namespace zindle::server {

std::optional<std::string> ChatGuard::Check(online::RemoteCall& call, double now) {
  if (call.viewId != kChatViewId || call.method != "ChatMessage") return std::nullopt;
  // Tokens grow with the time passed, up to the burst: at 1 a second and a burst of 5, 2 tokens
  // become 3.5 after 1.5 seconds. The first line finds refilled_ at -1 and uses the starting
  // tokens.
  if (refilled_ >= 0) tokens_ = std::min(limits_.burst, tokens_ + (now - refilled_) * limits_.linesPerSecond);
  refilled_ = now;
  if (tokens_ < 1) return std::string("chat lines come too fast");
  tokens_ -= 1;

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(call.arguments.data());
  // What the game's decoder cannot read as (text, sender) no game shows: it goes as it is.
  auto decoded = Compression::ByteArrayToObject(ByteView(bytes, call.arguments.size()));
  if (!decoded) return std::nullopt;
  const Value::Array* args = decoded->AsArray();
  if (!args || args->size() != 2 || !(*args)[0].AsText() || !(*args)[1].AsText()) return std::nullopt;
  const std::string& message = *(*args)[0].AsText();
  if (ChatText::DecodePreset(message)) return std::nullopt;  // the game's own lines
  std::string text = ChatText::Trim(ChatText::RemoveEmojis(message));
  if (text.empty()) return std::string("the chat line is empty");
  if (ChatText::Length(text) > ChatText::kMaxMessageLength) return std::string("a chat line holds at most 200 characters");
  const auto [profane, cleaned] = BadWordFilter::EvaluateText(text);
  if (profane) text = cleaned;
  // An unchanged line keeps its original bytes.
  if (text == message) return std::nullopt;
  Value::Array rewritten{Value(text), (*args)[1]};
  const Bytes out = Compression::ObjectToByteArray(Value(std::move(rewritten)));
  call.arguments.assign(reinterpret_cast<const char*>(out.data()), out.size());
  return std::nullopt;
}

}  // namespace zindle::server
