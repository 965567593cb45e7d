#pragma once
// The table of the game scene: the four shared build piles, the deck place with the number of
// cards left in it, the root in which a dragged card floats, the four seats, the blackout cover
// shown while the table is being built, the undo button, the effect clip that plays over a
// build pile, and the pool of card views every seat spawns from. It keeps the cards shown on the
// build piles in step with the model and rebuilds a build pile's views from the model whenever a
// drop shows that the two disagree. The game manager holds the one table and forwards to it.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AudioClips.h"
#include "engine/Button.h"
#include "engine/EffectPlayer.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/ObjectPool.h"
#include "engine/Text.h"
#include "game/GameViews.h"
#include "game/ZindleGame.h"
#include "platform/Event.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"

namespace zindle {

class CardSelection;
class UICard;
class UIDropCell;
class UIPlayer;

class UIZindleGame final : public Node, public TableView {
 public:
  static constexpr int SEATS = 4;
  static constexpr int TUTORIALPANELS = 9;
  // The table is laid out on a canvas of this size.
  static constexpr float kDesignWidth = 1280;
  static constexpr float kDesignHeight = 720;
  static constexpr Vec2 vector2Zero{0, 0};
  static constexpr Vec2 vector2One{1, 1};

  UIZindleGame();
  ~UIZindleGame() override;

  // ---- TableView
  void PreparePlayersUI(const std::vector<PlayerPtr>& players) override;
  void LoadGameUI() override;
  void PlayBuildDeckAnimation(const std::string& key, int buildPileIndex, float delay, AnimationLoopMode loopMode) override;
  void ToggleUndoButton(bool show) override;
  void DisableAllBuildPiles() override { ToggleAllBuildPile(false, 0); }
  void OnSyncPlayerEntity(const PlayerPtr& player, bool syncDisconnectedPlayer) override;
  void SyncPlayerEntity(const PlayerPtr& player, bool syncDisconnectedPlayer) override {
    OnSyncPlayerEntity(player, syncDisconnectedPlayer);
  }
  void Dispose() override;
  SeatView* FindUIPlayerWithID(int id) override;
  SeatView* FindUIPlayerWithBackendID(const std::string& backendID) override;
  CardView* FindUICardWithUniqueID(int uniqueID) override;
  void AddUICardToBuildPile(CardView* uiCard, int buildPileIndex) override;
  CardView* GetTopUICardFromTheBuildPile(int buildPileIndex, bool remove) override;
  void HideOthersTurnHighlightImage(int localPlayerID) override;
  void ShowTutorialStep(int step) override;
  void HideTutorialScreen() override;
  void HideSkipTutorialButton() override;
  void SkipTutorial() override;
  void CheckAndFixTheBuildPileForErrors(int buildIndex) override;
  bool HasValidUIBuildPile(int buildIndex) override;
  void DespawnAllCards() override;

  // Fits the table into the scene at its own proportions; in a build that shows banners the
  // banner's strip along the bottom stays free. A scene taller than wide gets the portrait
  // canvas (TableLayout).
  void LayOut(bool keepClearOfBanner);
  bool portrait() const { return portraitParts_ == 1; }

  // ---- the tutorial's overlay
  // The voice line of a panel; none for a panel without one (panel 5 is never shown).
  static std::optional<AudioClips> TutorialVoice(int panel);
  // The words of a panel in the current language; empty for panel 5, which is never shown.
  static std::string TutorialPanelText(int panel);
  Node* tutorialPanel(int index) const;
  // The panel shown now, or -1.
  int shownTutorialPanel() const { return shownTutorialPanel_; }
  Node* tutorialCanvas() const { return tutorialCanvas_; }
  Node* skipTutorialButton() const { return skipTutButton_; }

