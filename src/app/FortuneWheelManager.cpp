/*
 * Runs a lucky wheel whose spins are free, paid in coins or earned by a video, and keeps the
 * texts, buttons and coin counter that a window draws. A click goes through TurnWheel, which asks
 * the backend for a sector or draws one; BeginSpin sets the target angle, Update turns the wheel
 * frame by frame and StopWheel pays out. Three flags keep spins apart: awaitingServer_ while the
 * backend is asked, _isStarted while the wheel turns, and _isReady, which comes back after a
 * pause. Init loads the coins and the countdown, so it belongs before the first click.
 */
#include "app/FortuneWheelManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/AppDialogs.h"
#include "core/AudioClips.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/OfflineLedger.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "game/DialogLink.h"
#include "platform/PreferenceStore.h"
#include "platform/Random.h"

namespace zindle {

namespace {
// 100-ns ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kTicksAtUnixEpoch = 621355968000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;
}  // namespace

FortuneWheelSettings FortuneWheelSettings::Shipped() {
  FortuneWheelSettings s;
  // Each pair is coins, then weight. The weights add up to 100 (25+20+15+12+10+8+6+4), so a weight
  // reads roughly as a percentage.
  s.Sectors = {{50, 25}, {100, 20}, {150, 15}, {200, 12}, {300, 10}, {500, 8}, {750, 6}, {1000, 4}};
  s.TimerMaxHours = 24;
  s.TimerMaxMinutes = 0;
  // The struct's default is 10 seconds; left alone, the wait would be 24:00:10.
  s.TimerMaxSeconds = 0;
  return s;
}

FortuneWheelManager::FortuneWheelManager(FortuneWheelSettings settings, Scheduler& scheduler, AppDialogs& dialogs,
                                         AdsLink* ads, WallClock wallClock)
    : settings_(std::move(settings)),
      scheduler_(scheduler),
      dialogs_(dialogs),
      ads_(ads),
      wallClock_(std::move(wallClock)) {}

// Callbacks given to the backend, the ads and the dialogs can arrive after this object is gone.
// They hold a weak reference to alive_ and return when it is false or expired.
FortuneWheelManager::~FortuneWheelManager() {
  *alive_ = false;
  // The delayed calls capture a bare `this` without looking at alive_, so they depend on this
  // cancel.
  pending_.Cancel();
}

FortuneWheelManager::DateTime FortuneWheelManager::Now() const {
  return wallClock_ ? wallClock_() : std::chrono::system_clock::now();
}

// Looked up at each use, so a link installed after construction is still found. The result may be
// null, and the callers test for it.
AdsLink* FortuneWheelManager::Ads() const { return ads_ ? ads_ : AdsLink::Instance(); }

// ---- ticks ----

std::int64_t FortuneWheelManager::ToTicks(DateTime time) {
  // One second after 1970 is 1,000,000,000 ns, which adds 10,000,000 ticks to the epoch's count.
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return kTicksAtUnixEpoch + since / 100;
}

// Undoes ToTicks: 621355968010000000 ticks leave 10,000,000 after the subtraction, which is one
// second after 1970. The cast then brings nanoseconds to the step of the system clock.
FortuneWheelManager::DateTime FortuneWheelManager::FromTicks(std::int64_t ticks) {
  const std::int64_t hundredNs = ticks - kTicksAtUnixEpoch;
  return DateTime(std::chrono::duration_cast<DateTime::duration>(std::chrono::nanoseconds(hundredNs * 100)));
}

std::chrono::seconds FortuneWheelManager::FreeTurnInterval() const {
  return std::chrono::hours(settings_.TimerMaxHours) + std::chrono::minutes(settings_.TimerMaxMinutes) +
         std::chrono::seconds(settings_.TimerMaxSeconds);
}

std::optional<FortuneWheelManager::DateTime> FortuneWheelManager::StoredLastFreeTurn() const {
  PreferenceStore& store = PlayerPreference::Store();
  if (!store.HasKey(LAST_FREE_TURN_TIME_NAME)) return std::nullopt;
  const std::string text = store.GetString(LAST_FREE_TURN_TIME_NAME);
  std::int64_t ticks = 0;
  // Parsing stops at the first character that is not a digit, so "123abc" yields 123 with `end`
  // before the end of the text; comparing `end` below rejects it. An empty text gives an error
  // code.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ticks);
  // A value that is not a plain tick count (or lies outside what a time point holds) is treated
  // as missing rather than as a time in the far past or future.
  constexpr std::int64_t kMaxTicks = kTicksAtUnixEpoch + 9'000'000'000LL * kTicksPerSecond;
  if (ec != std::errc{} || end != text.data() + text.size() || ticks < 0 || ticks > kMaxTicks) return std::nullopt;
  return FromTicks(ticks);
}

// ---- the sectors ----

int FortuneWheelManager::SectorForDraw(const std::vector<FortuneWheelSector>& sectors, int r) {
  // With the shipped weights the sums run 25, 45, 60 and so on: r = 25 gives sector 0, r = 26
  // gives sector 1. A sector of weight 0 leaves the sum unchanged and is passed over.
  int running = 0;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    running += sectors[i].Probability;
    if (running >= r) return static_cast<int>(i);
  }
  // An empty list ends here too, so index 0 need not exist; TurnWheel turns an empty list away
  // before drawing.
  return 0;
}

