/*
 * Checks the room wire format without a network: frames are encoded, decoded and compared, then
 * damaged and expected to be refused. SampleFrames feeds the round-trip test, while the malformed
 * and limit tests change bytes of a valid encoding or spell frames out by hand. Those offsets and
 * literals fix the layout, so a change to the format has to be carried into them. Remote call
 * payloads have their own encoder and decoder and are tested apart.
 */
#include "online/protocol/RoomProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zindle::online {
namespace {

// The number in each pair is the request id, which has to survive along with the message. A new
// message type has no round-trip cover until a sample is added here.
std::vector<Frame> SampleFrames() {
  RoomOptions options;
  options.maxMembers = 3;
  options.visible = false;
  options.playerTtlMs = 20000;
  options.emptyRoomTtlMs = 10000;
  options.lobbyProperties = {"GameMode"};
  // The explicit length of 18 is 5 leading bytes plus the 13 letters of OnlinePrivate; without it
  // the string would end at the first zero byte and hold two bytes.
  Properties props{{"GameMode", std::string("\x01\x0c\0\0\0OnlinePrivate", 18)}, {"punstate", std::string(1, '\0')}};
  MemberInfo member{7, "acc-1", false, {{"ppCc", std::string(300, 'x')}}};
  std::string binary;
  // Holds each byte value from 0 to 255 once, so a payload treated as text or ended at a zero byte
  // would not compare equal.
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));

  return {
      {1, Hello{"v1.a.b.1.ff", "12"}},
      {2, JoinLobby{}},
      {3, LeaveLobby{}},
      {4, ListRooms{}},
      {5, CreateRoom{"0934", options, props, {{"pWentToBG", "\x03\x00"}}}},
      {6, JoinRoom{"Ünïcode room", props}},
      {7, JoinRandomRoom{{{"GameMode", "x"}}, 4, {}}},
      {8, RejoinRoom{"0934"}},
      {9, LeaveRoom{true}},
      {10, SetRoomProperties{{{"punstate", ""}}}},
      {11, SetMemberProperties{props}},
      {0, RaiseEvent{5, Receivers::List, {1, 3, 4000000000u}, EventCaching::AddToRoomCache, binary}},
      {12, SetMaster{2}},
      {13, SetKeepAlive{240000}},
      {14, Ping{0xFFFFFFFFFFFFull}},
      {15, SetRoomFlags{false, true}},
      {0, RoomFlagsChanged{1, true, false}},
      {16, SendDirectMessage{"0123456789ABCDEF", "Ann|FRIENDREQUEST"}},
      {17, WatchPresence{false}},
      {0, FriendsPresence{{{"A1", true}, {"B2", false}}}},
      {0, PresenceChanged{{"A1", false}}},
      {0, DirectMessageReceived{"A1", "{\"roomName\":\"AB12\"}|CHALLENGEFRIEND", 1766000000000ull, true}},
      {1, Welcome{"acc-1", "local", "node-a", 10000, 1766000000000ull}},
      {9, Result{ResultCode::RoomFull, "the room is full"}},
      {4, RoomList{{{"r1", 2, 4, true, {{"GameMode", "a"}}}, {"r2", 4, 4, false, {}}}}},
      {5, JoinedRoom{"0934", 7, true, false, 1, options, props, {member, member}}},
      {0, MemberJoined{member, true}},
      {0, MemberLeft{3, true}},
      {9, LeftRoom{false}},
      {0, MasterChanged{2, 1}},
      {0, RoomPropertiesChanged{1, props}},
      {0, MemberPropertiesChanged{2, props}},
      {0, EventReceived{200, 0, binary}},
      {14, Pong{5, 6}},
      {6, Redirect{"wss://node-b.example:7350/rooms", "0934", "token", 10000}},
  };
}

