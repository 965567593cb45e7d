/*
 * Builds one friend's row and keeps its widgets in step with a FriendItem. SetItem stores new data
 * and Refresh repaints the name, presence dot, selection tint and challenge button from it. The
 * picture takes its own path: Start requests it first, and later SetItem asks again only if the
 * URL or backend ID changed. Nothing here clears challengeSent_, so one challenge uses up the
 * button for the row's lifetime.
 */
#include "app/UIFriendItem.h"

#include "app/MenuWidgets.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "engine/DrawnArt.h"
#include "engine/EffectPlayer.h"
#include "engine/styles/UITransparentButton.h"
#include "platform/Random.h"

namespace zindle {

UIFriendItem::UIFriendItem(FriendItem item, int listSize)
    : Node("FriendRow"), item_(std::move(item)), listSize_(listSize) {
  SetSize({760, 84});
  auto* bg = AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::RoundedRect(14));
  bg->SetColor(Color::RGBA8(44, 60, 96));
  selection_ = AddChild<Image>("Selected");
  selection_->Stretch();
  selection_->SetArt(DrawnArt::RoundedRect(14));
  selection_->SetColor(Color::RGBA8(250, 210, 90, 60));
  selection_->SetActive(false);
  picture_ = AddChild<Image>("Picture");
  picture_->Place({0, 0.5f}, {60, 0}, {68, 68});
  picture_->SetPreserveAspect(true);
  auto* spinner = AddChild<EffectPlayer>("Loader");
  spinner->Place({0, 0.5f}, {60, 0}, {50, 50});
  spinner->Play("loading_spinner", LoopModes::Loop);
  pictureView_ = PlayerPicture(picture_, spinner);
  dot_ = AddChild<Image>("PresenceDot");
  dot_->SetArt(DrawnArt::Circle());
  dot_->Place({0, 0.5f}, {110, -24}, {20, 20});
  name_ = AddChild<Text>("Name", "", 30);
  name_->Place({0, 0.5f}, {340, 0}, {400, 70});
  name_->SetAlignment(HAlign::Left);
  // The whole row is an invisible button over its picture and name; the challenge button lies
  // above it and takes its own taps.
  auto* area = AddChild<UITransparentButton>("SelectArea");
  area->Stretch();
  area->onClick.Subscribe([this] { ToggleSelected(); }).Release();
  challenge_ = menu::KeyButton(this, "ChallengeButton", LKeys::INVITE, {260, 0}, {190, 64}, [this] { ChallengeFriend(); },
                               "Secondary");
  // Kept so that Refresh can put the button back at its built position.
  challengePosition_ = challenge_->AnchoredPosition();
  // Evaluated when asked, so it reflects the row's current state; a sent challenge takes
  // precedence over the friend being offline.
  challenge_->disabledReason = [this] {
    return challengeSent_ ? Game::GetLocTxt(LKeys::INVITESENT) : item_.name + " " + Game::GetLocTxt(LKeys::WENTOFFILINE);
  };
  challenge_->SetActive(false);
  Refresh();
}

void UIFriendItem::Start() {
  // Until this is set, SetItem only stores its data, and the load below uses whichever item is
  // current by then.
  started_ = true;
  LoadPicture();  // the download starts when the row becomes active
}

void UIFriendItem::SetItem(FriendItem item) {
  // Must be compared before item_ is overwritten. A presence change keeps both values equal, so
  // the row neither loses its picture nor loads it again.
  const bool samePicture = item.pictureURL == item_.pictureURL && item.backendID == item_.backendID;
  if (samePicture && item.profileSprite.empty()) item.profileSprite = item_.profileSprite;
  item_ = std::move(item);
  Refresh();
  if (started_ && !samePicture) LoadPicture();
}

void UIFriendItem::Refresh() {
  // The placeholder is stored in item_, so later refreshes show the same name instead of drawing a
  // new number.
  if (item_.name.empty()) item_.name = "Player_" + std::to_string(Random::Instance().Range(100, 999));
  name_->SetText(item_.name);
  dot_->SetColor(item_.isOnline ? kOnlineColor : kOfflineColor);
  selection_->SetActive(item_.selected);
  // On the gameplay screen with a challenge already sent neither branch runs, which leaves the
  // button as ChallengeFriend set it.
  if (Game::uiScreen == UIScreens::GameplayScreen && !challengeSent_) {
    challenge_->SetActive(true);
    challenge_->SetAnchoredPosition(challengePosition_);
    challenge_->ChangeButtonState(item_.isOnline ? ButtonState::Enabled : ButtonState::Disabled);
    if (Text* label = challenge_->ButtonText()) {
      // A LocalizedText is given the key; a plain label gets the text already translated.
      if (auto* l = dynamic_cast<LocalizedText*>(label)) l->SetKey(item_.isOnline ? LKeys::INVITE : LKeys::OFFLINE);
      else label->SetText(Game::GetLocTxt(item_.isOnline ? LKeys::INVITE : LKeys::OFFLINE));
    }
  } else if (Game::uiScreen != UIScreens::GameplayScreen) {
    challenge_->SetActive(false);
  }
}

void UIFriendItem::ChallengeFriend() {
  if (challengeSent_ || !item_.isOnline) return;
  // Set before onChallenge runs, so a Refresh triggered from that callback cannot enable the
  // button again.
  challengeSent_ = true;
  if (Text* label = challenge_->ButtonText()) {
    if (auto* l = dynamic_cast<LocalizedText*>(label)) l->SetKey(LKeys::INVITESENT);
    else label->SetText(Game::GetLocTxt(LKeys::INVITESENT));
  }
  challenge_->ChangeButtonState(ButtonState::Disabled);
  if (onChallenge) onChallenge(*this);
  Game::onGameNotificationEvent.Raise(Game::GetLocTxt(LKeys::INVITESENT) + " " + item_.name);
}

void UIFriendItem::ToggleSelected() {
  item_.selected = !item_.selected;
  selection_->SetActive(item_.selected);
}

void UIFriendItem::LoadPicture() {
  // The loaded picture is written back to item_, where SetItem finds it to carry over.
  pictureView_.Load(*this, item_.backendID, item_.pictureURL, item_.profileSprite, listSize_,
                    [this](const Picture& picture) { item_.profileSprite = picture; });
}

}  // namespace zindle
