#pragma once
// UILeaderboardPanel: the leaderboard window's content — two tabs, the all-time board
// ("HighScoreLeaderboard", shown first) and the weekly one ("WeeklyLeaderboard"), each the top
// 100 players with their positions, pictures, names and wins. A board loaded while the window is
// open is shown again from memory; closing the window forgets both. UILeaderboardItem is one row.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PlayerPicture.h"
#include "backend/BackendManager.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"
#include "engine/styles/UIButton.h"

namespace zindle {

class AppDialogs;

class UILeaderboardItem final : public Node {
 public:
  static constexpr double kFillDelay = 0.1;
  UILeaderboardItem(LeaderboardItem item, int listSize, std::string localBackendID);

  LeaderboardItem& item() { return item_; }
  Text* nameLabel() const { return name_; }
  Text* standingLabel() const { return standing_; }
  Text* scoreLabel() const { return score_; }
  Image* picture() const { return picture_; }
  Node* loader() const { return loader_; }
  bool isLocalPlayer() const { return item_.backendID == localBackendID_; }

 protected:
  void Start() override;

 private:
  void Fill();

  LeaderboardItem item_;
  int listSize_;
  std::string localBackendID_;
  Text* standing_ = nullptr;
  Text* name_ = nullptr;
  Text* score_ = nullptr;
  Image* picture_ = nullptr;
  Image* underline_ = nullptr;
  Node* loader_ = nullptr;
  PlayerPicture pictureView_;
};

class UILeaderboardPanel final : public Node {
 public:
  enum class Board { AllTime = 0, Weekly = 1 };
  static constexpr int kTopCount = 100;

  UILeaderboardPanel(AppDialogs& dialogs, Vec2 size);

  // Closes the window (the controller's part).
  std::function<void()> closeWindow;

  void Open();
  void ShowBoard(Board board);
  void OnClosed();

  Board shownBoard() const { return shown_; }
  ScrollList* list() const { return list_; }
  std::vector<UILeaderboardItem*> rows() const;
  bool loaded(Board board) const { return cache_.count(board) != 0; }

 private:
  static std::string StatisticName(Board board);
  void ShowRows(const std::vector<LeaderboardItem>& items);
  void Fail(LKeys body, bool closeAfter);

  AppDialogs& dialogs_;
  Board shown_ = Board::AllTime;
  std::map<Board, std::vector<LeaderboardItem>> cache_;
  std::uint64_t request_ = 0;
  ScrollList* list_ = nullptr;
  std::array<UIButton*, 2> tabs_{};
  std::array<Node*, 2> arrows_{};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 protected:
  void OnDestroy() override;
};

}  // namespace zindle
