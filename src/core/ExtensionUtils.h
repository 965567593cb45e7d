#pragma once
// ExtensionUtils gathers the small helpers every layer uses: delayed calls owned by an object,
// Unix epoch time, text helpers, enumeration names, random choice and shuffling on the
// process-wide generator, and a few value helpers for colours and vectors.
//
// Texts are UTF-8. Where a helper counts or classifies characters it works on Unicode code
// points, so it never cuts a character in half; a byte that is not part of valid UTF-8 counts as
// one character of its own.
#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

#include "core/Localization.h"
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Compression.h"
#include "core/Localization.h"
#include "platform/Cancellation.h"
#include "platform/Random.h"
#include "platform/Task.h"

namespace zindle {

// Gives an object (a scene node, a manager) delayed calls that live no longer than it does:
// destroying or deactivating the owner drops every call it still has pending, and a call may be
// given a name so that calls of one kind can be dropped without touching the others.
class DelayedCallOwner {
 public:
  DelayedCallOwner() = default;
  ~DelayedCallOwner() { CancelAll(); }
  // Pending calls refer to this very object.
  DelayedCallOwner(const DelayedCallOwner&) = delete;
  DelayedCallOwner& operator=(const DelayedCallOwner&) = delete;

  bool IsActive() const { return active_; }
  // Deactivating drops every pending call; activating again does not bring them back. An
  // inactive owner accepts no new calls.
  void SetActive(bool active);
  void CancelAll();
  std::size_t PendingCount() const { return pending_.size(); }
  std::size_t PendingCount(std::string_view name) const;

 private:
  friend class ExtensionUtils;
  struct Pending {
    std::string name;
    CancellationSource source;
  };
  std::uint64_t Add(std::string name);
  CancellationToken TokenFor(std::uint64_t id) const;
  void Remove(std::uint64_t id) { pending_.erase(id); }
  std::size_t Cancel(std::string_view name);

  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextId_ = 1;
  bool active_ = true;
};

// One member of an enumeration with its name. An enumeration takes part in convertToString and
// ParseEnum by declaring, beside itself, a function found by argument-dependent lookup:
//   constexpr auto EnumMembers(MyEnum) { return std::array{EnumMember<MyEnum>{MyEnum::A, "A"}, ...}; }
template <class E>
struct EnumMember {
  E value;
  std::string_view name;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { *std::begin(EnumMembers(e)) } -> std::convertible_to<EnumMember<E>>;
};

class ExtensionUtils {
 public:
  using DateTime = std::chrono::system_clock::time_point;

  // ---- delayed calls ----

  // Runs `callback` once after `delay` seconds of game time on the current scheduler, as a call
  // owned by `owner`. Nothing happens (false) when the owner is absent or inactive. The call does
  // not run when the owner is destroyed or deactivated first, or when it is cancelled by name.
  static bool InvokeDelayed(DelayedCallOwner* owner, std::function<void()> callback, double delay,
                            std::string name = {});
  // The waiting task behind InvokeDelayed: waits `delay` seconds, then calls `callback` if there
  // is one. The owner must outlive the task or cancel it (destroying the owner does).
  static Task ExecuteAfterTime(DelayedCallOwner& owner, std::function<void()> callback, double delay,
                               std::string name = {});
  // Drops the owner's pending calls that were given this name and returns how many. Unnamed
  // calls are never dropped this way (an empty name matches nothing), so an owner's other steps
  // go on.
  static std::size_t CancelInvokeDelayed(DelayedCallOwner* owner, std::string_view name);

  // ---- time ----

  // Seconds, with fraction, from 1970-01-01 00:00:00 UTC to `time`.
  static double GetUnixEpoch(DateTime time);
  // The time that many seconds after 1970-01-01 00:00:00 UTC. Seconds outside what a DateTime
  // holds (about the years 1678 to 2262) are clamped to its ends; NaN gives the epoch itself.
  // Use TryGetDateTimeFromUnixEpoch for times that come from outside.
  static DateTime GetDateTimeFromUnixEpoch(double seconds);
  static std::optional<DateTime> TryGetDateTimeFromUnixEpoch(double seconds);

  // ---- text ----

