/*
 * Builds the table scene and the HUD scene and ties the game manager's life to the table scene.
 * GameSceneRoot's constructor makes the links, the save store, the manager and the table view and
 * connects them; Start then runs the manager's Init, and OnDestroy ends the game before the links
 * go. The skin's card colours are set here too, from the same assets file that the manager
 * receives. RegisterTableScenes must run before LoadGameScenes, which loads the scenes by name.
 */
#include "table/GameScene.h"

#include <cstdio>
#include <string>

#include "core/Game.h"
#include "engine/DrawnArt.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/screens/DialogBox.h"
#include "engine/styles/UISpriteRenderer.h"
#include "engine/styles/UISprites.h"
#include "engine/styles/UIStyleLibrary.h"
#include "table/AutoPlayer.h"
#include "table/GameSceneUIController.h"
#include "table/SceneLinks.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {
// "#RRGGBB" -> colour; none for anything else.
std::optional<Color> ParseHexColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit shifts the earlier ones up by four bits: "#FF8000" ends as 0xFF8000.
    value = value * 16 + digit;
  }
  return Color::Hex(value);
}
}  // namespace

void UseCardColorsOf(const std::vector<GameAssetsReference>& refs) {
  if (refs.empty() || refs[0]._cardColors.size() < 4) return;
  std::array<Color, 4> colors = DrawnArt::CardColors();
  for (std::size_t i = 0; i < 4; ++i) {
    // An entry that is not a colour leaves that band's current one in place.
    if (auto c = ParseHexColor(refs[0]._cardColors[i])) colors[i] = *c;
  }
  DrawnArt::SetCardColors(colors);
}

void UseTableCardColors() {
  std::string error;
  if (auto refs = GameAssetsReference::LoadFile(GameAssetsReference::DefaultFile(), &error)) {
    UseCardColorsOf(*refs);
  } else {
    Game::Log("table skins not loaded: " + error);
  }
}

GameSceneRoot::GameSceneRoot() : Node("GameSceneRoot") {
  Stretch();
  links_ = std::make_unique<ScopedTableLinks>();
  saves_ = std::make_unique<SaveFileStore>(SaveFileStore::DefaultFolder());
  manager_ = std::make_unique<ZindleGameManager>();
  std::string error;
  if (auto refs = GameAssetsReference::LoadFile(GameAssetsReference::DefaultFile(), &error)) {
    // The colours are read first, because the move on the next line gives the list away.
    UseCardColorsOf(*refs);
    manager_->SetGameAssetsReferences(std::move(*refs));
  } else {
    Game::LogWarning("table skins not loaded: " + error);
  }
  // The manager gets a plain pointer; saves_ is declared before manager_ in the class, so the
  // store outlives it.
  manager_->SetSaveFileStore(saves_.get());
  // The felt reaches every edge, also where a smaller table leaves room.
  // The skin's table background decides its picture and colour.
  auto* felt = AddChild<UISpriteRenderer>("Felt");
  felt->Stretch();
  felt->SetArt(UISprites::Find("Felt"));  // a skin without the style keeps the cloth
  felt->SetStyle(UIStyleLibrary::Current().SpriteRenderer("TableBackground"));
  table_ = AddChild<UIZindleGame>();
  manager_->SetTableView(table_);
  if (TableSceneSettings::autoplay) AddChild<AutoPlayer>();
}

GameSceneRoot::~GameSceneRoot() = default;

void GameSceneRoot::Start() {
  if (manager_) manager_->Init();
}

void GameSceneRoot::OnDestroy() {
  // The game goes before the views it talks to.
  if (manager_) {
    auto* engine = Engine::CurrentOrNull();
    // On a quit the manager is told that the application ends; on a plain scene change, or without
    // an engine, the game instance is destroyed instead.
    if (engine && engine->QuitRequested()) {
      manager_->OnApplicationQuit();
    } else {
      manager_->DestroyGameInstance();
    }
    manager_.reset();
  }
  links_.reset();
}

void BuildGameScene(Scene& scene) { scene.Root().AddChild<GameSceneRoot>(); }

void BuildGameSceneHUD(Scene& scene) {
  auto* hud = scene.Root().AddChild<GameSceneUIController>();
  scene.Root().AddChild<DialogBox>();  // over the HUD's panels
  hud->AddFriendsButtonLayer(scene.Root());
}

void RegisterTableScenes(SceneManager& scenes) {
  scenes.Register(std::string(Game::GAMESCENENAME), BuildGameScene);
  scenes.Register(std::string(Game::GAMESCENEHUDNAME), BuildGameSceneHUD);
}

void LoadGameScenes(SceneManager& scenes) {
  // The single load replaces the scenes in place, so the HUD has to be added after it.
  scenes.LoadScene(std::string(Game::GAMESCENENAME), LoadSceneMode::Single);
  scenes.LoadScene(std::string(Game::GAMESCENEHUDNAME), LoadSceneMode::Additive);
}

}  // namespace zindle
