/*
 * Checks the codec that turns a Value into tagged bytes, packs them as gzip or as Base64 raw
 * deflate, and reads them back. Expected bytes are often written by hand, so that encoder and
 * decoder cannot drift together unnoticed. The readers report bad input through a result whose
 * Ok() is false and whose Error() gives a reason, so a test must check Ok() before it takes the
 * value.
 */
#include "core/Compression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zindle {
namespace {

using ::testing::HasSubstr;

const std::string kUtf8Text = "Grüße, 世界! 🎴 Zoë";

Record Profile(std::string name, std::int32_t coins) {
  Record r("PlayerProfileCC");
  r.Add("_playerName", std::move(name))
      .Add("_backendID", "B0A1")
      .Add("_avatarID", 3)
      .Add("_avatarURL", "")
      .Add("_totalCoins", coins);
  return r;
}

// Three records, each with a profile nested in it: actor 2 gives playerID 2, "Player 2 Ünal" and
// 200 coins. Each call builds the same value again, so a decoded copy can be compared with a fresh
// one.
Value JoinMessages() {
  Value::Array items;
  for (std::int32_t actor = 1; actor <= 3; ++actor) {
    Record m("NetJoinGameMessage");
    m.Add("playerID", actor).Add("PlayerProfileCC", Profile("Player " + std::to_string(actor) + " Ünal", 100 * actor));
    items.emplace_back(std::move(m));
  }
  return Value(std::move(items));
}

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Every kind the room service carries, and the edges of each.
std::vector<Value> SampleValues() {
  return {
      Value("plain text"),
      Value(""),
      Value(kUtf8Text),
      Value(R"({"playerID":2,"card":{"_rank":7}})"),
      Value(std::int32_t{0}),
      Value(std::int32_t{-1}),
      Value(std::numeric_limits<std::int32_t>::min()),
      Value(std::numeric_limits<std::int32_t>::max()),
      Value(true),
      Value(false),
      Value(EnumValue{"GameStarted", 2}),
      Value(Profile("Zoë Ünal", 250)),
      JoinMessages(),
      Value(Value::Array{}),
      Value(Value::Array{Value(), Value(1), Value("x"), Value(Value::Array{Value(false)})}),
  };
}

TEST(CompressionTest, EveryKindSurvivesObjectToByteArrayAndZip) {
  for (const Value& v : SampleValues()) {
    const Bytes bytes = Compression::ObjectToByteArray(v);
    auto back = Compression::ByteArrayToObject(bytes);
    ASSERT_TRUE(back.Ok()) << back.Error();
    EXPECT_EQ(back->GetKind(), v.GetKind());
    EXPECT_EQ(*back, v);
    // The size must agree with the plain encoding, not with the gzip form.
    EXPECT_EQ(Compression::GetObjectSize(v), bytes.size());

    auto unzipped = Compression::Unzip(Compression::Zip(v));
    ASSERT_TRUE(unzipped.Ok()) << unzipped.Error();
    EXPECT_EQ(*unzipped, v);
  }
}

// An absent value encodes to nothing, so an empty buffer is valid input for ByteArrayToObject. Zip
// still has to wrap that empty content in a gzip stream, since Unzip refuses an input of zero
// bytes.
TEST(CompressionTest, AbsentValueGivesNoBytesAndBack) {
  EXPECT_TRUE(Compression::ObjectToByteArray(Value()).empty());
  EXPECT_EQ(Compression::GetObjectSize(Value()), 0u);
  auto back = Compression::ByteArrayToObject({});
  ASSERT_TRUE(back.Ok());
  EXPECT_TRUE(back->IsNone());
  auto unzipped = Compression::Unzip(Compression::Zip(Value()));
  ASSERT_TRUE(unzipped.Ok()) << unzipped.Error();
  EXPECT_TRUE(unzipped->IsNone());
}

// The byte form is what other devices read: pin it.
TEST(CompressionTest, EncodingIsLittleEndianTaggedForm) {
  // -2 is 0xFFFFFFFE, so after kind 0x02 its lowest byte FE comes first.
  EXPECT_EQ(Compression::ObjectToByteArray(Value(std::int32_t{-2})), (Bytes{0x02, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Compression::ObjectToByteArray(Value(true)), (Bytes{0x03, 0x01}));
  // The length counts bytes, not characters: é takes C3 A9, so two letters give length 3.
  EXPECT_EQ(Compression::ObjectToByteArray(Value("hé")), (Bytes{0x01, 0x03, 0, 0, 0, 'h', 0xC3, 0xA9}));
  EXPECT_EQ(Compression::ObjectToByteArray(Value(EnumValue{"GameOver", 3})),
            (Bytes{0x04, 8, 0, 0, 0, 'G', 'a', 'm', 'e', 'O', 'v', 'e', 'r', 3, 0, 0, 0}));
  // A record writes its type name, then the count of fields, then for each field the name and a
  // value with its own kind: 0x03 0x00 is false.
  Record r("R");
  r.Add("a", false);
  EXPECT_EQ(Compression::ObjectToByteArray(Value(r)),
            (Bytes{0x05, 1, 0, 0, 0, 'R', 1, 0, 0, 0, 1, 0, 0, 0, 'a', 0x03, 0x00}));
  // Inside an array an absent item takes one byte, 0x00, so the count of 2 still matches what
  // follows.
  EXPECT_EQ(Compression::ObjectToByteArray(Value(Value::Array{Value(), Value(7)})),
            (Bytes{0x06, 2, 0, 0, 0, 0x00, 0x02, 7, 0, 0, 0}));
}

TEST(CompressionTest, ReadersGetKindsAndNames) {
  const Value state(EnumValue{"GameStarted", 2});
  EXPECT_EQ(state.ToText(), "GameStarted");
  EXPECT_EQ(Value(std::int32_t{2}).ToText(), "2");
  EXPECT_EQ(Value(true).ToText(), "True");
  EXPECT_EQ(Value().ToText(), std::nullopt);
  // A reader asked for the wrong kind gives nullopt instead of converting.
  EXPECT_EQ(Value("x").AsInt32(), std::nullopt);
  EXPECT_EQ(Value(false).AsBool(), false);

  const Record p = Profile("Zoë Ünal", 250);
  ASSERT_NE(p.Find("_totalCoins"), nullptr);
  EXPECT_EQ(p.Find("_totalCoins")->AsInt32(), 250);
  EXPECT_EQ(p.Find("missing"), nullptr);
}

// Starts at one byte, because a prefix of no bytes is the absent value and decodes fine. Each
// longer cut leaves some part of the nested records unfinished.
TEST(CompressionTest, EveryTruncationOfAValueFails) {
  const Bytes full = Compression::ObjectToByteArray(JoinMessages());
  for (std::size_t n = 1; n < full.size(); ++n) {
    auto r = Compression::ByteArrayToObject(ByteView(full.data(), n));
    EXPECT_FALSE(r.Ok()) << "prefix of " << n << " bytes decoded";
    EXPECT_FALSE(r.Error().empty());
  }
}

TEST(CompressionTest, DamagedOrHostileBytesFailWithAReason) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  // Lengths and counts are read as unsigned, so FF FF FF FF is 4294967295 and must be refused as a
  // claim larger than the rest of the input. C0 AF is a two-byte spelling of a slash and ED A0 80
  // spells the surrogate D800; UTF-8 forbids both, although their bits could be decoded.
  const std::vector<Case> cases = {
      {"unknown kind", {0x07}, "unknown value kind 7"},
      {"kind 255", {0xFF, 0, 0, 0, 0}, "unknown value kind 255"},
      {"bool neither 0 nor 1", {0x03, 0x02}, "bool byte 2"},
      {"text claims 4 GB", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "claims 4294967295 bytes"},
      {"text longer than what is left", {0x01, 5, 0, 0, 0, 'a', 'b'}, "claims 5 bytes"},
      {"array claims 4 G items", {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "count 4294967295"},
      {"record claims 4 G fields", {0x05, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "count 4294967295"},
      {"enum name claims 4 GB", {0x04, 0xFF, 0xFF, 0xFF, 0xFF}, "claims 4294967295 bytes"},
      {"int truncated", {0x02, 1, 2}, "truncated"},
      {"invalid UTF-8", {0x01, 2, 0, 0, 0, 0xC3, 0x28}, "not valid UTF-8"},
      {"overlong UTF-8", {0x01, 2, 0, 0, 0, 0xC0, 0xAF}, "not valid UTF-8"},
      {"UTF-16 surrogate in UTF-8", {0x01, 3, 0, 0, 0, 0xED, 0xA0, 0x80}, "not valid UTF-8"},
      {"trailing bytes", {0x03, 0x01, 0x00}, "1 bytes after its end"},
      {"absent value as a kind byte", {0x00}, "absent value is written as no bytes"},
  };
  for (const auto& c : cases) {
    auto r = Compression::ByteArrayToObject(c.bytes);
    EXPECT_FALSE(r.Ok()) << c.what;
    EXPECT_THAT(r.Error(), HasSubstr(c.message)) << c.what;
  }
}

TEST(CompressionTest, NestingAndValueCountAreBounded) {
  // Depth counts the innermost int too: nested(1) is the plain int, and nested(3) is an int inside
  // two arrays.
  auto nested = [](std::size_t depth) {
    Value v(std::int32_t{1});
    for (std::size_t i = 1; i < depth; ++i) v = Value(Value::Array{std::move(v)});
    return v;
  };
  const Value deepest = nested(Compression::kMaxDepth);
  auto ok = Compression::ByteArrayToObject(Compression::ObjectToByteArray(deepest));
  ASSERT_TRUE(ok.Ok()) << ok.Error();
  EXPECT_EQ(*ok, deepest);

  // One level deeper, written by hand: 0x06 count=1 repeated, then an int.
  Bytes tooDeep;
  // kMaxDepth arrays already use up the full depth, so the int inside the last one lies one level
  // too deep.
  for (std::size_t i = 0; i < Compression::kMaxDepth; ++i) tooDeep.insert(tooDeep.end(), {0x06, 1, 0, 0, 0});
  tooDeep.insert(tooDeep.end(), {0x02, 1, 0, 0, 0});
  EXPECT_THAT(Compression::ByteArrayToObject(tooDeep).Error(), HasSubstr("nested"));

  // An array of kMaxValues absent values is one value too many.
  Bytes many{0x06};
  const auto n = static_cast<std::uint32_t>(Compression::kMaxValues);
  // Writes the count low byte first: 65536 becomes 00 00 01 00. With the array itself counted, the
  // zero bytes added next make 65537 values.
  for (int i = 0; i < 4; ++i) many.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  many.resize(many.size() + n, 0x00);
  EXPECT_THAT(Compression::ByteArrayToObject(many).Error(), HasSubstr("more than 65536 values"));
}

// Other devices may inflate with anything: Zip must be plain gzip (RFC 1952) that zlib reads back
// to the encoded value, and Unzip must read what zlib writes at its best level.
TEST(CompressionTest, ZipIsPlainGzipThatZlibReadsAndBack) {
  const Bytes z = Compression::Zip(JoinMessages());
  ASSERT_GE(z.size(), 18u);
  EXPECT_EQ(z[0], 0x1F);
  EXPECT_EQ(z[1], 0x8B);
  EXPECT_EQ(z[2], 0x08);  // deflate

  const Bytes encoded = Compression::ObjectToByteArray(JoinMessages());
  // The 16 spare bytes leave room for a slightly longer result, so a wrong length shows in the
  // comparison.
  Bytes inflated(encoded.size() + 16);
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own zlib header.
  ASSERT_EQ(inflateInit2(&zs, MAX_WBITS + 16), Z_OK);
  zs.next_in = const_cast<Bytef*>(z.data());
  zs.avail_in = static_cast<uInt>(z.size());
  zs.next_out = inflated.data();
  zs.avail_out = static_cast<uInt>(inflated.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  inflated.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_EQ(inflated, encoded);

  // zlib's own gzip at level 9.
  z_stream def{};
  ASSERT_EQ(deflateInit2(&def, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the output can take, so a single deflate call with
  // Z_FINISH must reach the end of the stream.
  Bytes foreign(deflateBound(&def, static_cast<uLong>(encoded.size())));
  def.next_in = const_cast<Bytef*>(encoded.data());
  def.avail_in = static_cast<uInt>(encoded.size());
  def.next_out = foreign.data();
  def.avail_out = static_cast<uInt>(foreign.size());
  ASSERT_EQ(deflate(&def, Z_FINISH), Z_STREAM_END);
  foreign.resize(def.total_out);
  deflateEnd(&def);
  auto back = Compression::Unzip(foreign);
  ASSERT_TRUE(back.Ok()) << back.Error();
  EXPECT_EQ(*back, JoinMessages());

  auto text = Compression::UnzipText(Compression::ZipText(kUtf8Text));
  ASSERT_TRUE(text.Ok()) << text.Error();
  EXPECT_EQ(*text, kUtf8Text);
}

// A gzip file may hold several members in a row, and the reader must join their contents instead
// of stopping after the first.
TEST(CompressionTest, UnzipReadsConcatenatedGzipMembers) {
  Bytes both = Compression::ZipText("ab");
  const Bytes second = Compression::ZipText("cd");
  both.insert(both.end(), second.begin(), second.end());
  auto text = Compression::UnzipText(both);
  ASSERT_TRUE(text.Ok()) << text.Error();
  EXPECT_EQ(*text, "abcd");
}

TEST(CompressionTest, DamagedGzipFails) {
  const Bytes good = Compression::Zip(JoinMessages());
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(Compression::Unzip(ByteView(good.data(), n)).Ok()) << "prefix of " << n << " bytes";
  }

  Bytes badCrc = good;
  // The last four bytes of the trailer are the content's length and the four before them the
  // checksum, so size - 6 falls on the third checksum byte. The data still inflates, and the final
  // check is what notices the flipped bit.
  badCrc[badCrc.size() - 6] ^= 0x01;  // CRC-32 of the trailer
  EXPECT_THAT(Compression::Unzip(badCrc).Error(), HasSubstr("incorrect data check"));

  Bytes trailing = good;
  trailing.push_back(0x00);
  EXPECT_FALSE(Compression::Unzip(trailing).Ok());

  EXPECT_THAT(Compression::Unzip(ToBytes("not gzip at all")).Error(), HasSubstr("damaged gzip"));
  EXPECT_THAT(Compression::Unzip({}).Error(), HasSubstr("empty"));

  // A valid gzip stream whose content is not our encoding.
  EXPECT_THAT(Compression::Unzip(Compression::ZipText("\x09garbage")).Error(), HasSubstr("cannot decode value"));
  // Text that is not UTF-8.
  EXPECT_THAT(Compression::UnzipText(Compression::ZipText("\xFF\xFE")).Error(), HasSubstr("UTF-8"));
}

TEST(CompressionTest, InflatingStopsAtTheBound) {
  // 17 MiB of one letter packs into a few KB: past the default bound of 16 MiB.
  const std::string big(17u * 1024 * 1024, 'a');
  // 17 MiB is 17825792 characters, yet the packed form stays below 65536 bytes. The size of the
  // input says nothing about the output, so the bound must hold on what is inflated.
  const Bytes bomb = Compression::ZipText(big);
  EXPECT_LT(bomb.size(), 64u * 1024);
  EXPECT_THAT(Compression::UnzipText(bomb).Error(), HasSubstr("limit of 16777216 bytes"));
  EXPECT_THAT(Compression::Unzip(bomb).Error(), HasSubstr("limit"));
  // A caller may pass its own bound, and it is inclusive: exactly big.size() passes, one byte less
  // fails.
  auto allowed = Compression::UnzipText(bomb, big.size());
  ASSERT_TRUE(allowed.Ok()) << allowed.Error();
  EXPECT_EQ(allowed->size(), big.size());
  EXPECT_FALSE(Compression::UnzipText(bomb, big.size() - 1).Ok());

  const std::string deflated = Compression::Compress(std::string(4096, 'z'));
  EXPECT_TRUE(Compression::Decompress(deflated, 4096).Ok());
  EXPECT_THAT(Compression::Decompress(deflated, 4095).Error(), HasSubstr("limit of 4095 bytes"));
}

TEST(CompressionTest, CompressDecompressRoundTrip) {
  std::string large;
  for (int i = 0; i < 5000; ++i) large += "{\"id\":" + std::to_string(i) + ",\"name\":\"Zoë\"},";
  // The empty text matters, because Decompress refuses an empty string: Compress must give a real,
  // if tiny, stream for it.
  for (const std::string& text : {std::string(), std::string("hello"), kUtf8Text, large}) {
    const std::string packed = Compression::Compress(text);
    EXPECT_EQ(packed.find_first_of("\r\n"), std::string::npos);  // one line, like any Base64 field
    auto back = Compression::Decompress(packed);
    ASSERT_TRUE(back.Ok()) << back.Error();
    EXPECT_EQ(*back, text);
  }
}

// Streams written elsewhere (raw deflate at level 6 + Base64, as other zlib users write them).
TEST(CompressionTest, DecompressReadsForeignRawDeflate) {
  // The 12 characters hold 7 bytes of bare deflate, with no header or checksum around them. The
  // exact text is pinned, so other compression settings could break this line even if the result
  // still decodes.
  EXPECT_EQ(Compression::Compress("hello"), "y0jNyckHAA==");
  auto text = Compression::Decompress("cy86vOfw/FQdhSc7pj2f2qOo8GF+3xYA");
  ASSERT_TRUE(text.Ok()) << text.Error();
  EXPECT_EQ(*text, "Grüße, 世界! 🎴");
}

TEST(CompressionTest, BadBase64OrDeflateFails) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The Base64 cases must stop at the decoding step. "ABCDEF" gets past it, but A, 0x41, announces
  // a stored block whose length 0x4342 does not match the complement in the next two bytes,
  // 0x4544.
  const std::vector<Case> cases = {
      {"", "empty"},
      {"!!!!", "Base64"},
      {"QQ", "Base64"},           // no padding
      {"QUJD-RA==", "Base64"},    // PEM's end marker is no Base64
      {"QUJDRA=A", "Base64"},     // data after padding
      {"QQ==QQ==", "Base64"},
      {"QUJDREVG", "damaged deflate"},  // decodes, but "ABCDEF" is no deflate stream
      {"y0jNyQ==", "truncated"},  // the first bytes of "hello"
  };
  for (const auto& c : cases) {
    auto r = Compression::Decompress(c.text);
    EXPECT_FALSE(r.Ok()) << c.text;
    EXPECT_THAT(r.Error(), HasSubstr(c.message)) << c.text;
  }
  // Bytes after the end of the stream.
  EXPECT_THAT(Compression::Decompress("y0jNyckHAEFB").Error(), HasSubstr("after the end"));
  // Text that is not UTF-8.
  EXPECT_THAT(Compression::Decompress(Compression::Compress("\xC3\x28")).Error(), HasSubstr("UTF-8"));
}

TEST(CompressionTest, ByteArrayToStringIsUpperCaseHex) {
  EXPECT_EQ(Compression::ByteArrayToString(Bytes{0x00, 0x0F, 0xAB, 0xFF, 0x10}), "000FABFF10");
  EXPECT_EQ(Compression::ByteArrayToString({}), "");
}

TEST(CompressionTest, CopyToCopiesEverythingInBlocks) {
  std::string data;
  // i * 7 cut to a byte runs through all 256 values, zeros and line ends among them, so a copy
  // that treats the data as text would show. 10000 is no multiple of a block size such as 1024,
  // which leaves a partly filled last block.
  for (int i = 0; i < 10000; ++i) data.push_back(static_cast<char>(i * 7));
  std::istringstream in(data);
  std::ostringstream out;
  EXPECT_TRUE(Compression::CopyTo(in, out));
  EXPECT_EQ(out.str(), data);

  // The first input stream is at its end, so the failing case needs a fresh one.
  std::istringstream again(data);
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(Compression::CopyTo(again, broken));
}

}  // namespace
}  // namespace zindle