float FortuneWheelManager::SectorAngle(int sectorCount, int oneBasedIndex) {
  if (sectorCount <= 0) return 0;
  // The division is in whole degrees: with 8 sectors each spans 45, and the third ends at 135.
  return static_cast<float>((360 / sectorCount) * oneBasedIndex);
}

// ---- the window ----

void FortuneWheelManager::Init() {
  _isReady = true;
  // A device that never stored coins reports -1: it has none.
  _currentCoinsAmount = _previousCoinsAmount = std::max(PlayerProfile::totalCoins(), 0);
  // The counter jumps straight to the balance; counting is only for changes made by a spin.
  shownCoins_ = _currentCoinsAmount;
  counting_ = false;
  if (settings_.IsFreeTurnEnabled) {
    BackendLink* link = GetBackendLink();
    // The backend's time is used only when there is a link, a login in the current session and a
    // time from it; otherwise the device's own record decides.
    if (link && link->loggedInToCurrentSession() && link->nextFreeSpinAt()) {
      // The backend keeps the time of the last free spin; a new player's first is there at once.
      FollowServerFreeTime(*link->nextFreeSpinAt());
    } else {
      if (!PlayerPreference::Store().HasKey(LAST_FREE_TURN_TIME_NAME)) {
        // A device that never spun: its first free spin is there at once, as the backend gives it.
        PlayerPreference::Store().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(ToTicks(Now() - FreeTurnInterval())));
      }
      // With the time stored just above, last spin plus interval comes out at now, so the
      // UpdateCountdown below finds nothing left to wait and frees the turn.
      SetNextFreeTime();
    }
    countdownVisible_ = true;
    UpdateCountdown();
  } else {
    countdownVisible_ = false;
  }
  UpdateButtons();
}

void FortuneWheelManager::FollowServerFreeTime(std::int64_t nextFreeSpinAt) {
  // The device stores the last spin, not the next, so the interval is taken off here and
  // SetNextFreeTime adds it again. With 24 hours, a next spin at second 1,000,000 is stored as
  // 913,600. The countdown can then go on from the same record without the backend.
  const DateTime last = DateTime(std::chrono::seconds(nextFreeSpinAt)) - FreeTurnInterval();
  PlayerPreference::Store().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(ToTicks(last)));
  SetNextFreeTime();
  UpdateCountdown();
}

void FortuneWheelManager::SetNextFreeTime() {
  // A missing or unreadable record counts as a spin made now, which means a full wait.
  const DateTime last = StoredLastFreeTurn().value_or(Now());
  _nextFreeTurnTime = last + FreeTurnInterval();
  // Availability is withdrawn even if the time has already passed. Only UpdateCountdown grants it,
  // so a call to it has to follow.
  _isFreeTurnAvailable = false;
}

void FortuneWheelManager::ShowPanel() {
  _isReady = true;
  if (openWindow) openWindow();
}

void FortuneWheelManager::ClosePanel() {
  // A spin that is still turning pays out now; the window will not be there to finish it.
  if (_isStarted) StopWheel();
  // The answer is still to come. Its handler sees this mark and settles the balance without
  // turning the wheel.
  if (awaitingServer_) closedWhileAsking_ = true;
  pending_.Cancel();
  // A fresh source, so that the delays of the next opening do not hang on a cancelled token.
  pending_ = CancellationSource();
  // The cancelled ResetSpin would have done this; without it the wheel would refuse the next spin.
  _isReady = true;
  if (closeWindow) closeWindow();
}

