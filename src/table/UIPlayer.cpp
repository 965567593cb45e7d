/*
 * Shows one seat at the table and keeps its card views in step with the model player.
 * PreparePlayer binds the seat to a player and subscribes to its events; the handlers then spawn,
 * move, list or despawn views. The seat lists its views in handCards_, discardPile_ and
 * stockPileCard_, apart from the node each view hangs under, so a moved card needs both changed.
 * Layout sequences are coroutines with waits, so cards and touch can change while one runs. When
 * views and model disagree, the Correct functions discard the views and build them again from the
 * model.
 */
#include "table/UIPlayer.h"

#include <algorithm>
#include <cctype>

#include "core/ExtensionUtils.h"
#include "core/Game.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/Tween.h"
#include "table/AvatarArt.h"
#include "table/TableAccess.h"
#include "table/TableLayout.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {
constexpr Vec2 kCardSize = DrawnArt::kCardSize;

Vec2 CardRectSize(Vec2 scale) { return kCardSize.Scaled(scale); }

// A fixed-size child placed by its centre, in pixels from the parent's bottom-left corner.
template <class T, class... Args>
T* Placed(Node* parent, Vec2 centre, Vec2 size, Args&&... args) {
  T* node = parent->AddChild<T>(std::forward<Args>(args)...);
  node->Place({0, 0}, centre, size);
  return node;
}

Text* AddLabel(Node* parent, const char* name, Vec2 centre, Vec2 size, int fontSize, Color color = Color::White()) {
  auto* t = Placed<Text>(parent, centre, size, name, "", fontSize);
  t->SetColor(color);
  t->SetWrap(false);
  t->SetBestFit(true, 8);
  return t;
}

// Leaves out hidden cards and children of other kinds, such as the slot image in the stock pile; a
// null parent gives an empty list. The cards keep the order of the children, and the discard
// layout counts on the last one being the top card.
std::vector<UICard*> CardChildren(Node* parent) {
  std::vector<UICard*> cards;
  if (!parent) return cards;
  for (Node* n : parent->Children()) {
    if (auto* c = dynamic_cast<UICard*>(n); c && c->ActiveSelf()) cards.push_back(c);
  }
  return cards;
}

// Compares unique ids, not pointers, so a view still matches when the model holds another object
// for the same card. A missing view or card on either side never matches.
bool SameCard(const UICard* view, const CardPtr& card) {
  return view && card && view->card() && view->card()->uniqueID() == card->uniqueID();
}

bool ModelHoldsUniqueID(const CardList& list, int uniqueID) {
  return std::any_of(list.begin(), list.end(), [uniqueID](const CardPtr& c) { return c && c->uniqueID() == uniqueID; });
}

// Null without a current table. Spawn gives null in that case too, so the deal loops that use this
// parent just skip the card.
Node* DeckParent() {
  auto* table = CurrentTable();
  return table ? table->deckParent() : nullptr;
}
}  // namespace

// Counts a layout sequence as running for as long as this object lives. As a local of a coroutine
// it also counts down on an early return or when the coroutine is destroyed during a wait. The
// shared pointer keeps the counter alive if the seat goes first, and copying is barred because a
// copy would count down without having counted up.
struct UIPlayer::Running {
  explicit Running(std::shared_ptr<int> counter) : n(std::move(counter)) { ++*n; }
  ~Running() { --*n; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  std::shared_ptr<int> n;
};

// ---------------------------------------------------------------------------------------------
// Layout

UIPlayer::UIPlayer(bool localSeat, std::string name) : Node(std::move(name)), localSeat_(localSeat) {
  // The visible parts hang under this root, so ToggleVisibility can hide them all while the seat
  // node itself stays active.
  playerRoot_ = AddChild<Node>("PlayerRoot");
  playerRoot_->Stretch();
  if (localSeat_) {
    SetSizeDelta({1280, 250});
    BuildLocalLayout();
  } else {
    SetSizeDelta({410, 210});
    BuildOpponentLayout();
  }
  // A ring around the avatar, wherever a layout puts it.
  turnMarker_ = profileImage_->AddChild<Image>("TurnMarker");
  turnMarker_->Stretch({-9, -9}, {-9, -9});
  turnMarker_->SetArt(DrawnArt::Panel(PanelStyle{Color::Clear(), Color::RGBA8(255, 214, 64), 6, 16, Color::Clear(), false}));
  // The marker lies over the avatar and is only a sign, so it must not take pointer hits.
  turnMarker_->SetRaycastTarget(false);
  turnMarker_->SetActive(false);
  // When the seat is created: no highlight, no timer, no bubble, no voice icons.
  timerImage_->SetActive(false);
  turnTimer_->SetActive(false);
  chatBubble_->SetActive(false);
  _voiceDetectedIcon->SetActive(false);
  _muteIcon->SetActive(false);
  // Hidden by scale rather than by SetActive, because TweenStockPileCardsCountLabel shows the star
  // by scaling it up and then back to zero.
  stockPileCountLabelAnimationParticle_->SetScale(0.0f);
}

// Builds the wide seat in its first arrangement. LayOutFor later moves these same nodes, so a part
// added here also needs a place there, or it stays put when the table changes between portrait and
// landscape.
void UIPlayer::BuildLocalLayout() {
  const Vec2 size{1280, 250};
  timerImage_ = Placed<Image>(playerRoot_, size * 0.5f, size - Vec2{4, 4}, "TimerImage");
  timerImage_->SetArt(DrawnArt::Panel(PanelStyle{Color::Clear(), Color::RGBA8(255, 214, 64), 8, 26, Color::Clear(), false}));
  playerPanelBG_ = Placed<Image>(playerRoot_, size * 0.5f, size - Vec2{20, 16}, "PanelBG");
  playerPanelBG_->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(10, 40, 28, 200), Color::RGBA8(60, 120, 80), 3, 22}));

  profileImage_ = Placed<Image>(playerRoot_, {85, 150}, {104, 104}, "Avatar");
  nameBG_ = Placed<Image>(playerRoot_, {85, 66}, {150, 38}, "NamePanel");
  nameBG_->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(20, 30, 50), Color::RGBA8(250, 210, 90), 2, 12}));
  nameLabel_ = AddLabel(nameBG_, "Name", {75, 19}, {140, 32}, 22);

  stockPileTopCardParent_ = Placed<Node>(playerRoot_, {235, 140}, CardRectSize(LOCALPLAYERSTOCKPILECARDSCALE), "StockPile");
  // A child of the stock node but not a UICard, so AddAnUICardOnStockPile does not despawn it
  // along with the cards. It does vanish when the empty stock node is switched off.
  auto* stockSlot = Placed<Image>(stockPileTopCardParent_, CardRectSize(LOCALPLAYERSTOCKPILECARDSCALE) * 0.5f,
                                  CardRectSize(LOCALPLAYERSTOCKPILECARDSCALE), "StockSlot");
  stockSlot->SetArt(DrawnArt::RoundedRect(12));
  stockSlot->SetColor(Color(1, 1, 1, 0.12f));
  stockPileCountLabelAnimationParticle_ = Placed<Image>(playerRoot_, {235, 40}, {70, 70}, "CounterBurst");
  stockPileCountLabelAnimationParticle_->SetArt(DrawnArt::Star());
  stockPileCountLabelAnimationParticle_->SetColor(Color::RGBA8(255, 220, 90));
  stockPileCountLabel_ = AddLabel(playerRoot_, "StockCount", {235, 40}, {90, 34}, 28, Color::RGBA8(255, 236, 160));
  stockPileCountLabel_->SetOutline(2);

  discardPileParent_ = Placed<Node>(playerRoot_, {545, 125}, {420, 240}, "DiscardPiles");
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    const Vec2 cardSize = CardRectSize(LOCALPLAYERCARDSCALE);
    // The piles stand 100 apart, with centres at x 60, 160, 260 and so on. The loop index is also
    // the cell's id, which is why onValidDrop can use a discard cell's id directly as a pile
    // index.
    auto* cell = Placed<UIDropCell>(discardPileParent_, {60.0f + 100.0f * static_cast<float>(i), 175}, cardSize,
                                    CellType::DiscardPile, i, "DiscardPile" + std::to_string(i + 1));
    discardPileRects_[static_cast<std::size_t>(i)] = cell;
    // The fan of a pile reaches 60 below its place; the touch area covers it.
    auto* collider = Placed<Image>(cell, {cardSize.x * 0.5f, cardSize.y * 0.5f - 30}, cardSize + Vec2{10, 70},
                                   "Collider");
    collider->SetArt(DrawnArt::RoundedRect(12));
    collider->SetColor(Color(1, 1, 1, 0.07f));
    // This area takes the pointer hits for the pile. It is 70 taller than the card and its centre
    // sits 30 lower, so it reaches 65 below the card and 5 above it, which leaves 5 to spare under
    // a full fan.
    collider->SetRaycastTarget(true);
    cell->SetRingArea(collider, 4);
    discardPileColliders_[static_cast<std::size_t>(i)] = collider;
  }

  handCardsParent_ = Placed<Node>(playerRoot_, {1035, 125}, {480, 230}, "Hand");
  for (int i = 0; i < HANDSLOTS; ++i) {
    handCardsRects_[static_cast<std::size_t>(i)] = Placed<Node>(
        handCardsParent_, {50.0f + 95.0f * static_cast<float>(i), 115}, CardRectSize(LOCALPLAYERCARDSCALE),
        "HandSlot" + std::to_string(i + 1));
  }

  turnTimer_ = Placed<Image>(playerRoot_, {150, 205}, {56, 56}, "TurnTimer");
  static_cast<Image*>(turnTimer_)->SetArt(DrawnArt::Circle());
  static_cast<Image*>(turnTimer_)->SetColor(Color::RGBA8(200, 40, 40));
  turnTimerLabel_ = AddLabel(turnTimer_, "TurnTimerLabel", {28, 28}, {48, 40}, 26);

  chatBubble_ = Placed<Image>(playerRoot_, {250, 280}, {300, 56}, "ChatBubble");
  static_cast<Image*>(chatBubble_)->SetArt(DrawnArt::Panel(PanelStyle{Color::White(), Color::RGBA8(40, 40, 40), 2, 16}));
  chatBubbleText_ = AddLabel(chatBubble_, "ChatText", {150, 28}, {284, 44}, 22, Color::Black());

  _voiceDetectedIcon = Placed<Image>(playerRoot_, {30, 215}, {30, 30}, "VoiceDetected");
  _voiceDetectedIcon->SetArt(DrawnArt::Ring());
  _voiceDetectedIcon->SetColor(Color::RGBA8(90, 220, 120));
  _muteIcon = Placed<Button>(playerRoot_, {30, 215}, {24, 24}, "MuteIcon");
  _muteIcon->SetArt(DrawnArt::Circle());
  _muteIcon->onClick.Subscribe([this] { ToggleMuteMic(); }).Release();

  debugHandCardsText_ = AddLabel(playerRoot_, "DebugHand", {1035, 240}, {480, 20}, 14, Color::Black());
  debugStockCardsText_ = AddLabel(playerRoot_, "DebugStock", {235, 240}, {300, 20}, 14, Color::Black());
}

