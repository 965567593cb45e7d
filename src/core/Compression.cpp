/*
 * Turns value trees into tagged bytes and back, and packs bytes or text either as gzip or as raw
 * deflate in Base64. Zipping runs from value to tagged bytes to gzip; unzipping runs the same path
 * backwards, and a stage that fails hands its message on in a Decoded. Gunzipping tries libdeflate
 * first and leaves whatever that cannot read to zlib, whose answer is final. The only state kept
 * between calls is a libdeflate compressor and decompressor per thread.
 */
#include "core/Compression.h"

#include <openssl/evp.h>
#include <libdeflate.h>
#include <zlib.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <istream>
#include <limits>
#include <ostream>

namespace zindle {

// ---- Value and Record -------------------------------------------------------------------------

Record& Record::Add(std::string name, Value value) {
  // Names are not compared with those already present, so a duplicate is kept after the earlier
  // one. Returning the record lets calls be chained.
  fields.push_back(RecordField{std::move(name), std::move(value)});
  return *this;
}

// A linear search in which the first of several equal names wins. The pointer leads into the
// record's own fields, so adding a field may invalidate it.
const Value* Record::Find(std::string_view name) const {
  for (const auto& field : fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

// Fields are compared in order: the same fields added in another order make an unequal record.
bool Record::operator==(const Record& other) const {
  return typeName == other.typeName && fields == other.fields;
}

// Nothing is converted: an Enum gives no number here although it carries one.
std::optional<std::int32_t> Value::AsInt32() const {
  if (const auto* n = std::get_if<std::int32_t>(&data_)) return *n;
  return std::nullopt;
}

std::optional<bool> Value::AsBool() const {
  if (const auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

// Only single values have a text. None, Record and Array give nothing, which differs from an empty
// Text; an Enum gives its name, not its number.
std::optional<std::string> Value::ToText() const {
  switch (GetKind()) {
    case Kind::Text: return *AsText();
    case Kind::Enum: return AsEnum()->name;
    case Kind::Int32: return std::to_string(*AsInt32());
    case Kind::Bool: return *AsBool() ? std::string("True") : std::string("False");
    default: return std::nullopt;
  }
}

bool Value::operator==(const Value& other) const { return data_ == other.data_; }

namespace {

// ---- UTF-8 ------------------------------------------------------------------------------------

bool IsValidUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

// Views the same memory without copying, so the bytes must outlive the result.
std::string_view AsChars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ByteView AsBytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// ---- the tagged encoding ----------------------------------------------------------------------

class Writer {
 public:
  Bytes out;
  // Counts over the whole tree, nested values included, not per array or record.
  std::size_t values = 0;

  void U8(std::uint8_t b) { out.push_back(b); }
  // Lowest byte first: 258 is written as 02 01 00 00. Reader::U32 relies on this order.
  void U32(std::uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  void I32(std::int32_t n) { U32(static_cast<std::uint32_t>(n)); }
  // The prefix counts bytes, not characters, and there is no terminator: "Hi" becomes 02 00 00 00
  // 48 69.
  void Str(std::string_view s) {
    ZINDLE_CHECK(s.size() <= std::numeric_limits<std::uint32_t>::max(), "text too long to encode");
    U32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void Count(std::size_t n) {
    ZINDLE_CHECK(n <= Compression::kMaxValues, "too many values to encode");
    U32(static_cast<std::uint32_t>(n));
  }

  // Writes a kind byte, then the payload, recursing into records and arrays. Reader::Read mirrors
  // this layout and holds to the same depth and count limits, so a change on one side needs the
  // same change on the other.
  void Write(const Value& v, std::size_t depth) {
    ZINDLE_CHECK(depth < Compression::kMaxDepth, "value nested too deeply to encode");
    ZINDLE_CHECK(++values <= Compression::kMaxValues, "too many values to encode");
    // The number of the kind is part of the format: renumbering Value::Kind would make bytes
    // written earlier decode differently.
    U8(static_cast<std::uint8_t>(v.GetKind()));
    switch (v.GetKind()) {
      case Value::Kind::None: break;
      case Value::Kind::Text: Str(*v.AsText()); break;
      case Value::Kind::Int32: I32(*v.AsInt32()); break;
      case Value::Kind::Bool: U8(*v.AsBool() ? 1 : 0); break;
      case Value::Kind::Enum:
        Str(v.AsEnum()->name);
        I32(v.AsEnum()->value);
        break;
      case Value::Kind::Record: {
        const Record& r = *v.AsRecord();
        Str(r.typeName);
        Count(r.fields.size());
        // Each field carries its name, so the reader rebuilds a record without knowing its type
        // beforehand.
        for (const auto& field : r.fields) {
          Str(field.name);
          Write(field.value, depth + 1);
        }
        break;
      }
      case Value::Kind::Array: {
        const auto& items = *v.AsArray();
        Count(items.size());
        for (const auto& item : items) Write(item, depth + 1);
        break;
      }
    }
  }
};

// Reads one value; every length is checked against what is left before anything is allocated.
class Reader {
 public:
  explicit Reader(ByteView in) : in_(in) {}

  // Decodes one value and, through recursion, all that it contains. Any failure inside ends the
  // whole decoding, so no partial value is returned. The depth limit also bounds how much stack
  // damaged input can use.
  std::optional<Value> Read(std::size_t depth) {
    if (depth >= Compression::kMaxDepth) return Fail("values nested more than " + std::to_string(Compression::kMaxDepth) + " deep");
    if (++values_ > Compression::kMaxValues) return Fail("more than " + std::to_string(Compression::kMaxValues) + " values");
    const auto kind = U8();
    if (!kind) return std::nullopt;
    switch (static_cast<Value::Kind>(*kind)) {
      case Value::Kind::None: return Value();
      case Value::Kind::Text: {
        auto s = Str("text");
        if (!s) return std::nullopt;
        return Value(std::move(*s));
      }
      case Value::Kind::Int32: {
        auto n = U32();
        if (!n) return std::nullopt;
        // The cast brings negative numbers back: FF FF FF FF becomes -1.
        return Value(static_cast<std::int32_t>(*n));
      }
      case Value::Kind::Bool: {
        auto b = U8();
        if (!b) return std::nullopt;
        // Being strict leaves each bool a single encoding, and a misaligned stream is more likely
        // to be noticed.
        if (*b > 1) return Fail("bool byte " + std::to_string(*b) + " is neither 0 nor 1");
        return Value(*b == 1);
      }
      case Value::Kind::Enum: {
        auto name = Str("enumeration name");
        if (!name) return std::nullopt;
        auto n = U32();
        if (!n) return std::nullopt;
        return Value(EnumValue{std::move(*name), static_cast<std::int32_t>(*n)});
      }
      case Value::Kind::Record: {
        auto type = Str("record type name");
        if (!type) return std::nullopt;
        // A field takes at least a 4-byte name length and a kind byte.
        auto count = Count(5, "record fields");
        if (!count) return std::nullopt;
        Record record(std::move(*type));
        // Count has already held this number to the bytes left, so a forged count cannot cause a
        // huge reservation.
        record.fields.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
          auto name = Str("field name");
          if (!name) return std::nullopt;
          auto field = Read(depth + 1);
          if (!field) return std::nullopt;
          record.fields.push_back(RecordField{std::move(*name), std::move(*field)});
        }
        return Value(std::move(record));
      }
      case Value::Kind::Array: {
        // One byte is the least an item can take, since a None is its kind byte alone.
        auto count = Count(1, "array items");
        if (!count) return std::nullopt;
        Value::Array items;
        items.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
          auto item = Read(depth + 1);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
        }
        return Value(std::move(items));
      }
    }
    // Reached when the byte matches no case. The position is one less than pos_ because U8 has
    // already stepped past the kind.
    return Fail("unknown value kind " + std::to_string(*kind) + " at byte " + std::to_string(pos_ - 1));
  }

  // Read stops after one value, so the caller has to ask this to notice leftover bytes.
  bool AtEnd() const { return pos_ == in_.size(); }
  std::size_t Position() const { return pos_; }
  const std::string& Error() const { return error_; }

 private:
  // Keeps the first message, the one nearest the cause. Returning nullopt_t lets one helper serve
  // functions with different optional types.
  std::nullopt_t Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return std::nullopt;
  }
  // Cannot wrap below zero, because pos_ only moves after a check that enough bytes are left.
  std::size_t Left() const { return in_.size() - pos_; }

  std::optional<std::uint8_t> U8() {
    if (Left() < 1) return Fail("truncated at byte " + std::to_string(pos_));
    return in_[pos_++];
  }
  std::optional<std::uint32_t> U32() {
    if (Left() < 4) return Fail("truncated at byte " + std::to_string(pos_));
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return n;
  }
  std::optional<std::string> Str(const char* what) {
    // Remembered before the length is read, so that messages point at the start of the item and
    // not at its contents.
    const std::size_t at = pos_;
    auto len = U32();
    if (!len) return std::nullopt;
    // Comparing with what is left, not adding the length to pos_, avoids an overflow on huge
    // lengths.
    if (*len > Left()) {
      return Fail(std::string(what) + " at byte " + std::to_string(at) + " claims " + std::to_string(*len) +
                  " bytes but only " + std::to_string(Left()) + " are left");
    }
    std::string s(AsChars(in_.subspan(pos_, *len)));
    pos_ += *len;
    if (!IsValidUtf8(s)) return Fail(std::string(what) + " at byte " + std::to_string(at) + " is not valid UTF-8");
    return s;
  }
  // An element count, checked against the least number of bytes each element needs.
  std::optional<std::size_t> Count(std::size_t minBytesEach, const char* what) {
    const std::size_t at = pos_;
    auto n = U32();
    if (!n) return std::nullopt;
    // Dividing avoids the overflow a multiplication could have. With 12 bytes left and 5 per
    // field, at most 2 fields are accepted.
    if (*n > Left() / minBytesEach || *n > Compression::kMaxValues) {
      return Fail(std::string(what) + " at byte " + std::to_string(at) + ": count " + std::to_string(*n) +
                  " does not fit in the " + std::to_string(Left()) + " bytes left");
    }
    return static_cast<std::size_t>(*n);
  }

  ByteView in_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
  std::string error_;
};

// ---- zlib -------------------------------------------------------------------------------------

// windowBits: 15 + 16 is gzip (RFC 1952), -15 is raw deflate (RFC 1951).
constexpr int kGzipWindow = MAX_WBITS + 16;
// The negative value tells zlib to write and expect neither a header nor a checksum.
constexpr int kRawWindow = -MAX_WBITS;

Bytes DeflateBytes(ByteView data, int level, int windowBits) {
  // zlib counts its input in a uInt, so a larger size would be cut short by the cast below.
  ZINDLE_CHECK(data.size() <= std::numeric_limits<uInt>::max(), "too much data to compress at once");
  z_stream zs{};
  const int init = deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  ZINDLE_CHECK(init == Z_OK, "deflateInit2 failed");
  if (init != Z_OK) return {};
  // Asked after deflateInit2 because the bound depends on the stream's settings.
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
  // zlib's field is not const by default, but deflate only reads the input.
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // deflateBound guarantees that one Z_FINISH call completes the stream.
  const int rc = deflate(&zs, Z_FINISH);
  ZINDLE_CHECK(rc == Z_STREAM_END, "deflate did not finish within deflateBound");
  // The buffer was sized for the worst case; total_out is what was really written.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string ZlibMessage(const z_stream& zs, int rc) {
  if (zs.msg != nullptr) return zs.msg;
  switch (rc) {
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "truncated stream";
    case Z_NEED_DICT: return "stream needs a preset dictionary";
    default: return "error " + std::to_string(rc);
  }
}

// Inflates a whole stream, failing on damage, truncation, trailing bytes (other than further gzip
// members, which RFC 1952 allows) and output past maxOut. The fast path below hands a stream it
// cannot read to this one, which says exactly what is wrong with it.
Decoded<Bytes> ZlibInflateBytes(ByteView data, int windowBits, std::size_t maxOut, const char* what) {
  if (data.empty()) return Decoded<Bytes>::Failure(std::string("empty ") + what + " stream");
  if (data.size() > std::numeric_limits<uInt>::max()) return Decoded<Bytes>::Failure(std::string(what) + " stream too large");
  z_stream zs{};
  if (inflateInit2(&zs, windowBits) != Z_OK) return Decoded<Bytes>::Failure(std::string("cannot start ") + what + " decoder");
  // Ends the decoder on each return below. It is declared after inflateInit2 has succeeded, so it
  // never ends a stream that was not started.
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};

  constexpr std::size_t kChunk = 64 * 1024;
  Bytes out;
  std::size_t offset = 0;  // input consumed by earlier gzip members
  // Each turn of this loop reads one stream or gzip member, and each turn of the inner one adds up
  // to 64 KiB of output. All members append to the same buffer, so maxOut limits their total.
  while (true) {
    const ByteView rest = data.subspan(offset);
    zs.next_in = const_cast<Bytef*>(rest.data());
    zs.avail_in = static_cast<uInt>(rest.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      // With maxOut at 100000 the first chunk has room for 65536 bytes and the second for 34465.
      // If both fill up, the size is 100001 and the check after the loop refuses the stream;
      // exactly 100000 bytes still pass.
      if (out.size() > maxOut) break;
      const std::size_t room = std::min(kChunk, maxOut + 1 - out.size());  // one byte past the bound tells "too big"
      const std::size_t before = out.size();
      out.resize(before + room);
      zs.next_out = out.data() + before;
      zs.avail_out = static_cast<uInt>(room);
      rc = inflate(&zs, Z_NO_FLUSH);
      // Drops the unused part of the chunk, so that out.size() is the true output so far.
      out.resize(before + (room - zs.avail_out));
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
        return Decoded<Bytes>::Failure(std::string(what) + " stream is truncated");
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return Decoded<Bytes>::Failure(std::string("damaged ") + what + " stream: " + ZlibMessage(zs, rc));
      }
      // Input used up while output room remains means inflate is waiting for more data. Were the
      // output full instead, bytes could still be pending inside zlib, so the loop has to go on.
      if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
        return Decoded<Bytes>::Failure(std::string(what) + " stream is truncated");
      }
    }
    if (out.size() > maxOut) {
      return Decoded<Bytes>::Failure(std::string(what) + " stream inflates past the limit of " + std::to_string(maxOut) +
                                     " bytes");
    }
    // inflate leaves next_in just past the end of the stream it finished, which shows where a
    // following member would begin.
    offset += static_cast<std::size_t>(zs.next_in - rest.data());
    if (offset == data.size()) break;
    // Raw deflate has no notion of members, so anything left over is an error there.
    if (windowBits != kGzipWindow) {
      return Decoded<Bytes>::Failure(std::to_string(data.size() - offset) + " bytes after the end of the " + what + " stream");
    }
    // Another gzip member follows.
    if (inflateReset(&zs) != Z_OK) return Decoded<Bytes>::Failure(std::string("cannot restart ") + what + " decoder");
  }
  return Decoded<Bytes>::Success(std::move(out));
}

// ---- libdeflate --------------------------------------------------------------------------------

// The gzip level of the heavy payloads. libdeflate's level 7 packs a whole game about as tight as
// zlib's 9 (within 7%) in a fifth of the time; its levels from 8 up take from 0.9 to 20 ms on such
// highly repetitive text. The stream is plain gzip, which any inflater reads.
constexpr int kZipLevel = 7;
// Deflate never expands data by more than about 1032 to 1: more room than that is not set aside
// for so much input, whatever a stream's trailer claims.
constexpr std::size_t kMaxRatio = 1032;

// One compressor per thread, kept: setting one up costs more than packing a payload.
libdeflate_compressor* ZipCompressor() {
  struct Holder {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kZipLevel);
    ~Holder() { libdeflate_free_compressor(c); }
  };
  // Built on the thread's first call and freed when the thread ends. Callers borrow the pointer
  // and must not free it or hand it to another thread.
  thread_local Holder holder;
  ZINDLE_CHECK(holder.c != nullptr, "out of memory for a compressor");
  return holder.c;
}

// Kept per thread like the compressor, because a decompressor holds working memory that two
// threads must not use at once.
libdeflate_decompressor* Decompressor() {
  struct Holder {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Holder() { libdeflate_free_decompressor(d); }
  };
  thread_local Holder holder;
  ZINDLE_CHECK(holder.d != nullptr, "out of memory for a decompressor");
  return holder.d;
}

// Compresses in one call into a buffer of the largest possible size, then trims it. Empty input
// still yields a complete gzip member, not an empty result.
Bytes Gzip(ByteView data) {
  libdeflate_compressor* c = ZipCompressor();
  Bytes out(libdeflate_gzip_compress_bound(c, data.size()));
  const std::size_t n = libdeflate_gzip_compress(c, data.data(), data.size(), out.data(), out.size());
  ZINDLE_CHECK(n != 0, "gzip did not fit within its bound");
  out.resize(n);
  return out;
}

// Joining single bytes works for any alignment and machine byte order. The caller guarantees four
// readable bytes.
std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Gunzips every member of `data` with libdeflate into at most maxOut bytes. Nothing when the
// stream is damaged, truncated or too big: the caller then lets zlib say why.
std::optional<Bytes> FastGunzip(ByteView data, std::size_t maxOut) {
  // A gzip header takes 10 bytes and the trailer 8. The check also keeps the read of the last four
  // bytes within the data.
  if (data.size() < 18) return std::nullopt;  // the smallest gzip member
  Bytes out;
  std::size_t at = 0;
  while (at < data.size()) {
    const ByteView member = data.subspan(at);
    const std::size_t start = out.size();
    // Counts what earlier members produced, so the limit covers their sum.
    const std::size_t room = maxOut - start;  // out never grows past maxOut
    // A member of 100 bytes is allowed 100 * 1032 + 64 = 103264 bytes of output, or the remaining
    // room if that is less. The comparison first rules out an overflow of the product.
    const std::size_t justified =
        member.size() > (std::numeric_limits<std::size_t>::max() - 64) / kMaxRatio ? room : member.size() * kMaxRatio + 64;
    const std::size_t ceiling = std::min(room, justified);
    // A single member ends with its size, a good first guess (checked, never trusted).
    std::size_t avail = std::min(ceiling, std::max<std::size_t>(ReadLe32(data.data() + data.size() - 4), 256));
    // libdeflate cannot resume with a larger buffer, so each try decodes the member again from its
    // start. A correct size guess needs one try.
    while (true) {
      // The resize may move the buffer, so the output address is taken anew in each try.
      out.resize(start + avail);
      std::size_t used = 0, produced = 0;
      const auto rc = libdeflate_gzip_decompress_ex(Decompressor(), member.data(), member.size(), out.data() + start,
                                                    avail, &used, &produced);
      if (rc == LIBDEFLATE_SUCCESS) {
        out.resize(start + produced);
        // Steps over the compressed bytes of this member; the outer loop ends when none are left.
        at += used;
        break;
      }
      // Only a lack of space is worth another try, and only below the ceiling. Other outcomes drop
      // the output gathered so far, and Gunzip starts over with zlib.
      if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || avail >= ceiling) return std::nullopt;
      // With a ceiling of 3000 the tries go 256, 1024, 3000. Testing against a quarter of the
      // ceiling first keeps the product from passing it or overflowing.
      avail = avail > ceiling / 4 ? ceiling : avail * 4;
    }
  }
  return out;
}

