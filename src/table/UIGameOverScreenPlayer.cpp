/*
 * Draws one row of the standings and, when it is filled for the device player, also books the
 * result of the game. The constructor places the children at fixed pixels; Populate then sets
 * texts, colours, flash and avatar. Populate credits experience and wins each time it runs for the
 * device player, so it must run once per game. A loaded picture comes in later through a callback
 * that does nothing when the row is gone.
 */
#include "table/UIGameOverScreenPlayer.h"

#include <algorithm>
#include <cctype>

#include "core/BackendLink.h"
#include "core/ExtensionUtils.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerProfile.h"
#include "engine/DrawnArt.h"
#include "table/AvatarArt.h"
#include "table/TableAccess.h"

namespace zindle {

namespace {
template <class T, class... Args>
T* Placed(Node* parent, Vec2 centre, Vec2 size, Args&&... args) {
  T* node = parent->AddChild<T>(std::forward<Args>(args)...);
  // Anchor {0, 0} makes `centre` count from the parent's bottom-left corner: {360, 43} is the
  // middle of a 720 by 86 row.
  node->Place({0, 0}, centre, size);
  return node;
}

// Adds one step to each listed achievement. Without a backend link the steps are dropped, not kept
// for later.
void Advance(std::initializer_list<const char*> ids) {
  if (BackendLink* link = GetBackendLink()) {
    for (const char* id : ids) link->AdvanceAchievement(id, 1);
  }
}
}  // namespace

UIGameOverScreenPlayer::UIGameOverScreenPlayer(std::string name) : Node(std::move(name)) {
  SetSizeDelta({720, 86});
  winFlashAnimation_ = Placed<EffectPlayer>(this, {360, 43}, {760, 120}, "WinFlash");
  winFlashAnimation_->SetActive(false);
  background_ = Placed<Image>(this, {360, 43}, {720, 86}, "Background");
  background_->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(24, 36, 62, 235), Color::RGBA8(90, 110, 160), 3, 18}));
  profileImage_ = Placed<Image>(this, {50, 43}, {66, 66}, "Avatar");
  nameLabel_ = Placed<Text>(this, {250, 43}, {270, 50}, "Name", "", 30);
  nameLabel_->SetAlignment(HAlign::Left);
  nameLabel_->SetWrap(false);
  standingLabel_ = Placed<Text>(this, {500, 43}, {150, 56}, "Standing", "", 36);
  standingLabel_->SetColor(Color::RGBA8(255, 220, 90));
  standingLabel_->SetOutline(2);
  // The number of cards left in the stock pile, under its caption.
  auto* caption = Placed<Text>(this, {650, 66}, {130, 22}, "CardsLeftCaption", Game::GetLocTxt(LKeys::REMAININGCARDS), 16);
  caption->SetColor(Color::RGBA8(160, 175, 205));
  caption->SetWrap(false);
  caption->SetBestFit(true, 9);
  cardsLeftLabel_ = Placed<Text>(this, {650, 34}, {110, 40}, "CardsLeft", "", 28);
  cardsLeftLabel_->SetColor(Color::RGBA8(220, 228, 240));
}

void UIGameOverScreenPlayer::SetCardsLeft(int cards) {
  // A negative count leaves the label blank, while 0 is shown as a number.
  cardsLeftLabel_->SetText(cards >= 0 ? std::to_string(cards) : std::string());
}

void UIGameOverScreenPlayer::Populate(const PlayerProfileCC& profile, const std::string& standing, bool isWinner,
                                      int playerID, bool isAI, PlayerType playerType, bool isLastGamesGhost) {
  nameLabel_->SetText(ExtensionUtils::Truncate(profile.playerName(), 10));
  standingLabel_->SetText(standing);
  background_->SetArt(DrawnArt::Panel(isWinner ? PanelStyle{Color::RGBA8(70, 52, 10, 240), Color::RGBA8(255, 214, 64), 4, 18}
                                               : PanelStyle{Color::RGBA8(24, 36, 62, 235), Color::RGBA8(90, 110, 160), 3, 18}));
  const PlayerPtr local = LocalModelPlayer();
  const bool isLocal = local && local->id() == playerID;
  // isLocal is true only when `local` is set, so the other branch can read its type. The device
  // player's row gets no flash.
  if (!isLocal) {
    winFlashAnimation_->SetActive(isWinner);
    if (isWinner) {
      winFlashAnimation_->Play("win_once", LoopModes::Once);
      EffectPlayer* flash = winFlashAnimation_;
      // When the single run ends, the callback starts the looping clip. The row holds the
      // subscription, and filling it again for a winner replaces it.
      flashLoop_ = flash->onCompleteEvent.Subscribe([flash] { flash->Play("win_loop", LoopModes::Loop); });
    }
  } else if (local->playerType() == PlayerType::LocalPlayer) {
    PlayerProfile::ReportGameEnd(isWinner, Game::isOnlineGame());
    if (isWinner) {
      // A stored count below zero is taken as zero: -1 becomes 1 after a win.
      PlayerProfile::winCount(std::max(PlayerProfile::winCount(), 0) + 1);
      PlayerProfile::UpdatePlayerXP(200, true);
      Advance({"win1game", "win5games", "win10games", "win20games"});
    } else {
      PlayerProfile::UpdatePlayerXP(50, true);
    }
  }
  (void)playerType;

  const std::string url = profile.avatarURL();
  const bool blank = std::all_of(url.begin(), url.end(), [](unsigned char c) { return std::isspace(c); });
  const bool online = Game::isOnlineGame();
  if (blank) {
    profileImage_->SetArt((online && (isAI || isLastGamesGhost))
                              ? OnlineComputerAvatarArt(std::min(profile.avatarID(), OnlineComputerAvatarCount() - 1))
                              : GuestAvatarArt(std::max(profile.avatarID(), 0)));
    return;
  }
  const int avatar = std::max(profile.avatarID(), 0);
  auto fallback = [online, isAI, avatar] { return online && isAI ? OnlineComputerAvatarArt(avatar) : GuestAvatarArt(avatar); };
  // Set at once, so the row shows an avatar while the picture loads.
  profileImage_->SetArt(fallback());
  auto self = Handle<UIGameOverScreenPlayer>();
  PlayerProfile::GetProfileImage(profile.backendID(), url, [self, fallback](Picture picture) {
    UIGameOverScreenPlayer* entry = self.Get();
    if (!entry) return;
    ArtPtr art = PictureArt(picture);
    // A picture that gives no art brings the drawn avatar back.
    entry->profileImage_->SetArt(art ? art : fallback());
  });
}

}  // namespace zindle
