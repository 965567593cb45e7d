/*
 * Builds the game table's views and keeps them in step with the model that ZindleGameManager
 * holds: seats, deck, build piles, hints, undo, tutorial panels and the blackout cover. The
 * constructor creates the nodes, PreparePlayersUI binds model players to seats at the start of a
 * game, and LoadGameUI fills the piles from the model. From then on static game events and the
 * per-frame Update drive the changes. Card views come from a pool through SpawnCard and go back
 * through DespawnCard, while buildPileLists_ records which views belong to which pile, the top
 * card last. Delayed steps run through Invoke and look up the current state again when they fire.
 */
#include "table/UIZindleGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chat/filter/ChatPresetTexts.h"
#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "core/Localization.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/Engine.h"
#include "engine/screens/DialogBox.h"
#include "engine/screens/UIServices.h"
#include "engine/styles/UISpriteRenderer.h"
#include "engine/styles/UISprites.h"
#include "engine/styles/UIStyleLibrary.h"
#include "engine/Tween.h"
#include "game/DialogLink.h"
#include "game/RoomLink.h"
#include "game/SceneLink.h"
#include "game/ZindleGameManager.h"
#include "platform/Random.h"
#include "table/CardSelection.h"
#include "table/TableAccess.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/TableLayout.h"
#include "table/UIPlayer.h"

namespace zindle {

namespace {
// Cells and card views on the build piles share this scale, so a card that has settled covers its
// cell exactly.
constexpr Vec2 kBuildPileScale = UIPlayer::LOCALPLAYERSTOCKPILECARDSCALE;

// Anchors the new child at the parent's lower left corner, so the centre is counted from there in
// the parent's own units; half the parent's size therefore means its middle.
template <class T, class... Args>
T* Placed(Node* parent, Vec2 centre, Vec2 size, Args&&... args) {
  T* node = parent->AddChild<T>(std::forward<Args>(args)...);
  node->Place({0, 0}, centre, size);
  return node;
}

// Compares ids, not pointers, and is false when the view, its card or the model card is missing.
// Two missing cards are thus not a match here; HasValidUIBuildPile handles that case before it
// calls this.
bool SameUniqueID(const UICard* view, const CardPtr& card) {
  return view && card && view->card() && view->card()->uniqueID() == card->uniqueID();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Access helpers shared by the table's views

UIZindleGame* CurrentTable() {
  // Null when there is no manager or when its table is of another type, so callers have to check
  // the result before use.
  auto* manager = ZindleGameManager::instance;
  return manager ? dynamic_cast<UIZindleGame*>(manager->uiZindleGame()) : nullptr;
}

// The manager's own answer is taken only when it is of type LocalPlayer; otherwise the seats are
// searched for one that is. If the search finds none, the manager's answer is returned as it was,
// so the result may be null or a player of another type.
PlayerPtr LocalModelPlayer() {
  auto* manager = ZindleGameManager::instance;
  if (!manager) return nullptr;
  PlayerPtr local = manager->localPlayer();
  if (local && local->playerType() == PlayerType::LocalPlayer) return local;
  // The standings sort the seat array itself; the device's player is still the one it was.
  if (auto* game = manager->gameInstance()) {
    for (const auto& p : game->players()) {
      if (p && p->playerType() == PlayerType::LocalPlayer) return p;
    }
  }
  return local;
}

// Goes from the model player to the view by id, not by seat number, so it still works when the
// seats are filled in a rotated order. Null until PreparePlayersUI has bound that player to a
// seat.
UIPlayer* LocalSeat() {
  auto* table = CurrentTable();
  auto local = LocalModelPlayer();
  return table && local ? table->FindSeatWithID(local->id()) : nullptr;
}

bool IsLocalPlayersTurn() {
  auto local = LocalModelPlayer();
  return local && local->isMyTurn();
}

// ---------------------------------------------------------------------------------------------
// Layout

UIZindleGame::UIZindleGame() : Node("UIZindleGame") {
  // The scene's table background, styled by the skin as the felt around the table is.
  auto* background = AddChild<UISpriteRenderer>("Background");
  background->SetArt(UISprites::Find("Felt"));
  background->SetStyle(UIStyleLibrary::Current().SpriteRenderer("TableBackground"));
  background_ = background;
  background_->Stretch();

  // Seat 0 is the device player's, along the bottom; the others across the top.
  players_[0] = Placed<UIPlayer>(this, {640, 125}, {1280, 250}, true, "Seat0");
  // The landscape centres of the upper seats: seat 1 takes 215, seat 2 takes 640 and seat 3 takes
  // 1065. LayOutParts places them again from TableLayout.
  const float xs[3] = {215, 640, 1065};
  for (int i = 1; i < SEATS; ++i) {
    players_[static_cast<std::size_t>(i)] =
        Placed<UIPlayer>(this, {xs[i - 1], 612}, {410, 210}, false, "Seat" + std::to_string(i));
  }

  buildPilesParent_ = AddChild<Node>("BuildPiles");
  buildPilesParent_->Stretch();
  const Vec2 pileSize = DrawnArt::kCardSize.Scaled(kBuildPileScale);
  deckParent_ = Placed<Node>(buildPilesParent_, {300, 378}, pileSize, "DeckParent");
  auto* deckBack = Placed<Image>(deckParent_, pileSize * 0.5f, pileSize, "DeckBack");
  deckBack->SetArt(DrawnArt::CardBack());
  // The second back is shifted by four units both ways, so the deck looks like a stack and not
  // like a single card.
  auto* deckBack2 = Placed<Image>(deckParent_, pileSize * 0.5f + Vec2{4, 4}, pileSize, "DeckBackTop");
  deckBack2->SetArt(DrawnArt::CardBack());
  deckCaption_ = Placed<Text>(buildPilesParent_, {300, 290}, {170, 24}, "DeckCaption",
                              Game::GetLocTxt(LKeys::REMAININGCARDS), 18);
  deckCaption_->SetWrap(false);
  deckCaption_->SetBestFit(true, 14);
  deckRemainingLabel_ = Placed<Text>(buildPilesParent_, {300, 464}, {100, 30}, "DeckCount", "", 26);
  deckRemainingLabel_->SetOutline(2);
  deckRemainingLabel_->SetColor(Color::RGBA8(255, 236, 160));
  // Cells are spaced 120 apart: index 0 is at 480, index 1 at 600. The node names count from one,
  // so index 0 is called BuildPile1, while the cell itself is given the index counted from zero.
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    auto* cell = Placed<UIDropCell>(buildPilesParent_, {480.0f + 120.0f * static_cast<float>(i), 378}, pileSize,
                                    CellType::BuildPile, i, "BuildPile" + std::to_string(i + 1));
    auto* slot = Placed<Image>(cell, pileSize * 0.5f, pileSize, "PileSlot");
    slot->SetArt(DrawnArt::RoundedRect(14));
    slot->SetColor(Color(1, 1, 1, 0.14f));
    _buildPiles[static_cast<std::size_t>(i)] = cell;
  }
  buildPileAnimation_ = Placed<EffectPlayer>(buildPilesParent_, {480, 378}, {240, 300}, "BuildPileAnimation");

  // While the table has no parent, this only stretches it; the parts are then placed by the first
  // Update that finds a real area. The undo and skip buttons do not exist yet at this point, which
  // is why LayOutParts tolerates missing nodes.
  LayOut(GameData::Current().useAds);
  undoButton_ = Placed<Button>(this, {1010, 378}, {120, 84}, "UndoButton");
  undoButton_->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(40, 60, 110), Color::RGBA8(250, 210, 90), 3, 18}));
  undoButton_->pressedScale = 0.95f;
  auto* undoIcon = Placed<Text>(undoButton_, {60, 52}, {100, 44}, "UndoIcon", "\u21BA", 40);
  undoIcon->SetWrap(false);
  // The price in the game's coins: the coin the HUD's balance shows, then the number.
  auto* undoCoin = Placed<Image>(undoButton_, {42, 18}, {24, 24}, "UndoCostCoin");
  undoCoin->SetArt(DrawnArt::Coin());
  _undoCostlabel = Placed<Text>(undoButton_, {80, 18}, {48, 26}, "UndoCost", "", 22);
  _undoCostlabel->SetAlignment(HAlign::Left);
  _undoCostlabel->SetColor(Color::RGBA8(255, 236, 160));
  undoButton_->onClick.Subscribe([this] { PerformUndo(); }).Release();

  testGameUI_ = AddChild<Node>("TestGameUI");
  testGameUI_->Stretch();
  deckCountText_ = Placed<Text>(testGameUI_, {300, 500}, {200, 20}, "DeckCountText", "", 14);
  isMCText_ = Placed<Text>(testGameUI_, {300, 480}, {200, 20}, "IsMCText", "", 14);

  BuildTutorialCanvas();

  _preloadBlackScreen = AddChild<Image>("Blackout");
  _preloadBlackScreen->Stretch();
  _preloadBlackScreen->SetColor(Color::Black());
  // The cover takes touches as well as hiding the table, so nothing beneath it can be played while
  // it is active.
  _preloadBlackScreen->SetRaycastTarget(true);
  _preloadBlackScreen->SetActive(false);

  // The factory makes bare views. A view means nothing until SetupCard gives it a card, so code
  // that calls SpawnCard has to do that next.
  pool_ = std::make_unique<ObjectPool<UICard>>(*this, [] { return std::make_unique<UICard>(); }, 24, "CardPool");
  selection_ = std::make_unique<CardSelection>(*this);
  // The table is covered from the start until its seats are ready.
  ToggleBlackoutScreen(true, 0.001f);
}

