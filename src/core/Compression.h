#pragma once
// Compression turns the values that travel through the room service (room and player properties,
// event payloads) into bytes and back, and compresses bytes and texts for the heavy payloads.
//
// The byte form is our own small tagged encoding: every value starts with a kind byte, texts and
// names carry a 32-bit little-endian length, and records and arrays carry their element count, so
// a reader gets back a value of the same kind without knowing what to expect. Records are
// self-describing (type name, then named fields in order), which keeps this layer free of the
// game's and the room's record types: each record type converts itself to and from a `Record`.
//
// Layout (integers little-endian, lengths and counts unsigned 32-bit, texts UTF-8):
//   0 none (only inside an array or record; an absent value on its own is no bytes at all)
//   1 text:  length, bytes             2 int32: 4 bytes            3 bool: one byte, 0 or 1
//   4 enum:  name length, name, int32 value
//   5 record: type-name length, type name, field count, then per field: name length, name, value
//   6 array: count, then the values
// Each value has exactly one byte form, so decoding and encoding again gives the same bytes.
//
// Everything that decodes outside bytes returns a `Decoded<T>`: the value, or a message that says
// why there is none. Damaged or hostile input never ends the process and never makes a decoder
// allocate more than the input can justify: lengths are checked against the bytes that are left
// before anything is allocated, nesting and value counts are bounded, and inflating stops at a
// bound the caller can choose.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Check.h"

namespace zindle {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The result of decoding outside data: a value, or the reason there is none.
template <class T>
class Decoded {
 public:
  static Decoded Success(T value) {
    Decoded d;
    d.value_.emplace(std::move(value));
    return d;
  }
  static Decoded Failure(std::string error) {
    Decoded d;
    d.error_ = std::move(error);
    return d;
  }

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }

  const T& Get() const& {
    ZINDLE_CHECK(Ok(), "Get() on a failed decode");
    return *value_;
  }
  T& Get() & {
    ZINDLE_CHECK(Ok(), "Get() on a failed decode");
    return *value_;
  }
  T&& Get() && {
    ZINDLE_CHECK(Ok(), "Get() on a failed decode");
    return std::move(*value_);
  }
  const T& operator*() const& { return Get(); }
  const T* operator->() const { return &Get(); }
  // The value, or `fallback` when decoding failed.
  T ValueOr(T fallback) const& { return Ok() ? *value_ : std::move(fallback); }

  // Empty when decoding succeeded.
  const std::string& Error() const { return error_; }

 private:
  Decoded() = default;
  std::optional<T> value_;
  std::string error_;
};

// An enumeration value as it travels: its member name and its integer value.
struct EnumValue {
  std::string name;
  std::int32_t value = 0;
  bool operator==(const EnumValue&) const = default;
};

class Value;
struct RecordField;

// A named record: the type's name and its fields, in the order the type declares them.
struct Record {
  std::string typeName;
  std::vector<RecordField> fields;

  Record() = default;
  explicit Record(std::string type);  // defined below, with Value's constructors

  // Appends a field; returns the record so fields can be chained.
  Record& Add(std::string name, Value value);
  // The first field with that name, or null.
  const Value* Find(std::string_view name) const;

  bool operator==(const Record& other) const;
};

// One value of the kinds that pass through `Compression`: nothing, a text (UTF-8, JSON texts
// included), a 32-bit signed integer, a bool, an enumeration value, a record, or an array of values.
class Value {
 public:
  enum class Kind : std::uint8_t { None = 0, Text = 1, Int32 = 2, Bool = 3, Enum = 4, Record = 5, Array = 6 };
  using Array = std::vector<Value>;

  // Defined below, where a record field is a complete type.
  Value();
  Value(std::string text);
  Value(std::string_view text);
  Value(const char* text);
  Value(std::int32_t number);
  Value(bool flag);
  Value(EnumValue e);
  Value(zindle::Record record);
  Value(Array items);
  // Any other pointer would quietly become a bool, and a null text would not be a text.
  template <class T>
  Value(const T*) = delete;
  Value(std::nullptr_t) = delete;