void FortuneWheelManager::ResetTimer() {
  // The full interval from now.
  PlayerPreference::Store().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(ToTicks(Now())));
  // The time is stored first because Init reads it back. When the backend names a time of its own,
  // Init puts that in its place.
  ShowPanel();
  Init();
}

void FortuneWheelManager::Update(double dt) {
  UpdateButtons();
  if (settings_.IsFreeTurnEnabled && !_isFreeTurnAvailable) UpdateCountdown();

  if (_isStarted) {
    _currentLerpRotationTime += dt;
    const double t = _currentLerpRotationTime / settings_.maxLerpRotationTime;
    // A curve that starts and ends at zero speed: a quarter of the time gives about 0.10 of the
    // way, half gives exactly 0.5. The clamp holds the wheel at its target when the last frame
    // overshoots the duration.
    const double eased = std::clamp(t * t * t * (t * (6.0 * t - 15.0) + 10.0), 0.0, 1.0);
    wheelAngle_ = static_cast<float>(_startAngle + (_finalAngle - _startAngle) * eased);
    if (_currentLerpRotationTime > settings_.maxLerpRotationTime || wheelAngle_ == _finalAngle) StopWheel();
  }

  if (counting_) {
    countElapsed_ += dt;
    if (countElapsed_ >= kCoinsCountSeconds) {
      counting_ = false;
      shownCoins_ = _currentCoinsAmount;
    } else {
      const double f = countElapsed_ / kCoinsCountSeconds;
      // Going from 1000 to 700, the counter reads 850 after 0.25 of its 0.5 seconds.
      shownCoins_ = static_cast<int>(
          std::lround(_previousCoinsAmount + (_currentCoinsAmount - _previousCoinsAmount) * f));
    }
  }
}

void FortuneWheelManager::UpdateButtons() {
  if (_isFreeTurnAvailable) {
    // A free turn takes precedence: the paid button is hidden, so the two are never offered
    // together.
    freeButtonVisible_ = true;
    freeButtonEnabled_ = true;
    paidButtonVisible_ = false;
    paidButtonEnabled_ = false;
    return;
  }
  if (settings_.IsPaidTurnEnabled) {
    freeButtonVisible_ = false;
    freeButtonEnabled_ = false;
    paidButtonVisible_ = true;
    AdsLink* ads = Ads();
    paidButtonShowsVideo_ = ads && ads->rewardVideoReady();
    paidTurnText_ = paidButtonShowsVideo_ ? Game::GetLocTxt(LKeys::VIDEO) : std::to_string(settings_.TurnCost);
    paidButtonEnabled_ = !_isStarted && _currentCoinsAmount >= settings_.TurnCost;
  } else {
    paidButtonVisible_ = false;
    paidButtonEnabled_ = false;
    // With paid turns off, the free button stays in view but disabled until the countdown ends.
    freeButtonVisible_ = true;
    freeButtonEnabled_ = false;
  }
}

void FortuneWheelManager::UpdateCountdown() {
  // Covers a call made before Init has set a time.
  if (!_nextFreeTurnTime) SetNextFreeTime();
  const auto remaining = *_nextFreeTurnTime - Now();
  if (remaining <= DateTime::duration::zero()) {
    nextFreeTurnTimerText_ = Game::GetLocTxt(LKeys::READY);
    _isFreeTurnAvailable = true;
    return;
  }
  // Whole seconds still to wait, rounded up, so the label never reads 00:00:00 before it is time.
  const auto total = std::chrono::ceil<std::chrono::seconds>(remaining).count();
  char text[32];
  // 3661.2 seconds round up to 3662 and read 01:01:02. Hours are not wrapped into days, so a full
  // 24-hour wait reads 24:00:00.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                static_cast<long long>((total / 60) % 60), static_cast<long long>(total % 60));
  nextFreeTurnTimerText_ = text;
}