// Defined here, where CardSelection is a complete type, because the unique_ptr that holds it needs
// the full type to delete it.
UIZindleGame::~UIZindleGame() = default;

void UIZindleGame::Start() {
  ToggleUndoButton(false);
  // The canvas carries the skip button for the whole tutorial game; its panels come one by one.
  tutorialCanvas_->SetActive(Game::showingTutorial);
  skipTutButton_->SetActive(Game::showingTutorial);
  for (UIPlayer* p : players_) p->ToggleVisibility(false);
  testGameUI_->SetActive(Game::showDebugUI);
  _undoCostlabel->SetText(std::to_string(Game::UNDOCOST));
  // Without a manager the count is passed as -1, which UpdateDeckCount shows as an empty label
  // instead of a false zero.
  UpdateDeckCount(ZindleGameManager::instance ? ZindleGameManager::instance->remainingCardsInDeck() : -1);
}

void UIZindleGame::LayOut(bool keepClearOfBanner) {
  keepClearOfBanner_ = keepClearOfBanner;
  // A smaller table shows the scene's felt around it, without an edge of its own.
  background_->SetActive(!keepClearOfBanner);
  // No real area is negative, so this makes FitToScene work the layout out again even when the
  // scene's size is unchanged and only the banner setting differs.
  laidOutFor_ = {-1, -1};
  FitToScene();
}

// The table keeps its proportions at the largest scale that fits the scene's area, less the strip
// of a bottom banner when one may show, and sits in the middle of what is left.
void UIZindleGame::FitToScene() {
  // Runs every frame, so it returns at once unless the area has changed by about half a unit or
  // more, or LayOut has reset laidOutFor_.
  const Vec2 area = Parent() ? Parent()->Size() : Vec2{};
  if (NearlyEqual(area, laidOutFor_, 0.5f)) return;
  laidOutFor_ = area;
  const float strip = keepClearOfBanner_ ? UIServices::kBannerHeight : 0;
  // With no room left the scale would come out zero or negative. The table just fills its parent
  // at scale one until a later frame brings a usable area.
  if (area.x <= 0 || area.y <= strip) {
    SetScale(1.0f);
    Stretch();
    return;
  }
  const bool tall = TableLayout::IsPortrait({area.x, area.y - strip});
  // portraitParts_ holds 1 for portrait and 0 for landscape, so the parts are moved only when the
  // orientation differs from the last one applied. A plain change of size needs just the new scale
  // below.
  if (portraitParts_ != (tall ? 1 : 0)) LayOutParts(tall);
  const Vec2 canvas = TableLayout::Canvas(tall);
  // For example, a canvas of 1000 by 500 in an area of 1500 by 600 with a strip of 50 gives
  // min(1.5, 1.1) = 1.1. The table is then raised by 25, half the strip, which centres it in the
  // space above the banner.
  const float scale = std::min(area.x / canvas.x, (area.y - strip) / canvas.y);
  Place({0.5f, 0.5f}, {0, strip / 2}, canvas);
  SetScale(scale);
}

