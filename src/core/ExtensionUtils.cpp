/*
 * Implements the helpers whose work does not depend on a template type: delayed calls, epoch time,
 * text and the random index. A delayed call is first registered with its owner under a fresh id,
 * then waits on the token of that entry; cancelling takes the entry out and cancels its source,
 * while a finished wait removes the entry and runs the callback. Truncate and RemoveWhitespace
 * share one UTF-8 reader, so both treat damaged bytes alike. The random choices in the header all
 * draw their index from RandomIndex.
 */
#include "core/ExtensionUtils.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <boost/locale/utf.hpp>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <system_error>

#include "platform/Check.h"
#include "platform/Scheduler.h"

namespace zindle {

// ---- DelayedCallOwner -------------------------------------------------------------------------

void DelayedCallOwner::SetActive(bool active) {
  if (active_ && !active) CancelAll();
  active_ = active;
}

void DelayedCallOwner::CancelAll() {
  // Cancelling destroys the waiting tasks, whose captures may in turn touch this owner: take the
  // pending calls out first.
  auto pending = std::exchange(pending_, {});
  for (auto& [id, call] : pending) call.source.Cancel();
}

std::size_t DelayedCallOwner::PendingCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(pending_.begin(), pending_.end(), [name](const auto& p) { return p.second.name == name; }));
}

std::uint64_t DelayedCallOwner::Add(std::string name) {
  // The id, not the name, is the key, so several pending calls may share one name and still be
  // removed one at a time.
  const auto id = nextId_++;
  pending_.emplace(id, Pending{std::move(name), CancellationSource()});
  return id;
}

CancellationToken DelayedCallOwner::TokenFor(std::uint64_t id) const {
  auto it = pending_.find(id);
  if (it == pending_.end()) return CancellationToken();
  return it->second.source.Token();
}

std::size_t DelayedCallOwner::Cancel(std::string_view name) {
  if (name.empty()) return 0;
  // The matching sources are moved out before any is cancelled. Cancelling inside the loop could
  // run code that changes pending_ and leaves the iterator invalid.
  std::vector<CancellationSource> dropped;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.name == name) {
      dropped.push_back(std::move(it->second.source));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& source : dropped) source.Cancel();
  return dropped.size();
}

// ---- delayed calls ----------------------------------------------------------------------------

bool ExtensionUtils::InvokeDelayed(DelayedCallOwner* owner, std::function<void()> callback, double delay,
                                   std::string name) {
  if (owner == nullptr || !owner->IsActive()) return false;
  ZINDLE_CHECK(Scheduler::CurrentOrNull() != nullptr, "delayed call without a scheduler on this thread");
  if (Scheduler::CurrentOrNull() == nullptr) return false;
  (void)ExecuteAfterTime(*owner, std::move(callback), delay, std::move(name));
  return true;
}

Task ExtensionUtils::ExecuteAfterTime(DelayedCallOwner& owner, std::function<void()> callback, double delay,
                                      std::string name) {
  // The entry must exist before the wait begins, since TokenFor looks up its source by this id.
  const auto id = owner.Add(std::move(name));
  co_await Wait(delay, owner.TokenFor(id));
  // Only reached when nothing cancelled the call, so the owner is still alive.
  owner.Remove(id);
  // The entry is already gone here, so the callback may cancel calls of its own name, schedule a
  // new one or destroy the owner without cancelling itself. The owner is not touched after this
  // point.
  if (callback) callback();
}

std::size_t ExtensionUtils::CancelInvokeDelayed(DelayedCallOwner* owner, std::string_view name) {
  return owner == nullptr ? 0 : owner->Cancel(name);
}

// ---- time -------------------------------------------------------------------------------------

namespace {
using Tick = ExtensionUtils::DateTime::duration;
// A little inside what a tick count holds, so that the conversions below cannot overflow.
const double kMaxSeconds = std::floor(std::chrono::duration<double>(Tick::max()).count()) - 2;
}  // namespace

