/*
 * Shows two leaderboards as tabs over one list, loading each from the backend on first use and
 * from cache_ afterwards. ShowBoard decides between the cache and a request, and ShowRows rebuilds
 * the list; each row then fills itself shortly after it starts. A newer request, a cancel or a
 * close raises request_, which makes earlier answers stale. The callbacks check alive_ first,
 * since the panel may be gone when they run.
 */
#include "app/UILeaderboardPanel.h"

#include "app/AppDialogs.h"
#include "app/MenuWidgets.h"
#include "engine/styles/ResetScrollView.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "core/PlayerProfile.h"
#include "engine/DrawnArt.h"
#include "engine/EffectPlayer.h"
#include "platform/Random.h"

namespace zindle {

// ---- one row ----

UILeaderboardItem::UILeaderboardItem(LeaderboardItem item, int listSize, std::string localBackendID)
    : Node("LeaderboardRow"), item_(std::move(item)), listSize_(listSize), localBackendID_(std::move(localBackendID)) {
  SetSize({760, 84});
  auto* bg = AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::RoundedRect(14));
  bg->SetColor(Color::RGBA8(44, 60, 96));
  standing_ = AddChild<Text>("Standing", "", 30);
  standing_->Place({0, 0.5f}, {50, 0}, {80, 70});
  standing_->SetStyle(FontStyle::Bold);
  picture_ = AddChild<Image>("Picture");
  picture_->Place({0, 0.5f}, {130, 0}, {68, 68});
  picture_->SetPreserveAspect(true);
  auto* spinner = AddChild<EffectPlayer>("Loader");
  spinner->Place({0, 0.5f}, {130, 0}, {50, 50});
  spinner->Play("loading_spinner", LoopModes::Loop);
  loader_ = spinner;
  pictureView_ = PlayerPicture(picture_, spinner);
  name_ = AddChild<Text>("Name", "", 30);
  name_->Place({0, 0.5f}, {360, 0}, {400, 70});
  name_->SetAlignment(HAlign::Left);
  underline_ = name_->AddChild<Image>("Underline");
  // Has no width yet; Fill sizes it once the name's text is known.
  underline_->Place({0, 0}, {0, 10}, {0, 3}, {0, 0.5f});
  underline_->SetColor(Color::RGBA8(250, 210, 90));
  underline_->SetActive(false);
  score_ = AddChild<Text>("Score", "", 30);
  score_->Place({1, 0.5f}, {-70, 0}, {120, 70});
}

void UILeaderboardItem::Start() {
  // Filled a moment after the row appears, so a long list builds without a stall.
  Invoke(kFillDelay, [this] { Fill(); });
}

void UILeaderboardItem::Fill() {
  // Stored in item_, so the row keeps one placeholder name.
  if (item_.name.empty()) item_.name = "Player_" + std::to_string(Random::Instance().Range(100, 999));
  if (isLocalPlayer()) {
    name_->SetText(Game::GetLocTxt(LKeys::YOU));
    name_->SetFontSize(35);
    name_->SetStyle(FontStyle::Bold);
    // Measured after the text, font size and style are set, because the preferred width depends on
    // all three.
    underline_->SetSize({name_->PreferredSize().x, 3});
    underline_->SetActive(true);
  } else {
    name_->SetText(item_.name);
    name_->SetFontSize(30);
    name_->SetStyle(FontStyle::Normal);
  }
  standing_->SetText(std::to_string(item_.position));
  score_->SetText(std::to_string(item_.score));

  pictureView_.Load(*this, item_.backendID, item_.pictureURL, item_.profileSprite, listSize_,
                    [this](const Picture& picture) { item_.profileSprite = picture; });
}

// ---- the panel ----

UILeaderboardPanel::UILeaderboardPanel(AppDialogs& dialogs, Vec2 size) : Node("LeaderboardPanel"), dialogs_(dialogs) {
  Place({0.5f, 0.5f}, {0, 0}, size);
  const LKeys tabKeys[2] = {LKeys::GLOBAL, LKeys::WEEKLY};
  for (int i = 0; i < 2; ++i) {
    // The loop index doubles as the Board value, so tabKeys, tabs_ and arrows_ must keep the
    // enum's order: 0 is AllTime at x = -140, 1 is Weekly at x = 140.
    const Board board = static_cast<Board>(i);
    tabs_[static_cast<std::size_t>(i)] =
        menu::KeyButton(this, i == 0 ? "AllTimeTab" : "WeeklyTab", tabKeys[i],
                        {-140.0f + 280.0f * static_cast<float>(i), size.y / 2 - 110}, {250, 64},
                        [this, board] { ShowBoard(board); }, "Secondary");
    auto* arrow = AddChild<Image>(i == 0 ? "AllTimeArrow" : "WeeklyArrow");
    arrow->SetArt(DrawnArt::Star());
    arrow->SetColor(Color::RGBA8(250, 210, 90));
    arrow->Place({0.5f, 0.5f}, {-140.0f + 280.0f * static_cast<float>(i), size.y / 2 - 155}, {28, 28});
    arrows_[static_cast<std::size_t>(i)] = arrow;
  }
  list_ = AddChild<ResetScrollView>("List");  // a reopened window starts at the top
  list_->Place({0.5f, 0.5f}, {0, -60}, {size.x - 80, size.y - 230});
  list_->SetColor(Color::RGBA8(20, 30, 52));
}

