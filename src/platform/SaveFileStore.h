#pragma once
// The save-file store: byte values under string keys, one file per key in one folder, each
// written atomically. A key is turned into a file name by keeping [A-Za-z0-9_-] and writing
// every other byte as "%XX", so no key can name a path outside the folder ("..", "/", NUL),
// and two different keys never share a file. Keys that are empty or whose file name would be
// too long are refused. Writes and removals go through the process's SaveWriter, in the order
// they were asked for; what is queued there is what Load and Exists see.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zindle {

class SaveFileStore {
 public:
  // The folder is created on the first Save.
  explicit SaveFileStore(std::filesystem::path folder);

  // DataFolder::Path() / "saves".
  static std::filesystem::path DefaultFolder();

  // Stores `bytes` under `key`, replacing the previous value only when the write succeeded.
  // Waits for the write.
  std::error_code Save(std::string_view key, std::string_view bytes);
  // The same on the writer's thread, without waiting: only a refused key is an error here; a
  // failed write leaves the previous value and is told by TakeBackgroundFailure.
  std::error_code SaveInBackground(std::string_view key, std::string bytes);
  // Removes the value after every write asked for before, without waiting.
  std::error_code DeleteInBackground(std::string_view key);
  // The first failed background write or removal since the last call, as a message.
  static std::optional<std::string> TakeBackgroundFailure();
  // Waits until every background write and removal asked for so far is on disk.
  static void FlushPending();
  // The value under `key`; none when absent, unreadable or the key is not valid.
  std::optional<std::string> Load(std::string_view key) const;
  bool Exists(std::string_view key) const;
  // Removes the value and waits; deleting an absent key is not an error.
  std::error_code Delete(std::string_view key);
  // Removes every value of this store (only files this store names; nothing else in the folder).
  std::error_code DeleteAll();

  const std::filesystem::path& Folder() const { return folder_; }

  // The file name of `key` ("<encoded>.save"), or none when the key is refused.
  static std::optional<std::string> FileNameForKey(std::string_view key);
  static constexpr std::size_t kMaxKeyBytes = 80;

 private:
  std::optional<std::filesystem::path> PathFor(std::string_view key) const;
  std::filesystem::path folder_;
};

}  // namespace zindle
