#pragma once
// One row of the friends window: the friend's picture (as a leaderboard row finds it), name and
// presence dot, and on the gameplay screen a challenge button, usable once per row and only while
// the friend is online. Tapping the row toggles its selection.
#include <functional>
#include <string>

#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/styles/UIButton.h"
#include "app/PlayerPicture.h"
#include "core/BackendLink.h"

namespace zindle {

struct FriendItem {
  std::string name;
  std::string backendID;
  std::string pictureURL;
  std::string facebookID;
  bool selected = false;
  bool isOnline = false;
  Picture profileSprite;
};

class UIFriendItem final : public Node {
 public:
  static inline const Color kOnlineColor = Color::RGBA8(80, 210, 100);
  static inline const Color kOfflineColor = Color::RGBA8(150, 150, 160);

  UIFriendItem(FriendItem item, int listSize);

  // Shows `item` (also a presence change of the same friend).
  void SetItem(FriendItem item);
  FriendItem& item() { return item_; }
  bool challengeSent() const { return challengeSent_; }

  // The challenge button's action (the panel sends it).
  std::function<void(UIFriendItem&)> onChallenge;
  void ChallengeFriend();

  Text* nameLabel() const { return name_; }
  Image* presenceDot() const { return dot_; }
  UIButton* challengeButton() const { return challenge_; }
  Image* picture() const { return picture_; }

  // What a tap on the row does.
  void ToggleSelected();

 protected:
  void Start() override;

 private:
  void Refresh();
  void LoadPicture();

  FriendItem item_;
  int listSize_;
  bool challengeSent_ = false;
  bool started_ = false;
  Vec2 challengePosition_;
  Text* name_ = nullptr;
  Image* dot_ = nullptr;
  Image* picture_ = nullptr;
  Image* selection_ = nullptr;
  PlayerPicture pictureView_;
  UIButton* challenge_ = nullptr;
};

}  // namespace zindle
