/*
 * Builds the result view once and refills it for each game: the constructor makes the clip, the
 * label over it and four standings rows. Enabling the panel hides the rows, so Init has to come
 * after that, or the rows it filled vanish again. Init plays the sounds and the clip, sets the
 * words and leaves the rows to PopulatePlayers.
 */
#include "table/UIGameOverPanel.h"

#include "core/ExtensionUtils.h"
#include "core/Localization.h"
#include "core/SoundManager.h"
#include "table/UIGameOverScreenPlayer.h"

namespace zindle {

UIGameOverPanel::UIGameOverPanel(std::string name) : Node(std::move(name)) {
  Stretch();
  animController_ = AddChild<EffectPlayer>("ResultAnimation");
  animController_->Place({0.5f, 1}, {0, -120}, {640, 200});
  // The result in words, large over the clip, so that it reads at a glance.
  resultLabel_ = AddChild<Text>("Result", "", 64);
  resultLabel_->Place({0.5f, 1}, {0, -112}, {900, 96});
  resultLabel_->SetWrap(false);
  resultLabel_->SetBestFit(true, 24);
  resultLabel_->SetOutline(4, Color::RGBA8(10, 16, 30));
  const float ys[4] = {470, 365, 275, 185};
  for (int i = 0; i < 4; ++i) {
    auto* entry = AddChild<UIGameOverScreenPlayer>("Player" + std::to_string(i));
    entry->Place({0.5f, 0}, {0, ys[i]}, {720, 86});
    // The first row is kept for the device player and drawn 8 percent larger: 720 by 86 shows as
    // about 778 by 93.
    if (i == 0) entry->SetScale(1.08f);
    players_[static_cast<std::size_t>(i)] = entry;
  }
}

UIGameOverScreenPlayer* UIGameOverPanel::entry(int i) const {
  return i >= 0 && i < 4 ? players_[static_cast<std::size_t>(i)] : nullptr;
}

void UIGameOverPanel::OnEnable() {
  for (auto* p : players_) p->SetActive(false);
}

void UIGameOverPanel::Init(bool won, const std::vector<PlayerPtr>& winners, const PlayerPtr& localPlayer) {
  SoundManager::PlayOneShot(won ? AudioClips::LevelWin : AudioClips::LevelLose, 0.3f);
  SoundManager::PlayOneShot(won ? AudioClips::VoiceYouWon : AudioClips::VoiceYouLostTheGame, 1.0f);
  animController_->Play(won ? "you_win" : "you_lost", LoopModes::Once);
  resultLabel_->SetText(Localization::Instance().GetLocalizedString(won ? "YOUWON" : "YOULOST"));
  resultLabel_->SetColor(won ? Color::RGBA8(255, 214, 64) : Color::RGBA8(200, 215, 240));
  resultLabel_->SetAsLastSibling();
  PopulatePlayers(winners, localPlayer);
}

void UIGameOverPanel::PopulatePlayers(const std::vector<PlayerPtr>& winners, const PlayerPtr& localPlayer) {
  auto populate = [](UIGameOverScreenPlayer* entry, const Player& p) {
    entry->SetActive(true);
    entry->Populate(p.playerProfile(), ExtensionUtils::LocalizedOrdinal(p.winnerStanding() + 1, Localization::Instance().CurrentLanguage()), p.winnerStanding() == 0, p.id(),
                    p.isAI(), p.playerType(), p.lastGamesGhost());
    entry->SetCardsLeft(p.stockPileCardsCount());
  };
  // Row 0 goes to the device player whatever their standing. Without one it is left alone and the
  // others still start at row 1.
  if (localPlayer) populate(players_[0], *localPlayer);
  std::size_t next = 1;
  for (const PlayerPtr& p : winners) {
    // The device player already has a row, so the same id is not shown twice. With winners 7, 3, 9
    // and device player 3 the rows read 3, 7, 9.
    if (!p || (localPlayer && p->id() == localPlayer->id())) continue;
    if (next >= players_.size()) break;
    populate(players_[next++], *p);
  }
  onStandingsShownEvent.Raise(winners, localPlayer);
}

}  // namespace zindle
