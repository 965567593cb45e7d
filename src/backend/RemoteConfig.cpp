/*
 * Copies the title data texts into this object, the Game statics and one device preference. Apply
 * looks up each key by itself, so an unreadable value does not keep the later keys from being
 * read. The small readers above it turn a text or a JSON member into an optional or a fallback,
 * and ParseInt and ParseBool serve both plain values and JSON members that arrive as text.
 */
#include "backend/RemoteConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

#include "core/Game.h"
#include "core/PlayerPreference.h"

namespace zindle {
namespace {

// The result is a view into the caller's text and must not outlive it. The casts are needed
// because isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The pointer leads into the map itself, so it holds only while that entry exists.
const std::string* Find(const TitleData& data, std::string_view key) {
  auto it = data.find(key);
  return it == data.end() ? nullptr : &it->second;
}

// With exceptions off, malformed text comes back as a discarded value, which becomes no value
// here. The ordered type keeps object members in the order of the text, and the share links are
// picked by that position.
std::optional<nlohmann::ordered_json> ParseJson(const std::string& text) {
  auto j = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// An integer member that may arrive as a JSON number or as a decimal text.
std::optional<int> IntMember(const nlohmann::ordered_json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // The value is read wide first, so 2147483648 gives no value instead of being narrowed to a
    // wrong int.
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_string()) return RemoteConfig::ParseInt(it->get<std::string>());
  return std::nullopt;
}

std::string TextMember(const nlohmann::ordered_json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Accepts a JSON bool or its text form; anything else, the number 1 included, counts as false.
bool BoolMember(const nlohmann::ordered_json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return RemoteConfig::ParseBool(it->get<std::string>()).value_or(false);
  return false;
}

// An integer key: absent leaves the target, present but not a number gives 0.
void ReadInt(const TitleData& data, std::string_view key, int& target) {
  if (const auto* v = Find(data, key)) target = RemoteConfig::ParseInt(*v).value_or(0);
}

// A bool key: absent leaves the target, present but not a bool gives false.
void ReadBool(const TitleData& data, std::string_view key, bool& target) {
  if (const auto* v = Find(data, key)) target = RemoteConfig::ParseBool(*v).value_or(false);
}

}  // namespace

std::optional<int> RemoteConfig::ParseInt(std::string_view text) {
  text = Trim(text);
  // from_chars takes a minus sign but no plus, so a plus is removed first: " +42 " gives 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end of the text to be reached rejects "12px"; the error code covers overflow and
  // text without digits.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> RemoteConfig::ParseBool(std::string_view text) {
  text = Trim(text);
  std::string lower(text);
  // Case is folded on a copy, so " TRUE " reads as true, while "1" or "yes" gives no value.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

const std::string& RemoteConfig::shareUrlAvailablePlatformsMessage() {
  // The built text is stored, so links that change afterwards do not alter it as long as it is not
  // empty.
  if (shareMessage.empty()) shareMessage = "Android: " + androidShareURL + " \n iOS: " + iosShareURL;
  return shareMessage;
}

void RemoteConfig::Apply(const TitleData& data, int skinIndex) {
  // Minimum protocol version of online play: 0 whenever it cannot be read.
  {
    // Starts from 0 on each call, so an absent key also resets the version instead of keeping the
    // previous one.
    int version = 0;
    if (const auto* v = Find(data, Game::ROOMGAMEVERSION)) {
      if (auto j = ParseJson(*v); j && j->is_object()) version = IntMember(*j, "and").value_or(0);
    }
    Game::remoteGameVersion = version;
  }

  const auto* crossPromotion = Find(data, Game::CROSSPROMOTIONDATA);
  // Unlike the keys read through ReadInt and ReadBool, an absent key clears this value.
  crossPromotionDataJSON = crossPromotion ? *crossPromotion : std::string{};

  ReadInt(data, Game::ADNETWORKPRIORITY, Game::adNetworkPriority);
  ReadInt(data, Game::BANNERADNETWORKPRIORITY, Game::bannerAdNetworkPriority);
  ReadBool(data, Game::SHOWINTERSTITIAL, Game::showInterstial);
  if (const auto* v = Find(data, Game::SHOWINTERSTITIALONLAUNCH)) {
    // The preference is set through a function, so ReadBool cannot take it as a target; the rule
    // is the same, and an absent key leaves it alone.
    PlayerPreference::showInterstitialOnLaunch(ParseBool(*v).value_or(false));
  }
  ReadInt(data, Game::INTERSTITIALONLAUNCHFREQUNCY, interstitialLaunchFrequncy);
  ReadBool(data, Game::SHOWBANNER, Game::showBanner);
  ReadBool(data, Game::USEADAPTIVEBANNER, Game::useAdaptiveBanner);

  // Share links: one object per skin; an empty member does not replace a value.
  if (const auto* v = Find(data, Game::APPSHAREURLS)) {
    auto j = ParseJson(*v);
    // The index is tested against the element count before it is used, and an out-of-range skin
    // keeps the present links. An object is indexed by member position: skin 1 of {"a": {}, "b":
    // {}} takes the element of "b".
    if (j && (j->is_array() || j->is_object()) && skinIndex >= 0 && static_cast<std::size_t>(skinIndex) < j->size()) {
      const auto& element = j->is_array() ? (*j)[static_cast<std::size_t>(skinIndex)]
                                          : *std::next(j->begin(), skinIndex);
      if (element.is_object()) {
        if (auto s = TextMember(element, "androidshareurl"); !s.empty()) androidShareURL = s;
        if (auto s = TextMember(element, "iosshareurl"); !s.empty()) iosShareURL = s;
        if (auto s = TextMember(element, "message"); !s.empty()) shareMessage = s;
      }
    }
  }

  const auto* redirect = Find(data, Game::GAME_REDIRECT_CONFIG);
  // Stored as raw text without parsing; an absent key clears it.
  gameRedirectConfig = redirect ? *redirect : std::string{};

  ReadBool(data, Game::USE_VOICE_CHAT, useVoiceChat);

  // Statistics sync with a removed sister app: a readable object replaces all four values.
  if (const auto* v = Find(data, Game::SYNC_OLD_DATA)) {
    if (auto j = ParseJson(*v); j && j->is_object()) {
      // In a readable object a missing member does not keep its old value: it falls back to empty,
      // 0 or false, so the four values come from the same answer.
      removedGameBundleID = TextMember(*j, "remid");
      removedGameIndex = IntMember(*j, "remindex").value_or(0);
      safeGameIndex = IntMember(*j, "safeindex").value_or(0);
      useSyncData = BoolMember(*j, "syncdata");
    }
  }

  if (const auto* v = Find(data, PICTUREHOSTS)) {
    // Cleared before parsing, so a present but unreadable value leaves no hosts, while an absent
    // key keeps the list. Entries that are not text, or are empty, are skipped one by one.
    pictureHosts.clear();
    auto j = ParseJson(*v);
    if (j && j->is_array()) {
      for (const auto& host : *j) {
        if (!host.is_string()) continue;
        std::string h = host.get<std::string>();
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!h.empty()) pictureHosts.push_back(std::move(h));
      }
    }
  }
}

}  // namespace zindle
