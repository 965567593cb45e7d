#pragma once
// FortuneWheelManager: the rules of the daily lucky-draw wheel. The player spins for free when
// the free-spin timer has run out, or pays TurnCost coins, or — while a rewarded video is ready —
// watches it to spin for free. With the backend signed in, the backend decides each spin (it
// keeps the free-spin time, takes the price and draws the sector) and the wheel turns to the
// sector it answered; without it the device draws by the sectors' weights and notes the spin
// for the next login. The sector's coins show once, when the wheel stops (or at once if the
// window is closed while it turns, so a spin that was paid for always pays out).
//
// The time of the last free spin is kept in the device preference "LastFreeTurnTimeTicks" as
// 100-ns ticks since 0001-01-01 (UTC). The window (UIFortuneWheelWindow) draws what this class
// exposes and calls Update every frame while it is shown; the rules need no window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/BackendLink.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

class AppDialogs;
class AdsLink;

struct FortuneWheelSector {
  int RewardValue = 0;  // coins
  int Probability = 1;  // weight
};

struct FortuneWheelSettings {
  int TurnCost = 300;
  std::vector<FortuneWheelSector> Sectors;
  int TimerMaxHours = 0;
  int TimerMaxMinutes = 0;
  int TimerMaxSeconds = 10;
  bool IsPaidTurnEnabled = true;
  bool IsFreeTurnEnabled = true;
  double maxLerpRotationTime = 4.0;

  // The wheel the game ships with: eight sectors and a free spin every 24 hours.
  static FortuneWheelSettings Shipped();
};

class FortuneWheelManager {
 public:
  using DateTime = std::chrono::system_clock::time_point;
  using WallClock = std::function<DateTime()>;

  static constexpr const char* LAST_FREE_TURN_TIME_NAME = "LastFreeTurnTimeTicks";
  static constexpr double kShowTurnButtonsDelay = 2.0;
  static constexpr double kHideDeltaCoinsDelay = 1.5;
  static constexpr double kCoinsCountSeconds = 0.5;
  static constexpr float kFullTurns = 1800.0f;

  // `ads` gives the rewarded video (AdsLink::Instance() when null); `wallClock` the local time
  // (the system clock when empty).
  FortuneWheelManager(FortuneWheelSettings settings, Scheduler& scheduler, AppDialogs& dialogs,
                      AdsLink* ads = nullptr, WallClock wallClock = {});
  ~FortuneWheelManager();
  FortuneWheelManager(const FortuneWheelManager&) = delete;
  FortuneWheelManager& operator=(const FortuneWheelManager&) = delete;

  // The window's part: open and close DailyRewardWindow.
  std::function<void()> openWindow;
  std::function<void()> closeWindow;
  // Raised when a spin has been decided (sector index) and when the wheel has stopped on it.
  Event<int> onSpinStartedEvent;
  Event<int> onSpinStoppedEvent;

  void Init();
  void ShowPanel();
  void ClosePanel();
  // Every frame while the window is shown.
  void Update(double dt);
  void TurnWheelButtonClick();
  void TurnWheelForFree() { TurnWheel(SpinKind::Free); }
  void TurnWheelForCoins() { TurnWheel(SpinKind::Paid); }
  void RewardCoins(int awardCoins);
  void ResetSpin() { _isReady = true; }
  void ResetTimer();

  // ---- what the window shows ----
  const FortuneWheelSettings& settings() const { return settings_; }
  float wheelAngle() const { return wheelAngle_; }
  bool isSpinning() const { return _isStarted; }
  bool isReady() const { return _isReady; }
  bool freeTurnAvailable() const { return _isFreeTurnAvailable; }
  bool freeButtonVisible() const { return freeButtonVisible_; }
  bool freeButtonEnabled() const { return freeButtonEnabled_; }
  bool paidButtonVisible() const { return paidButtonVisible_; }
  bool paidButtonEnabled() const { return paidButtonEnabled_; }
  bool paidButtonShowsVideo() const { return paidButtonShowsVideo_; }
  const std::string& paidTurnText() const { return paidTurnText_; }
  bool countdownVisible() const { return countdownVisible_; }
  const std::string& nextFreeTurnTimerText() const { return nextFreeTurnTimerText_; }
  bool deltaCoinsVisible() const { return deltaCoinsVisible_; }
  const std::string& deltaCoinsText() const { return deltaCoinsText_; }
  int shownCoins() const { return shownCoins_; }
  int currentCoinsAmount() const { return _currentCoinsAmount; }
  std::optional<DateTime> nextFreeTurnTime() const { return _nextFreeTurnTime; }
  std::optional<int> finalSector() const { return _finalSector; }

  // ---- the rules, for tests and the window ----
  // The sector of a draw r (1 <= r < sum of weights): the first whose running sum reaches r;
  // the first sector when none does.
  static int SectorForDraw(const std::vector<FortuneWheelSector>& sectors, int r);
  // The angle at which sector i (1-based) of n ends.
  static float SectorAngle(int sectorCount, int oneBasedIndex);
  static std::int64_t ToTicks(DateTime time);
  static DateTime FromTicks(std::int64_t ticks);

 private:
  enum class SpinKind { Free, Paid, Video };
  void TurnWheel(SpinKind kind);
  // Starts the wheel towards `sector`; `answer` is the backend's decision, when it made it.
  void BeginSpin(int sector, SpinKind kind, std::optional<BackendLink::SpinAnswer> answer);
  // The backend says when the next free spin is due (Unix seconds): the countdown follows it.
  void FollowServerFreeTime(std::int64_t nextFreeSpinAt);
  void StopWheel();
  void SetNextFreeTime();
  void UpdateButtons();
  void UpdateCountdown();
  void StartCoinsCount();
  void HideDeltaLater();
  std::optional<DateTime> StoredLastFreeTurn() const;
  // The time between two free spins, from the settings.
  std::chrono::seconds FreeTurnInterval() const;
  DateTime Now() const;
  AdsLink* Ads() const;

  FortuneWheelSettings settings_;
  Scheduler& scheduler_;
  AppDialogs& dialogs_;
  AdsLink* ads_;
  WallClock wallClock_;
  CancellationSource pending_;  // the delayed calls of the window (ShowTurnButtons, hides)
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  bool _isStarted = false;
  bool _isReady = true;
  float _finalAngle = 0;
  float _startAngle = 0;
  double _currentLerpRotationTime = 0;
  float wheelAngle_ = 0;
  int _currentCoinsAmount = 1000;
  int _previousCoinsAmount = 1000;
  std::optional<DateTime> _nextFreeTurnTime;
  bool _isFreeTurnAvailable = false;
  std::optional<int> _finalSector;
  std::optional<BackendLink::SpinAnswer> serverSpin_;  // the backend's decision of the spin turning now
  bool awaitingServer_ = false;
  bool closedWhileAsking_ = false;

  bool freeButtonVisible_ = false;
  bool freeButtonEnabled_ = false;
  bool paidButtonVisible_ = false;
  bool paidButtonEnabled_ = false;
  bool paidButtonShowsVideo_ = false;
  std::string paidTurnText_;
  bool countdownVisible_ = true;
  std::string nextFreeTurnTimerText_;
  bool deltaCoinsVisible_ = false;
  std::string deltaCoinsText_;
  int shownCoins_ = 0;
  bool counting_ = false;
  double countElapsed_ = 0;
};

}  // namespace zindle