Decoded<Bytes> Gunzip(ByteView data, std::size_t maxOut) {
  // Damaged input is therefore decoded twice, the price of a precise message; intact input
  // normally takes only the fast path.
  if (auto fast = FastGunzip(data, maxOut)) return Decoded<Bytes>::Success(std::move(*fast));
  return ZlibInflateBytes(data, kGzipWindow, maxOut, "gzip");
}

// ---- Base64 (OpenSSL) -------------------------------------------------------------------------

std::string Base64Encode(ByteView data) {
  std::string out;
  constexpr std::size_t kBlock = 48 * 1024;  // a multiple of 3, so blocks join without padding
  // A full block of 49152 bytes becomes 65536 characters, and only the last block can end in
  // padding. Working in blocks also keeps each length within the int that OpenSSL takes.
  for (std::size_t at = 0; at < data.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, data.size() - at);
    const std::size_t before = out.size();
    // For 4 bytes this makes room for 4 * 2 + 1 = 9 characters: 8 of Base64 and the NUL, which the
    // resize after the call removes.
    out.resize(before + 4 * ((n + 2) / 3) + 1);  // EVP_EncodeBlock writes a terminating NUL
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + before), data.data() + at,
                                        static_cast<int>(n));
    out.resize(before + static_cast<std::size_t>(written));
  }
  return out;
}