TEST(RoomProtocol, EveryMessageRoundTripsAndEveryPrefixIsRefused) {
  for (const Frame& frame : SampleFrames()) {
    const EncodedFrame encoded = EncodeFrame(frame);
    ASSERT_TRUE(encoded.Ok()) << encoded.error;
    const DecodedFrame decoded = DecodeFrame(encoded.bytes);
    ASSERT_TRUE(decoded.Ok()) << decoded.error << " (type " << int(static_cast<unsigned char>(encoded.bytes[1])) << ")";
    EXPECT_EQ(*decoded.frame, frame);
    // Encoding the decoded frame must give the same bytes again, so nothing may be lost or
    // reordered on the way.
    EXPECT_EQ(EncodeFrame(*decoded.frame).bytes, encoded.bytes);
    // Cuts from the empty string up to one byte short must fail, which means no message may end in
    // a field that can be left out.
    for (std::size_t n = 0; n < encoded.bytes.size(); ++n) {
      EXPECT_FALSE(DecodeFrame(std::string_view(encoded.bytes).substr(0, n)).Ok()) << "prefix " << n;
    }
    EXPECT_FALSE(DecodeFrame(encoded.bytes + '\0').Ok()) << "trailing byte";
  }
}

TEST(RoomProtocol, EnvelopeIsVersionTypeAndRequestId) {
  const EncodedFrame encoded = EncodeFrame({0x01020304, SetMaster{5}});
  ASSERT_TRUE(encoded.Ok());
  // One byte of version, one of type (0x0d), four of request id with the low byte first, then the
  // 5 in four bytes: 1 + 1 + 4 + 4 = 10. The length is passed because the literal contains zero
  // bytes.
  EXPECT_EQ(encoded.bytes, std::string("\x01\x0d\x04\x03\x02\x01\x05\x00\x00\x00", 10));
}

TEST(RoomProtocol, MalformedFramesAreRefusedWithAReason) {
  const std::string ok = EncodeFrame({1, LeaveRoom{true}}).bytes;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string badVersion = ok;
  badVersion[0] = 2;
  std::string unknownType = ok;
  unknownType[1] = 63;
  std::string badFlag = ok;
  badFlag[6] = 2;
  std::string badReceivers = EncodeFrame({1, RaiseEvent{1, Receivers::Others, {}, EventCaching::None, ""}}).bytes;
  badReceivers[7] = 4;
  // A property table with keys out of order ("b" before "a").
  std::string unsorted("\x01\x0a\x00\x00\x00\x00\x02\x00", 8);
  // An entry is a two-byte key length, the key, a four-byte value length and the value, here 2 + 1
  // + 4 + 1 = 8 bytes. The literal is split before the b because a hex escape takes in every hex
  // digit after it, and \x00b would be one byte.
  unsorted += std::string("\x01\x00" "b" "\x01\x00\x00\x00" "x", 8);
  unsorted += std::string("\x01\x00" "a" "\x01\x00\x00\x00" "y", 8);
  // A room name that is not UTF-8.
  std::string badUtf8("\x01\x08\x00\x00\x00\x00\x02\x00\xc3\x28", 10);
  // A blob that claims more bytes than the frame has.
  std::string hugeBlob = EncodeFrame({1, RaiseEvent{1, Receivers::Others, {}, EventCaching::None, "abc"}}).bytes;
  hugeBlob[11] = '\x7f';
  // A list count far past what the frame can hold.
  std::string hugeCount("\x01\x0c\x00\x00\x00\x00\x01\x00\xff\xff", 10);
  // Only a zero name length follows the envelope, so nothing is cut short and the refusal has to
  // come from the name being empty.
  std::string emptyName("\x01\x08\x00\x00\x00\x00\x00\x00", 8);

  const std::vector<Case> cases = {
      {"empty", ""},
      {"envelope only half", ok.substr(0, 3)},
      {"unsupported version", badVersion},
      {"unknown type", unknownType},
      {"flag not 0 or 1", badFlag},
      {"receivers out of range", badReceivers},
      {"unsorted properties", unsorted},
      {"invalid UTF-8", badUtf8},
      {"blob past the end", hugeBlob},
      {"count past the end", hugeCount},
      {"empty room name", emptyName},
  };
  for (const Case& c : cases) {
    const DecodedFrame d = DecodeFrame(c.bytes);
    EXPECT_FALSE(d.Ok()) << c.what;
    EXPECT_FALSE(d.error.empty()) << c.what;
  }
}

