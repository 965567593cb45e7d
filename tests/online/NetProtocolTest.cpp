// The room's payloads and small rules: what goes on the wire must come back the same on another
// device, heavy codes compressed and light ones not, and hostile bytes refused.
#include <gtest/gtest.h>

#include <ctime>

#include "core/Game.h"
#include "game/NetBuildPilesSyncMessage.h"
#include "game/NetMoveMessage.h"
#include "game/Player.h"
#include "online/NetEvents.h"
#include "online/NetPayload.h"
#include "online/NetPlayerPauseMessage.h"
#include "online/RoomRules.h"

namespace zindle {
namespace {

TEST(NetEvents, HeavyCodesAreExactlyTheLargePayloads) {
  // Walks all 256 byte values, so a code wrongly added to the heavy set fails just as a missing
  // one does.
  for (int code = 0; code < 256; ++code) {
    const bool heavy = code == 2 || code == 6 || code == 8 || code == 10 || code == 15 || code == 19;
    EXPECT_EQ(IsCustomHeavyData(static_cast<std::uint8_t>(code)), heavy) << code;
  }
  // Pins the numbers themselves: inserting an enumerator in the middle would shift the later codes
  // and break agreement with other devices.
  EXPECT_EQ(static_cast<int>(NetEvents::ON_RESTART_GAME), 25);
  EXPECT_EQ(static_cast<int>(NetEvents::ADDED_AS_FRIEND), 4);
  EXPECT_EQ(EnumName(NetEvents::ON_MY_TURN_END), "ON_MY_TURN_END");
}

TEST(NetPayload, HeavyCodesAreGzippedAndLightOnesAreNot) {
  // 4000 equal characters shrink to a tiny fraction, which makes the 200 byte limit below a clear
  // sign of real compression.
  const std::string big(4000, 'x');
  const Value text{big};
  const Bytes heavy = NetPayload::Encode(static_cast<std::uint8_t>(NetEvents::SEND_GAME_INSTANCE), text);
  const Bytes light = NetPayload::Encode(static_cast<std::uint8_t>(NetEvents::ADDED_AS_FRIEND), text);
  // Stops the test before the two magic bytes are indexed.
  ASSERT_GE(heavy.size(), 2u);
  EXPECT_EQ(heavy[0], 0x1f);  // gzip magic
  EXPECT_EQ(heavy[1], 0x8b);
  EXPECT_LT(heavy.size(), 200u);
  // A light payload is the plain serialization byte for byte, with no header or marker added.
  EXPECT_EQ(light, Compression::ObjectToByteArray(text));
  EXPECT_EQ(*NetPayload::Decode(2, heavy), text);
  EXPECT_EQ(*NetPayload::Decode(4, light), text);
  // A heavy code with plain bytes, or a light code with gzip, does not decode.
  EXPECT_FALSE(NetPayload::Decode(2, light));
  EXPECT_FALSE(NetPayload::Decode(4, heavy));
  // No payload at all is an absent value, not an error.
  EXPECT_TRUE(NetPayload::Encode(0, Value()).empty());
  // Two levels are checked: the outer result says decoding succeeded, the inner value says there
  // was nothing in it.
  auto none = NetPayload::Decode(0, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->IsNone());
  // Every kind a payload may be comes back as the same kind.
  for (const Value& v : {Value(std::int32_t{-7}), Value(true), Value("plain"), Value(std::int32_t{3})}) {
    // Code 5 is a light one, so this loop exercises the uncompressed path.
    EXPECT_EQ(*NetPayload::Decode(5, NetPayload::Encode(5, v)), v);
  }
}

TEST(NetPayload, ProfilesAndJoinListsRoundTripAndDamagedOnesAreRefused) {
  const PlayerProfileCC profile("Ann Bee", "A1B2", 3, "https://pictures.example/a.png", 120);
  // Goes through the serialized bytes rather than straight from record to profile, so a field lost
  // in either step shows up.
  auto back = NetPayload::ToProfile(*Compression::ByteArrayToObject(Compression::ObjectToByteArray(NetPayload::FromProfile(profile))));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, profile);

