#pragma once
// SiblingAppBridge: takes over the progress a player made in a retired sibling app of ours on
// this machine. That app kept its preferences the way this one does, in
// <apps folder>/<package name>/preferences.json; the bridge reads the file on a thread of its
// own (the file may be large or on a slow disk), and on the main thread copies the games
// played, XP, wins and coins into this app's preferences before it answers.
//
// The package name comes from remote configuration, so it is checked to be a plain package name
// (letters, digits and underscores in dot-separated parts) before it names a folder: no value can
// lead the read outside the apps folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zindle {

class MainLoop;

struct SiblingAppData {
  std::optional<int> gamesPlayed;
  std::optional<int> playerXP;
  std::optional<int> winCount;
  std::optional<int> coins;
};

class SiblingAppBridge {
 public:
  // (success, the copied preferences as JSON text)
  using Callback = std::function<void(bool, std::string)>;

  SiblingAppBridge(MainLoop& loop, std::filesystem::path appsFolder);
  ~SiblingAppBridge();
  SiblingAppBridge(const SiblingAppBridge&) = delete;
  SiblingAppBridge& operator=(const SiblingAppBridge&) = delete;

  // The default apps folder: the parent of this app's data folder.
  static std::filesystem::path DefaultAppsFolder();
  static bool IsValidPackageName(const std::string& name);
  // Reads an app's preference file; none when it is missing, unreadable or holds none of the
  // four values.
  static std::optional<SiblingAppData> ReadPreferences(const std::filesystem::path& file, std::string& json);

  // Answers on the main thread (at a later frame), never from inside the call.
  void SyncData(const std::string& fromAppPkg, Callback callback);

  const std::filesystem::path& appsFolder() const { return appsFolder_; }

 private:
  MainLoop& loop_;
  std::filesystem::path appsFolder_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace zindle
