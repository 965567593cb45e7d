#pragma once
// AdNetwork: what the game needs of a video advertising network — initialise with a game id,
// load and show named placements, and a bottom banner. A network reports back through an
// AdNetworkListener, possibly from a thread of its own; AdsManager moves every report to the main
// thread before it changes anything. HouseVideoNetwork is the network this build ships with; a
// real network's SDK would sit behind this same interface.
#include <string>

namespace zindle {

// How a shown placement ended.
enum class AdShowCompletion { Completed, Skipped, Unknown };

enum class BannerPosition { BottomCenter, TopCenter };

class AdNetworkListener {
 public:
  virtual ~AdNetworkListener() = default;
  virtual void OnInitializationComplete() = 0;
  virtual void OnInitializationFailed(const std::string& error) = 0;
  virtual void OnAdLoaded(const std::string& placementId) = 0;
  virtual void OnAdFailedToLoad(const std::string& placementId, const std::string& error) = 0;
  virtual void OnShowFailure(const std::string& placementId, const std::string& error) = 0;
  virtual void OnShowStart(const std::string& placementId) = 0;
  virtual void OnShowClick(const std::string& placementId) = 0;
  virtual void OnShowComplete(const std::string& placementId, AdShowCompletion completion) = 0;
};

class AdNetwork {
 public:
  virtual ~AdNetwork() = default;
  // Starts the network; the listener must outlive it (or until Shutdown).
  virtual void Initialize(const std::string& gameId, bool testMode, AdNetworkListener* listener) = 0;
  virtual bool IsInitialized() const = 0;
  // Stops every report to the listener (the listener is going away).
  virtual void Shutdown() = 0;
  virtual void Load(const std::string& placementId) = 0;
  virtual void Show(const std::string& placementId) = 0;
  virtual void SetBannerPosition(BannerPosition position) = 0;
  virtual void ShowBanner(const std::string& placementId) = 0;
  virtual void HideBanner() = 0;
};

}  // namespace zindle