// Moves the existing parts for portrait or landscape and builds nothing anew, so cards, listeners
// and running timers are kept. The seat, its frame and its panel also change size; the other parts
// only change place. An opponent's seat is left as it was built.
void UIPlayer::LayOutFor(bool portrait) {
  if (!localSeat_) return;
  using P = TableLayout::SeatPart;
  const Vec2 size = TableLayout::Seat(0, portrait).size;
  SetSizeDelta(size);
  // The margins are those of BuildLocalLayout: a seat of 1280 by 250 gets a frame of 1276 by 246
  // and a panel of 1260 by 234.
  timerImage_->Place({0, 0}, size * 0.5f, size - Vec2{4, 4});
  playerPanelBG_->Place({0, 0}, size * 0.5f, size - Vec2{20, 16});
  const auto at = [portrait](Node* n, P part) { n->SetAnchoredPosition(TableLayout::LocalSeatPart(part, portrait)); };
  at(profileImage_, P::Avatar);
  at(nameBG_, P::NamePanel);
  at(stockPileTopCardParent_, P::StockPile);
  // Star and number share one place, so the burst stays centred on the count.
  at(stockPileCountLabelAnimationParticle_, P::StockCount);
  at(stockPileCountLabel_, P::StockCount);
  at(discardPileParent_, P::DiscardPiles);
  at(handCardsParent_, P::Hand);
  at(turnTimer_, P::TurnTimer);
  at(chatBubble_, P::ChatBubble);
  at(_voiceDetectedIcon, P::Voice);
  at(_muteIcon, P::Voice);
  at(debugHandCardsText_, P::DebugHand);
  at(debugStockCardsText_, P::DebugStock);
}

// Builds the small seat. Its hand is a row of card backs, not UICard views, and the number of
// active slots tells how many cards are held. The discard piles are plain images instead of drop
// cells, so nothing can be dropped on them.
void UIPlayer::BuildOpponentLayout() {
  const Vec2 size{410, 210};
  timerImage_ = Placed<Image>(playerRoot_, size * 0.5f, size, "TimerImage");
  timerImage_->SetArt(DrawnArt::Panel(PanelStyle{Color::Clear(), Color::RGBA8(255, 214, 64), 7, 22, Color::Clear(), false}));
  playerPanelBG_ = Placed<Image>(playerRoot_, size * 0.5f, size - Vec2{14, 14}, "OpponentPanel");
  profileImage_ = Placed<Image>(playerRoot_, {50, 150}, {74, 74}, "Avatar");
  nameBG_ = Placed<Image>(playerRoot_, {50, 92}, {92, 30}, "OpponentNamePanel");
  nameLabel_ = AddLabel(nameBG_, "Name", {46, 15}, {86, 26}, 18);

  handCardsParent_ = Placed<Node>(playerRoot_, {250, 152}, {300, 96}, "Hand");
  const Vec2 dummy = CardRectSize(OPPONENTPLAYERCARDSCALE);
  for (int i = 0; i < HANDSLOTS; ++i) {
    auto* slot = Placed<Image>(handCardsParent_, {50.0f + 50.0f * static_cast<float>(i), 48}, dummy,
                               "HandSlot" + std::to_string(i + 1));
    slot->SetArt(DrawnArt::CardBack());
    handCardsRects_[static_cast<std::size_t>(i)] = slot;
    // ShowDummyHandCardAnimation moves and scales the slots themselves, so their resting place is
    // noted here, before any tween has touched them.
    dummyHome_[static_cast<std::size_t>(i)] = {slot->AnchoredPosition(), slot->Scale()};
  }

  stockPileTopCardParent_ = Placed<Node>(playerRoot_, {130, 55}, CardRectSize(OPPONENTPLAYERSTOCKPILECARDSCALE), "StockPile");
  stockPileCountLabelAnimationParticle_ = Placed<Image>(playerRoot_, {50, 40}, {50, 50}, "CounterBurst");
  stockPileCountLabelAnimationParticle_->SetArt(DrawnArt::Star());
  stockPileCountLabelAnimationParticle_->SetColor(Color::RGBA8(255, 220, 90));
  stockPileCountLabel_ = AddLabel(playerRoot_, "StockCount", {50, 40}, {70, 30}, 24, Color::RGBA8(255, 236, 160));
  stockPileCountLabel_->SetOutline(2);

  discardPileParent_ = Placed<Node>(playerRoot_, {290, 55}, {230, 90}, "DiscardPiles");
  const Vec2 discard = CardRectSize(OPPONENTPLAYERDISCARDPILECARDSCALE);
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    auto* rect = Placed<Image>(discardPileParent_, {30.0f + 57.0f * static_cast<float>(i), 45}, discard,
                               "DiscardPile" + std::to_string(i + 1));
    rect->SetArt(DrawnArt::RoundedRect(8));
    rect->SetColor(Color(1, 1, 1, 0.10f));
    discardPileRects_[static_cast<std::size_t>(i)] = rect;
  }

  turnTimer_ = Placed<Image>(playerRoot_, {92, 185}, {40, 40}, "TurnTimer");
  static_cast<Image*>(turnTimer_)->SetArt(DrawnArt::Circle());
  static_cast<Image*>(turnTimer_)->SetColor(Color::RGBA8(200, 40, 40));
  turnTimerLabel_ = AddLabel(turnTimer_, "TurnTimerLabel", {20, 20}, {36, 30}, 20);

  chatBubble_ = Placed<Image>(playerRoot_, {205, -28}, {300, 50}, "ChatBubble");
  static_cast<Image*>(chatBubble_)->SetArt(DrawnArt::Panel(PanelStyle{Color::White(), Color::RGBA8(40, 40, 40), 2, 16}));
  chatBubbleText_ = AddLabel(chatBubble_, "ChatText", {150, 25}, {284, 40}, 20, Color::Black());

  _voiceDetectedIcon = Placed<Image>(playerRoot_, {20, 190}, {26, 26}, "VoiceDetected");
  _voiceDetectedIcon->SetArt(DrawnArt::Ring());
  _voiceDetectedIcon->SetColor(Color::RGBA8(90, 220, 120));
  _muteIcon = Placed<Button>(playerRoot_, {20, 190}, {20, 20}, "MuteIcon");
  _muteIcon->SetArt(DrawnArt::Circle());
  _muteIcon->onClick.Subscribe([this] { ToggleMuteMic(); }).Release();

  debugHandCardsText_ = AddLabel(playerRoot_, "DebugHand", {250, 200}, {300, 16}, 12, Color::Black());
  debugStockCardsText_ = AddLabel(playerRoot_, "DebugStock", {130, 5}, {200, 16}, 12, Color::Black());
  // The panel and the name plate were made without art; this call gives them their resting look.
  SetPanelStyle(false);
}

