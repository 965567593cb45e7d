#pragma once
// GameRedirectSystem: lets the operators withdraw a build and send its players to another app.
// At every successful backend setup it reads the remote "gameredirectconfig" entry of the
// current skin; when that entry names this build as suspended and gives a target, it shows a
// dialog that leads to the target's store page. With "forceupdate" the dialog cannot be
// dismissed. Anything missing or unreadable shows nothing.
#include <string>
#include <string_view>

#include "platform/Event.h"

namespace zindle {

class BackendManager;
class BackendUi;

class GameRedirectSystem {
 public:
  static constexpr std::string_view kStoreDetailsUrl = "https://play.google.com/store/apps/details?id=";

  // Set while the redirect dialog is open.
  static inline bool showingRedirectDilaog = false;

  // bundleIdentifier: this build's id (the designer settings' bundleIdentifier).
  GameRedirectSystem(BackendManager& backend, BackendUi& ui, std::string bundleIdentifier);

  // Listens to the backend's setup event while enabled (it starts enabled).
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return static_cast<bool>(subscription_); }

  void Init();
  void ProcessJson(std::string_view text);
  void DownloadNow();
  // The store page of `appId`, with the id percent-encoded.
  static std::string StorePageUrl(std::string_view appId);

  std::string targetAppID;
  bool suspended = false;
  bool forceupdate = false;
  std::string bundleID;
  std::string publisher;
  int gameSkinIndex = 0;

 private:
  void OnBackendSetupComplete(bool success);

  BackendManager& backend_;
  BackendUi& ui_;
  std::string bundleIdentifier_;
  Subscription subscription_;
};

}  // namespace zindle
