#pragma once
// PlayerPicture: a player's picture in a list row (the friends window, the leaderboards) and the
// spinner over it until the picture is there. The row owns both nodes; this finds the picture and
// shows it.
#include <functional>
#include <string>

#include "core/BackendLink.h"
#include "engine/Image.h"
#include "engine/Node.h"

namespace zindle {

class PlayerPicture {
 public:
  PlayerPicture() = default;
  PlayerPicture(Image* image, Node* loader) : image_(image), loader_(loader) {}

  // Shows the player's picture: `kept` when it is set; else the picture at `pictureURL`,
  // downloaded through the backend (which fetches from allowed picture hosts only), once it came;
  // else the guest avatar that `pictureURL` numbers; else a guest avatar drawn at random among the
  // first `listSize`. A download answers only while `row` lives, and hands the picture to
  // `onDownloaded` as well, for the row to keep. Without a backend a download is not tried.
  void Load(const Node& row, const std::string& backendID, const std::string& pictureURL, const Picture& kept,
            int listSize, std::function<void(const Picture&)> onDownloaded);
  // Draws `picture` and hides the spinner; a picture that does not decode changes nothing.
  void Show(const Picture& picture);

 private:
  Image* image_ = nullptr;
  Node* loader_ = nullptr;
};

}  // namespace zindle