// Standard alphabet with padding. OpenSSL's decoder also skips white space and line breaks.
Decoded<Bytes> Base64Decode(std::string_view text) {
  // OpenSSL's decoder also takes a few characters of the PEM format ('-' ends the input), which
  // are not Base64 here.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n";
  // Empty text passes this check and decodes to no bytes.
  if (text.find_first_not_of(kAlphabet) != std::string_view::npos) return Decoded<Bytes>::Failure("not valid Base64");
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return Decoded<Bytes>::Failure("out of memory");
  // Frees the context on the early returns as well as at the end.
  struct Free {
    EVP_ENCODE_CTX* ctx;
    ~Free() { EVP_ENCODE_CTX_free(ctx); }
  } free{ctx};
  EVP_DecodeInit(ctx);
  // Four characters give at most three bytes; the extra three leave room for an incomplete last
  // group.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t total = 0;
  constexpr std::size_t kBlock = 64 * 1024;
  for (std::size_t at = 0; at < text.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, text.size() - at);
    int written = 0;
    // The context carries an unfinished group over to the next call, so a block may end anywhere,
    // even between the four characters of a group.
    const int rc = EVP_DecodeUpdate(ctx, out.data() + total, &written,
                                    reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<int>(n));
    if (rc < 0) return Decoded<Bytes>::Failure("not valid Base64");
    total += static_cast<std::size_t>(written);
    // 0 means the padding was seen: anything but white space after it is an error.
    if (rc == 0) {
      const auto tail = text.substr(at + n);
      if (tail.find_first_not_of(" \t\r\n") != std::string_view::npos) return Decoded<Bytes>::Failure("not valid Base64");
      break;
    }
  }
  int written = 0;
  // Characters still waiting in the context at this point are an incomplete group, which makes the
  // call fail.
  if (EVP_DecodeFinal(ctx, out.data() + total, &written) < 0) {
    return Decoded<Bytes>::Failure("not valid Base64 (length is not a multiple of 4)");
  }
  total += static_cast<std::size_t>(written);
  out.resize(total);
  return Decoded<Bytes>::Success(std::move(out));
}