// Changes panel and name plate together between the resting and the turn colours. The device
// player's seat keeps the art it was built with and shows its turn with the timer frame.
void UIPlayer::SetPanelStyle(bool turn) {
  if (localSeat_) return;
  const PanelStyle normal{Color::RGBA8(22, 34, 58, 220), Color::RGBA8(70, 90, 130), 3, 20};
  const PanelStyle selected{Color::RGBA8(48, 40, 12, 235), Color::RGBA8(255, 214, 64), 4, 20};
  playerPanelBG_->SetArt(DrawnArt::Panel(turn ? selected : normal));
  const PanelStyle name{Color::RGBA8(14, 20, 36), Color::RGBA8(110, 130, 170), 2, 10};
  const PanelStyle nameTurn{Color::RGBA8(120, 90, 10), Color::RGBA8(255, 230, 120), 2, 10};
  nameBG_->SetArt(DrawnArt::Panel(turn ? nameTurn : name));
}

Node* UIPlayer::handSlot(int i) const {
  return i >= 0 && i < HANDSLOTS ? handCardsRects_[static_cast<std::size_t>(i)] : nullptr;
}

Node* UIPlayer::discardPileRect(int i) const {
  return i >= 0 && i < Player::DISCARDPILES ? discardPileRects_[static_cast<std::size_t>(i)] : nullptr;
}

// Null for an index out of range and also on an opponent's seat, where the pile is a plain image
// and the cast fails.
UIDropCell* UIPlayer::discardPileCell(int i) const { return dynamic_cast<UIDropCell*>(discardPileRect(i)); }

std::vector<UICard*> UIPlayer::CardsInDiscardPile(int i) const { return CardChildren(discardPileRect(i)); }

int UIPlayer::VisibleDummyHandCards() const {
  if (localSeat_) return 0;
  int n = 0;
  for (Node* slot : handCardsRects_) n += slot->ActiveSelf() ? 1 : 0;
  return n;
}

// Gives a view that has only a parent and a scale. The caller sets up the card, chooses touch,
// adds the view to the right list, and must expect null when there is no table.
UICard* UIPlayer::Spawn(Node* parent, Vec2 scale) {
  auto* table = CurrentTable();
  UICard* card = table ? table->SpawnCard(parent) : nullptr;
  if (card) card->SetScale(scale);
  return card;
}

// Not the same as localSeat_: that flag fixes the layout when the seat is built, while this
// compares the id of the player bound now. It is false while the seat has no player.
bool UIPlayer::isLocalPlayer() const {
  if (!player_) return false;
  auto local = LocalModelPlayer();
  return local && local->id() == player_->id();
}

// ---------------------------------------------------------------------------------------------
// Set-up

void UIPlayer::PreparePlayer(const PlayerPtr& p, int seatID, bool createProfile) {
  // Old subscriptions must go before new ones are made, or one model event would run its handler
  // twice.
  if (player_) {
    // A seat taken over by another model player: the old one has nothing more to do here.
    if (player_ != p) player_->CancelAsyncTasks();
    // A seat synced from the room (no new profile) is still the same person's: its voice
    // icons keep following the voice chat.
    auto voiceListeners = std::move(voiceListeners_);
    // This also clears the voice listeners and player_, which is why the voice listeners were
    // moved out before and are put back after.
    RemoveListeners();
    if (!createProfile) voiceListeners_ = std::move(voiceListeners);
  }
  player_ = p;
  _seatID = seatID;
  // With no player the seat stays unbound: its model listeners are gone, but the views and texts
  // it showed are not cleared here.
  if (!p) return;
  listeners_ += p->onCardsAddedToHandEvent.Subscribe([this](const CardList& cards) { onCardsAddedToHand(cards); });
  listeners_ += p->onCardsAddedToStockPileEvent.Subscribe([this](const CardList& cards) { onCardsAddedToStockPile(cards); });
  listeners_ += p->onMyTurnEndEvent.Subscribe([this] { onMyTurnEnd(); });
  listeners_ += p->onMyTurnBeginEvent.Subscribe([this] { onMyTurnBegin(); });

  if (createProfile) {
    // Voice is only for people in private rooms, with the remote switch on and the player's
    // consent to record; the voice chat drives the icons from there.
    VoiceLink* voice = VoiceLink::Instance();
    // Without a voice link the icons are still allowed. With one, both its switch and the
    // microphone permission are needed.
    const bool icons = Game::playMode() == PlayModes::OnlinePrivate && !p->isAI() &&
                       (!voice || (voice->voiceChatEnabled() && voice->hasMicPermission()));
    if (!icons) {
      HideMicIcon();
    } else {
      if (voice) {
        voiceListeners_ += voice->OnSpeechDetectedEvent.Subscribe(
            [this](const std::string& name, const std::string& channel, bool speaking, double energy) {
              OnPlayerVoiceDetected(name, channel, speaking, energy);
            });
        voiceListeners_ += voice->OnParticipantAddedEvent.Subscribe(
            [this](const std::string& name, const std::string& channel, const VoiceParticipantPtr& participant) {
              OnParticipantAdded(name, channel, participant);
            });
        voiceListeners_ += voice->OnParticipantRemovedEvent.Subscribe(
            [this](const std::string& name, const std::string& channel, const VoiceParticipantPtr& participant) {
              OnParticipantRemoved(name, channel, participant);
            });
      }
      _voiceDetectedIcon->SetActive(false);
      _micMuted = false;
      if (voice) {
        // Picks up someone who already has a voice record when the seat is bound, instead of
        // waiting for OnParticipantAdded. A mute noted in the record is applied again, after the
        // participant is set, because ApplyMute needs it.
        if (auto record = voice->GetVoicePlayerData(p->playerProfile().backendID())) {
          _participant = record->participant;
          _micMuted = record->isMuted;
          if (_micMuted) ApplyMute();
        }
      }
      _muteIcon->SetActive(true);
      UpdateMuteMicSprite();
    }
  }

  if (!localSeat_) {
    listeners_ += p->onValidAIDiscardPileDropEvent.Subscribe(
        [this](const CardPtr& c, int pile, CardDragSourceType s) { onValidAIDiscardPileDrop(c, pile, s); });
    listeners_ += p->onCardsAddedToNetworkPlayersStockPileEvent.Subscribe(
        [this](int count) { OnCardsAddedToNetworkPlayersStockPile(count); });
    // The row of card backs starts hidden on a new binding too, so UpdateOpponentDummyHandCards
    // has to run before the opponent's hand shows again.
    for (Node* slot : handCardsRects_) slot->SetActive(false);
  } else {
    if (Game::isOnlineGame()) {
      // The game mode is read while binding: a seat bound outside an online game does not hear
      // forced discards until it is bound again.
      listeners_ += p->onOnlineGameForceDiscardEvent.Subscribe(
          [this](const CardPtr& c, int pile, CardDragSourceType s) { OnOnlineGameForceDiscard(c, pile, s); });
    }
    listeners_ += p->onUndoEvent.Subscribe(
        [this](const CardPtr& c, CardDragSourceType s, int pile) { onUndo(c, s, pile); });
  }

  UpdateStockPileCardsCountText();
  stockPileCountLabelAnimationParticle_->SetScale(0.0f);
  debugHandCardsText_->SetActive(Game::showDebugUI);
  debugStockCardsText_->SetActive(Game::showDebugUI);
  if (createProfile) CreatePlayerProfile();
}

// Lets go of the player as well as the subscriptions. After this player_ is null, so handlers that
// need it return early, while the card views stay listed until ForgetCards, a rebuild or teardown.
void UIPlayer::RemoveListeners() {
  listeners_.Clear();
  voiceListeners_.Clear();
  timerTick_.Reset();
  player_.reset();
}

// Drops the pointers without despawning the views. The caller has to deal with the views, or they
// stay on the table with no seat listing them.
void UIPlayer::ForgetCards() {
  handCards_.clear();
  discardPile_.clear();
  stockPileCard_ = nullptr;
}

void UIPlayer::CreatePlayerProfile() {
  if (!player_) return;
  const PlayerProfileCC& profile = player_->playerProfile();
  SetName(profile.playerName());
  if (!profileImage_) return;
  // An online computer player counts as one here only without a backend id; one that has an id
  // gets a guest avatar when its picture address is blank.
  const bool onlineComputer = Game::isOnlineGame() && player_->isAI() && profile.backendID().empty();
  const std::string url = profile.avatarURL();
  const bool blank = std::all_of(url.begin(), url.end(), [](unsigned char ch) { return std::isspace(ch); });
  if (blank) {
    profileImage_->SetArt(onlineComputer ? OnlineComputerAvatarArt(std::min(profile.avatarID(), OnlineComputerAvatarCount() - 1))
                                         : GuestAvatarArt(std::max(profile.avatarID(), 0)));
    return;
  }
  // Until the picture arrives the seat shows the drawn avatar.
  const int avatar = std::max(profile.avatarID(), 0);
  const bool isAI = player_->isAI();
  profileImage_->SetArt(isAI && Game::isOnlineGame() ? OnlineComputerAvatarArt(avatar) : GuestAvatarArt(avatar));
  // The picture may arrive after the seat is destroyed, so the callback asks a handle for the seat
  // instead of capturing `this`. Only plain values go along with it.
  auto self = Handle<UIPlayer>();
  PlayerProfile::GetProfileImage(profile.backendID(), url, [self, avatar, isAI](Picture picture) {
    UIPlayer* seat = self.Get();
    if (!seat || !seat->profileImage_) return;
    if (ArtPtr art = PictureArt(picture)) {
      seat->profileImage_->SetArt(std::move(art));
    } else {
      seat->profileImage_->SetArt(isAI && Game::isOnlineGame() ? OnlineComputerAvatarArt(avatar) : GuestAvatarArt(avatar));
    }
  });
}