  // The second entry has an empty picture text and zero numbers, which must survive as values. Its
  // ID 3 sits at index 1, so an ID rebuilt from the position would be noticed.
  const std::vector<NetJoinGameMessage> joins = {{1, profile}, {3, PlayerProfileCC("Cy", "C", 0, "", 0)}};
  auto list = NetPayload::ToJoins(*NetPayload::Decode(16, NetPayload::Encode(16, NetPayload::FromJoins(joins))));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].playerID, 3);
  EXPECT_EQ((*list)[0].profile, profile);

  // The wrong record, a field of the wrong kind, a text that is too long, not an array.
  Record wrongType("Card");
  EXPECT_FALSE(NetPayload::ToProfile(Value(wrongType)));
  Record badField("PlayerProfileCC");
  // The avatar is a number in a valid profile (3 above); here the field name is right but the
  // value is text.
  badField.Add("_avatarID", Value("three"));
  EXPECT_FALSE(NetPayload::ToProfile(Value(badField)));
  Record longName("PlayerProfileCC");
  longName.Add("_playerName", Value(std::string(300, 'n')));
  EXPECT_FALSE(NetPayload::ToProfile(Value(longName)));
  // The text looks like an empty array but is still a string value, and nothing parses it.
  EXPECT_FALSE(NetPayload::ToJoins(Value("[]")));
  // One good entry followed by a number: the list is refused as a whole, not cut down to its valid
  // part.
  Value::Array mixed{NetPayload::FromJoin(joins[0]), Value(std::int32_t{1})};
  EXPECT_FALSE(NetPayload::ToJoins(Value(mixed)));
}

TEST(NetPayload, GameStateTravelsAsItsNameAndUnknownNamesAreNone) {
  for (auto s : {NetGameStates::None, NetGameStates::JoinedGame, NetGameStates::GameStarted, NetGameStates::GameOver}) {
    const Bytes b = Compression::ObjectToByteArray(NetPayload::FromState(s));
    EXPECT_EQ(NetPayload::ToState(*Compression::ByteArrayToObject(b)), s);
  }
  EXPECT_EQ(NetPayload::ToState(Value("GameStarted")), NetGameStates::GameStarted);
  // Part of a valid name is not enough; the match is on the full text.
  EXPECT_FALSE(NetPayload::ToState(Value("Started")));
  EXPECT_FALSE(NetPayload::ToState(Value()));
}

TEST(NetMessages, JsonMembersKeepTheirOrder) {
  // A quarter of a second is exact in binary floating point, so the number prints the same way
  // back and the text comparison below is stable.
  NetPlayerPauseMessage pause{2, true, 1700000000.25};
  EXPECT_EQ(pause.ToJson().dump(), R"({"playerID":2,"isPaused":true,"time":1700000000.25})");
  auto back = NetPlayerPauseMessage::FromJson(pause.ToJson());
  EXPECT_EQ(back.playerID, 2);
  EXPECT_TRUE(back.isPaused);
  EXPECT_DOUBLE_EQ(back.time, 1700000000.25);
  // Both texts are well-formed JSON, so the error must come from FromJson checking the values, not
  // from the parser.
  EXPECT_THROW(NetPlayerPauseMessage::FromJson(ordered_json::parse(R"({"playerID":9})")), GameJsonError);
  EXPECT_THROW(NetPlayerPauseMessage::FromJson(ordered_json::parse(R"({"time":"now"})")), GameJsonError);

  auto card = std::make_shared<Card>(7, false, 0, Card::ColorCodeForRank(7), 42);
  NetMoveMessage discard(1, nullptr, CellType::DiscardPile, 3, CardDragSourceType::Hand, card);
  // ordered_json iterates in insertion order, so the collected keys show the order in which ToJson
  // wrote them; the default json type would sort them and hide a change.
  const ordered_json j = discard.ToJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"playerID", "cardDropCellType", "dropCellID", "cardDragSourceType", "card",
                                            "player"}));
  // Enums go out as their number, not their name.
  EXPECT_EQ(j["cardDropCellType"], 0);
  EXPECT_EQ(j["dropCellID"], 3);

  // Only the player is set, yet every pile and the temporary deck must still appear as members.
  NetBuildPilesSyncMessage piles;
  piles.playerID = 2;
  const ordered_json pj = piles.ToJson();
  keys.clear();
  for (auto it = pj.begin(); it != pj.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"playerID", "BuildPileStackOne", "BuildPileStackTwo", "BuildPileStackThree",
                                            "BuildPileStackFour", "tempDeck"}));
}

// Builds a time point from local wall-clock fields, so the expected texts hold in whatever time
// zone the test runs. The date is fixed and arbitrary.
std::chrono::system_clock::time_point LocalTime(int hour, int min, int sec, int millis) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 10;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // Lets mktime work out whether daylight saving applies; a fixed 0 or 1 could shift the hour in
  // some zones.
  tm.tm_isdst = -1;
  // time_t is taken in whole seconds here, so the milliseconds are added afterwards.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