void UIZindleGame::LayOutParts(bool portrait) {
  // Moves the existing nodes to the places TableLayout gives for one orientation. Cards lying
  // under a seat or a cell move along with it, so they need no handling here.
  portraitParts_ = portrait ? 1 : 0;
  using Part = TableLayout::Part;
  for (int i = 0; i < SEATS; ++i) {
    UIPlayer* seat = players_[static_cast<std::size_t>(i)];
    const TablePlacement p = TableLayout::Seat(i, portrait);
    seat->Place({0, 0}, p.centre, p.size);
    seat->SetScale(p.scale);
    seat->LayOutFor(portrait);
  }
  deckParent_->SetAnchoredPosition(TableLayout::Of(Part::Deck, portrait).centre);
  for (const auto& [part, node] : {std::pair<Part, Node*>{Part::DeckCaption, deckCaption_},
                                   {Part::DeckCount, deckRemainingLabel_}, {Part::UndoButton, undoButton_},
                                   {Part::SkipTutorial, skipTutButton_}}) {
    if (!node) continue;
    const TablePlacement p = TableLayout::Of(part, portrait);
    node->SetAnchoredPosition(p.centre);
    node->SetSizeDelta(p.size);
  }
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i)
    _buildPiles[static_cast<std::size_t>(i)]->SetAnchoredPosition(TableLayout::BuildPile(i, portrait));
  const TablePlacement panel = TableLayout::Of(Part::TutorialPanel, portrait);
  for (Node* p : _tutorialScreens) {
    // Panels hang from the middle of the canvas's top edge, unlike the seats, which are placed
    // from the lower left corner.
    if (p) p->Place({0.5f, 1}, panel.centre, panel.size);
  }
}

void UIZindleGame::Update(double /*dt*/) {
  // Highlights and turn markers are worked out anew from the model each frame, so a change of turn
  // needs no event of its own to reach them.
  FitToScene();
  UpdateHighlights();
  UpdateTurnMarkers();
}

// ---------------------------------------------------------------------------------------------
// Help while playing

bool UIZindleGame::ShowHint() {
  // The previous hint is taken back first, so that two piles are never lit as hints at once and a
  // failed request leaves no old hint behind.
  ClearHint();
  auto* manager = ZindleGameManager::instance;
  UIPlayer* seat = LocalSeat();
  if (!manager || !seat || !selection_) return false;
  // The hint is a card and a target cell. The cell is either a build pile of the table or a
  // discard pile of the local seat, so its id has to be read together with its type.
  const auto move = manager->GetHintForLocalPlayer();
  if (!move || !move->card) return false;
  auto* view = dynamic_cast<UICard*>(move->card->uiCard());
  UIDropCell* cell = move->cellType == CellType::BuildPile ? buildPileCell(move->cellID) : seat->discardPileCell(move->cellID);
  // Selecting comes before anything is stored: if the selection refuses the card, no hint is
  // recorded and the pile stays unlit. UpdateHighlights later ends the hint as soon as the card is
  // no longer selected.
  if (!view || !cell || !selection_->Select(view)) return false;
  // Handles are kept instead of plain pointers because the hint lasts for a while, and the card or
  // the cell may be gone by the time it is looked at again.
  hintCard_ = view->Handle<UICard>();
  hintCell_ = cell->Handle<UIDropCell>();
  auto* engine = Engine::CurrentOrNull();
  hintUntil_ = (engine ? engine->Time() : 0) + HINTSECONDS;
  cell->SetHighlight(DropHighlight::Hint);
  return true;
}

void UIZindleGame::ClearHint() {
  if (UIDropCell* cell = hintCell_.Get()) cell->SetHighlight(DropHighlight::None);
  // The selection is dropped only if it is still the hinted card; a different card the player has
  // picked in the meantime stays selected.
  if (UICard* card = hintCard_.Get(); card && selection_ && selection_->Selected() == card) selection_->Clear();
  hintCard_.Reset();
  hintCell_.Reset();
}

// While a card is dragged the piles it may go to are lit; otherwise only a hinted pile is.
void UIZindleGame::UpdateHighlights() {
  auto* engine = Engine::CurrentOrNull();
  UICard* dragged = engine ? dynamic_cast<UICard*>(engine->Input().DraggedNode()) : nullptr;
  // A dragged node counts only while its view is in the dragging state and holds a card. The code
  // below relies on this when it reads the dragged card without a further check.
  if (dragged && (!dragged->draggingCard || !dragged->card())) dragged = nullptr;
  const PlayerPtr local = LocalModelPlayer();
  const bool canPlay = local && local->isMyTurn() && !local->didTimeout() && !Game::handlingDisconnectedPlayerSync;
  if (hintCell_.Get()) {
    UICard* card = hintCard_.Get();
    const bool expired = engine && engine->Time() >= hintUntil_;
    // A hint ends when its card is gone or deselected, when the local player can no longer play,
    // when a drag starts or when its time is up. This runs before the cells are lit, so an ended
    // hint is already dark in the same frame.
    if (!card || !card->selected || !canPlay || dragged || expired) ClearHint();
  }
  UIPlayer* seat = LocalSeat();
  // Gives a cell exactly one state per frame, so a light left from the previous frame is replaced.
  // During a drag no hint is shown, only the piles that would take the card.
  auto light = [&](UIDropCell* cell) {
    if (!cell) return;
    DropHighlight h = DropHighlight::None;
    if (dragged && canPlay && cell->isInteractive()) {
      // A build pile judges the card itself, while a discard pile takes any card that comes from
      // the hand. A card dragged from the stock pile can therefore light build piles but no
      // discard pile.
      const bool legal = cell->cellType == CellType::BuildPile
                             ? cell->ValidateBuildPileDrop(*dragged->card())
                             : dragged->card()->cardDragSourceType() == CardDragSourceType::Hand;
      if (legal) h = DropHighlight::Legal;
    } else if (!dragged && cell == hintCell_.Get()) {
      h = DropHighlight::Hint;
    }
    cell->SetHighlight(h);
  };
  for (UIDropCell* cell : _buildPiles) light(cell);
  for (UIPlayer* p : players_) {
    for (int i = 0; i < Player::DISCARDPILES; ++i) {
      UIDropCell* cell = p->discardPileCell(i);
      // Only the local player's discard piles can be targets; those of the other seats are set
      // back to unlit each frame.
      if (p == seat) {
        light(cell);
      } else if (cell) {
        cell->SetHighlight(DropHighlight::None);
      }
    }
  }
}

// The model's current seat stays marked from the moment its turn is set, through the computer's
// first pause and the wait after the previous seat's discard, so one seat is always marked.
void UIZindleGame::UpdateTurnMarkers() {
  auto* manager = ZindleGameManager::instance;
  const PlayerPtr current = manager ? manager->currentPlayer() : nullptr;
  const bool over = Game::uiScreen == UIScreens::GameOverScreen;
  // Seats without a player are checked before their id is read. After the game is over, or without
  // a current player, the markers of all seats go out.
  for (UIPlayer* p : players_) p->ShowTurnMarker(!over && current && p->player() && p->id() == current->id());
}

void UIZindleGame::OnEnable() { Subscribe(); }
void UIZindleGame::OnDisable() { Unsubscribe(); }