void UIPlayer::SetName(const std::string& name) {
  // Only the first word is shown: "Blue Fox" becomes "Blue". Without any white space the search
  // gives npos and the full name is taken.
  auto end = name.find_first_of(" \t\r\n");
  nameLabel_->SetText(name.substr(0, end));
}

void UIPlayer::ToggleVisibility(bool show) { playerRoot_->SetActive(show); }

// ---------------------------------------------------------------------------------------------
// Turns

void UIPlayer::onMyTurnBegin() {
  if (!player_) return;
  if (isLocalPlayer()) {
    // Kept in its own member because it lasts for a turn, not for the binding: onMyTurnEnd drops
    // it, and a new assignment replaces an older one. The opponents' seats do not listen to the
    // tick.
    timerTick_ = player_->onTimerTickEvent.Subscribe([this](int s) { OnTimerTick(s); });
    if (IsMyTurn()) {
      TogglePlayerCardsTouch(true);
      if (Game::isOnlineGame() && Game::useMultiplayerTimer) turnTimer_->SetActive(true);
    }
  }
  if (IsMyTurn()) {
    if (auto* table = CurrentTable()) table->HideOthersTurnHighlightImage(player_->id());
    ToggleTurnTimer(true);
  } else {
    ToggleTurnTimer(false);
  }
}

// A value below zero is shown as 0.
void UIPlayer::OnTimerTick(int seconds) { turnTimerLabel_->SetText(std::to_string(std::max(seconds, 0))); }

void UIPlayer::onMyTurnEnd() {
  timerTick_.Reset();
  TogglePlayerCardsTouch(false);
  timerImage_->SetActive(false);
  turnTimer_->SetActive(false);
  SetPanelStyle(false);
  // Views the model no longer holds go first, so the layout that follows gives no slot to a card
  // that is already gone.
  if (isLocalPlayer()) DestroyUnlinkedCards();
  // Passing the discard pile keeps the hand untouchable afterwards; the sequence gives touch back
  // only for a build pile.
  ReArrangeHandCards(CellType::DiscardPile, false);
}

// The device player's seat only switches its frame. An opponent's seat changes the panel colours
// as well, and without a player it just returns to the resting colours and leaves the frame as it
// is.
void UIPlayer::ToggleTurnTimer(bool show) {
  if (localSeat_) {
    timerImage_->SetActive(show);
    return;
  }
  if (player_) {
    timerImage_->SetActive(show);
    SetPanelStyle(show);
  } else {
    SetPanelStyle(false);
  }
}

void UIPlayer::ShowTurnMarker(bool show) {
  if (turnMarker_->ActiveSelf() != show) turnMarker_->SetActive(show);
}

bool UIPlayer::turnMarkerShown() const { return turnMarker_->ActiveSelf(); }

void UIPlayer::ToggleTurnTimerWithText(bool show) {
  timerImage_->SetActive(show);
  turnTimer_->SetActive(show);
}

// Sets touch for the hand, the stock card and the top of each discard pile. Every listed discard
// is switched off first, because only a top card may be picked up; ReArrangeDiscardPiles then sets
// the top one. That runs as a sequence with a wait in it, so do not count on the discard tops
// being set when this returns.
void UIPlayer::TogglePlayerCardsTouch(bool enable) {
  for (UICard* c : handCards_) c->ToggleInteractive(enable);
  for (UICard* c : discardPile_) c->ToggleInteractive(false);
  if (stockPileCard_) stockPileCard_->ToggleInteractive(enable && localSeat_);
  if (localSeat_) {
    for (int i = 0; i < Player::DISCARDPILES; ++i) ReArrangeDiscardPiles(i, 0, enable);
  }
}

void UIPlayer::EnableHand() {
  for (UICard* c : handCards_) c->ToggleInteractive(true);
}
void UIPlayer::DisableHand() {
  for (UICard* c : handCards_) c->ToggleInteractive(false);
}
void UIPlayer::EnableStockPile() {
  if (stockPileCard_) stockPileCard_->ToggleInteractive(true);
}
void UIPlayer::DisableStockPile() {
  if (stockPileCard_) stockPileCard_->ToggleInteractive(false);
}

// ---------------------------------------------------------------------------------------------
// Layout sequences

void UIPlayer::ReArrangeHandCards(CellType dropCellType, bool forceRefresh) {
  (void)ReArrangeHandCardsNow(dropCellType, forceRefresh);
}

// Moves the hand views to their slots one after another with touch switched off. Touch comes back
// at the end only after a build pile drop outside the tutorial; after a discard the hand stays
// closed. The caller does not wait for it, so a later call may start while this one is still
// going.
Task UIPlayer::ReArrangeHandCardsNow(CellType dropCellType, bool forceRefresh) {
  Running running(running_);
  const CancellationToken life = LifetimeToken();
  TogglePlayerCardsTouch(false);
  if (handCards_.size() == HANDSLOTS && !forceRefresh) co_await Wait(0, life);
  // The size is read again on each pass because handCards_ may change during the wait. If the hand
  // shrinks from 5 to 4 cards after index 3 was placed, the loop ends instead of reading index 4.
  for (std::size_t i = 0; i < handCards_.size() && i < HANDSLOTS; ++i) {
    UICard* view = handCards_[i];
    if (CardPtr card = view->card()) card->UpdateCard(CardDragSourceType::Hand, -1, -1);
    view->ToggleInteractive(false);
    view->SetParentAndUpdatePosition(handCardsRects_[i], {0, 0}, true, 0.2f, false, Ease::OutBounce);
    co_await Wait(Game::showingTutorial ? 0.01 : reArrageCardWaitDelay, life);
  }
  if (dropCellType == CellType::BuildPile && !Game::showingTutorial) {
    co_await Wait(reArrageCardWaitDelay, life);
    TogglePlayerCardsTouch(true);
  }
}

void UIPlayer::ReArrangeDiscardPiles(int discardPileID, float refreshDelay, bool enableTopCard) {
  (void)ReArrangeDiscardPilesNow(discardPileID, refreshDelay, enableTopCard);
}

// Closes the pile to touch, waits, then lays out the cards that lie there by then. It goes by the
// children of the pile's node, not by discardPile_. An index out of range, such as the -1 of a
// card from no pile, does nothing. Runs for the same pile may overlap, and the last one to finish
// decides whether its top card can be touched.
Task UIPlayer::ReArrangeDiscardPilesNow(int discardPileID, float refreshDelay, bool enableTopCard) {
  if (discardPileID < 0 || discardPileID >= Player::DISCARDPILES) co_return;
  Running running(running_);
  const CancellationToken life = LifetimeToken();
  for (UICard* c : CardsInDiscardPile(discardPileID)) c->ToggleInteractive(false);
  co_await Wait(refreshDelay, life);
  // Taken again after the wait: a card may have arrived or left meanwhile.
  const std::vector<UICard*> views = CardsInDiscardPile(discardPileID);
  const int n = static_cast<int>(views.size());
  // The top two cards hang below the pile's place and the rest lie on it. With 4 cards, index 3
  // goes to -60, index 2 to -30, and 1 and 0 to 0. With 2 cards the top goes to -30 and the bottom
  // one to 0, and a single card stays at 0.
  float y = n > 2 ? -60.0f : -30.0f;
  for (int j = 0; j < n; ++j) {
    const int index = n - 1 - j;
    UICard* view = views[static_cast<std::size_t>(index)];
    view->ToggleInteractive(false);
    if (j <= 1 && index != 0) {
      view->MoveAnchored({0, y}, 0.1f);
      y += 30.0f;
    } else {
      view->MoveAnchored({0, 0}, 0.1f);
    }
  }
  // The last child is the top card and the only one that can get touch back. An empty pile has no
  // back(), hence the test.
  if (n > 0) views.back()->ToggleInteractive(enableTopCard);
}

// ---------------------------------------------------------------------------------------------
// Hand and stock of the device player