// Passes an earlier failure on with its message unchanged, so callers can wrap a decoding step
// directly.
Decoded<std::string> BytesToText(Decoded<Bytes> bytes) {
  if (!bytes) return Decoded<std::string>::Failure(bytes.Error());
  std::string text(AsChars(bytes.Get()));
  if (!IsValidUtf8(text)) return Decoded<std::string>::Failure("decoded text is not valid UTF-8");
  return Decoded<std::string>::Success(std::move(text));
}

}  // namespace

// ---- Compression ------------------------------------------------------------------------------

Bytes Compression::ObjectToByteArray(const Value& value) {
  // At the top level None is written as no bytes at all, which ByteArrayToObject turns back into
  // None. Inside a record or an array it is a kind byte.
  if (value.IsNone()) return {};
  Writer w;
  w.Write(value, 0);
  // A member of a local is not moved implicitly on return, so without std::move the buffer would
  // be copied.
  return std::move(w.out);
}

Decoded<Value> Compression::ByteArrayToObject(ByteView bytes) {
  if (bytes.empty()) return Decoded<Value>::Success(Value());
  Reader r(bytes);
  auto v = r.Read(0);
  if (!v) return Decoded<Value>::Failure("cannot decode value: " + r.Error());
  // Only an element of an array or a record is written as a kind byte alone.
  if (v->IsNone()) return Decoded<Value>::Failure("cannot decode value: an absent value is written as no bytes");
  // Read is content with one complete value, so trailing bytes have to be refused here.
  if (!r.AtEnd()) {
    return Decoded<Value>::Failure("cannot decode value: " + std::to_string(bytes.size() - r.Position()) +
                                   " bytes after its end");
  }
  return Decoded<Value>::Success(std::move(*v));
}