void UIZindleGame::OnDestroy() {
  Unsubscribe();
  for (UIPlayer* p : players_) {
    // Seats keep listeners of their own, apart from the table's, so each has to be told to let go
    // as well.
    if (p) p->RemoveListeners();
  }
  // The lists hold plain pointers to views, so they are emptied here rather than left pointing at
  // nodes that are going away.
  for (auto& list : buildPileLists_) list.clear();
}

void UIZindleGame::Subscribe() {
  // Both OnEnable and PreparePlayersUI call this, often in a row. Without the guard the second
  // call would add the handlers again, and one completed pile would be handled twice.
  if (subscribed_) return;
  subscribed_ = true;
  // These events belong to the game classes and can outlive the table, while the handlers capture
  // this. Unsubscribe therefore has to run before the table goes.
  events_ += ZindleGame::onBuildPileCompleteEvent.Subscribe([this](int id) { onBuildPileComplete(id); });
  events_ += Deck::onTakeCardsFromDeck.Subscribe([this](int taken, int left) { OnTakeCardsFromDeck(taken, left); });
  events_ += Game::onMessageRecievedEvent.Subscribe(
      [this](std::string sender, std::string message) { OnMessageRecieved(sender, message); });
  if (auto* engine = Engine::CurrentOrNull()) {
    keys_ = engine->Input().onKeyDownEvent.Subscribe([this](SDL_Keycode key) {
      if (selection_) selection_->OnKeyDown(key);
    });
  }
}

void UIZindleGame::Unsubscribe() {
  events_.Clear();
  keys_.Reset();
  // Must be cleared together with the handles, or the next Subscribe would return early and the
  // table would stay deaf to the game.
  subscribed_ = false;
}

void UIZindleGame::Dispose() {
  // Cuts the table off from the game but leaves its nodes and cards in place. PreparePlayersUI
  // connects it again when the next game starts on the same table.
  Unsubscribe();
  for (UIPlayer* p : players_) p->RemoveListeners();
  if (selection_) selection_->Clear();
}

// ---------------------------------------------------------------------------------------------
// Seats

void UIZindleGame::PreparePlayersUI(const std::vector<PlayerPtr>& players) {
  // A table disposed with the previous game follows the new one again.
  if (ActiveInHierarchy()) Subscribe();
  _didClearJunkCards = false;
  float wait = 1.0f;
  const bool online = Game::isOnlineGame();
  if (online) {
    wait = 2.0f;
    if (auto* room = RoomLink::Instance()) {
      for (const RoomPlayer& member : room->players()) {
        if (member.isLocal) {
          // A member with a higher actor number waits less, within two to four seconds. With four
          // players, actor 1 waits 4 + 1 - 1 = 4 seconds and actor 2 waits 3, while actor 4 would
          // get 1 and is raised to 2.
          wait = std::clamp(static_cast<float>(Game::totalPlayers + 1 - member.actorNumber), 2.0f, 4.0f);
          break;
        }
      }
    }
  }
  // An earlier game's pending lift is cancelled under the same name, or it could uncover the table
  // before the new seats are ready.
  CancelInvoke("LiftBlackout");
  Invoke("LiftBlackout", wait, [this] { ToggleBlackoutScreen(false, 1.0f); });

  // Extra players beyond the seats are ignored, and seats beyond the players are hidden and stop
  // listening in the loop below.
  const int count = std::min(static_cast<int>(players.size()), SEATS);
  for (int s = 0; s < SEATS; ++s) {
    if (s >= count) {
      players_[static_cast<std::size_t>(s)]->RemoveListeners();
      players_[static_cast<std::size_t>(s)]->ToggleVisibility(false);
    }
  }
  if (online) {
    int id = 0;
    // Online, each device puts its own player in seat 0 and goes round from there, using the id as
    // an index into the list. With four players and a local id of 2, seats 0 to 3 show players 2,
    // 3, 0 and 1, so the order of play round the table is kept.
    if (auto local = LocalModelPlayer()) id = local->id();
    for (int s = 0; s < count; ++s) {
      players_[static_cast<std::size_t>(s)]->ToggleVisibility(true);
      if (id >= 0 && id < static_cast<int>(players.size()))
        players_[static_cast<std::size_t>(s)]->PreparePlayer(players[static_cast<std::size_t>(id)], s, true);
      id = (id + 1) % count;
    }
  } else {
    // Offline the list order is the seat order, so the first player in the list takes the bottom
    // seat.
    for (int s = 0; s < count; ++s) {
      players_[static_cast<std::size_t>(s)]->ToggleVisibility(true);
      players_[static_cast<std::size_t>(s)]->PreparePlayer(players[static_cast<std::size_t>(s)], s, true);
    }
  }
  UpdateDeckCount(ZindleGameManager::instance ? ZindleGameManager::instance->remainingCardsInDeck() : -1);
}

void UIZindleGame::LoadGameUI() {
  auto* manager = ZindleGameManager::instance;
  if (!manager) return;
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    if (const CardList* pile = manager->GetBuildPile(i)) {
      // The loop runs over a copy of the model's pile, so a change to the model while views are
      // being set up cannot disturb it.
      const CardList cards = *pile;
      // Each view starts under the first build pile and then moves to its own pile, whose index is
      // passed separately.
      for (const CardPtr& card : cards) LoadBuildPileCards(card, _buildPiles[0], i);
    }
  }
  for (int i = 0; i < Game::totalPlayers && i < SEATS; ++i) players_[static_cast<std::size_t>(i)]->LoadSavedGameUI();
  UpdateDeckCount(manager->remainingCardsInDeck());
}

void UIZindleGame::LoadBuildPileCards(const CardPtr& card, Node* cardSpawnParent, int buildcellIndex) {
  UIDropCell* pile = buildPileCell(buildcellIndex);
  if (!pile || !card) return;
  UICard* view = SpawnCard(cardSpawnParent);
  if (!view) return;
  view->SetActive(true);
  view->SetupCard(card, CardDragSourceType::StockPile);
  // Cards on a build pile are not meant to be picked up again; drops are handled by the cell, not
  // by the card.
  view->ToggleInteractive(false);
  pile->SetAsLastSibling();
  // A saved game puts its cards in place at once, with a time of zero; otherwise they take 0.6
  // seconds to arrive.
  view->SetParentAndUpdatePosition(pile, vector2Zero, true, Game::saveLoadedGame ? 0.0f : 0.6f, false, Ease::OutCirc);
  view->TweenScale(kBuildPileScale, 0.01f);
  // Appending in the model's order keeps the last entry as the top card, which TopBuildPileCard
  // relies on.
  buildPileLists_[static_cast<std::size_t>(buildcellIndex)].push_back(view);
}

