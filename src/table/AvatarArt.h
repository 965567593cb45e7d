#pragma once
// Player pictures as art: a guest avatar or an online computer player's avatar by index (drawn
// by code), or a picture that came from the backend (a bundled resource name or the downloaded
// bytes of a PNG/JPEG).
#include <string>

#include "core/BackendLink.h"
#include "engine/Art.h"

namespace zindle {

// guestAvatars[index] of the designer settings; indices outside the list wrap.
ArtPtr GuestAvatarArt(int index);
// onlineFakePlayerAvatars[index]; they follow the guest avatars in the drawn set.
ArtPtr OnlineComputerAvatarArt(int index);
int OnlineComputerAvatarCount();
// The art of an avatar the designer settings name ("Avatars/Guest3" in guestAvatars or
// onlineFakePlayerAvatars); null for another name.
ArtPtr NamedAvatarArt(const std::string& resource);
// A named avatar as the table draws it, a bundled picture file, or decoded bytes. Null when the
// picture is empty or cannot be decoded.
ArtPtr PictureArt(const Picture& picture);

}  // namespace zindle