// None zips to a gzip stream of zero bytes, and Unzip gives None back for it.
Bytes Compression::Zip(const Value& value) { return Gzip(ObjectToByteArray(value)); }

// The limit applies to the inflated bytes; the depth and number of values are limited separately
// by Reader.
Decoded<Value> Compression::Unzip(ByteView bytes, std::size_t maxInflatedBytes) {
  auto raw = Gunzip(bytes, maxInflatedBytes);
  if (!raw) return Decoded<Value>::Failure(raw.Error());
  return ByteArrayToObject(raw.Get());
}

// The text is packed as it stands, without kind byte or length, so it must be read with UnzipText
// and not with Unzip.
Bytes Compression::ZipText(std::string_view text) { return Gzip(AsBytes(text)); }

Decoded<std::string> Compression::UnzipText(ByteView bytes, std::size_t maxInflatedBytes) {
  return BytesToText(Gunzip(bytes, maxInflatedBytes));
}

// A different format from ZipText: no gzip header or checksum, and Base64 around it. Empty text
// still gives a short string, "AwA=", whereas Decompress refuses an empty one.
std::string Compression::Compress(std::string_view text) {
  return Base64Encode(DeflateBytes(AsBytes(text), Z_DEFAULT_COMPRESSION, kRawWindow));
}

