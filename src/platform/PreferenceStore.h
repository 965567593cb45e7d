#pragma once
// The device's persistent key-value preferences: integer, float and text values under string
// keys, kept in one JSON file in the data folder. Every change is written through to the file
// atomically, so a crash loses nothing that was set; Save() writes again if an earlier write
// failed. A file that cannot be parsed is moved aside to "<name>.bad" and the store starts
// empty. Main thread only.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace zindle {

class PreferenceStore {
 public:
  // A store that lives in memory only (tests, and before the data folder is known).
  PreferenceStore();
  // A store backed by `file`, read now. Missing file: empty store.
  explicit PreferenceStore(std::filesystem::path file);

  // DataFolder::Path() / "preferences.json".
  static std::filesystem::path DefaultFile();

  // Reads return `defaultValue` when the key is absent or holds another type.
  int GetInt(std::string_view key, int defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;

  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);  // a non-finite value is stored as 0
  void SetString(std::string_view key, std::string_view value);

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes the file if anything is not yet on disk. No-op for a memory store.
  std::error_code Save();

  bool IsPersistent() const { return file_.has_value(); }
  const std::optional<std::filesystem::path>& File() const { return file_; }
  // The last write's error (cleared by a successful write).
  std::error_code LastWriteError() const { return lastError_; }
  // True when the file found at start was damaged and moved aside.
  bool RecoveredFromDamagedFile() const { return recovered_; }

 private:
  using Value = std::variant<int, float, std::string>;
  void Changed();
  void LoadFromFile();

  std::map<std::string, Value, std::less<>> values_;
  std::optional<std::filesystem::path> file_;
  bool dirty_ = false;
  bool recovered_ = false;
  std::error_code lastError_;
};

}  // namespace zindle
