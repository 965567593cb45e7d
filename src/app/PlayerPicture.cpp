/*
 * Finds the picture for a list row and draws it over the row's image. Load tries its sources in a
 * fixed order and stops at the first that applies; all of them end in Show, the download at a
 * later time through a callback.
 */
#include "app/PlayerPicture.h"

#include <charconv>
#include <optional>

#include "backend/BackendManager.h"
#include "core/ExtensionUtils.h"
#include "platform/Random.h"
#include "table/AvatarArt.h"

namespace zindle {

namespace {
std::optional<int> ParseWhole(const std::string& text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number that fits an int: "12" gives 12, while "12a", an empty text
  // and an overflowing number give none. "-3" does parse, so Load checks the sign itself.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}
}  // namespace

void PlayerPicture::Load(const Node& row, const std::string& backendID, const std::string& pictureURL,
                         const Picture& kept, int listSize, std::function<void(const Picture&)> onDownloaded) {
  if (!kept.empty()) {
    Show(kept);
    return;
  }
  if (ExtensionUtils::IsValidURL(pictureURL)) {
    BackendManager* backend = BackendManager::instance;
    if (!backend) return;
    backend->GetProfileImage(backendID, pictureURL,
                             [self = row.Handle(), this, onDownloaded = std::move(onDownloaded)](Picture picture) {
                               // The callback uses this, but the check covers only the row, so the
                               // PlayerPicture must live as long as its row, for instance as its
                               // member. An empty picture leaves the row as it was.
                               if (!self || picture.empty()) return;
                               if (onDownloaded) onDownloaded(picture);
                               Show(picture);
                             });
    return;
  }
  const std::optional<int> index = ParseWhole(pictureURL);
  if (index && *index >= 0) {
    Show(BackendManager::GuestAvatar(*index));
    return;
  }
  // No picture of its own: a guest avatar drawn at random (not always the last entry's).
  const int pick = listSize > 1 ? Random::Instance().Range(0, listSize - 1) : 0;
  Show(BackendManager::GuestAvatar(pick));
}

void PlayerPicture::Show(const Picture& picture) {
  ArtPtr art = PictureArt(picture);
  // The spinner is hidden only after art was really set; with no art or no image node it stays.
  if (!art || !image_) return;
  image_->SetArt(std::move(art));
  if (loader_) loader_->SetActive(false);
}

}  // namespace zindle