UIPlayer* UIZindleGame::seat(int index) const {
  return index >= 0 && index < SEATS ? players_[static_cast<std::size_t>(index)] : nullptr;
}

UIPlayer* UIZindleGame::FindSeatWithID(int id) const {
  for (UIPlayer* p : players_) {
    // The player is checked first because a seat that has not been prepared yet has none to
    // compare.
    if (p->player() && p->id() == id) return p;
  }
  return nullptr;
}

SeatView* UIZindleGame::FindUIPlayerWithID(int id) { return FindSeatWithID(id); }

SeatView* UIZindleGame::FindUIPlayerWithBackendID(const std::string& backendID) {
  for (UIPlayer* p : players_) {
    // Returns the first seat whose backend id is equal, and an empty id is compared like any
    // other. Callers should rule out an empty id first, as OnMessageRecieved does.
    if (p->backendID() == backendID) return p;
  }
  return nullptr;
}

UIPlayer* UIZindleGame::networkLocalPlayer() const {
  // Finds the seat by the signed-in profile's backend id, whereas LocalSeat goes by the player's
  // type in the model.
  const std::string own = PlayerProfile::backendID();
  for (UIPlayer* p : players_) {
    if (p->player() && p->backendID() == own) return p;
  }
  return nullptr;
}

void UIZindleGame::HideOthersTurnHighlightImage(int localPlayerID) {
  for (UIPlayer* p : players_) {
    if (p->id() != localPlayerID) p->ToggleTurnTimer(false);
  }
}

void UIZindleGame::OnSyncPlayerEntity(const PlayerPtr& player, bool syncDisconnectedPlayer) {
  if (!player) return;
  // The type is changed before the seat is prepared, so PreparePlayer already sees the player as
  // an opponent. The seat keeps its number, since only its player is replaced.
  player->UpdateNetworkPlayerType(PlayerType::Opponent);
  UIPlayer* target = FindSeatWithID(player->id());
  if (!target) return;
  target->PreparePlayer(player, target->seatID(), false);
  if (!syncDisconnectedPlayer) return;
  // For a player who had lost the connection the hand and piles are rebuilt as well. The table is
  // covered while that happens and uncovered a second later.
  ToggleBlackoutScreen(true, 0.02f);
  if (auto* dialogs = DialogLink::Instance()) dialogs->ShowToastMessage(Game::GetLocTxt(LKeys::PLEASEWAIT), 2.0f);
  target->UpdateOpponentDummyHandCards(player->handCardsCount(), false);
  target->LoadSavedGameUI();
  Invoke(1.0, [this] { ToggleBlackoutScreen(false, 0.5f); });
}

// ---------------------------------------------------------------------------------------------
// Build piles

UIDropCell* UIZindleGame::buildPileCell(int index) const {
  // Gives null for an index out of range, so callers can pass ids from the model or from events
  // and test only the result.
  return index >= 0 && index < ZindleGame::BUILDPILES ? _buildPiles[static_cast<std::size_t>(index)] : nullptr;
}

const std::vector<UICard*>* UIZindleGame::GetBuildPile(int buildPileIndex) const {
  if (buildPileIndex < 0 || buildPileIndex >= ZindleGame::BUILDPILES) return nullptr;
  return &buildPileLists_[static_cast<std::size_t>(buildPileIndex)];
}

void UIZindleGame::AddUICardToBuildPile(CardView* uiCard, int buildPileIndex) {
  auto* view = dynamic_cast<UICard*>(uiCard);
  if (!view || buildPileIndex < 0 || buildPileIndex >= ZindleGame::BUILDPILES) return;
  auto& list = buildPileLists_[static_cast<std::size_t>(buildPileIndex)];
  // A view is listed once at most. A second entry would leave the pile claiming a card after its
  // first entry had been removed.
  if (std::find(list.begin(), list.end(), view) == list.end()) list.push_back(view);
}

UICard* UIZindleGame::TopBuildPileCard(int pileID, bool remove) {
  if (pileID < 0 || pileID >= ZindleGame::BUILDPILES) return nullptr;
  auto& list = buildPileLists_[static_cast<std::size_t>(pileID)];
  if (list.empty()) return nullptr;
  UICard* top = list.back();
  // Removing takes the view off the list only; it stays on the table and still has to be moved or
  // despawned by the caller.
  if (remove) list.pop_back();
  return top;
}

CardView* UIZindleGame::GetTopUICardFromTheBuildPile(int buildPileIndex, bool remove) {
  return TopBuildPileCard(buildPileIndex, remove);
}

CardView* UIZindleGame::FindUICardWithUniqueID(int uniqueID) {
  // Looks through the build piles first, then seat by seat through the hand, the discard piles and
  // the stock card, and returns the first match. Views without a card are passed over.
  auto matches = [uniqueID](const UICard* v) { return v && v->card() && v->card()->uniqueID() == uniqueID; };
  for (auto& list : buildPileLists_) {
    for (UICard* v : list) {
      if (matches(v)) return v;
    }
  }
  for (UIPlayer* p : players_) {
    for (UICard* v : p->handCards()) {
      if (matches(v)) return v;
    }
    for (UICard* v : p->discardPile()) {
      if (matches(v)) return v;
    }
    if (matches(p->stockPileCard())) return p->stockPileCard();
  }
  return nullptr;
}

bool UIZindleGame::HasValidUIBuildPile(int buildIndex) {
  auto* manager = ZindleGameManager::instance;
  if (!manager || buildIndex < 0 || buildIndex >= ZindleGame::BUILDPILES) return false;
  UICard* top = TopBuildPileCard(buildIndex, false);
  const CardPtr model = manager->GetTopCardFromTheBuildPile(buildIndex);
  // Two empty piles agree. Otherwise both tops must exist and carry the same id; cards further
  // down are not compared.
  if (!top && !model) return true;
  return top && model && SameUniqueID(top, model);
}

void UIZindleGame::CheckAndFixTheBuildPileForErrors(int buildIndex) {
  auto* manager = ZindleGameManager::instance;
  UIDropCell* pile = buildPileCell(buildIndex);
  if (!manager || !pile) return;
  auto& list = buildPileLists_[static_cast<std::size_t>(buildIndex)];
  // Rebuilds the pile from the model instead of looking for the difference. The listed views go
  // back to the pool before the list is cleared, since the list is what names them.
  for (UICard* v : list) DespawnCard(v);
  list.clear();
  // Stray views under the pile go too, so the pile shows exactly the model's cards.
  for (Node* n : pile->Children()) {
    if (auto* v = dynamic_cast<UICard*>(n); v && v->ActiveSelf() && !v->draggingCard) DespawnCard(v);
  }
  const CardList* cards = manager->GetBuildPile(buildIndex);
  if (!cards) return;
  for (const CardPtr& card : CardList(*cards)) {
    UICard* view = SpawnCard(pile);
    if (!view) continue;
    view->SetScale(kBuildPileScale);
    view->SetActive(true);
    view->SetupCard(card, CardDragSourceType::StockPile);
    view->ToggleInteractive(false);
    pile->SetAsLastSibling();
    // The repaired cards appear under the pile directly, with no movement and at the final scale,
    // unlike those from LoadBuildPileCards.
    view->SetParentAndUpdatePosition(pile, vector2Zero, false, 0, false);
    list.push_back(view);
  }
}