TEST(RoomRules, PrivateCodeIsSecondsTenthsAndPlayers) {
  struct Case {
    int sec, millis, offset, players;
    const char* code;
  } cases[] = {
      {5, 300, 0, 2, "0532"},     // seconds two digits, tenths one digit, no separator
      {59, 999, 1, 4, "0094"},    // the offset carries over the minute
      {12, 0, 99998, 3, "5003"},  // 12 s + 99998 s (27 h 46 min 38 s) = 50 s
  };
  for (const auto& c : cases) {
    // Tenths are cut, not rounded: 59.999 s plus 1 s is 60.999 s, which gives seconds 00, tenth 9
    // and, with 4 players, "0094". Rounding would need a tenth digit of 10 and break the
    // four-character length.
    EXPECT_EQ(RoomRules::MakePrivateRoomCode(LocalTime(10, 0, c.sec, c.millis), c.offset, c.players), c.code)
        << c.code;
  }
  // No time is passed in, so the exact digits cannot be predicted; only the shape is checked, over
  // repeated calls.
  for (int i = 0; i < 50; ++i) {
    const std::string code = RoomRules::NewPrivateRoomCode(3);
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[3], '3');
    EXPECT_LE(std::stoi(code.substr(0, 2)), 59);
  }
}

TEST(RoomRules, OnlyFourCharacterCodesAreAccepted) {
  // "Zé12" takes five bytes in UTF-8 but is four characters, so the length must be counted in
  // characters. A space inside a code is allowed.
  for (const char* ok : {"1234", "ab3D", "Zé12", "0 12"}) EXPECT_TRUE(RoomRules::IsValidRoomCode(ok)) << ok;
  // Four blanks or tabs have the right length but are refused for holding nothing else, while "1 2
  // 3" fails on its length of five.
  for (const char* bad : {"", "123", "12345", "    ", "\t\t\t\t", "1 2 3"}) EXPECT_FALSE(RoomRules::IsValidRoomCode(bad)) << bad;
}

TEST(RoomRules, NoticesAndRandomRoomNames) {
  EXPECT_EQ(RoomRules::JoinedNotice(2, 4, "joined"), "2/4 joined");
  const std::string waiting = RoomRules::WaitingForPlayersNotice(1, "1234");
  // The blanks on both sides keep the 1 that begins the room code from satisfying this check.
  EXPECT_NE(waiting.find(" 1 "), std::string::npos);
  EXPECT_NE(waiting.find("\n RoomCode: 1234"), std::string::npos);
  // Hour, minute and second are each padded to two digits, so 9, 5 and 7 become 09:05:07.
  EXPECT_EQ(RoomRules::RandomRoomName(LocalTime(9, 5, 7, 0)), "OnlineRandom09:05:07");
}

TEST(RoomRules, JoinFailureTable) {
  using Menu = JoinFailureAction::Menu;
  // A closed room in random play leads to another try without any message; in private play, where
  // the player asked for one particular room, a text is shown instead.
  auto a = RoomRules::OnJoinFailed(JoinFailure::RoomClosed, PlayModes::OnlineRandom);
  EXPECT_TRUE(a.retryRandom);
  EXPECT_FALSE(a.text);
  a = RoomRules::OnJoinFailed(JoinFailure::RoomClosed, PlayModes::OnlinePrivate);
  EXPECT_EQ(a.text, LKeys::ROOMISFULL);
  EXPECT_FALSE(a.disconnect);
  // Shares its text with the closed private room above but also disconnects, so the text alone
  // does not tell the cases apart.
  a = RoomRules::OnJoinFailed(JoinFailure::RoomFull, PlayModes::OnlineRandom);
  EXPECT_TRUE(a.hideLoadingScreen);
  EXPECT_TRUE(a.disconnect);
  EXPECT_EQ(a.text, LKeys::ROOMISFULL);
  a = RoomRules::OnJoinFailed(JoinFailure::RoomDoesNotExist, PlayModes::OnlinePrivate);
  EXPECT_EQ(a.text, LKeys::INVALIDROOMCODE);
  EXPECT_TRUE(a.disconnect);
  // The same failure as just before with the other play mode: both the text and the disconnect
  // flag change, so the table has to be keyed on failure and mode together.
  a = RoomRules::OnJoinFailed(JoinFailure::RoomDoesNotExist, PlayModes::OnlineRandom);
  EXPECT_EQ(a.text, LKeys::NETGOTDISCONNECTED);
  EXPECT_FALSE(a.disconnect);
  a = RoomRules::OnJoinFailed(JoinFailure::RejoinStillInactive, PlayModes::OnlinePrivate);
  EXPECT_EQ(a.text, LKeys::TRYLATER);
  EXPECT_EQ(a.backToMenu, Menu::Always);
  EXPECT_TRUE(RoomRules::OnJoinFailed(JoinFailure::Other, PlayModes::OnlineRandom).ignore);
}

}  // namespace
}  // namespace zindle