void UIPlayer::onCardsAddedToHand(const CardList& cards) {
  if (cards.empty() || !player_) return;
  if (!localSeat_) {
    UpdateOpponentDummyHandCards(static_cast<int>(cards.size()), true);
    return;
  }
  // More views than slots means the views have drifted from the model. The rebuild reads the full
  // hand from the model, so the new cards must not be added here as well.
  if (handCards_.size() + cards.size() > HANDSLOTS) {
    CorrectUIHandCards();
    return;
  }
  // In a restored game the cards skip the flip and the flight and stand in their slots at once.
  const bool restored = Game::saveLoadedGame;
  for (const CardPtr& card : cards) {
    UICard* view = Spawn(DeckParent(), LOCALPLAYERCARDSCALE);
    if (!view) continue;
    view->SetupCard(card, CardDragSourceType::Hand);
    if (!restored) view->QuickFlip()->FlipCard();
    handCards_.push_back(view);
    view->ToggleInteractive(false);
  }
  auto self = Handle<UIPlayer>();
  // All the hand's views are sent to their slots, not just the new ones, and each takes 0.2 s
  // longer than the one before: the third arrives after 0.6 s.
  for (std::size_t i = 0; i < handCards_.size() && i < HANDSLOTS; ++i) {
    const float time = restored ? 0.0f : 0.2f * static_cast<float>(i + 1);
    handCards_[i]->SetParentAndUpdatePosition(handCardsRects_[i], {0, 0}, true, time, false, Ease::OutExpo,
                                              [self](UICard* c) {
                                                // Touch is given on arrival and the turn is checked
                                                // then, because it may have ended while the card was
                                                // flying.
                                                UIPlayer* seat = self.Get();
                                                if (seat && seat->IsMyTurn() && !Game::saveLoadedGame)
                                                  c->ToggleInteractive(true);
                                              });
  }
  // A view that could not be spawned, or an older drift, shows as a difference in count, and then
  // the hand is built again.
  if (player_->Hand().size() != handCards_.size()) CorrectUIHandCards();
  UpdateDebugTexts();
}

void UIPlayer::onCardsAddedToStockPile(const CardList& cards) {
  if (!player_) return;
  const int n = static_cast<int>(cards.size());
  // At most five cards fly, however many were added: 20 new cards are shown by five views.
  const int count = std::min(n, 5);
  const bool restored = Game::saveLoadedGame;
  const Vec2 scale = StockScale();
  for (int k = 0; k < count; ++k) {
    UICard* view = Spawn(DeckParent(), scale * 0.5f);
    if (!view) continue;
    // The flying views carry no card and are in none of the seat's lists; they only show the deal.
    // The stock's real top card is set up after the loop.
    view->SetupCard(nullptr, CardDragSourceType::None);
    view->QuickFlip();
    view->ToggleInteractive(false);
    // The first view takes longest, so they land in reverse order: with five views the times run
    // from 1.2 s down to 0.4 s.
    const float time = restored ? 0.0f : static_cast<float>(count + 1 - k) * 0.2f;
    view->TweenScale(scale, time);
    view->SetParentAndUpdatePosition(stockPileTopCardParent_, {0, 0}, true, time, true, Ease::OutCirc);
  }
  if (cards.empty()) {
    UpdateStockPileCardsCountText();
    return;
  }
  stockPileTopCardParent_->SetActive(true);
  // An existing top view is reused, so the stock never lists more than one card.
  if (!stockPileCard_) {
    stockPileCard_ = Spawn(stockPileTopCardParent_, scale);
    if (!stockPileCard_) return;
  }
  // The end of the list is the top of the pile, the same end that is read from the model's
  // StockPile() elsewhere.
  stockPileCard_->SetupCard(cards.back(), CardDragSourceType::StockPile);
  stockPileCard_->ToggleInteractive(false);
  UpdateStockPileCardsCountText();
  UpdateDebugTexts();
}

// Clears the card views from the stock node, deal cards still flying included, and makes one new
// view for the model's top card. It reads the model, so a played card must already be off the
// model's stock. For other players, or with an empty stock, it only clears the node and hides it.
void UIPlayer::AddAnUICardOnStockPile() {
  for (UICard* c : CardChildren(stockPileTopCardParent_)) {
    // The pointer is cleared before the view is despawned, so it does not go on naming a view that
    // was given back.
    if (c == stockPileCard_) stockPileCard_ = nullptr;
    c->Despawn();
  }
  if (!player_ || !isLocalPlayer() || player_->StockPile().empty()) {
    stockPileTopCardParent_->SetActive(false);
    return;
  }
  stockPileCard_ = Spawn(stockPileTopCardParent_, LOCALPLAYERSTOCKPILECARDSCALE);
  if (!stockPileCard_) return;
  stockPileCard_->SetupCard(player_->StockPile().back(), CardDragSourceType::StockPile);
  stockPileCard_->QuickFlip()->FlipCard();
  stockPileCard_->ToggleInteractive(IsMyTurn());
  UpdateDebugTexts();
}

// Brings the stock view in line with the model's top card, or removes it when the stock is empty.
// An opponent's seat uses it too: onValidBuildPileDrop calls it after a card was played from the
// stock.
void UIPlayer::ShowNextTopStockPileCardForLocalPlayer(bool flipCard) {
  if (player_ && !player_->StockPile().empty()) {
    stockPileTopCardParent_->SetActive(true);
    // The view may be gone (the last card went and came back by undo): make a new one.
    if (!stockPileCard_) stockPileCard_ = Spawn(stockPileTopCardParent_, StockScale());
    if (stockPileCard_) {
      stockPileCard_->SetupCard(player_->StockPile().back(), CardDragSourceType::StockPile);
      if (flipCard) stockPileCard_->QuickFlip()->FlipCard();
    }
    UpdateDebugTexts();
  } else {
    stockPileTopCardParent_->SetActive(false);
    // Nothing is left to show there: the view goes back to the pool.
    if (stockPileCard_) {
      stockPileCard_->Despawn();
      stockPileCard_ = nullptr;
    }
  }
}

void UIPlayer::UpdateStockPileCardsCountText() {
  // A seat without a player and a negative count both show 0.
  const int count = player_ ? std::max(player_->stockPileCardsCount(), 0) : 0;
  stockPileCountLabel_->SetText(std::to_string(count));
}

// The label grows to 2.5 times its size in 0.1 s and shrinks back in 0.2 s; then the star grows
// and fades for 0.2 s. Each step starts from the end of the one before, 0.5 s in all.
void UIPlayer::TweenStockPileCardsCountLabel() {
  Text* label = stockPileCountLabel_;
  Image* burst = stockPileCountLabelAnimationParticle_;
  // Two stock cards may be played in quick succession. Ending the old tweens and setting the scale
  // to 1 makes the second run start from normal size, not from a label that is half grown.
  Tweens::KillAll(label);
  Tweens::KillAll(burst);
  label->SetScale(1.0f);
  const Vec2 from = label->Scale();
  Tweens::Scale(label, from * 2.5f, 0.1).OnComplete([label, burst] {
    Tweens::Scale(label, Vec2{1, 1}, 0.2).OnComplete([burst] {
      burst->SetScale(Vec2{1, 1});
      Tweens::Scale(burst, Vec2{2, 2}, 0.2).OnComplete([burst] { burst->SetScale(0.0f); });
      Tweens::Alpha(burst, 1.0f, 0.0f, 0.2);
    });
  });
}

// ---------------------------------------------------------------------------------------------
// The device player's accepted drops and undo

void UIPlayer::onValidDrop(CellType dropCellType, int dropCellID, UICard* card, CardDragSourceType cardDragSourceType) {
  if (!card) return;
  if (Game::showingTutorial) card->ToggleCardOutline(false);
  // A discard closes hand and stock at once. A build pile drop leaves the stock open, and a card
  // from the hand gets the others' touch back through ReArrangeHandCards.
  if (dropCellType == CellType::DiscardPile) {
    MoveCardFromHandToDiscardPile(card);
    DisableHand();
    DisableStockPile();
    if (isLocalPlayer()) ReArrangeDiscardPiles(dropCellID, 0.1f, false);
  } else {
    // Read before the move, since the pile the card came from has to be laid out again once the
    // card has left it. A view without a card gives -1, which the layout ignores.
    const int fromPile = card->card() ? card->card()->discardPileIndex() : -1;
    MoveCardToBuildPile(card, dropCellID, cardDragSourceType);
    if (isLocalPlayer() && cardDragSourceType == CardDragSourceType::DiscardPile) ReArrangeDiscardPiles(fromPile, 0.1f, true);
  }
  if (cardDragSourceType == CardDragSourceType::Hand) {
    ReArrangeHandCards(dropCellType, false);
  } else if (cardDragSourceType == CardDragSourceType::StockPile) {
    TweenStockPileCardsCountLabel();
  }
}

