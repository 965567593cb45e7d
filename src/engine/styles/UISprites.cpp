/*
 * Resolves a sprite name to shared art, either a shape built by DrawnArt or an image file under
 * the assets folder, and keeps each result in a map that lives as long as the program.
 */
#include "engine/styles/UISprites.h"

#include <filesystem>
#include <map>
#include <stdexcept>

#include "core/Game.h"
#include "engine/DrawnArt.h"

namespace zindle {

namespace {

// A picture path must stay inside the assets folder.
bool IsSafeRelativePath(const std::filesystem::path& p) {
  // Joining a folder with an absolute path would drop the folder, so rooted paths are refused. The
  // ".." test compares whole path parts, so a file called "a..b" still passes.
  if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

ArtPtr UISprites::Find(const std::string& name) {
  if (name.empty()) return nullptr;
  static std::map<std::string, ArtPtr> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  ArtPtr art;
  if (name == "RoundedRect") art = DrawnArt::RoundedRect(16);
  else if (name == "Circle") art = DrawnArt::Circle();
  else if (name == "Ring") art = DrawnArt::Ring();
  else if (name == "SoftDot") art = DrawnArt::SoftDot();
  else if (name == "Star") art = DrawnArt::Star();
  else if (name == "Checkmark") art = DrawnArt::Checkmark();
  else if (name == "Coin") art = DrawnArt::Coin();
  else if (name == "Panel") art = DrawnArt::Panel(PanelStyle{});
  else if (name == "CardBack") art = DrawnArt::CardBack();
  else if (name == "Felt")
    art = DrawnArt::Panel(
        PanelStyle{Color::RGBA8(22, 96, 60), Color::RGBA8(14, 60, 38), 0, 0, Color::RGBA8(10, 56, 34), false}, {1280, 720});
  else if (name.starts_with("file:")) {
    const std::filesystem::path rel = name.substr(5);
    if (IsSafeRelativePath(rel)) {
      try {
        art = std::make_shared<ImageFileArt>((std::filesystem::path(ZINDLE_ASSETS_DIR) / rel).string());
      } catch (const std::exception& e) {
        Game::LogWarning(std::string("sprite not loaded: ") + e.what());
      }
    }
  }
  // Null results are stored too: a picture that fails to load is tried and logged once, and a file
  // added later is not picked up in the same run.
  cache[name] = art;
  return art;
}

}  // namespace zindle