  // The first `maxLength` characters; the value itself when it is not longer. A negative length
  // gives an empty text.
  static std::string Truncate(std::string_view value, int maxLength);
  // Cut towards zero (not rounded) to `places` decimals of the value as it is written in the
  // shortest decimal form, so TruncateDecimal(0.29f, 2) is 0.29f although 0.29f is stored as
  // 0.2899999…; infinities and NaN come back unchanged.
  static float TruncateDecimal(float value, int places);
  // 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st, 111th, 0th, -1th.
  static std::string Ordinal(int number);
  // The standing as the language writes it: 1st / 1er / 1. / 1.º / 1º.
  static std::string LocalizedOrdinal(int number, LanguageCode language);
  // One blank before every upper-case letter (A-Z) after the first character that does not
  // already follow a blank.
  static std::string AddSpacesForCamelCase(std::string_view text);
  // The input without white space (ASCII and the other Unicode White_Space characters).
  static std::string RemoveWhitespace(std::string_view input);
  static bool HasLineBreaks(std::string_view expression);
  // Every element followed by one blank.
  static std::string ArrayToString(std::span<const std::string> array);
  // Whether the text is a well-formed absolute URI (RFC 3986); http and https also need a host.
  static bool IsValidURL(std::string_view url);

  // The member name of an enumeration value; a value without a member gives its number.
  template <NamedEnum E>
  static std::string convertToString(E value) {
    for (const EnumMember<E>& m : EnumMembers(value)) {
      if (m.value == value) return std::string(m.name);
    }
    return std::to_string(static_cast<std::underlying_type_t<E>>(value));
  }
  // The member with exactly this name, or nothing.
  template <NamedEnum E>
  static std::optional<E> ParseEnum(std::string_view name) {
    for (const EnumMember<E>& m : EnumMembers(E{})) {
      if (m.name == name) return m.value;
    }
    return std::nullopt;
  }

  // UTF-8 bytes, raw deflate at the default level, then Base64; and the reverse (see Compression).
  static std::string Compress(std::string_view text) { return Compression::Compress(text); }
  static Decoded<std::string> Decompress(std::string_view text,
                                         std::size_t maxInflatedBytes = Compression::kDefaultMaxInflatedBytes) {
    return Compression::Decompress(text, maxInflatedBytes);
  }

  // ---- collections and randomness ----

  // The process-wide generator (seedable, see Random).
  static Random& rng() { return Random::Instance(); }

  // Fisher-Yates from the end: for n = size down to 2, swap element n-1 with a random element
  // 0 … n-1.
  template <class T>
  static void Shuffle(std::vector<T>& list) {
    rng().Shuffle(list);
  }

  // A uniformly chosen element; throws std::out_of_range on an empty list.
  template <class T>
  static T& RandomItem(std::vector<T>& list) {
    if (list.empty()) throw std::out_of_range("Cannot select a random item from an empty list");
    return list[RandomIndex(list.size())];
  }
  template <class T>
  static const T& RandomItem(const std::vector<T>& list) {
    if (list.empty()) throw std::out_of_range("Cannot select a random item from an empty list");
    return list[RandomIndex(list.size())];
  }
  // A uniformly chosen element, removed from the list (the others keep their order).
  template <class T>
  static T GetRandomAndRemove(std::vector<T>& list) {
    if (list.empty()) throw std::out_of_range("Cannot remove a random item from an empty list");
    const auto index = RandomIndex(list.size());
    T item = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
  }
  // A uniformly chosen element of any sequence, from the process-wide generator or from the
  // given standard random-bit generator; throws std::out_of_range on an empty sequence.
  template <class Range>
  static auto RandomElement(const Range& sequence) {
    const auto count = static_cast<std::size_t>(std::distance(std::begin(sequence), std::end(sequence)));
    if (count == 0) throw std::out_of_range("Cannot select a random element from an empty sequence");
    auto it = std::begin(sequence);
    std::advance(it, static_cast<std::ptrdiff_t>(RandomIndex(count)));
    return *it;
  }
  template <class Range, std::uniform_random_bit_generator G>
  static auto RandomElementUsing(const Range& sequence, G& random) {
    const auto count = static_cast<std::size_t>(std::distance(std::begin(sequence), std::end(sequence)));
    if (count == 0) throw std::out_of_range("Cannot select a random element from an empty sequence");
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    auto it = std::begin(sequence);
    std::advance(it, static_cast<std::ptrdiff_t>(pick(random)));
    return *it;
  }

  // Calls action(key, value) for every entry.
  template <class Map, class F>
  static void ForEach(Map& dictionary, F&& action) {
    for (auto& [key, value] : dictionary) action(key, value);
  }

  // ---- colours and vectors ----

  // The colour with its alpha replaced (any colour type with a member `a`).
  template <class Color>
  static Color WithAlpha(Color color, decltype(Color{}.a) alpha) {
    color.a = alpha;
    return color;
  }
  // The vector from a to b (b - a).
  template <class V>
  static V DirectionTo(const V& a, const V& b) {
    return b - a;
  }

 private:
  static std::size_t RandomIndex(std::size_t count);
};

}  // namespace zindle