// Undoes the layers in reverse order, Base64, deflate, then the UTF-8 check, and stops at the
// first that fails.
Decoded<std::string> Compression::Decompress(std::string_view base64, std::size_t maxInflatedBytes) {
  auto raw = Base64Decode(base64);
  if (!raw) return Decoded<std::string>::Failure(raw.Error());
  return BytesToText(ZlibInflateBytes(raw.Get(), kRawWindow, maxInflatedBytes, "deflate"));
}

bool Compression::CopyTo(std::istream& source, std::ostream& destination) {
  std::array<char, 4096> block;
  while (source) {
    source.read(block.data(), block.size());
    // The last read usually falls short and puts the stream in a failed state, yet its bytes still
    // count: 5000 bytes arrive as 4096 and then 904. Hence gcount decides what to write, not the
    // stream's state.
    const std::streamsize n = source.gcount();
    if (n > 0 && !destination.write(block.data(), n)) return false;
  }
  // The loop also ends on a read error; only reaching the end of the source counts as success. An
  // empty source succeeds with nothing written.
  return source.eof() && !source.bad();
}

std::string Compression::ByteArrayToString(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first, so 0x3F becomes "3F" and each byte takes exactly two digits.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// Encodes the whole value just to measure it, so it costs as much as ObjectToByteArray. The size
// is the one before gzip, and 0 for None.
std::size_t Compression::GetObjectSize(const Value& value) { return ObjectToByteArray(value).size(); }

}  // namespace zindle
