/*
 * Decides from a remote JSON setting whether to show a dialog that leads to another app's store
 * page. A successful backend setup event runs Init, which hands the setting to ProcessJson; that
 * picks the entry for the current skin, copies it into the public fields and opens one of two
 * dialogs if the entry applies to this build. The dialog's button ends in DownloadNow, which opens
 * the page for targetAppID.
 */
#include "backend/GameRedirectSystem.h"

#include <nlohmann/json.hpp>

#include "backend/BackendManager.h"
#include "backend/BackendUi.h"

namespace zindle {

GameRedirectSystem::GameRedirectSystem(BackendManager& backend, BackendUi& ui, std::string bundleIdentifier)
    : backend_(backend), ui_(ui), bundleIdentifier_(std::move(bundleIdentifier)) {
  SetEnabled(true);
}

void GameRedirectSystem::SetEnabled(bool enabled) {
  if (!enabled) {
    subscription_.Reset();
  } else if (!subscription_) {
    // Subscribing only when there is no subscription keeps a repeated SetEnabled(true) from
    // handling each event twice. The callback holds `this`, so the object must stay at its address
    // while subscribed.
    subscription_ = BackendManager::onBackendSetupCompleteEvent.Subscribe([this](bool ok) { OnBackendSetupComplete(ok); });
  }
}

void GameRedirectSystem::OnBackendSetupComplete(bool success) {
  if (success) Init();
}

void GameRedirectSystem::Init() {
  const std::string& config = backend_.gameRedirectConfig();
  if (!config.empty()) ProcessJson(config);
}

void GameRedirectSystem::ProcessJson(std::string_view text) {
  // ordered_json keeps object keys in the order of the text, which the lookup by position below
  // relies on. With {"b": {}, "a": {}} skin 0 is "b"; plain json would sort the keys and give "a".
  auto root = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !(root.is_array() || root.is_object())) return;
  const int skin = backend_.skinIndex();
  // An index outside the entries, such as skin 2 of two, returns early and leaves the fields from
  // an earlier run unchanged.
  if (skin < 0 || static_cast<std::size_t>(skin) >= root.size()) return;
  const auto& element = root.is_array() ? root[static_cast<std::size_t>(skin)] : *std::next(root.begin(), skin);
  if (!element.is_object()) return;

  auto text_ = [&](const char* name) {
    auto it = element.find(name);
    return it != element.end() && it->is_string() ? it->get<std::string>() : std::string{};
  };
  // Accepts true or a string that ParseBool understands; a missing key, a number or other text
  // counts as false.
  auto flag = [&](const char* name) {
    auto it = element.find(name);
    if (it == element.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string()) return RemoteConfig::ParseBool(it->get<std::string>()).value_or(false);
    return false;
  };
  // The fields are filled before the entry is judged, so they show its values even when no dialog
  // follows.
  targetAppID = text_("targetstoreidandroid");
  suspended = flag("suspended");
  forceupdate = flag("forceupdate");
  bundleID = text_("bundleid");
  publisher = text_("publishername");
  gameSkinIndex = 0;
  if (auto it = element.find("skinIndex"); it != element.end() && it->is_number_integer()) {
    // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // number.
    gameSkinIndex = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), INT32_MIN, INT32_MAX));
  }

  if (bundleID != bundleIdentifier_ || !suspended || targetAppID.empty()) return;

  // Set before ShowDialog, so that a dialog answering at once can clear it without being
  // overwritten.
  showingRedirectDilaog = true;
  if (forceupdate) {
    ui_.ShowDialog(OneButtonDialog{LKeys::UPDATEGAMETITLE, LKeys::DOWNLOADMESSAGE, LKeys::DOWNLOAD,
                                   /*keepDialog=*/true, [this] { DownloadNow(); }});
  } else {
    ui_.ShowDialog(TwoButtonDialog{LKeys::UPDATEGAMETITLE, LKeys::DOWNLOADMESSAGE, LKeys::DOWNLOAD, LKeys::LATER,
                                   /*showCancelButton=*/false, [this](bool yes, bool cancelled) {
                                     // Closing the dialog without a choice counts the same as
                                     // LATER.
                                     if (yes && !cancelled) {
                                       DownloadNow();
                                     } else {
                                       showingRedirectDilaog = false;
                                     }
                                   }});
  }
}

std::string GameRedirectSystem::StorePageUrl(std::string_view appId) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kStoreDetailsUrl);
  // The unsigned type keeps isalnum defined for bytes above 127 and the shift within 0 to 15. A
  // space becomes "%20".
  for (unsigned char c : appId) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0x0f]);
    }
  }
  return url;
}

void GameRedirectSystem::DownloadNow() {
  showingRedirectDilaog = false;
  // targetAppID is read at the press, so a later ProcessJson run can change where an open dialog
  // leads.
  ui_.OpenURL(StorePageUrl(targetAppID));
}

}  // namespace zindle
