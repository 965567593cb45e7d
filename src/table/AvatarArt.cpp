/*
 * Turns avatar names, avatar indices and player pictures into paintable art. Guests and online
 * computers share one run of drawn avatars, guests first, so every path to an online computer's
 * avatar is offset by the guest count. PictureArt prefers encoded bytes, then a known avatar name,
 * then a PNG among the assets; a null result means no picture could be made.
 */
#include "table/AvatarArt.h"

#include <SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/GameData.h"
#include "engine/DrawnArt.h"

namespace zindle {

namespace {
int GuestCount() {
  const int n = static_cast<int>(GameData::Current().guestAvatars.size());
  return n > 0 ? n : DrawnArt::AvatarCount();
}

// A decoded picture, painted scaled into whatever size it is drawn at.
class SurfaceArt final : public Art {
 public:
  // The surface must not be null, since NativeSize reads it unchecked; PictureArt builds this only
  // after a successful conversion.
  SurfaceArt(std::string key, SurfacePtr surface) : key_(std::move(key)), surface_(std::move(surface)) {}
  const std::string& Key() const override { return key_; }
  Vec2 NativeSize() const override {
    return {static_cast<float>(surface_->w), static_cast<float>(surface_->h)};
  }
  void Paint(Canvas& canvas) const override {
    canvas.DrawSurface(surface_.get(), 0, 0, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()));
  }

 private:
  std::string key_;
  SurfacePtr surface_;
};
}  // namespace

// Needs an exact match. Guests are searched first, so a name in both lists gets the guest's art.
ArtPtr NamedAvatarArt(const std::string& resource) {
  const GameData& data = GameData::Current();
  for (std::size_t i = 0; i < data.guestAvatars.size(); ++i)
    if (data.guestAvatars[i] == resource) return GuestAvatarArt(static_cast<int>(i));
  for (std::size_t i = 0; i < data.onlineFakePlayerAvatars.size(); ++i)
    if (data.onlineFakePlayerAvatars[i] == resource) return OnlineComputerAvatarArt(static_cast<int>(i));
  return nullptr;
}

ArtPtr GuestAvatarArt(int index) {
  const int n = GuestCount();
  // Wraps any index into range, negatives too: with 6 guests, 7 becomes 1 and -1 becomes 5.
  const int i = ((index % n) + n) % n;
  return DrawnArt::Avatar(i);
}

int OnlineComputerAvatarCount() {
  const int n = static_cast<int>(GameData::Current().onlineFakePlayerAvatars.size());
  return n > 0 ? n : DrawnArt::AvatarCount();
}

ArtPtr OnlineComputerAvatarArt(int index) {
  const int n = OnlineComputerAvatarCount();
  // Clamps instead of wrapping: with 4 avatars, 9 becomes 3. With 6 guests that is drawn avatar 9.
  const int i = std::clamp(index, 0, n - 1);
  return DrawnArt::Avatar(GuestCount() + i);
}

ArtPtr PictureArt(const Picture& picture) {
  // A player's picture is small; anything far larger is not decoded at all.
  constexpr std::size_t kMaxEncodedBytes = 4u << 20;
  constexpr int kMaxSide = 2048;
  // This limit also keeps the size within int for the cast below.
  if (picture.encoded.size() > kMaxEncodedBytes) return nullptr;
  // Once bytes are present they decide the result: a failed decode returns null and does not fall
  // back to the resource name.
  if (!picture.encoded.empty()) {
    SDL_RWops* rw = SDL_RWFromConstMem(picture.encoded.data(), static_cast<int>(picture.encoded.size()));
    if (!rw) return nullptr;
    // The 1 makes SDL_image close the stream, even when loading fails.
    SDL_Surface* loaded = IMG_Load_RW(rw, 1);
    if (!loaded) return nullptr;
    if (loaded->w <= 0 || loaded->h <= 0 || loaded->w > kMaxSide || loaded->h > kMaxSide) {
      SDL_FreeSurface(loaded);
      return nullptr;
    }
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!converted) return nullptr;
    // The content hash keeps keys apart when the same url later delivers different bytes.
    const std::string key = "picture:" + picture.url + ":" +
                            std::to_string(std::hash<std::string>{}(
                                std::string(picture.encoded.begin(), picture.encoded.end())));
    return std::make_shared<SurfaceArt>(key, SurfacePtr(converted));
  }
  if (!picture.resource.empty()) {
    // The designer settings name the avatars; their art is drawn, the same the table shows.
    if (ArtPtr drawn = NamedAvatarArt(picture.resource)) return drawn;
    const std::filesystem::path file = std::filesystem::path(ZINDLE_ASSETS_DIR) / (picture.resource + ".png");
    // With an error code, a failed lookup counts as a missing file and does not throw.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return nullptr;
    try {
      return std::make_shared<ImageFileArt>(file.string());
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace zindle
