#pragma once
// UIRequestNotification: what the friend-request and game-request panels share. Each incoming
// text is queued; a run shows the queued texts one after another in arrival order: the frame
// slides in from the top, the status names the sender, and the panel waits for accept or reject
// (then 1 s more) before the next. Texts that arrive meanwhile are shown by a further run.
#include <deque>
#include <string>

#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/styles/UIButton.h"
#include "platform/Event.h"

namespace zindle {

class UIRequestNotification : public Node {
 public:
  // Designer settings.
  float hideYPosition = 200;  // above the top edge

  Node* frame() const { return frame_; }
  Text* statusLabel() const { return status_; }
  UIButton* acceptButton() const { return accept_; }
  UIButton* rejectButton() const { return reject_; }
  // A text on screen waiting for an answer.
  bool waitingForAnswer() const { return showing_ && !answered_; }
  std::size_t queued() const { return queue_.size(); }
  const std::string& senderID() const { return senderID_; }
  const std::string& senderName() const { return senderName_; }

  void Push(const std::string& text);
  void Accept();
  void Reject();

 protected:
  explicit UIRequestNotification(std::string name);
  // Reads the JSON text; false drops it.
  virtual bool Read(const std::string& text) = 0;
  virtual std::string Status() const = 0;
  virtual void OnAccept() = 0;
  virtual void OnReject() = 0;
  void Awake();

  std::string senderID_;
  std::string senderName_;

 private:
  void ShowNext();
  void Answered();

  Node* frame_ = nullptr;
  Text* status_ = nullptr;
  UIButton* accept_ = nullptr;
  UIButton* reject_ = nullptr;
  std::deque<std::string> queue_;
  bool running_ = false;
  bool showing_ = false;
  bool answered_ = false;
};

}  // namespace zindle