// Changes the lists, not the place on screen. If the card is not among the hand views, the hand is
// rebuilt from the model and searched once more. The model's hand may no longer hold the card by
// then, and in that case the dropped view itself is listed as the discard.
void UIPlayer::MoveCardFromHandToDiscardPile(UICard* card) {
  if (!card || !card->card()) return;
  const CardPtr model = card->card();
  auto find = [&] {
    return std::find_if(handCards_.begin(), handCards_.end(), [&](UICard* v) { return SameCard(v, model); });
  };
  auto it = find();
  if (it == handCards_.end()) {
    CorrectUIHandCards();
    // The rebuild emptied and refilled handCards_, so the old iterator is dead and the search must
    // run again.
    it = find();
    if (it == handCards_.end()) {
      // The dropped view itself still shows the card where the model has it now.
      if (std::find(discardPile_.begin(), discardPile_.end(), card) == discardPile_.end()) discardPile_.push_back(card);
      return;
    }
  }
  // The pointer is copied out first because erase makes the iterator invalid. It need not be the
  // dropped view, as cards are matched by unique id.
  UICard* view = *it;
  handCards_.erase(it);
  discardPile_.push_back(view);
  UpdateDebugTexts();
}

void UIPlayer::MoveCardToBuildPile(UICard* uiCard, int buildCellIndex, CardDragSourceType source) {
  auto* table = CurrentTable();
  if (!uiCard || !table) return;
  // Held separately because the rebuilds below may give back the view it was read from, while the
  // second search still needs the card.
  const CardPtr model = uiCard->card();
  UICard* view = nullptr;
  if (source == CardDragSourceType::StockPile) {
    view = stockPileCard_ ? stockPileCard_ : uiCard;
    // The stock gives up the played view before AddAnUICardOnStockPile sets stockPileCard_ to a
    // view of the next card; `view` still names the played one.
    if (view == stockPileCard_) stockPileCard_ = nullptr;
    AddAnUICardOnStockPile();
    UpdateStockPileCardsCountText();
  } else {
    std::vector<UICard*>& list = source == CardDragSourceType::DiscardPile ? discardPile_ : handCards_;
    // Finds the card's view and takes it off its list in one go, since the view is about to go to
    // the table's build pile. It gives null when the card is not listed, and runs a second time
    // after a rebuild has refilled the same list.
    auto take = [&]() -> UICard* {
      auto it = std::find_if(list.begin(), list.end(), [&](UICard* v) { return SameCard(v, model); });
      if (it == list.end()) return nullptr;
      UICard* found = *it;
      list.erase(it);
      return found;
    };
    view = take();
    if (!view) {
      if (source == CardDragSourceType::DiscardPile) {
        CorrectDiscardPile();
      } else {
        CorrectUIHandCards();
      }
      view = take();
    }
    // The dropped view is the card's own view and already lies on the pile.
    if (!view && model && model->uiCard() == uiCard) view = uiCard;
  }
  if (!view) return;
  // Cards on the build piles have the size of the device player's stock card, whichever seat
  // played them.
  view->TweenScale(LOCALPLAYERSTOCKPILECARDSCALE, 0.1f);
  table->AddUICardToBuildPile(view, buildCellIndex);
  UpdateDebugTexts();
}

void UIPlayer::onUndo(const CardPtr& card, CardDragSourceType source, int buildPileIndex) {
  auto* table = CurrentTable();
  if (!table || !card) return;
  UICard* view = table->TopBuildPileCard(buildPileIndex, true);
  if (!view) return;
  // When the view on top shows another card object, it is set up for the card being taken back, so
  // the right card flies home.
  if (view->card() != card) view->SetupCard(card, source);
  auto self = Handle<UIPlayer>();
  switch (source) {
    case CardDragSourceType::Hand: {
      // The card returns to its old place as far as the list allows: with 3 cards left, an old
      // index of 4 becomes 3, the end of the hand.
      const int index = std::clamp(card->handPileIndex(), 0, static_cast<int>(handCards_.size()));
      handCards_.insert(handCards_.begin() + index, view);
      TogglePlayerCardsTouch(false);
      // The list may hold one more card than there are slots, so the slot index is limited
      // separately and a last extra card shares the final slot.
      view->SetParentAndUpdatePosition(handCardsRects_[static_cast<std::size_t>(std::min(index, HANDSLOTS - 1))], {0, 0},
                                       true, 0.2f, false, Ease::OutCirc);
      view->TweenScale(LOCALPLAYERCARDSCALE, 0.2f, [self](UICard* c) {
        if (CardPtr m = c->card(); m && m->isZindleCard()) m->UpdateZindleCardValue(0, true);
        if (UIPlayer* seat = self.Get()) {
          seat->ReArrangeHandCards(CellType::BuildPile, true);
          // Must follow ReArrangeHandCards, which begins by switching touch off. That sequence
          // then switches each card off again as it moves it, and outside the tutorial gives touch
          // back when it ends.
          seat->TogglePlayerCardsTouch(true);
        }
      });
      break;
    }
    case CardDragSourceType::StockPile: {
      view->SetParentAndUpdatePosition(stockPileTopCardParent_, {0, 0}, true, 0.2f, false, Ease::OutCirc);
      // The view goes back to the pool when it has arrived; the stock's own view shows the card.
      view->TweenScale(LOCALPLAYERSTOCKPILECARDSCALE, 0.2f, [self](UICard* c) {
        CardPtr m = c->card();
        if (m && m->isZindleCard()) m->UpdateZindleCardValue(0, false);
        c->Despawn();
        if (UIPlayer* seat = self.Get()) {
          // The top card is read from the model when the flight ends, so the undone card has to be
          // back in the model's stock by then.
          seat->ShowNextTopStockPileCardForLocalPlayer(false);
          seat->UpdateStockPileCardsCountText();
        }
      });
      break;
    }
    case CardDragSourceType::DiscardPile: {
      const int pile = card->discardPileIndex();
      Node* rect = discardPileRect(pile);
      // The card names no pile on this seat, so its view is given back and the piles are built
      // again from the model.
      if (!rect) {
        view->Despawn();
        CorrectDiscardPile();
        break;
      }
      discardPile_.push_back(view);
      TogglePlayerCardsTouch(false);
      view->SetParentAndUpdatePosition(rect, {0, 0}, true, 0.2f, false, Ease::OutCirc);
      // The delay of 0.5 s is longer than the 0.2 s flight, so this layout runs with the card
      // already on the pile.
      ReArrangeDiscardPiles(pile, 0.5f, true);
      view->TweenScale(LOCALPLAYERCARDSCALE, 0.2f, [self](UICard* c) {
        if (CardPtr m = c->card(); m && m->isZindleCard()) m->UpdateZindleCardValue(0, true);
        c->ToggleInteractive(true);
        if (UIPlayer* seat = self.Get()) seat->TogglePlayerCardsTouch(true);
      });
      break;
    }
    case CardDragSourceType::None:
      view->Despawn();
      break;
  }
}

// With two cards of the same rank, the one nearer the front of the hand is returned. Views without
// a card are passed over.
UICard* UIPlayer::FindHandCardByRank(int rank) const {
  for (UICard* c : handCards_) {
    if (c->card() && c->card()->rank() == rank) return c;
  }
  return nullptr;
}

// Only the list changes; the caller has to place the view. The index is limited to the list, so 9
// in a hand of 3 adds the card at the end, but the number of slots is not checked.
void UIPlayer::InsertCardsToHand(UICard* card, int index) {
  if (!card) return;
  index = std::clamp(index, 0, static_cast<int>(handCards_.size()));
  handCards_.insert(handCards_.begin() + index, card);
}

// Lists the view again without changing its parent. The pile layout goes by the node's children,
// so a view that is only listed here is not laid out.
void UIPlayer::ReturnCardToDiscardPile(UICard* card) {
  if (card) discardPile_.push_back(card);
}

// ---------------------------------------------------------------------------------------------
// Other seats

void UIPlayer::UpdateOpponentDummyHandCards(int cardsCount, bool showAnimation) {
  if (localSeat_) return;
  cardsCount = std::clamp(cardsCount, 0, HANDSLOTS);
  if (!showAnimation) {
    for (int i = 0; i < HANDSLOTS; ++i) {
      Node* slot = handCardsRects_[static_cast<std::size_t>(i)];
      // A flight still under way would carry the slot off again after the reset, so its tweens are
      // ended first.
      Tweens::KillAll(slot);
      slot->SetAnchoredPosition(dummyHome_[static_cast<std::size_t>(i)].position);
      slot->SetScale(dummyHome_[static_cast<std::size_t>(i)].scale);
      slot->SetActive(i < cardsCount);
    }
  } else {
    // The dealt cards take the last slots and the others are left alone. If HANDSLOTS is 5 and 2
    // cards come, slots 3 and 4 fly in, taking 0.4 and 0.5 s.
    for (int i = HANDSLOTS - cardsCount; i < HANDSLOTS; ++i) {
      (void)ShowDummyHandCardAnimation(handCardsRects_[static_cast<std::size_t>(i)], static_cast<float>(i + 1) * 0.1f);
    }
  }
  UpdateDebugTexts();
}