// Whole seconds and the fraction are converted apart: a double holds 1.7e18 nanoseconds only to
// about 256 ns, but a time of day to well under a microsecond.
double ExtensionUtils::GetUnixEpoch(DateTime time) {
  // Floor, not truncation, keeps the rest from being negative before 1970: a quarter second before
  // the epoch splits into -1 and 0.75, which add up to -0.25.
  const auto whole = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch());
  const auto rest = time.time_since_epoch() - whole;
  return static_cast<double>(whole.count()) + std::chrono::duration<double>(rest).count();
}

std::optional<ExtensionUtils::DateTime> ExtensionUtils::TryGetDateTimeFromUnixEpoch(double seconds) {
  // Must come before the cast to a 64-bit integer, which is undefined for NaN, infinities and
  // values out of range.
  if (!std::isfinite(seconds) || std::abs(seconds) >= kMaxSeconds) return std::nullopt;
  const double whole = std::floor(seconds);
  const auto wholeTicks = std::chrono::duration_cast<Tick>(std::chrono::seconds(static_cast<std::int64_t>(whole)));
  // The fraction is never negative, as the whole part was floored: -1.25 becomes -2 and 0.75.
  // Rounding may give a full second, which the margin in kMaxSeconds leaves room for.
  const auto fractionTicks = std::chrono::round<Tick>(std::chrono::duration<double>(seconds - whole));
  return DateTime(wholeTicks + fractionTicks);
}

ExtensionUtils::DateTime ExtensionUtils::GetDateTimeFromUnixEpoch(double seconds) {
  // NaN needs its own case: it fails every comparison, so the last line would turn it into the
  // earliest time.
  if (std::isnan(seconds)) return DateTime();
  if (auto t = TryGetDateTimeFromUnixEpoch(seconds)) return *t;
  return seconds > 0 ? DateTime::max() : DateTime::min();
}

// ---- text -------------------------------------------------------------------------------------