// Lets pending callbacks see that the panel is finished even while the object still exists.
void UILeaderboardPanel::OnDestroy() { *alive_ = false; }

std::string UILeaderboardPanel::StatisticName(Board board) {
  return std::string(board == Board::Weekly ? Game::WEEKLYLEADERBOARD : Game::HIGHSCORELEADERBOARD);
}

std::vector<UILeaderboardItem*> UILeaderboardPanel::rows() const {
  std::vector<UILeaderboardItem*> out;
  for (Node* n : list_->Content()->Children())
    if (auto* row = dynamic_cast<UILeaderboardItem*>(n)) out.push_back(row);
  return out;
}

void UILeaderboardPanel::Open() {
  // Emptied first, so each opening fetches fresh standings.
  cache_.clear();
  ShowBoard(Board::AllTime);
}

void UILeaderboardPanel::OnClosed() {
  cache_.clear();
  ++request_;  // an answer still on its way is dropped
  for (Node* n : list_->Content()->Children()) n->Destroy();
}

// Hides the loading screen before the alert appears. With closeAfter the window closes once the
// alert is answered; otherwise it stays open and the player can choose a tab again.
void UILeaderboardPanel::Fail(LKeys body, bool closeAfter) {
  dialogs_.HideLoadingScreen();
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(body), Game::GetLocTxt(LKeys::OK), {}, false,
                       false, false, [this, alive, closeAfter](bool, bool) {
                         auto a = alive.lock();
                         if (a && *a && closeAfter && closeWindow) closeWindow();
                       }});
}

void UILeaderboardPanel::ShowBoard(Board board) {
  // Set before any request, because the answer compares its own board with the one shown at that
  // moment.
  shown_ = board;
  for (int i = 0; i < 2; ++i) arrows_[static_cast<std::size_t>(i)]->SetActive(static_cast<Board>(i) == board);
  // Checked ahead of the cache, so without a connection even a board already loaded is not shown.
  if (!Game::isConnectedToInternet()) {
    list_->SetActive(false);
    Fail(LKeys::NETWORKERROR, true);
    return;
  }
  // Undoes the hiding done by an earlier attempt without a connection.
  list_->SetActive(true);
  // This path leaves request_ alone, so an answer still pending for the other board remains valid
  // and can be cached.
  if (auto it = cache_.find(board); it != cache_.end()) {
    ShowRows(it->second);
    return;
  }
  BackendManager* backend = BackendManager::instance;
  if (!backend) {
    Fail(LKeys::GETLEADERBOARDFAILED, false);
    return;
  }
  // Asking for another uncached board replaces the earlier request, whose answer is then dropped.
  const std::uint64_t request = ++request_;
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::FETCHINGLEADERBOARD), true, [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    // Drops the answer to the cancelled request, even if it arrives before the window has closed.
    ++request_;
    if (closeWindow) closeWindow();
  });
  backend->GetTopPlayersLeaderboard(
      StatisticName(board), kTopCount,
      [this, alive, request, board](bool ok, std::vector<LeaderboardItem> items) {
        auto a = alive.lock();
        if (!a || !*a || request != request_) return;
        // An empty board counts as a failure and is not cached, so choosing the tab again sends a
        // new request.
        if (!ok || items.empty()) {
          Fail(LKeys::GETLEADERBOARDFAILED, false);
          return;
        }
        cache_[board] = items;
        dialogs_.HideLoadingScreen();
        // If Weekly was requested and the player went back to a cached AllTime, the Weekly answer
        // is stored but the visible rows stay.
        if (shown_ == board) ShowRows(items);
      });
}

void UILeaderboardPanel::ShowRows(const std::vector<LeaderboardItem>& items) {
  for (Node* n : list_->Content()->Children()) n->Destroy();
  const std::string me = PlayerProfile::backendID();
  for (const LeaderboardItem& item : items) {
    // The row gets its own copy of the item, so a placeholder name or loaded picture does not
    // reach cache_. The ID in me lets it recognise the local player.
    auto row = std::make_unique<UILeaderboardItem>(item, static_cast<int>(items.size()), me);
    list_->Content()->Adopt(std::move(row));
  }
  // Rows of the previous board may have been scrolled; the new ones start at the top.
  list_->SetScrollOffset(0);
}

}  // namespace zindle
