#pragma once
// DeviceIdentity: the guest account's identity on this installation. It is a random 128-bit
// value made from the system's secure random source at the first start and kept in the data
// folder, so the same installation always signs in to the same account; nothing about the
// machine (no hardware or network id) goes into it. It is the only credential of a guest
// account, so it is kept in the user-only data folder and never logged.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zindle {

class DeviceIdentity {
 public:
  // The backend's custom ids are at most this long.
  static constexpr std::size_t kMaxCustomIdLength = 30;
  static constexpr std::string_view kFileName = "device-id";

  struct Loaded {
    std::string deviceId;      // empty when the stored file exists but cannot be read
    bool created = false;      // made now (first start, or the stored one was unusable)
    std::error_code error;     // with an id: it could not be stored and lasts for this run only
  };

  // Reads `folder`/device-id, or makes a new id and stores it there atomically. An unusable
  // stored id is moved aside to device-id.bad; a file that exists but cannot be read is left
  // alone and no id is given.
  static Loaded LoadOrCreate(const std::filesystem::path& folder);

  // 32 lower-case hex digits from the system's secure random source.
  static std::string NewDeviceId();

  // The id as sent to the backend: its first 30 characters when it is longer.
  static std::string CustomIdFrom(std::string_view deviceId);

  // A stored id is usable when it is 1 to 128 characters of letters, digits, '-' and '_'.
  static bool IsUsable(std::string_view deviceId);
};

}  // namespace zindle
