/*
 * Gives an installation a lasting random id, kept in one small file. LoadOrCreate reads that file
 * and accepts its text if IsUsable agrees; otherwise it makes an id with NewDeviceId and writes
 * it, unless the read failed for a reason other than a missing file. CustomIdFrom derives the
 * shorter form and leaves the stored id as it is.
 */
#include "backend/DeviceIdentity.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "platform/AtomicFile.h"

namespace zindle {

std::string DeviceIdentity::NewDeviceId() {
  std::array<unsigned char, 16> bytes{};
  // RAND_bytes returns 1 on success. The exception also passes out of LoadOrCreate, which reports
  // only file errors through Loaded::error.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Without a working secure source there is no safe identity to make.
    throw std::runtime_error("the system's secure random source failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first, so the byte 0xa7 becomes "a7" and 16 bytes give 32 digits.
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0x0f]);
  }
  return id;
}

std::string DeviceIdentity::CustomIdFrom(std::string_view deviceId) {
  // A new 32-digit id loses its last two digits here; a shorter id passes unchanged.
  return std::string(deviceId.substr(0, std::min(deviceId.size(), kMaxCustomIdLength)));
}

bool DeviceIdentity::IsUsable(std::string_view deviceId) {
  // The empty case needs its own test, since all_of is true for an empty range.
  if (deviceId.empty() || deviceId.size() > 128) return false;
  return std::all_of(deviceId.begin(), deviceId.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

DeviceIdentity::Loaded DeviceIdentity::LoadOrCreate(const std::filesystem::path& folder) {
  const auto file = folder / kFileName;
  Loaded result;
  std::error_code readError;
  if (auto stored = AtomicFile::Read(file, &readError)) {
    // Trailing white space is trimmed because the id is written with a newline, which IsUsable
    // would refuse.
    std::string text = *stored;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (IsUsable(text)) {
      result.deviceId = std::move(text);
      return result;
    }
    // An unusable file is kept beside the new one rather than destroyed.
    std::error_code ignored;
    // A failed rename does not stop the new id from being made.
    std::filesystem::rename(file, folder / (std::string(kFileName) + ".bad"), ignored);
  } else if (readError != std::errc::no_such_file_or_directory) {
    // The file may well hold the id of an existing account: never replace it on a read error.
    result.error = readError;
    return result;
  }
  result.deviceId = NewDeviceId();
  result.created = true;
  std::error_code mkdirError;
  std::filesystem::create_directories(folder, mkdirError);
  // The id is returned even when storing it fails; the caller learns of that from `error`.
  result.error = AtomicFile::Write(file, result.deviceId + "\n");
  if (!result.error) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, result.error);
  }
  return result;
}

}  // namespace zindle