void UIZindleGame::ToggleBuildPiles(bool enable) {
  for (UIDropCell* cell : _buildPiles) cell->ToggleInteractive(enable);
}

void UIZindleGame::ToggleBuildPile(int id, bool enable, float delay) {
  UIDropCell* cell = buildPileCell(id);
  if (!cell) return;
  if (delay <= 0) {
    cell->ToggleInteractive(enable);
    return;
  }
  // The delayed call holds a handle, so it does nothing if the cell is gone by then. With no delay
  // the cell changes at once, before this method returns.
  auto handle = cell->Handle<UIDropCell>();
  Invoke(delay, [handle, enable] {
    if (UIDropCell* c = handle.Get()) c->ToggleInteractive(enable);
  });
}

void UIZindleGame::ToggleAllBuildPile(bool enable, float delay) {
  if (delay <= 0) {
    ToggleBuildPiles(enable);
    return;
  }
  Invoke(delay, [this, enable] { ToggleBuildPiles(enable); });
}

void UIZindleGame::PlayBuildDeckAnimation(const std::string& key, int buildPileIndex, float delay,
                                          AnimationLoopMode loopMode) {
  UIDropCell* pile = buildPileCell(buildPileIndex);
  if (!pile) return;
  // The key is captured by value because the caller's string may be gone when a delayed play runs.
  // The pile's position is read only when the clip starts, so a new layout in between is
  // respected.
  auto play = [this, key, pile, loopMode] {
    // One effect player serves all the build piles, so starting a clip on one pile takes it away
    // from another where it may still be running.
    buildPileAnimation_->SetAnchoredPosition(pile->AnchoredPosition());
    buildPileAnimation_->SetAsLastSibling();
    buildPileAnimation_->SetClip(key);
    buildPileAnimation_->SetLoopMode(loopMode == AnimationLoopMode::Loop ? LoopModes::Loop : LoopModes::Once);
    buildPileAnimation_->Play();
  };
  if (delay <= 0) {
    play();
  } else {
    Invoke(delay, play);
  }
}

// The steps follow a fixed timetable: touch goes off and the cards leave at once, leftover views
// are cleared after 1.4 seconds, and all build piles accept drops again after 2 seconds.
void UIZindleGame::onBuildPileComplete(int buildPileID) {
  if (IsLocalPlayersTurn()) {
    if (UIPlayer* local = LocalSeat()) local->TogglePlayerCardsTouch(false);
  }
  if (buildPileID >= 0 && buildPileID < ZindleGame::BUILDPILES)
    TweenCardsOutFromCompletedBuildPile(buildPileLists_[static_cast<std::size_t>(buildPileID)]);
  ToggleAllBuildPile(true, 2.0f);
  Invoke(1.4, [this, buildPileID] {
    auto* manager = ZindleGameManager::instance;
    PlayerPtr current = manager ? manager->currentPlayer() : nullptr;
    // The sweep is made only when the player whose turn it is now, 1.4 seconds later, is not a
    // computer. That may be someone other than the player who completed the pile.
    if (current && !current->isAI()) ClearBuildDeckOfJunkCards(buildPileID);
    if (IsLocalPlayersTurn()) {
      if (UIPlayer* local = LocalSeat()) local->TogglePlayerCardsTouch(true);
    }
  });
  // Touch is switched on a second time because the turn may have passed to the local player after
  // the check at 1.4 seconds.
  Invoke(2.0, [] {
    if (IsLocalPlayersTurn()) {
      if (UIPlayer* local = LocalSeat()) local->TogglePlayerCardsTouch(true);
    }
  });
}

Node* UIZindleGame::tempPileParent() {
  // The parent is looked up or created on first use and then remembered by handle, so a node that
  // has gone is simply found or made again.
  if (Node* existing = tempPileParent_.Get()) return existing;
  Node* found = FindDescendant("TempBuildPile");
  if (!found) {
    found = AddChild<Node>("TempBuildPile");
    found->SetAnchoredPosition({-600, -500});
    found->SetSizeDelta({1, 1});
  }
  tempPileParent_ = found->Handle();
  return found;
}

void UIZindleGame::TweenCardsOutFromCompletedBuildPile(std::vector<UICard*>& list) {
  Node* target = tempPileParent();
  const int n = static_cast<int>(list.size());
  auto& random = Random::Instance();
  for (int i = 0; i < n; ++i) {
    UICard* view = list[static_cast<std::size_t>(i)];
    view->ToggleInteractive(false);
    view->SetActive(true);
    // A random point inside the unit circle.
    Vec2 point;
    // Draws from the square around the circle and tries again when the point falls in a corner:
    // (0.9, 0.9) has length 1.27 and is rejected. This spreads the points evenly over the circle.
    do {
      point = {random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f)};
    } while (point.Length() > 1.0f);
    // The time grows with the distance from the card just below the top. With 12 cards the bottom
    // one gets |12 - 2 - 0| * 0.05 = 0.5 seconds, index 10 gets 0 and the top one gets 0.05.
    const float time = static_cast<float>(std::abs(n - 2 - i)) * 0.05f;
    view->SetParentAndUpdatePosition(target, point.Scaled(vector2One), true, time, true, Ease::InSine);
  }
  SoundManager::PlayOneShot(AudioClips::StockPileComplete, 0.8f);
  // The list is the table's own, passed by reference, so clearing it makes the pile empty at once
  // while its cards are still on their way out.
  list.clear();
}

void UIZindleGame::ClearBuildDeckOfJunkCards(int buildIndex) {
  UIDropCell* pile = buildPileCell(buildIndex);
  // While the flag is set, further sweeps are skipped. It falls back two seconds after a sweep, or
  // when PreparePlayersUI starts a new game.
  if (_didClearJunkCards || !pile) return;
  _didClearJunkCards = true;
  const auto& listed = buildPileLists_[static_cast<std::size_t>(buildIndex)];
  // Only views the pile does not list are strays; a card played since stays.
  std::vector<UICard*> strays;
  // Strays are gathered first and despawned afterwards, because returning a view to the pool may
  // change the tree that is being walked.
  pile->ForEachDescendantOfType<UICard>([&](UICard& v) {
    if (v.ActiveSelf() && std::find(listed.begin(), listed.end(), &v) == listed.end()) strays.push_back(&v);
  });
  for (UICard* v : strays) DespawnCard(v);
  Invoke(2.0, [this] { _didClearJunkCards = false; });
}