  Kind GetKind() const { return static_cast<Kind>(data_.index()); }
  bool IsNone() const { return GetKind() == Kind::None; }

  // Each accessor gives null (or nothing) when the value is of another kind.
  const std::string* AsText() const { return std::get_if<std::string>(&data_); }
  std::optional<std::int32_t> AsInt32() const;
  std::optional<bool> AsBool() const;
  const EnumValue* AsEnum() const { return std::get_if<EnumValue>(&data_); }
  const zindle::Record* AsRecord() const { return std::get_if<zindle::Record>(&data_); }
  const Array* AsArray() const { return std::get_if<Array>(&data_); }

  // The value as text the way a reader that wants a name sees it: a text as it is, an
  // enumeration value as its member name, an integer in decimal, a bool as "True"/"False";
  // nothing for the other kinds.
  std::optional<std::string> ToText() const;

  bool operator==(const Value& other) const;

 private:
  // The order of the alternatives is the order of `Kind`.
  std::variant<std::monostate, std::string, std::int32_t, bool, EnumValue, zindle::Record, Array> data_;
};

struct RecordField {
  std::string name;
  Value value;
  bool operator==(const RecordField& other) const { return name == other.name && value == other.value; }
};

inline Record::Record(std::string type) : typeName(std::move(type)) {}
inline Value::Value() = default;
inline Value::Value(std::string text) : data_(std::move(text)) {}
inline Value::Value(std::string_view text) : data_(std::string(text)) {}
inline Value::Value(const char* text) : data_(std::string(text)) {}
inline Value::Value(std::int32_t number) : data_(number) {}
inline Value::Value(bool flag) : data_(flag) {}
inline Value::Value(EnumValue e) : data_(std::move(e)) {}
inline Value::Value(zindle::Record record) : data_(std::move(record)) {}
inline Value::Value(Array items) : data_(std::move(items)) {}

class Compression {
 public:
  // How far a gzip or deflate stream may inflate by default before decoding gives up.
  static constexpr std::size_t kDefaultMaxInflatedBytes = 16u * 1024u * 1024u;
  // Bounds of the tagged encoding a reader accepts (a writer never needs more).
  static constexpr std::size_t kMaxDepth = 32;
  static constexpr std::size_t kMaxValues = 65536;

  // The value in the tagged encoding; an absent value gives no bytes. Nesting deeper than
  // kMaxDepth or more than kMaxValues values is a bug of the caller.
  static Bytes ObjectToByteArray(const Value& value);
  // The reverse: no bytes give an absent value; anything that is not exactly one encoded value
  // (truncated, unknown kind, bad lengths, invalid UTF-8, extra bytes) is a failure.
  static Decoded<Value> ByteArrayToObject(ByteView bytes);

  // ObjectToByteArray, then gzip at the best compression level (9).
  static Bytes Zip(const Value& value);
  // Gunzip (failing past maxInflatedBytes), then ByteArrayToObject.
  static Decoded<Value> Unzip(ByteView bytes, std::size_t maxInflatedBytes = kDefaultMaxInflatedBytes);
  // The same for a plain text: its UTF-8 bytes gzip-compressed, and back.
  static Bytes ZipText(std::string_view text);
  static Decoded<std::string> UnzipText(ByteView bytes, std::size_t maxInflatedBytes = kDefaultMaxInflatedBytes);

  // UTF-8 bytes, raw deflate at the default level, then Base64; and the reverse.
  static std::string Compress(std::string_view text);
  static Decoded<std::string> Decompress(std::string_view base64,
                                         std::size_t maxInflatedBytes = kDefaultMaxInflatedBytes);

  // Copies what is left of `source` to `destination` in blocks of 4096 bytes. False when reading
  // failed for another reason than the end of the source, or when writing failed.
  static bool CopyTo(std::istream& source, std::ostream& destination);
  // Two upper-case hexadecimal digits per byte.
  static std::string ByteArrayToString(ByteView bytes);
  // The length in bytes of the value's encoded form.
  static std::size_t GetObjectSize(const Value& value);
};

}  // namespace zindle