// Lets one card back fly from the deck to its slot. The slot's resting place is looked up by its
// index, and a node that is not one of the hand slots is ignored.
Task UIPlayer::ShowDummyHandCardAnimation(Node* slot, float time) {
  Running running(running_);
  const CancellationToken life = LifetimeToken();
  std::size_t index = 0;
  while (index < handCardsRects_.size() && handCardsRects_[index] != slot) ++index;
  if (index >= handCardsRects_.size()) co_return;
  const DummyHome home = dummyHome_[index];
  Tweens::KillAll(slot);
  slot->SetActive(true);
  // Put home first, so that without a deck the card back simply shrinks in place.
  slot->SetAnchoredPosition(home.position);
  slot->SetScale(home.scale);
  // Starts at the deck and flies back into its slot, shrinking from a big card.
  if (Node* deck = DeckParent()) slot->SetWorldPosition(deck->WorldPosition());
  // A restored game turns the flight into a plain placing, which also undoes the move to the deck.
  const float t = Game::saveLoadedGame ? 0.0f : time;
  if (t <= 0) {
    slot->SetAnchoredPosition(home.position);
    slot->SetScale(home.scale);
  } else {
    Tweens::AnchoredPosition(slot, home.position, t).SetEase(Ease::OutCirc);
    Tweens::Scale(slot, Vec2{5, 5}, home.scale, t);
  }
  // The sequence counts as running until 0.2 s after the flight: 0.6 s for a time of 0.4.
  co_await Wait(t + 0.2, life);
}

// Shows an opponent's card going to a build pile; the device player's own drops go through
// onValidDrop instead. The view is spawned at the stock or the hand, or taken from the listed
// discards, then handed to the table. The card backs and the stock top are refreshed last, from
// the model as it stands after the play.
void UIPlayer::onValidBuildPileDrop(const CardPtr& card, int buildcellIndex, CardDragSourceType source) {
  auto* table = CurrentTable();
  if (!player_ || isLocalPlayer() || !table || !card) return;
  UIDropCell* pile = table->buildPileCell(buildcellIndex);
  if (!pile) return;
  UICard* view = nullptr;
  if (source == CardDragSourceType::StockPile) {
    UpdateStockPileCardsCountText();
    TweenStockPileCardsCountLabel();
    // The played card gets a view of its own. The stock's listed view stays where it is and is set
    // to the next card at the end.
    view = Spawn(stockPileTopCardParent_, OPPONENTPLAYERSTOCKPILECARDSCALE);
  } else if (source == CardDragSourceType::Hand) {
    view = Spawn(handCardsParent_, OPPONENTPLAYERSTOCKPILECARDSCALE * 0.5f);
  } else if (source == CardDragSourceType::DiscardPile) {
    auto it = std::find_if(discardPile_.begin(), discardPile_.end(), [&](UICard* v) { return SameCard(v, card); });
    if (it != discardPile_.end()) {
      view = *it;
      // It leaves the discard pile for good.
      discardPile_.erase(it);
    }
  }
  // No view means that none could be spawned or the discard was not listed. The move is then not
  // drawn, but the counts below are still brought up to date.
  if (view) {
    view->SetActive(true);
    view->SetupCard(card, CardDragSourceType::StockPile);
    view->ToggleInteractive(false);
    // Brings the pile in front of its siblings, so they do not cover the card flying to it as its
    // child.
    pile->SetAsLastSibling();
    view->SetParentAndUpdatePosition(pile, {0, 0}, true, 0.4f, false, Ease::OutCubic);
    view->TweenScale(LOCALPLAYERSTOCKPILECARDSCALE, 0.4f);
    table->AddUICardToBuildPile(view, buildcellIndex);
    auto handle = view->Handle<UICard>();
    // Shortly after the 0.4 s flight the card is fixed at the centre of the pile and at full size,
    // whatever else moved it meanwhile. The handle covers a view that is gone by then.
    view->Invoke(0.45, [handle] {
      if (UICard* c = handle.Get()) {
        c->StopMove();
        c->SetAnchoredPosition({0, 0});
        c->SetScale(LOCALPLAYERSTOCKPILECARDSCALE);
      }
    });
  }
  UpdateOpponentDummyHandCards(player_->handCardsCount(), false);
  if (source == CardDragSourceType::StockPile) ShowNextTopStockPileCardForLocalPlayer(true);
}

// Lets a discard fly from the opponent's hand, growing from half size in 0.5 s and turning over on
// arrival; a restored game puts it down at once. Any source but the hand is ignored, which is why
// LoadSavedGameUI passes Hand for cards that already lie on a pile.
void UIPlayer::onValidAIDiscardPileDrop(const CardPtr& card, int dropCellID, CardDragSourceType source) {
  Node* rect = discardPileRect(dropCellID);
  if (source != CardDragSourceType::Hand || isLocalPlayer() || !card || !rect) return;
  const bool restored = Game::saveLoadedGame;
  UICard* view = Spawn(handCardsParent_, restored ? OPPONENTPLAYERDISCARDPILECARDSCALE : OPPONENTPLAYERDISCARDPILECARDSCALE * 0.5f);
  if (!view) return;
  view->SetupCard(card, CardDragSourceType::DiscardPile);
  view->ToggleInteractive(false);
  if (!restored) view->QuickFlip();
  view->SetParentAndUpdatePosition(rect, {0, 0}, true, restored ? 0.0f : 0.5f, false, Ease::OutCirc);
  if (!restored) {
    view->TweenScale(OPPONENTPLAYERDISCARDPILECARDSCALE, 0.5f, [](UICard* c) {
      if (!Game::saveLoadedGame) c->FlipCard();
    });
  }
  UpdateOpponentDummyHandCards(player_ ? player_->handCardsCount() : 0, false);
  discardPile_.push_back(view);
}

// The number passed in is not needed, because the label reads the count from the model.
void UIPlayer::OnCardsAddedToNetworkPlayersStockPile(int /*cardsCount*/) {
  UpdateStockPileCardsCountText();
  UpdateDebugTexts();
}

// Moves a card that the game discarded for the device player from its hand slot to the pile, on
// screen and in the lists. If no hand view shows the card, nothing is moved.
void UIPlayer::OnOnlineGameForceDiscard(const CardPtr& card, int dropCellID, CardDragSourceType source) {
  Node* rect = discardPileRect(dropCellID);
  if (source != CardDragSourceType::Hand || !card || !rect) return;
  auto it = std::find_if(handCards_.begin(), handCards_.end(), [&](UICard* v) { return SameCard(v, card); });
  if (it != handCards_.end()) {
    UICard* view = *it;
    view->SetParentAndUpdatePosition(rect, {0, 0}, true, 0.5f, false, Ease::OutCirc);
    handCards_.erase(it);
    discardPile_.push_back(view);
    ReArrangeHandCards(CellType::DiscardPile, false);
    // The delay of 0.6 s is longer than the 0.5 s flight, so the pile is laid out after the card
    // has landed.
    ReArrangeDiscardPiles(card->discardPileIndex(), 0.6f, false);
  }
  UpdateDebugTexts();
}

// ---------------------------------------------------------------------------------------------
// Rebuilding from the model

void UIPlayer::LoadSavedGameUI() {
  // Loading adds discard views and clears none, so the seat's discard list and pile nodes must be
  // empty before this runs, or the cards would show twice.
  if (localSeat_) {
    if (player_) onCardsAddedToHand(player_->Hand());
  } else {
    UpdateOpponentDummyHandCards(player_ ? player_->handCardsCount() : 0, false);
  }
  if (!player_) return;
  onCardsAddedToStockPile(player_->StockPile());
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    // The model's pile decides where a card lies, whatever index the card carries.
    const CardList pile = player_->DiscardPile(i);
    for (const CardPtr& card : pile) {
      // Computer players on other seats take the path of their live discards. Everyone else gets
      // the views put straight onto the pile.
      if (player_->isAI() && !localSeat_) {
        onValidAIDiscardPileDrop(card, i, CardDragSourceType::Hand);
      } else {
        LoadAndCreateDiscardedCardsForRealPlayer(card, i);
      }
    }
  }
  if (localSeat_) {
    // Only the device player's piles are fanned out; an opponent's discards lie on top of each
    // other.
    for (int i = 0; i < Player::DISCARDPILES; ++i) ReArrangeDiscardPiles(i, 0, true);
  }
}

// For callers that have only the card. It goes by the pile index the card carries, while the
// rebuilds pass the pile they read from the model.
void UIPlayer::LoadAndCreateDiscardedCardsForRealPlayer(const CardPtr& card) {
  if (card) LoadAndCreateDiscardedCardsForRealPlayer(card, card->discardPileIndex());
}

void UIPlayer::LoadAndCreateDiscardedCardsForRealPlayer(const CardPtr& card, int pile) {
  Node* rect = discardPileRect(pile);
  if (!card || !rect) return;
  UICard* view = Spawn(rect, DiscardScale());
  if (!view) return;
  view->SetupCard(card, CardDragSourceType::DiscardPile);
  view->ToggleInteractive(IsMyTurn());
  if (!Game::saveLoadedGame) view->QuickFlip()->FlipCard();
  discardPile_.push_back(view);
}