void FortuneWheelManager::TurnWheelButtonClick() {
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  // The countdown may have run out since the last frame.
  if (settings_.IsFreeTurnEnabled && !_isFreeTurnAvailable) UpdateCountdown();
  if (_isFreeTurnAvailable) {
    TurnWheelForFree();
    return;
  }
  if (!settings_.IsPaidTurnEnabled) return;
  AdsLink* ads = Ads();
  if (ads && ads->rewardVideoReady()) {
    std::weak_ptr<bool> alive = alive_;
    // The spin starts only from a video watched to its end, and TurnWheel checks again whether the
    // wheel is free by then.
    ads->ShowRewardVideo([this, alive](bool completed, int /*reward*/) {
      auto flag = alive.lock();
      if (flag && *flag && completed) TurnWheel(SpinKind::Video);
    },
                          AdsLink::RewardPurpose::WheelSpin);
    return;
  }
  // Both the amount this wheel keeps and the profile's balance must cover the price, as coins may
  // have changed elsewhere since Init.
  if (_currentCoinsAmount >= settings_.TurnCost && PlayerProfile::totalCoins() >= settings_.TurnCost) {
    TurnWheelForCoins();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::NOTENOUGHCOINS),
                       Game::GetLocTxt(LKeys::OK), {}, false, false, false,
                       [this, alive](bool, bool) {
                         auto flag = alive.lock();
                         if (!flag || !*flag) return;
                         AdsLink* videos = Ads();
                         if (!videos || !videos->rewardVideoReady()) return;
                         dialogs_.ShowDialog({Game::GetLocTxt(LKeys::FREECOINS),
                                              Game::GetLocTxt(LKeys::CHANCETOEARNCOINS), Game::GetLocTxt(LKeys::GET),
                                              Game::GetLocTxt(LKeys::LATER), false, false, false,
                                              [alive](bool yes, bool cancelled) {
                                                auto live = alive.lock();
                                                if (!live || !*live || !yes || cancelled) return;
                                                // Watched for the chance alone: no reward.
                                                if (AdsLink* v = AdsLink::Instance()) {
                                                  v->ShowRewardVideo({}, AdsLink::RewardPurpose::None);
                                                }
                                              }});
                       }});
}

// Spins of every kind pass these guards, so a second click during a spin, during the pause after
// it or during a request does nothing.
void FortuneWheelManager::TurnWheel(SpinKind kind) {
  if (!_isReady || _isStarted || awaitingServer_ || settings_.Sectors.empty()) return;
  if (kind == SpinKind::Paid && PlayerProfile::totalCoins() < settings_.TurnCost) return;

  BackendLink* link = GetBackendLink();
  if (PlayerProfile::CoinsBackendBacked() && link && link->loggedInToCurrentSession()) {
    // The flags are set before SpinWheel is called, so an answer that arrives within the call
    // finds them in place and its changes are not overwritten.
    awaitingServer_ = true;
    closedWhileAsking_ = false;
    _isReady = false;
    UpdateButtons();
    const char* name = kind == SpinKind::Free ? "free" : kind == SpinKind::Paid ? "paid" : "video";
    std::weak_ptr<bool> alive = alive_;
    link->SpinWheel(name, [this, alive, kind](BackendLink::SpinAnswer answer) {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      awaitingServer_ = false;
      // Done before the answer is judged, so even a refused spin corrects the countdown.
      if (settings_.IsFreeTurnEnabled && answer.nextFreeSpinAt > 0) FollowServerFreeTime(answer.nextFreeSpinAt);
      const bool closed = std::exchange(closedWhileAsking_, false);
      // The sector sets the angle the wheel turns to, so an index outside the wheel's list is
      // handled like a refusal.
      if (!answer.ok || answer.sector < 0 || answer.sector >= static_cast<int>(settings_.Sectors.size())) {
        Game::LogWarning("The wheel's spin was refused: " + answer.error);
        if (PlayerProfile::currency && answer.balance >= 0) PlayerProfile::currency->ApplyServerBalance(answer.balance);
        // Read back from the profile, so the display matches the balance whether or not the answer
        // carried one.
        _currentCoinsAmount = std::max(PlayerProfile::totalCoins(), 0);
        shownCoins_ = _currentCoinsAmount;
        _isReady = true;
        UpdateButtons();
        return;
      }
      if (closed) {
        // The window went while the backend decided: the spin is paid out without turning.
        if (PlayerProfile::currency) PlayerProfile::currency->ApplyServerBalance(answer.balance);
        _isReady = true;
        return;
      }
      BeginSpin(answer.sector, kind, answer);
    });
    return;
  }

  // Without the backend the device draws, and an online build notes the spin for the next login.
  int sum = 0;
  for (const auto& s : settings_.Sectors) sum += std::max(s.Probability, 0);
  const int r = Random::Instance().Range(1, sum);
  BeginSpin(SectorForDraw(settings_.Sectors, r), kind, std::nullopt);
  // BeginSpin has already taken the price or restarted the countdown; the entry only reports it. A
  // video spin is noted as not paid.
  if (GameData::Current().gameMode == GameMode::Online && !Game::isConnectedToInternet()) {
    OfflineLedger::RecordSpin(kind == SpinKind::Paid, OfflineLedger::Now());
  }
}