namespace {

using Utf8 = boost::locale::utf::utf_traits<char>;

// The next character of `text` from `it`: its code point, or nothing for a byte that does not
// start valid UTF-8 (that byte alone is then taken as the character).
std::optional<char32_t> NextChar(std::string_view::const_iterator& it, std::string_view::const_iterator end) {
  // Decoding moves the iterator even when it fails. Going back to the start and on by one byte
  // guarantees progress and lets the bytes after a bad one be read again.
  auto start = it;
  const auto cp = Utf8::decode(it, end);
  if (cp == boost::locale::utf::illegal || cp == boost::locale::utf::incomplete) {
    it = start + 1;
    return std::nullopt;
  }
  return static_cast<char32_t>(cp);
}

// Unicode's White_Space property.
bool IsWhiteSpace(char32_t c) {
  // Works on decoded code points because characters such as 0x85 and 0xA0 take two bytes in UTF-8.
  // The zero-width space 0x200B lies just past the range below and does not count.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string ExtensionUtils::Truncate(std::string_view value, int maxLength) {
  if (maxLength <= 0) return {};
  auto it = value.begin();
  // Counts code points rather than bytes: "añb" cut to 2 keeps three bytes, as ñ takes two. A
  // letter followed by a separate combining accent counts as two.
  for (int n = 0; n < maxLength && it != value.end(); ++n) NextChar(it, value.end());
  return std::string(value.begin(), it);
}

float ExtensionUtils::TruncateDecimal(float value, int places) {
  if (!std::isfinite(value)) return value;
  if (places < 0) {
    // Negative places cut digits before the decimal point: with -2 the step is 100, so 1234
    // becomes 12.34, then 12, then 1200.
    const double step = std::pow(10.0, -places);
    return static_cast<float>(std::trunc(value / step) * step);
  }
  // The shortest decimal text that reads back as `value`, cut after `places` decimals.
  std::array<char, 128> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  ZINDLE_CHECK(res.ec == std::errc(), "float does not fit the buffer");
  std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const auto point = text.find('.');
  if (point == std::string_view::npos) return value;
  // For 1.29 and one place the point is at index 1, so three characters stay: "1.2". With no
  // places the point goes too, leaving "1".
  const std::size_t keep = places == 0 ? point : point + 1 + static_cast<std::size_t>(places);
  if (keep >= text.size()) return value;
  text = text.substr(0, keep);
  float result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

std::string ExtensionUtils::Ordinal(int number) {
  // The remainder keeps the sign of the number, so -1 gives -1, matches no suffix case and stays
  // "-1th". The last two digits are tested first so that 111 ends in "th" although its last digit
  // is 1.
  const int lastTwo = number % 100;
  const int last = number % 10;
  const char* suffix = "th";
  if (lastTwo != 11 && lastTwo != 12 && lastTwo != 13) {
    if (last == 1) suffix = "st";
    else if (last == 2) suffix = "nd";
    else if (last == 3) suffix = "rd";
  }
  return std::to_string(number) + suffix;
}

std::string ExtensionUtils::LocalizedOrdinal(int number, LanguageCode language) {
  const std::string n = std::to_string(number);
  switch (language) {
    case LanguageCode::fr: return n + (number == 1 ? "er" : "e");
    case LanguageCode::de: return n + ".";
    case LanguageCode::es:
    case LanguageCode::pt: return n + ".\u00BA";
    case LanguageCode::it: return n + "\u00BA";
    case LanguageCode::en:
    default: return Ordinal(number);
  }
}

std::string ExtensionUtils::AddSpacesForCamelCase(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Going byte by byte cannot split a character, since no byte of a multi-byte UTF-8 character
    // falls in A-Z. Each capital is separated, so "URLText" becomes "U R L Text".
    if (i > 0 && c >= 'A' && c <= 'Z' && text[i - 1] != ' ') out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

std::string ExtensionUtils::RemoveWhitespace(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (auto it = input.begin(); it != input.end();) {
    const auto start = it;
    const auto c = NextChar(it, input.end());
    // Copies the original bytes of the character; a byte that is not valid UTF-8 has no code point
    // and is kept.
    if (!c || !IsWhiteSpace(*c)) out.append(start, it);
  }
  return out;
}

bool ExtensionUtils::HasLineBreaks(std::string_view expression) {
  return expression.find_first_of("\r\n") != std::string_view::npos;
}

std::string ExtensionUtils::ArrayToString(std::span<const std::string> array) {
  std::string out;
  for (const auto& s : array) {
    out += s;
    out += ' ';
  }
  return out;
}

bool ExtensionUtils::IsValidURL(std::string_view url) {
  if (url.empty()) return false;
  UriUriA uri;
  const char* errorPos = nullptr;
  // The parser releases its own memory when it fails, so only the path after a successful parse
  // has to free the members.
  if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS) return false;
  // The parser also accepts relative references such as "shop/item"; the missing scheme is what
  // rules them out.
  bool ok = uri.scheme.first != nullptr;
  if (ok) {
    std::string scheme(uri.scheme.first, uri.scheme.afterLast);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (scheme == "http" || scheme == "https") ok = uri.hostText.first != nullptr && uri.hostText.first != uri.hostText.afterLast;
  }
  // Freed only after the last read of scheme and host.
  uriFreeUriMembersA(&uri);
  return ok;
}

// ---- randomness -------------------------------------------------------------------------------

std::size_t ExtensionUtils::RandomIndex(std::size_t count) {
  // The generator takes int bounds, so a larger count would not survive the cast.
  ZINDLE_CHECK(count > 0 && count <= static_cast<std::size_t>(INT_MAX), "random index out of range");
  return static_cast<std::size_t>(rng().Range(0, static_cast<int>(count)));
}

}  // namespace zindle
