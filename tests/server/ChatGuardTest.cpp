// The room service's own check of chat lines: typed lines cleaned as the game cleans them, preset
// markers relayed as they are, overlong lines refused, a flood from one member cut off.
#include <gtest/gtest.h>

#include "chat/filter/ChatText.h"
#include "core/Compression.h"
#include "server/rooms/ChatGuard.h"

namespace zindle::server {
namespace {

// Packs the text and the sender, in that order, into one array as the call's arguments; TextOf
// relies on the text being element 0.
online::RemoteCall ChatCall(const std::string& text, const std::string& sender = "ACC1") {
  const Bytes args = Compression::ObjectToByteArray(Value(Value::Array{Value(text), Value(sender)}));
  return online::RemoteCall{ChatGuard::kChatViewId, "ChatMessage", std::string(args.begin(), args.end())};
}

// Reads the line back out of the call after Check, which rewrites the arguments in place. It
// dereferences without testing, so pass only arguments that decode to an array starting with text.
std::string TextOf(const online::RemoteCall& call) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(call.arguments.data());
  auto decoded = Compression::ByteArrayToObject(ByteView(bytes, call.arguments.size()));
  return *(*decoded->AsArray())[0].AsText();
}

TEST(ChatGuard, TypedLinesAreCleanedAndPresetsGoAsTheyAre) {
  ChatGuard guard;
  // In the third case the control character is dropped and the nine characters left, space
  // included, are all masked.
  struct Case {
    std::string sent, relayed;
  } cases[] = {
      {"Très bien joué", "Très bien joué"},
      {"HÉLL yes \xF0\x9F\x98\x80", "**** yes"},
      {"bull shit\x07", "*********"},
      {ChatText::EncodePreset(3), ChatText::EncodePreset(3)},
  };
  // Two seconds between calls keep the flood limit from refusing a line here.
  double now = 0;
  for (const auto& c : cases) {
    auto call = ChatCall(c.sent);
    EXPECT_FALSE(guard.Check(call, now += 2)) << c.sent;
    EXPECT_EQ(TextOf(call), c.relayed);
  }
  auto other = online::RemoteCall{7, "Something", "\x01\x02"};
  EXPECT_FALSE(guard.Check(other, now += 2)) << "other calls are not the chat's";
  EXPECT_EQ(other.arguments, "\x01\x02");
}

TEST(ChatGuard, BadLinesAreRefused) {
  ChatGuard guard;
  double now = 0;
  // One character over the limit of 200, then two lines with nothing left once cleaned.
  for (const std::string& bad : {std::string(201, 'a'), std::string("\xF0\x9F\x98\x80"), std::string("   ")}) {
    auto call = ChatCall(bad);
    EXPECT_TRUE(guard.Check(call, now += 2)) << bad.size();
  }
  auto notArgs = online::RemoteCall{ChatGuard::kChatViewId, "ChatMessage", "garbage"};
  EXPECT_FALSE(guard.Check(notArgs, now += 2)) << "no game reads it: it goes unchanged";
  EXPECT_EQ(notArgs.arguments, "garbage");
  auto ok = ChatCall(std::string(200, 'a'));
  EXPECT_FALSE(guard.Check(ok, now += 2)) << "200 characters are allowed";
}

TEST(ChatGuard, AFloodFromOneMemberIsCutOff) {
  ChatGuard guard;
  int passed = 0;
  for (int i = 0; i < 50; ++i) {
    auto call = ChatCall("spam " + std::to_string(i));
    // Check returns true for a refusal. All 50 calls fall within 0.49 seconds, too short to earn a
    // sixth line.
    passed += !guard.Check(call, 100.0 + i * 0.01);
  }
  EXPECT_EQ(passed, 5) << "a burst of five, then one a second";
  auto later = ChatCall("later");
  // The 45 refused lines do not prolong the cut-off.
  EXPECT_FALSE(guard.Check(later, 102.0));
}

}  // namespace
}  // namespace zindle::server
