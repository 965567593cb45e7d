/*
 * Offers coins for watching a rewarded video and keeps a button's animation in step with whether
 * one can be had. ShowRewardAd asks first, then plays the video; OnVideoDone announces the reward
 * and pays it when that dialog is answered. Each step waits for a callback, so readiness and the
 * object's life are checked anew along the way.
 */
#include "app/FreeCoinsOffer.h"

#include "app/AppDialogs.h"
#include "core/AudioClips.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "game/DialogLink.h"

namespace zindle {

FreeCoinsOffer::FreeCoinsOffer(AppDialogs& dialogs, AdsLink* ads) : dialogs_(dialogs), ads_(ads) {}

// Dialog and video callbacks can come later than this; they test the flag before touching the
// object.
FreeCoinsOffer::~FreeCoinsOffer() { *alive_ = false; }

AdsLink* FreeCoinsOffer::Ads() const { return ads_ ? ads_ : AdsLink::Instance(); }

void FreeCoinsOffer::Play(const std::string& clip) {
  currentClip_ = clip;
  if (playButtonAnimation) playButtonAnimation(clip);
}

void FreeCoinsOffer::OnRewardAdLoaded(bool loaded) {
  Play(loaded && Game::isConnectedToInternet() ? kEnabledClip : kDisabledClip);
}

void FreeCoinsOffer::Refresh() {
  AdsLink* ads = Ads();
  OnRewardAdLoaded(ads && ads->rewardVideoReady());
}

void FreeCoinsOffer::ShowRewardAd() {
  if (!Game::isConnectedToInternet()) {
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                         Game::GetLocTxt(LKeys::OK)});
    Play(kDisabledClip);
    return;
  }
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  AdsLink* ads = Ads();
  if (!ads || !ads->rewardVideoReady()) {
    Play(kDisabledClip);
    return;
  }
  // The amount promised comes from the game data, while the amount paid is the one the video
  // reports.
  const std::string body = Game::GetLocTxt(LKeys::VIEWADTOGET) + " " +
                           std::to_string(GameData::Current().rewardAdCoins) + " " + Game::GetLocTxt(LKeys::COINS) +
                           ".";
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::FREECOINS), body, Game::GetLocTxt(LKeys::WATCH),
                       Game::GetLocTxt(LKeys::CANCEL), false, false, false, [this, alive](bool yes, bool cancelled) {
                         auto flag = alive.lock();
                         if (!flag || !*flag || !yes || cancelled) return;
                         // Looked up again, since time has passed while the dialog was open.
                         AdsLink* videos = Ads();
                         if (!videos) return;
                         videos->ShowRewardVideo([this, alive](bool completed, int reward) {
                           auto live = alive.lock();
                           if (live && *live) OnVideoDone(completed, reward);
                         });
                       }});
}

void FreeCoinsOffer::OnVideoDone(bool completed, int reward) {
  if (completed && reward > 0) {
    const std::string body = Game::GetLocTxt(LKeys::YOUGOT) + " " + std::to_string(reward) + " " +
                             Game::GetLocTxt(LKeys::COINS) + ".\n " +
                             Game::GetLocTxt(LKeys::WATCHGAINANDGETMOREREAWRDS);
    // One payment per watched video, whatever the dialog reports afterwards.
    auto paid = std::make_shared<bool>(false);
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::FREECOINS), body, Game::GetLocTxt(LKeys::OK), {}, false, false, false,
                         [reward, paid](bool, bool) {
                           if (*paid) return;
                           *paid = true;
                           PlayerProfile::ClaimVideoReward(reward);
                         }});
  }
  // Runs for unfinished videos too, and does not wait for the dialog's answer.
  Refresh();
}

}  // namespace zindle