void FortuneWheelManager::BeginSpin(int sector, SpinKind kind, std::optional<BackendLink::SpinAnswer> answer) {
  _currentLerpRotationTime = 0;
  const int n = static_cast<int>(settings_.Sectors.size());
  _finalSector = sector;
  serverSpin_ = std::move(answer);
  // Five full turns are added to the sector's end: index 2 of 8 gives 135 + 1800 = 1935 degrees.
  _finalAngle = SectorAngle(n, sector + 1) + kFullTurns;
  _isStarted = true;
  _isReady = false;
  _previousCoinsAmount = _currentCoinsAmount;

  // Video spins come this way as well as free ones.
  if (kind != SpinKind::Paid) {
    // Deciding itself, the device starts the free-spin countdown again (the backend keeps its own).
    if (!serverSpin_) {
      PlayerPreference::Store().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(ToTicks(Now())));
      SetNextFreeTime();
      UpdateCountdown();
    }
  } else {
    // At a price of 300, a balance of 1000 becomes 700 at the start of the spin, and the counter
    // runs down from 1000.
    _currentCoinsAmount -= settings_.TurnCost;
    // The backend took the price with its decision; the device takes it only when deciding itself.
    if (!serverSpin_) PlayerProfile::SubtractCoins(settings_.TurnCost);
    deltaCoinsText_ = "-" + std::to_string(settings_.TurnCost);
    deltaCoinsVisible_ = true;
    HideDeltaLater();
    StartCoinsCount();
  }
  UpdateButtons();
  onSpinStartedEvent.Raise(sector);
}

void FortuneWheelManager::StopWheel() {
  // Makes the payout happen once per spin, whether Update or ClosePanel ends it.
  if (!_isStarted) return;
  _isStarted = false;
  wheelAngle_ = _finalAngle;
  scheduler_.After(kShowTurnButtonsDelay, [this] { ResetSpin(); }, pending_.Token());
  // The full turns are dropped, 1935 becoming 135, so the next spin starts where the wheel rests.
  _startAngle = std::fmod(_finalAngle, 360.0f);
  const int sector = _finalSector.value_or(0);
  // The backend's own figure goes before the local table, which may list another reward for the
  // sector.
  RewardCoins(serverSpin_ ? serverSpin_->reward : settings_.Sectors[static_cast<std::size_t>(sector)].RewardValue);
  HideDeltaLater();
  UpdateButtons();
  onSpinStoppedEvent.Raise(sector);
}

void FortuneWheelManager::RewardCoins(int awardCoins) {
  _previousCoinsAmount = _currentCoinsAmount;
  _currentCoinsAmount += awardCoins;
  deltaCoinsText_ = "+" + std::to_string(awardCoins);
  deltaCoinsVisible_ = true;
  if (serverSpin_) {
    // The backend credited the sector with its decision: the device shows its balance.
    const int balance = serverSpin_->balance;
    // The balance is copied out first because the reset destroys the answer. With it gone, a later
    // RewardCoins credits the profile itself.
    serverSpin_.reset();
    if (PlayerProfile::currency) PlayerProfile::currency->ApplyServerBalance(balance);
    // Replaces the sum worked out above, so the counter ends on the backend's figure even where
    // the two differ.
    _currentCoinsAmount = balance;
    StartCoinsCount();
    return;
  }
  StartCoinsCount();
  PlayerProfile::AddCoins(awardCoins);
}

void FortuneWheelManager::StartCoinsCount() {
  counting_ = true;
  countElapsed_ = 0;
  // Counting starts from the previous amount, so callers set _previousCoinsAmount before they
  // change the current one.
  shownCoins_ = _previousCoinsAmount;
}

void FortuneWheelManager::HideDeltaLater() {
  // With the default 4-second spin, the price shown at the start is gone after 1.5 seconds, before
  // the reward appears in the same text.
  scheduler_.After(kHideDeltaCoinsDelay, [this] { deltaCoinsVisible_ = false; }, pending_.Token());
}

}  // namespace zindle