  // ---- the rest of the table
  void LoadBuildPileCards(const CardPtr& card, Node* cardSpawnParent, int buildcellIndex);
  UICard* TopBuildPileCard(int pileID, bool remove);
  const std::vector<UICard*>* GetBuildPile(int buildPileIndex) const;
  void ToggleBuildPiles(bool enable);
  void ToggleBuildPile(int id, bool enable, float delay);
  void ToggleAllBuildPile(bool enable, float delay);
  void PerformUndo();
  void ToggleBlackoutScreen(bool show, float time);
  bool blackoutShown() const;
  void onBuildPileComplete(int buildPileID);
  void OnTakeCardsFromDeck(int numOfCardsTaken, int remainingCards);
  void onMasterClientSwitched(int masterClientID, bool isLocalMaster);
  void OnMessageRecieved(const std::string& sender, const std::string& message);
  void TweenCardsOutFromCompletedBuildPile(std::vector<UICard*>& list);
  void ClearBuildDeckOfJunkCards(int buildIndex);

  // ---- look-ups
  UIPlayer* seat(int index) const;
  UIPlayer* FindSeatWithID(int id) const;
  UIPlayer* offlineLocalPlayer() const { return seat(0); }
  UIPlayer* networkLocalPlayer() const;
  UIDropCell* buildPileCell(int index) const;
  Node* deckParent() const { return deckParent_; }
  Node* gameSceneRoot() { return this; }
  Node* tempPileParent();
  Button* undoButton() const { return undoButton_; }
  Text* undoCostLabel() const { return _undoCostlabel; }
  Text* deckCountLabel() const { return deckRemainingLabel_; }
  EffectPlayer* buildPileAnimation() const { return buildPileAnimation_; }
  CardSelection* selection() const { return selection_.get(); }

  // ---- the pool of card views
  UICard* SpawnCard(Node* parent);
  void DespawnCard(UICard* card);
  std::size_t SpawnedCardCount();

  // ---- help while playing
  // Shows the move the computer opponent would make for the device's player: that card picked
  // (a click on the lit pile, or its number key, then plays it) and the pile lit, for
  // HINTSECONDS or until the card is played or let go. False when there is no move to show
  // (not the player's turn).
  bool ShowHint();
  void ClearHint();
  UIDropCell* hintedCell() const { return hintCell_.Get(); }
  static constexpr double HINTSECONDS = 6;

  // True when no card is moving or flipping and no seat runs a timed sequence: what a player
  // sees has come to rest.
  bool IsSettled();

 protected:
  void Start() override;
  void Update(double dt) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Subscribe();
  void Unsubscribe();
  void UpdateDeckCount(int remaining);
  void BuildTutorialCanvas();
  void FitToScene();
  // Places the seats, piles and buttons on the portrait or the landscape canvas.
  void LayOutParts(bool portrait);
  void UpdateHighlights();
  void UpdateTurnMarkers();

  Image* background_ = nullptr;
  Node* buildPilesParent_ = nullptr;
  std::array<UIDropCell*, ZindleGame::BUILDPILES> _buildPiles{};
  std::array<std::vector<UICard*>, ZindleGame::BUILDPILES> buildPileLists_;
  Node* deckParent_ = nullptr;
  Text* deckRemainingLabel_ = nullptr;
  std::array<UIPlayer*, SEATS> players_{};
  Image* _preloadBlackScreen = nullptr;
  EffectPlayer* buildPileAnimation_ = nullptr;
  Button* undoButton_ = nullptr;
  Text* _undoCostlabel = nullptr;
  Node* tutorialCanvas_ = nullptr;
  Button* skipTutButton_ = nullptr;
  std::array<Node*, TUTORIALPANELS> _tutorialScreens{};
  int shownTutorialPanel_ = -1;
  bool keepClearOfBanner_ = false;
  Vec2 laidOutFor_{-1, -1};
  int portraitParts_ = -1;  // the canvas the parts are placed for: 0 landscape, 1 portrait
  Text* deckCaption_ = nullptr;
  bool skipQuestionShown_ = false;
  Node* testGameUI_ = nullptr;
  Text* deckCountText_ = nullptr;
  Text* isMCText_ = nullptr;
  NodeHandle<> tempPileParent_;
  bool _didClearJunkCards = false;
  bool subscribed_ = false;
  SubscriptionBag events_;
  std::unique_ptr<ObjectPool<UICard>> pool_;
  std::unique_ptr<CardSelection> selection_;
  Subscription keys_;
  NodeHandle<UICard> hintCard_;
  NodeHandle<UIDropCell> hintCell_;
  double hintUntil_ = 0;
};

}  // namespace zindle