// ---------------------------------------------------------------------------------------------
// Undo, blackout, events

void UIZindleGame::ToggleUndoButton(bool show) {
  if (!show) {
    // Hiding takes effect at once and stops a running pop-in, which would otherwise go on scaling
    // a hidden button.
    Tweens::KillAll(undoButton_);
    undoButton_->SetActive(false);
    return;
  }
  BackendLink* backend = GetBackendLink();
  const bool signedIn = backend && backend->loggedInToCurrentSession();
  // The button appears only with an internet connection and a signed-in session. One that is
  // already showing is left alone, so repeated calls do not restart its pop-in.
  if (!Game::isConnectedToInternet() || !signedIn || undoButton_->ActiveSelf()) return;
  undoButton_->SetActive(true);
  undoButton_->SetScale(0.0f);
  Tweens::Scale(undoButton_, Vec2{1, 1}, 0.5).SetEase(Ease::InOutCirc);
}

void UIZindleGame::PerformUndo() {
  if (auto* manager = ZindleGameManager::instance) manager->PerformUndo();
}

void UIZindleGame::ToggleBlackoutScreen(bool show, float time) {
  Tweens::KillAll(_preloadBlackScreen);
  if (show) {
    if (_preloadBlackScreen->ActiveSelf()) return;
    _preloadBlackScreen->SetAlpha(0);
    _preloadBlackScreen->SetActive(true);
    // Brought to the front each time it is shown, because nodes added or raised since would
    // otherwise be drawn over it.
    _preloadBlackScreen->SetAsLastSibling();
    Tweens::Alpha(_preloadBlackScreen, 0.0f, 1.0f, time);
    return;
  }
  if (!_preloadBlackScreen->ActiveSelf()) return;
  _preloadBlackScreen->SetAlpha(1);
  Image* cover = _preloadBlackScreen;
  // The cover is switched off only at the end of the fade, so it goes on blocking touches until
  // the table is fully visible.
  Tweens::Alpha(cover, 1.0f, 0.0f, time).OnComplete([cover] { cover->SetActive(false); });
}

bool UIZindleGame::blackoutShown() const { return _preloadBlackScreen->ActiveSelf(); }

void UIZindleGame::UpdateDeckCount(int remaining) {
  // A negative number means the count is not known and leaves the label blank; zero is a real
  // count and is shown.
  deckRemainingLabel_->SetText(remaining >= 0 ? std::to_string(remaining) : std::string());
}

void UIZindleGame::OnTakeCardsFromDeck(int numOfCardsTaken, int remainingCards) {
  char text[64];
  std::snprintf(text, sizeof text, "ct %d cr %d", numOfCardsTaken, remainingCards);
  deckCountText_->SetText(text);
  UpdateDeckCount(remainingCards);
}

void UIZindleGame::onMasterClientSwitched(int masterClientID, bool isLocalMaster) {
  if (!Game::showDebugUI) return;
  // A negative id stands for no master client and clears the line, which is written only while the
  // debug display is on.
  if (masterClientID < 0) {
    isMCText_->SetText("");
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "MC ID %d isMC: %s", masterClientID, isLocalMaster ? "True" : "False");
  isMCText_->SetText(text);
}

void UIZindleGame::OnMessageRecieved(const std::string& sender, const std::string& message) {
  // Computer seats have no backend id: a message without a sender belongs to nobody.
  if (sender.empty()) return;
  auto* target = dynamic_cast<UIPlayer*>(FindUIPlayerWithBackendID(sender));
  // Messages from unknown senders and the local player's own are dropped, so a bubble opens only
  // at another player's seat.
  if (!target || target->isLocalPlayer()) return;
  // A preset line arrives as its index and reads in this device's language.
  const std::optional<std::string> text = ChatPresetTexts::DisplayText(message);
  if (!text || text->empty()) return;
  SoundManager::PlayOneShot(AudioClips::MessagePing, 1.0f);
  target->ShowChatMessage(*text);
}

// ---------------------------------------------------------------------------------------------
// Tutorial

// The panels' words are in the localisation's table of longer texts, one key per panel (panel 5
// is never shown and has none).
std::string UIZindleGame::TutorialPanelText(int panel) {
  if (panel == 5 || panel < 0 || panel >= TUTORIALPANELS) return {};
  return Localization::Instance().GetLocalizedString("TUTORIALPANEL" + std::to_string(panel));
}

void UIZindleGame::BuildTutorialCanvas() {
  tutorialCanvas_ = AddChild<Node>("TutorialCanvas");
  tutorialCanvas_->Stretch();
  tutorialCanvas_->SetRaycastTarget(false);
  for (int i = 0; i < TUTORIALPANELS; ++i) {
    auto* panel = tutorialCanvas_->AddChild<Node>("TutorialPanel" + std::to_string(i));
    // Panels are created at their landscape place and hidden; LayOutParts moves them all when the
    // orientation is applied, shown or not.
    const TablePlacement place = TableLayout::Of(TableLayout::Part::TutorialPanel, false);
    panel->Place({0.5f, 1}, place.centre, place.size);
    auto* bg = panel->AddChild<Image>("Background");
    bg->Stretch();
    bg->SetArt(DrawnArt::RoundedRect(20));
    bg->SetColor(Color::RGBA8(250, 210, 90).WithAlpha(0.95f));
    auto* text = panel->AddChild<Text>("Text", TutorialPanelText(i), 30);
    text->Stretch({16, 3}, {16, 3});
    text->SetColor(Color::RGBA8(20, 30, 50));
    text->SetBestFit(true, 14);
    panel->SetBlocksRaycasts(false);  // the panels never take a touch meant for the cards
    panel->SetActive(false);
    _tutorialScreens[static_cast<std::size_t>(i)] = panel;
  }
  skipTutButton_ = Placed<Button>(tutorialCanvas_, {1190, 470}, {150, 54}, "SkipTutorial");
  skipTutButton_->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(40, 60, 110), Color::RGBA8(250, 210, 90), 3, 18}));
  skipTutButton_->pressedScale = 0.95f;
  auto* label = skipTutButton_->AddChild<Text>("Label", Game::GetLocTxt(LKeys::SKIP), 24);
  label->Stretch({8, 4}, {8, 4});
  label->SetWrap(false);
  label->SetBestFit(true, 12);
  label->SetColor(Color::RGBA8(255, 236, 160));
  skipTutButton_->onClick.Subscribe([this] { SkipTutorial(); }).Release();
}