// Despawns the listed hand views and makes new ones from the model's hand, placed at once so that
// a repair does not look like a deal. Pointers and iterators taken from handCards_ before the call
// are stale after it, so callers must search again. Without a player the hand ends up empty.
void UIPlayer::CorrectUIHandCards() {
  for (UICard* c : handCards_) c->Despawn();
  handCards_.clear();
  if (!player_) return;
  const bool restored = Game::saveLoadedGame;
  for (const CardPtr& card : player_->Hand()) {
    UICard* view = Spawn(DeckParent(), HandScale());
    if (!view) continue;
    view->SetupCard(card, CardDragSourceType::Hand);
    if (!restored) view->QuickFlip()->FlipCard();
    handCards_.push_back(view);
    view->ToggleInteractive(false);
  }
  const bool touchable = IsMyTurn() && !restored;
  for (std::size_t i = 0; i < handCards_.size(); ++i) {
    // Cards beyond the last slot share it, so a hand that is too long is still shown and the index
    // stays in range.
    Node* slot = handCardsRects_[std::min(i, std::size_t{HANDSLOTS - 1})];
    handCards_[i]->SetParentAndUpdatePosition(slot, {0, 0}, false, 0, false);
    if (touchable) handCards_[i]->ToggleInteractive(true);
  }
  UpdateDebugTexts();
}

// Rebuilds every pile, not just the one in doubt, and only on the device player's seat. Discard
// views held from before the call are stale afterwards, which is why MoveCardToBuildPile searches
// its list a second time.
void UIPlayer::CorrectDiscardPile() {
  if (!localSeat_) return;
  for (UICard* c : discardPile_) c->Despawn();
  discardPile_.clear();
  // Views left in a pile without being listed go too: the model alone decides what lies there.
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    for (UICard* c : CardsInDiscardPile(i)) c->Despawn();
  }
  if (player_) {
    for (int i = 0; i < Player::DISCARDPILES; ++i) {
      const CardList pile = player_->DiscardPile(i);
      for (const CardPtr& card : pile) LoadAndCreateDiscardedCardsForRealPlayer(card, i);
    }
  }
  for (int i = 0; i < Player::DISCARDPILES; ++i) ReArrangeDiscardPiles(i, 0, true);
}

// Removes views that no longer stand for a card at the end of the device player's turn: those in a
// hand slot that are not listed, those whose card the model's hand lacks, and discards that are
// not in the model's pile of the same index.
void UIPlayer::DestroyUnlinkedCards() {
  if (!player_) return;
  for (Node* slot : handCardsRects_) {
    // CardChildren returns its own list, so despawning a view does not disturb the loop.
    for (UICard* view : CardChildren(slot)) {
      auto it = std::find(handCards_.begin(), handCards_.end(), view);
      if (it == handCards_.end()) {
        view->Despawn();
      } else if (!view->card() || !ModelHoldsUniqueID(player_->Hand(), view->card()->uniqueID())) {
        // Taken off the list before it is despawned, so handCards_ does not keep a view that was
        // given back.
        handCards_.erase(it);
        view->Despawn();
      }
    }
  }
  if (discardPile_.empty()) return;
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    const CardList& pile = player_->DiscardPile(i);
    for (UICard* view : CardsInDiscardPile(i)) {
      const CardPtr card = view->card();
      // Discards are matched by pointer, unlike the hand's unique ids: a view with another object
      // for the same card is removed too.
      if (card && std::find(pile.begin(), pile.end(), card) != pile.end()) continue;
      std::erase(discardPile_, view);
      view->Despawn();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Chat and voice

void UIPlayer::ShowChatMessage(const std::string& message) {
  if (!chatBubble_) return;
  std::string text = ExtensionUtils::Truncate(message, 20);
  // The dots are added only when something was cut off; a message short enough is shown unchanged.
  if (text.size() < message.size()) text += "...";
  chatBubbleText_->SetText(text);
  chatBubble_->SetActive(true);
  // A new message starts the 2 s again. With messages at 0 and 1.5 s, the first timer would
  // otherwise hide the second message at 2.0 s instead of 3.5 s.
  CancelInvoke("HideChatBubble");
  Invoke("HideChatBubble", 2.0, [this] { HideChatBubble(); });
}

void UIPlayer::HideChatBubble() {
  if (chatBubble_) chatBubble_->SetActive(false);
}

void UIPlayer::HideMicIcon() {
  _voiceDetectedIcon->SetActive(false);
  _muteIcon->SetActive(false);
}

// A muted player keeps the mute button on show, so there is something to click to unmute.
// Otherwise both icons appear only while the player speaks.
void UIPlayer::OnPlayerVoiceDetected(bool speaking) {
  if (_micMuted) {
    _voiceDetectedIcon->SetActive(false);
    _muteIcon->SetActive(true);
  } else {
    _voiceDetectedIcon->SetActive(speaking);
    _muteIcon->SetActive(speaking);
  }
}

void UIPlayer::ToggleMuteMic() {
  // Flipped first, because both calls below read the flag.
  _micMuted = !_micMuted;
  ApplyMute();
  UpdateMuteMicSprite();
  if (_micMuted) _voiceDetectedIcon->SetActive(false);
}

// The own seat mutes the device's microphone; another seat stops this device hearing its player.
void UIPlayer::ApplyMute() {
  VoiceLink* voice = VoiceLink::Instance();
  // With no voice link, or on another seat without a participant, nothing is sent and only the
  // flag and the icon change.
  if (!voice) return;
  if (isLocalPlayer()) {
    voice->ToggleMuteLocalPlayer(_micMuted);
  } else if (_participant) {
    voice->ToggleMutePlayer(_participant, _seatID, _micMuted);
  }
}

// A listening seat gets the voice events of other players too and picks out its own by backend id.
// An empty name is refused, since it would match a player without an id.
bool UIPlayer::IsMyVoiceName(const std::string& name) const {
  return player_ && !name.empty() && player_->playerProfile().backendID() == name;
}

void UIPlayer::OnPlayerVoiceDetected(const std::string& name, const std::string&, bool speaking, double) {
  if (IsMyVoiceName(name)) OnPlayerVoiceDetected(speaking);
}

void UIPlayer::OnParticipantAdded(const std::string& name, const std::string&, const VoiceParticipantPtr& participant) {
  if (IsMyVoiceName(name)) CacheVoicePlayer(participant);
}

void UIPlayer::OnParticipantRemoved(const std::string& name, const std::string&, const VoiceParticipantPtr&) {
  if (IsMyVoiceName(name)) ClearCachedVoicePlayer();
}

// Someone who joins counts as not muted unless the voice link's record says otherwise. The
// participant is stored first because ApplyMute sends another seat's mute to it, so a mute made
// earlier also holds for the new participant.
void UIPlayer::CacheVoicePlayer(const VoiceParticipantPtr& participant) {
  _participant = participant;
  _micMuted = false;
  if (VoiceLink* voice = VoiceLink::Instance(); voice && player_) {
    if (auto record = voice->GetVoicePlayerData(player_->playerProfile().backendID()); record && record->isMuted) {
      _micMuted = true;
      ApplyMute();
    }
  }
  UpdateMuteMicSprite();
  // One who is speaking already shows it now, not only at their next word.
  _voiceDetectedIcon->SetActive(!_micMuted && participant && participant->speechDetected);
  _muteIcon->SetActive(true);
}

// Only the participant and the icons go; the mute flag stays until CacheVoicePlayer or a new
// binding sets it again.
void UIPlayer::ClearCachedVoicePlayer() {
  _participant.reset();
  UpdateMuteMicSprite();
  _voiceDetectedIcon->SetActive(false);
  _muteIcon->SetActive(false);
}

void UIPlayer::UpdateMuteMicSprite() {
  _muteIcon->SetColor(_micMuted ? Color::RGBA8(220, 60, 60) : Color::RGBA8(230, 230, 230));
}

// ---------------------------------------------------------------------------------------------
// Debug and teardown

void UIPlayer::UpdateDebugTexts() {
  // The text comes from the model and not from the views, so a difference between the two can be
  // seen on screen.
  if (!Game::showDebugUI || !player_) return;
  std::string hand, stock;
  for (const CardPtr& c : player_->Hand()) hand += " " + std::to_string(c->rank()) + ",";
  for (const CardPtr& c : player_->StockPile()) stock += std::to_string(c->rank()) + ", ";
  debugHandCardsText_->SetText(hand);
  debugStockCardsText_->SetText(stock);
}

// The views are only forgotten, not despawned. Ending the subscriptions here keeps model and voice
// events from reaching a seat that is gone.
void UIPlayer::OnDestroy() {
  handCards_.clear();
  discardPile_.clear();
  stockPileCard_ = nullptr;
  RemoveListeners();
}

}  // namespace zindle
