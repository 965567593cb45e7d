#pragma once
// UIServices: what the screen, window and dialog framework asks of services that live in higher
// layers. The ads front installs the banner and native-ad hooks when it starts; until then (and in
// builds without ads) they are not set and the framework shows no ads. Every panel change made
// without a completion callback also raises onCollectGarbageRequested, the moment at which caches
// may be trimmed so that the work happens between panels rather than during play.
#include <cstdint>
#include <functional>

#include "platform/Event.h"

namespace zindle {

class UIServices {
 public:
  // The strip along the bottom edge that a banner takes (design units); what must stay in sight
  // while a banner may show is laid out above it.
  static constexpr float kBannerHeight = 48;

  static inline std::function<void()> showBanner;
  static inline std::function<void()> hideBanner;
  static inline std::function<void()> showNativeAd;
  static inline std::function<void()> hideNativeAd;
  // Shares the game as the main menu's share does (on a desktop: the text to the clipboard, and
  // a toast that says so); installed by the app.
  static inline std::function<void()> shareGame;

  // A panel that allows a banner shows it; any other hides it.
  static void ApplyBannerRule(bool showBannerAd) {
    const auto& hook = showBannerAd ? showBanner : hideBanner;
    if (hook) hook();
  }
  static void ShowNativeAd() {
    if (showNativeAd) showNativeAd();
  }
  static void HideNativeAd() {
    if (hideNativeAd) hideNativeAd();
  }

  static inline Event<> onCollectGarbageRequested;
  static inline std::uint64_t collectGarbageRequests = 0;
  static void RequestGarbageCollection() {
    ++collectGarbageRequests;
    onCollectGarbageRequested.Raise();
  }

  // Back to no hooks (tests).
  static void Reset() {
    showBanner = hideBanner = showNativeAd = hideNativeAd = shareGame = nullptr;
    collectGarbageRequests = 0;
  }
};

}  // namespace zindle