std::optional<AudioClips> UIZindleGame::TutorialVoice(int panel) {
  switch (panel) {
    case 0: return AudioClips::VoiceTutStepZero;
    case 1: return AudioClips::VoiceTutStepOne;
    case 2: return AudioClips::VoiceTutStepTwo;
    case 3: return AudioClips::VoiceTutStepThree;
    case 4: return AudioClips::VoiceTutStepFour;
    // Panel 5 has no voice, so from here on the clip's number is one behind the panel's: panel 6
    // speaks step five and panel 8 step seven.
    case 6: return AudioClips::VoiceTutStepFive;
    case 7: return AudioClips::VoiceTutStepSix;
    case 8: return AudioClips::VoiceTutStepSeven;
    default: return std::nullopt;
  }
}

Node* UIZindleGame::tutorialPanel(int index) const {
  return index >= 0 && index < TUTORIALPANELS ? _tutorialScreens[static_cast<std::size_t>(index)] : nullptr;
}

void UIZindleGame::ShowTutorialStep(int step) {
  // The step is recorded even if it has no panel. HideTutorialScreen reads this value to know
  // which panel to fade.
  Game::tutorialStep = step;
  Node* panel = tutorialPanel(step);
  if (!panel) return;
  tutorialCanvas_->SetActive(true);
  tutorialCanvas_->SetAsLastSibling();
  // The old panel vanishes without a fade, so two panels are not on top of each other while the
  // new one fades in.
  if (shownTutorialPanel_ >= 0 && shownTutorialPanel_ != step)
    if (Node* old = tutorialPanel(shownTutorialPanel_)) {
      old->KillTweens();
      old->SetActive(false);
    }
  shownTutorialPanel_ = step;
  // A fade-out may still be running if the same panel is asked for again; it is stopped first so
  // that it does not work against the new fade-in.
  panel->KillTweens();
  panel->SetAlpha(0);
  panel->SetActive(true);
  Tweens::Alpha(panel, 0, 1, 0.4);
  if (auto voice = TutorialVoice(step)) SoundManager::PlayOneShot(*voice, 1.0f);
}

void UIZindleGame::HideTutorialScreen() {
  Node* panel = tutorialPanel(Game::tutorialStep);
  if (!panel || !panel->ActiveSelf()) return;
  panel->KillTweens();
  // The fade starts from the current alpha, so a panel that was still fading in does not jump to
  // full strength first.
  Tweens::Alpha(panel, panel->Alpha(), 0, 0.4).OnComplete([this, panel] {
    panel->SetActive(false);
    // Another step may have been shown during the fade. The record is cleared only if it still
    // names this panel, so the newer one is not forgotten.
    if (tutorialPanel(shownTutorialPanel_) == panel) shownTutorialPanel_ = -1;
  });
}

void UIZindleGame::HideSkipTutorialButton() { skipTutButton_->SetActive(false); }

// The skip button and the back key: the player is asked first; only a yes leaves the lesson.
void UIZindleGame::SkipTutorial() {
  // Does nothing outside the tutorial, while the question is already open or while another dialog
  // is showing, so pressing the button and the back key together asks once.
  if (!Game::showingTutorial || skipQuestionShown_ || DialogBox::showingDialog()) return;
  skipQuestionShown_ = true;
  // The dialog may still be open when the table has gone, so its answer reaches the table through
  // a handle, and the rest of the callback works without one.
  auto self = Handle<UIZindleGame>();
  DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::SKIPTUTCONFIRM), Game::GetLocTxt(LKeys::SKIP),
                  Game::GetLocTxt(LKeys::CANCEL), [self](bool skip, bool cancelled) {
                    UIZindleGame* table = self.Get();
                    // Reset before the answer is looked at, so a player who declines can be asked
                    // again later.
                    if (table) table->skipQuestionShown_ = false;
                    // The lesson may have ended while the question was open, so a late yes then
                    // changes nothing.
                    if (!skip || cancelled || !Game::showingTutorial) return;
                    // The lesson is recorded as shown and saved before the game is torn down and
                    // the scene is changed. The game instance is destroyed before the intro scene
                    // is asked for.
                    PlayerPreference::didShowTutorial(true);
                    PlayerPreference::Save();
                    Game::showingTutorial = false;
                    Game::tutorialStep = 0;
                    if (table) table->tutorialCanvas_->SetActive(false);
                    if (auto* manager = ZindleGameManager::instance) manager->DestroyGameInstance();
                    DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
                    if (auto* scenes = SceneLink::Instance()) scenes->LoadScene(Game::INTROSCENENAME);
                  });
}

// ---------------------------------------------------------------------------------------------
// Pool

UICard* UIZindleGame::SpawnCard(Node* parent) {
  // Without a parent the card starts at the deck, so a following move looks as if it had been
  // dealt from there.
  if (!parent) parent = deckParent_;
  return pool_->Spawn(parent);
}

void UIZindleGame::DespawnCard(UICard* card) {
  if (!card || card->IsDestroyed()) return;
  // The selection is cleared first, because the pool may hand the same view out again for another
  // card, which would then seem to be selected. The pile lists are not touched here; callers that
  // despawn a listed view have to take it off themselves.
  if (selection_ && selection_->Selected() == card) selection_->Clear();
  pool_->Despawn(card);
}

std::size_t UIZindleGame::SpawnedCardCount() { return pool_->CountSpawned(); }

void UIZindleGame::DespawnAllCards() {
  if (selection_) selection_->Clear();
  pool_->DespawnAll();
  // The views are back in the pool now, so the pile lists and the seats must drop their pointers,
  // or they would soon refer to views showing other cards.
  for (auto& list : buildPileLists_) list.clear();
  for (UIPlayer* p : players_) p->ForgetCards();
}

bool UIZindleGame::IsSettled() {
  // Settled means that no seat is busy and no active card view is moving, flipping, being dragged
  // or tweening in some other way.
  for (UIPlayer* p : players_) {
    if (p->IsBusy()) return false;
  }
  bool moving = false;
  ForEachDescendantOfType<UICard>([&](UICard& c) {
    // The walk visits every view and cannot be broken off, so once one moving card is found the
    // rest are passed over quickly. Inactive views, such as those hidden in the pool, do not
    // count.
    if (moving || !c.ActiveInHierarchy()) return;
    if (c.tweeningCard || c.tweeningFlipCard || c.draggingCard || c.IsTweening()) moving = true;
  });
  return !moving;
}

}  // namespace zindle
