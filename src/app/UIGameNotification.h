#pragma once
// UIGameNotification: the banner of the player's own acknowledgements (a friend request sent, a
// challenge sent, a friend's answer), raised on Game::onGameNotificationEvent. Texts are queued
// and shown one at a time: slide in, stay hideDelay seconds, slide out, the next 1 s later.
#include <deque>
#include <string>

#include "engine/Node.h"
#include "engine/Text.h"
#include "platform/Event.h"

namespace zindle {

class UIGameNotification final : public Node {
 public:
  UIGameNotification();

  // Designer settings.
  double hideDelay = 2.5;
  float hideYPosition = 150;

  Node* frame() const { return frame_; }
  Text* messageLabel() const { return label_; }
  bool showing() const { return running_; }
  std::size_t queued() const { return queue_.size(); }

  void Push(const std::string& text);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void ShowNext();

  Node* frame_ = nullptr;
  Text* label_ = nullptr;
  std::deque<std::string> queue_;
  bool running_ = false;
  Subscription notifications_;
};

}  // namespace zindle