TEST(RoomProtocol, LimitsHoldOnBothSides) {
  // A client frame above 64 KiB neither encodes nor decodes.
  RaiseEvent big{1, Receivers::All, {}, EventCaching::None, std::string(RoomLimits::kMaxClientFrameBytes, 'x')};
  EXPECT_FALSE(EncodeFrame({1, big}).Ok());
  std::string raw = EncodeFrame({1, RaiseEvent{1, Receivers::All, {}, EventCaching::None, "x"}}).bytes;
  // The encoder refuses such a frame, so it is built by hand: the last five bytes, a four-byte
  // length and the x, come off, and a new length and payload go on. The length is written low byte
  // first; 65536, for example, becomes 00 00 01 00.
  raw.resize(raw.size() - 5);
  const std::uint32_t n = RoomLimits::kMaxClientFrameBytes;
  for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  raw += std::string(n, 'x');
  EXPECT_FALSE(DecodeFrame(raw).Ok());
  // The caller's own bound wins when it is tighter.
  const std::string small = EncodeFrame({1, RaiseEvent{1, Receivers::All, {}, EventCaching::None, std::string(100, 'x')}}).bytes;
  EXPECT_TRUE(DecodeFrame(small).Ok());
  EXPECT_FALSE(DecodeFrame(small, 50).Ok());

  EXPECT_FALSE(EncodeFrame({1, JoinRoom{std::string(RoomLimits::kMaxRoomNameBytes + 1, 'r'), {}}}).Ok());
  // Together with the line above this pins the limit as inclusive: a name of exactly the maximum
  // passes, one byte more fails.
  EXPECT_TRUE(EncodeFrame({1, JoinRoom{std::string(RoomLimits::kMaxRoomNameBytes, 'r'), {}}}).Ok());
  EXPECT_FALSE(EncodeFrame({1, SetMemberProperties{{{std::string(65, 'k'), "v"}}}}).Ok());
  EXPECT_FALSE(EncodeFrame({1, SetMemberProperties{{{"k", std::string(RoomLimits::kMaxPropertyValueBytes + 1, 'v')}}}}).Ok());
  Properties tooMany;
  for (int i = 0; i < 65; ++i) tooMany["k" + std::to_string(1000 + i)] = "v";
  EXPECT_FALSE(EncodeFrame({1, SetRoomProperties{tooMany}}).Ok());
  Properties tooBig;
  for (int i = 0; i < 3; ++i) tooBig["k" + std::to_string(i)] = std::string(6000, 'v');
  EXPECT_FALSE(EncodeFrame({1, SetRoomProperties{tooBig}}).Ok());
  RoomOptions options;
  options.maxMembers = 0;
  EXPECT_FALSE(EncodeFrame({1, CreateRoom{"r", options, {}, {}}}).Ok());
  options.maxMembers = RoomLimits::kMaxMembers + 1;
  EXPECT_FALSE(EncodeFrame({1, CreateRoom{"r", options, {}, {}}}).Ok());
  EXPECT_FALSE(EncodeFrame({1, SetKeepAlive{RoomLimits::kMaxSilenceTimeoutMs + 1}}).Ok());
}

TEST(RoomProtocol, RemoteCallPayloadRoundTrips) {
  const RemoteCall call{1, "ChatMessage", std::string("\x06\x02\x00\x00\x00", 5)};
  const EncodedFrame e = EncodeRemoteCall(call);
  ASSERT_TRUE(e.Ok());
  EXPECT_EQ(DecodeRemoteCall(e.bytes), call);
  std::string error;
  // One byte short, the payload must decode to nothing and the error text must be set.
  EXPECT_FALSE(DecodeRemoteCall(e.bytes.substr(0, e.bytes.size() - 1), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(EncodeRemoteCall({1, "", ""}).Ok());
}

}  // namespace
}  // namespace zindle::online
