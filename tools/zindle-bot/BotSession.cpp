/*
 * Plays online games as one unattended player: it logs in as a guest, enters a room, plays its own
 * seat and records what happened in each game. Run builds the backend, the room client and the
 * multiplayer manager in that order, then pumps the main loop until Finish is called or the
 * wall-clock limit passes. The game's requests for dialogs, scenes and screens land on the one
 * Impl object, which answers them through the scheduler. Event handlers fill a single current
 * record, which moves to the session's finished games when the game-over screen is shown, and
 * Summary turns those into JSON.
 */
#include "BotSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "backend/BackendManager.h"
#include "backend/BackendTransport.h"
#include "backend/BackendUi.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "game/DialogLink.h"
#include "game/GameStateHash.h"
#include "game/GameViews.h"
#include "game/SceneLink.h"
#include "game/SeatMovePlanner.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "online/MultiplayerManager.h"
#include "online/NetEvents.h"
#include "online/NetPayload.h"
#include "online/OnlineMenuLink.h"
#include "online/RoomClient.h"
#include "online/RoomClientConnection.h"
#include "online/RoomRules.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/PreferenceStore.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"

namespace zindle {

namespace {

// Game time that runs `speed` times as fast as the wall clock, so that tests play minutes of
// game in seconds; every delay of the rules scales with it.
class ScaledClock final : public Clock {
 public:
  // At speed 10, a delay of 0.35 game seconds passes in 0.035 wall seconds. The limits in LogIn
  // and Run read steady_clock directly and are not scaled.
  explicit ScaledClock(double speed) : speed_(speed) {}
  double Now() const override { return steady_.Now() * speed_; }

 private:
  SteadyClock steady_;
  double speed_;
};

void Say(const std::string& line) { std::fprintf(stderr, "zindle-bot: %s\n", line.c_str()); }

// A line stamped with the wall time, so that the logs of a room's processes can be laid side by side.
void Trace(const std::string& line) {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "zindle-bot: %.3f %s\n", now, line.c_str());
}

// The web scheme is swapped for the matching socket scheme, https to wss and http to ws, and any
// other text passes unchanged. Trailing slashes go first, so that exactly one stands before
// "rooms".
std::string RoomsUrl(const std::string& server) {
  std::string url = server;
  if (url.rfind("https://", 0) == 0) {
    url = "wss://" + url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    url = "ws://" + url.substr(7);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/rooms";
}

}  // namespace

// The optional members are filled in step by step by LogIn and Run, each built from earlier ones.
// Members are destroyed in reverse order of declaration, so a new one belongs below whatever it
// refers to.
struct BotSession::Impl : DialogLink, SceneLink, OnlineMenuLink, GameHud, BackendUi {
  BotSession& self;
  const BotOptions& opt;
  ScaledClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  MainLoop loop{scheduler};
  std::optional<PreferenceStore> store;
  std::optional<PlayerPreference> prefs;
  std::optional<HttpClient> http;
  std::optional<HttpBackendTransport> transport;
  std::optional<BackendManager> backend;
  std::optional<RoomClient> client;
  std::optional<RoomClientConnection> connection;
  std::optional<MultiplayerManager> mm;
  std::unique_ptr<ZindleGameManager> gm;
  // After ties each callback to this source's token. Cancelling it in Run's shutdown drops pending
  // callbacks, which capture this and may use gm, before gm is destroyed.
  CancellationSource lifetime;
  SubscriptionBag subs;

  bool done = false;
  int exitCode = 0;
  int ownMoves = 0;
  int pileIndex = 0;
  // These three times are in game seconds, and a negative value means that the moment has not come
  // yet.
  double joinedAt = -1;
  double lastMoveAt = -1;
  double firstGameAt = -1;
  bool inBackground = false;
  BotGameResult current;
  bool gameOver = false;

  Impl(BotSession& s) : self(s), opt(s.options_), clock(std::max(s.options_.speed, 0.01)) {}

  // The first call wins, so a later consequence of the same ending cannot replace its code or
  // reason. It only sets a flag: the current frame runs on and Run's loop stops after it. Code 0
  // means played or left as asked, 2 that the session ended early and 3 a time-out; Run itself
  // returns 1 when the login or the presence connection fails.
  void Finish(int code, const std::string& why) {
    if (done) return;
    done = true;
    exitCode = code;
    self.reason_ = why;
  }
  void After(double seconds, std::function<void()> fn) { scheduler.After(seconds, std::move(fn), lifetime.Token()); }

  // ---- DialogLink: nobody reads the screen, so every dialog is answered with its first button ----
  void Record(const std::string& body) {
    self.dialogs_.push_back(body);
    Say("dialog: " + body);
    // A dialog outside any room and game is where a person would go back to the menu.
    After(0.5, [this, body] {
      // The look is taken half a game second later because the dialog's answer, scheduled with no
      // delay, may first lead into a room or game. With neither by then, the run ends with this
      // dialog's text as its reason.
      if (mm && !mm->inRoom() && !(gm && gm->gameInstance())) Finish(2, body);
    });
  }
  void Show(const std::string&, const std::string& body, const std::string&, Callback cb) override {
    Record(body);
    // The answer goes through the scheduler, so the code that opened the dialog returns before its
    // callback runs, as it would with a person at the screen.
    if (cb) After(0.0, [cb] { cb(true, false); });
  }
  void Show(const std::string&, const std::string& body, const std::string&, const std::string&, Callback cb) override {
    Record(body);
    if (cb) After(0.0, [cb] { cb(true, false); });
  }
  void ShowLoadingScreen(const std::string& status) override {
    // A status repeated while the screen is up is printed once; hiding the screen clears the
    // memory, so the same text is printed again next time.
    if (status != shownLoading) Say("loading screen: " + status);
    shownLoading = status;
  }
  std::string shownLoading;
  void HideLoadingScreen(bool) override { shownLoading.clear(); }
  void HideLoadingScreen() override { shownLoading.clear(); }
  void ShowToastMessage(const std::string& message, float) override { Say("toast: " + message); }

  // ---- BackendUi ----
  void ShowDialog(OneButtonDialog d) override {
    Record(Game::GetLocTxt(d.body));
    if (d.onOk) After(0.0, d.onOk);
  }
  void ShowDialog(TwoButtonDialog d) override {
    Record(Game::GetLocTxt(d.body));
    if (d.onAnswer) After(0.0, [f = d.onAnswer] { f(true, false); });
  }
  void ShowSplashStatus(LKeys) override {}
  void ShowLoginScreen() override {}
  void QuitApplication() override { Finish(2, "quit"); }
  void OpenURL(const std::string&) override {}

  // ---- SceneLink: the game scene is a game manager; the intro scene is the end of the run ----
  void LoadScene(std::string_view name) override {
    // The view is copied into a string because the lambda runs after the caller has returned, when
    // the viewed characters may be gone.
    const std::string scene(name);
    // Never inside the caller: it may be the game manager that is about to go.
    After(0.0, [this, scene] {
      // The old manager is destroyed before its successor is built, so two never exist side by
      // side.
      gm.reset();
      if (scene == Game::GAMESCENENAME) {
        gameOver = false;
        // A replay countdown still pending here would otherwise load yet another scene over the
        // new game.
        countdown.Cancel();
        gm = std::make_unique<ZindleGameManager>();
        gm->SetHud(this);
        Game::SetUIState(UIScreens::GameplayScreen);
        gm->Init();
        // The multiplayer manager hears of the scene only once the new game manager is stored, has
        // its HUD and is initialised.
        mm->OnGameSceneReady();
      } else {
        Game::SetUIState(UIScreens::MainMenuScreen);
        if (static_cast<int>(self.games_.size()) < opt.games) Finish(2, "back to the menu");
      }
    });
  }

  // ---- OnlineMenuLink ----
  void OnCreatePrivateRoom() override {
    self.roomCode_ = mm->roomCode();
    std::printf("room %s\n", self.roomCode_.c_str());
    // Output to a pipe is usually held in a buffer, so without the flush a process waiting for
    // this line could see it much later.
    std::fflush(stdout);
    if (!opt.codeFile.empty()) {
      // The code is written to a side file and then renamed, so that a process polling for the
      // code file does not find it half written. The inner block closes the stream, and so flushes
      // it, before the rename.
      const auto tmp = opt.codeFile.string() + ".tmp";
      {
        std::ofstream out(tmp, std::ios::trunc);
        out << self.roomCode_ << "\n";
      }
      std::error_code ec;
      std::filesystem::rename(tmp, opt.codeFile, ec);
    }
    // The creator waits for the others in the game scene.
    After(0.5, [this] { LoadScene(Game::GAMESCENENAME); });
  }
  void OnCreatePrivateRoomFailed() override { mm->CreatePrivateRoom(Game::totalPlayers); }
  void LoadLevelWithDelay() override { After(0.5, [this] { LoadScene(Game::GAMESCENENAME); }); }
  void LoadLevelWithoutDelay() override { LoadScene(Game::GAMESCENENAME); }

  // ---- GameHud ----
  void ShowGameOverScreen() override {
    // A repeated call for the same game records nothing. The flag stays set until the next game
    // scene is on its way, and meanwhile it also keeps Tick, Observe and the build-pile handler
    // away from the finished game.
    if (gameOver || !gm || !gm->gameInstance()) return;
    gameOver = true;
    const ZindleGame& game = *gm->gameInstance();
    current.hash = GameStateHash::ToText(GameStateHash::Of(game));
    std::vector<PlayerPtr> order = game.players();
    // The smallest stock pile comes first and ties go to the lower seat. With stocks of 5, 5 and 0
    // for seats 0, 1 and 2 the order is 2, 0, 1, and the printed line has the form
    // 2:a=0,0:b=5,1:c=5.
    std::stable_sort(order.begin(), order.end(), [](const PlayerPtr& a, const PlayerPtr& b) {
      if (a->StockPile().size() != b->StockPile().size()) return a->StockPile().size() < b->StockPile().size();
      return a->id() < b->id();
    });
    std::string line;
    for (const auto& p : order) {
      nlohmann::ordered_json s;
      s["seat"] = p->id();
      s["name"] = p->playerProfile().fullName();
      s["backendID"] = p->playerProfile().backendID();
      s["ai"] = p->isAI();
      s["stock"] = p->StockPile().size();
      current.standings.push_back(s);
      line += (line.empty() ? "" : ",") + std::to_string(p->id()) + ":" + p->playerProfile().fullName() + "=" +
              std::to_string(p->StockPile().size());
    }
    current.repairs = mm->repairsRequested();
    const int number = static_cast<int>(self.games_.size()) + 1;
    std::printf("game %d standings %s\n", number, line.c_str());
    std::printf("game %d hash %s moves %zu\n", number, current.hash.c_str(), current.moves.size());
    std::fflush(stdout);
    self.games_.push_back(std::move(current));
    // The moved-from record is replaced at once, because later events write into current and must
    // start from an empty one.
    current = BotGameResult();
    Game::SetUIState(UIScreens::GameOverScreen);
    StartCountdown(opt.countdownSeconds);
  }
  // The replay countdown of the game-over screen: it stops while the connection is lost and
  // is cut short (1 s) by a rejoin that finds the room's game over.
  CancellationSource countdown;
  // A cancelled source cannot be used again, hence the fresh one for each start. Cancelling first
  // leaves at most one countdown pending, and having its own source lets it stop without touching
  // the callbacks scheduled by After.
  void StartCountdown(double seconds) {
    countdown.Cancel();
    countdown = CancellationSource();
    scheduler.After(seconds, [this] { NextGameOrStop(); }, countdown.Token());
  }
  void OnDisconnectedInGameOverScreen() override {
    Trace("countdown stopped");
    countdown.Cancel();
  }
  void ForceEndCounterDownTimerAndStartTheGame() override {
    Trace("countdown cut short");
    StartCountdown(1.0);
  }

  // The key of the game in the scene (empty while a stock pile is empty or there is none).
  std::string GameKey() const {
    // The key joins the id of each seat's front stock card, for example 12.40.7. NoteGame takes a
    // changed key for a new game, so the front card has to stay in place while a game runs, with
    // cards played from the other end.
    if (!gm || !gm->gameInstance()) return {};
    std::string key;
    for (const auto& p : gm->gameInstance()->players()) {
      if (!p || p->StockPile().empty()) return {};
      key += (key.empty() ? "" : ".") + std::to_string(p->StockPile().front()->uniqueID());
    }
    return key;
  }
  // Moves and completions go to the game they happened in: a game that is not the one recorded
  // so far means the end of that one was missed (lost with the connection); it is dropped.
  void NoteGame() {
    // An empty or unchanged key changes nothing. The first key is put on the record as it stands,
    // keeping moves noted before the key was known; a different key starts a new record. Handlers
    // call this before they add to the record, so that an entry is not filed under the previous
    // game.
    const std::string key = GameKey();
    if (key.empty() || key == current.key) return;
    if (!current.key.empty()) {
      Say("a new game came before the end of the last one was seen: its " + std::to_string(current.moves.size()) +
          " moves are dropped");
      current = BotGameResult();
    }
    current.key = key;
  }
  void NextGameOrStop() {
    // The count is checked before the room, so a run that has all its games ends with 0 even if
    // the room is already gone.
    if (static_cast<int>(self.games_.size()) >= opt.games) {
      Finish(0, "played");
      return;
    }
    if (!mm->inRoom()) {
      Finish(2, "not in the room any more");
      return;
    }
    // Only a private room needs all its seats filled for a replay; a random room goes on with
    // fewer active players.
    if (Game::playMode() == PlayModes::OnlinePrivate && mm->totalActivePlayers() != Game::totalPlayers) {
      Record(Game::GetLocTxt(LKeys::OPPLEFTTHEGAME));
      Finish(2, "a player left the private room");
      return;
    }
    Game::handlingDisconnectedPlayerSync = false;
    Game::isNewGame = false;
    Game::loadingNextGame = true;
    gameOver = false;
    LoadScene(Game::GAMESCENENAME);
  }

  // ---- the bot's own seat ----
  // The moments the room was joined and a game began, looked for after every frame (the turns'
  // tick below is too coarse a clock for them: at ten times the wall clock's speed its tenth of
  // a game second is what the tests' tolerances are made of).
  void Observe() {
    const double now = scheduler.Now();
    if (joinedAt < 0 && mm && mm->netGameState() == NetGameStates::JoinedGame) {
      joinedAt = now;
      std::printf("joined room %s as actor %d\n", mm->roomCode().c_str(), mm->localPlayerID());
      std::fflush(stdout);
    }
    // The time runs from joining the room to the first frame with a game: joined at 3.0 and
    // started at 7.5 gives 4.5. Later games are measured from the same join. Without the gameOver
    // test, the finished game still in the scene would stamp the next, empty record.
    if (gm && gm->gameInstance() && !gameOver && current.startedAt < 0 && joinedAt >= 0)
      current.startedAt = now - joinedAt;
  }

  void Tick() {
    // The next tick is scheduled first, so that none of the early returns below can end the chain;
    // cancelling lifetime does.
    After(0.1, [this] { Tick(); });
    const double now = scheduler.Now();
    if (!gm || !gm->gameInstance() || gameOver) return;
    NoteGame();
    if (firstGameAt < 0) {
      firstGameAt = now;
      // The background spells are armed once, at the first game seen, and count from there in game
      // seconds. A pair of 5 and 3 goes to the background at 5 and comes back at 8.
      for (const auto& [at, seconds] : opt.background) {
        After(at, [this, d = seconds] {
          SetBackground(true);
          After(d, [this] { SetBackground(false); });
        });
      }
    }
    if (mm->netGameState() != NetGameStates::GameStarted || Game::handlingDisconnectedPlayerSync) return;
    // Nobody plays through the reconnecting screen or from the background.
    if (mm->handlingReconnection() || inBackground) return;
    if (lastMoveAt >= 0 && now - lastMoveAt < 0.35) return;
    PlayerPtr local = gm->localPlayer();
    if (!local || !local->isMyTurn() || !local->playerTurnStarted() || local->playedCurrentTurn() ||
        local->didTimeout() || local->StockPile().empty())
      return;
    const auto tops = gm->GetBuildPileTopCards();
    auto move = SeatMovePlanner::ChooseMove(*local, tops, pileIndex);
    if (!move || !move->card) return;
    const CardPtr card = move->card;
    CardDragSourceType source = CardDragSourceType::None;
    int discardIndex = -1;
    int handPosition = -1;
    // The planner's card is looked up by id to learn where it lies, since the drop has to name its
    // source. The stock pile is asked first, then the hand, then the discard piles; a card found
    // in none of them means no move in this tick.
    for (std::size_t i = 0; i < local->Hand().size(); ++i)
      if (local->Hand()[i]->uniqueID() == card->uniqueID()) handPosition = static_cast<int>(i);
    if (local->topStockPileCard() && local->topStockPileCard()->uniqueID() == card->uniqueID()) {
      source = CardDragSourceType::StockPile;
    } else if (handPosition >= 0) {
      source = CardDragSourceType::Hand;
    } else {
      for (int d = 0; d < Player::DISCARDPILES; ++d) {
        auto top = local->GetTopCardFromTheDiscardPile(d);
        if (top && top->uniqueID() == card->uniqueID()) {
          source = CardDragSourceType::DiscardPile;
          discardIndex = d;
        }
      }
    }
    if (source == CardDragSourceType::None) return;
    // The time is noted before the checks below, so a choice they refuse also waits 0.35 game
    // seconds before the next try.
    lastMoveAt = now;
    if (move->cellType == CellType::BuildPile) {
      // The same judgement as a drop on the pile.
      const CardPtr top = gm->GetTopCardFromTheBuildPile(move->cellID);
      // An empty build pile takes only a zindle card or rank 1; otherwise the top card decides.
      const bool fits = top ? card->IsValidIncrementalCard(*top) : (card->isZindleCard() || card->rank() == 1);
      if (!fits) return;
      card->UpdateCard(source, discardIndex, handPosition);
      local->onValidDrop(CellType::BuildPile, move->cellID, card, source);
    } else {
      if (source != CardDragSourceType::Hand) return;
      // Here the card is marked with where it is going, the discard pile and its cell, while the
      // drop below still names the hand as the source. In the build-pile branch both carry the
      // source.
      card->UpdateCard(CardDragSourceType::DiscardPile, move->cellID, handPosition);
      local->onValidDrop(CellType::DiscardPile, move->cellID, card, CardDragSourceType::Hand);
    }
    // Build and discard drops both count, and the total runs on across all games of the session,
    // so the two options below are not per game.
    ++ownMoves;
    if (opt.forgeHashAfterMoves >= 0 && ownMoves == opt.forgeHashAfterMoves && client) {
      // What a modified client could send: a hash of a game it does not hold.
      ordered_json forged;
      forged["playerID"] = local->id();
      forged["hash"] = "0123456789abcdef";
      const auto code = static_cast<std::uint8_t>(NetEvents::ON_GAME_STATE_HASH);
      client->RaiseEvent(code, NetPayload::Encode(code, NetPayload::FromJson(forged)), RaiseEventOptions{});
      std::printf("forged a state hash after %d moves\n", ownMoves);
      std::fflush(stdout);
    }
    if (opt.leaveAfterMoves >= 0 && ownMoves >= opt.leaveAfterMoves) {
      std::printf("left after %d moves\n", ownMoves);
      std::fflush(stdout);
      mm->LeaveRoomForGood();
      // The end is put off by half a game second so that the loop can still run frames after the
      // leave request.
      After(0.5, [this] { Finish(0, "left the room"); });
    }
  }

  // The app to the background and back, as the engine would report it.
  void SetBackground(bool paused) {
    // The main loop keeps running frames in the background; this flag only stops Tick from playing
    // the seat.
    inBackground = paused;
    std::printf("%s\n", paused ? "to the background" : "back in the foreground");
    std::fflush(stdout);
    if (gm) gm->OnApplicationPause(paused);
    if (backend) backend->OnApplicationPause(paused);
    if (mm) mm->OnPaused(paused);
  }

  // The room as this process sees it, line by line (--trace).
  void TraceRoom() {
    // The client must exist already, so Run calls this after creating it. The handlers may hold
    // the reference because the client is a member of the same object.
    RoomClient& c = *client;
    subs += c.onJoinedRoomEvent.Subscribe([&c] {
      const RoomState* r = c.currentRoom();
      if (r) Trace("joined " + r->name + " as actor " + std::to_string(r->localActorNumber) + ", master " +
                   std::to_string(r->masterActorNumber) + ", members " + std::to_string(r->members.size()));
    });
    subs += c.onMasterClientSwitchedEvent.Subscribe(
        [](const RoomMember& m) { Trace("master changed to actor " + std::to_string(m.actorNumber)); });
    subs += c.onDisconnectedEvent.Subscribe(
        [](DisconnectCause cause) { Trace("disconnected: " + std::string(ToString(cause))); });
    subs += c.onLeftRoomEvent.Subscribe([] { Trace("left the room"); });
    subs += c.onJoinRoomFailedEvent.Subscribe(
        [](RoomError, const std::string& why) { Trace("join failed: " + why); });
    subs += c.onPlayerEnteredRoomEvent.Subscribe(
        [](const RoomMember& m) { Trace("actor " + std::to_string(m.actorNumber) + " entered"); });
    subs += c.onPlayerLeftRoomEvent.Subscribe([](const RoomMember& m) {
      Trace("actor " + std::to_string(m.actorNumber) + (m.isInactive ? " became inactive" : " left for good"));
    });
    subs += c.onEventReceivedEvent.Subscribe([this](const RoomEvent& e) {
      const std::string name = std::to_string(e.code) + ":" + std::string(EnumName(static_cast<NetEvents>(e.code)));
      PlayerPtr turn = gm ? gm->currentPlayer() : nullptr;
      Trace("event " + name + " from " + std::to_string(e.senderActor) + " (turn of seat " +
            std::to_string(turn ? turn->id() : -1) + ")");
    });
  }

  // ---- set-up ----
  bool LogIn() {
    std::filesystem::create_directories(opt.dataDir);
    store.emplace(opt.dataDir / "preferences.json");
    prefs.emplace(*store);
    PlayerPreference::playerName(opt.name);
    PlayerPreference::didShowTutorial(true);
    http.emplace(loop);
    transport.emplace(*http, opt.server);
    BackendManager::Options o;
    o.dataFolder = opt.dataDir;
    backend.emplace(*transport, *this, scheduler, std::move(o));
    std::optional<bool> setup;
    subs += BackendManager::onBackendSetupCompleteEvent.Subscribe([&setup](bool ok) { setup = ok; });
    // The subscription above comes before the login, so that its completion cannot be missed.
    backend->Login(LoginType::Guest);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Run's main loop has not started yet, so the frames are pumped here to let the login make
    // progress. The limit is 20 wall seconds whatever the game speed.
    while (!setup && std::chrono::steady_clock::now() < end) {
      loop.RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A time-out, a reported failure and a success without a session ticket all count as a failed
    // login; the room service options hand out that ticket later.
    if (!setup || !*setup || backend->sessionTicket().empty()) {
      Say("the guest login failed");
      return false;
    }
    Say("logged in as " + PlayerProfile::backendID());
    std::printf("account %s\n", PlayerProfile::backendID().c_str());
    std::fflush(stdout);
    return true;
  }

  // Connects and joins the private room `code`, as the join window does.
  void JoinPrivate(const std::string& code) {
    Game::SetGameMode(PlayModes::OnlinePrivate);
    Game::isNewGame = true;
    Game::privateGameCreate = false;
    Game::roomName = code;
    // The room can be joined only after the connection reports ready, and the handler is in place
    // before Connect starts. The code is captured by value because the caller's string may be gone
    // by then.
    subs += MultiplayerManager::onConnectedToMaster.Subscribe([this, code](bool ready) {
      if (ready) {
        mm->JoinRoom(code);
      } else {
        Record(Game::GetLocTxt(LKeys::CONNECTFAILED));
        Finish(2, "connect failed");
      }
    });
    mm->Connect();
  }

  // A friend's challenge, accepted as the game-request panel's accept button does: the friend
  // is told, and its room joined.
  bool accepted = false;
  void OnChallenge(const std::string& text) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so is ignored by the next line. Only the first usable challenge is taken, as accepted is
    // never reset.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (accepted || !j.is_object() || !j.contains("roomName") || !j["roomName"].is_string()) return;
    accepted = true;
    const std::string room = j["roomName"];
    const std::string sender = j.value("senderID", std::string());
    std::printf("challenge from %s to room %s\n", j.value("senderName", std::string()).c_str(), room.c_str());
    std::fflush(stdout);
    mm->SendPrivateMessage(sender, MultiplayerManager::AnswerText(PlayerProfile::playerName(), LKeys::JOININGTHEGAME,
                                                                  "JOINGAME"));
    JoinPrivate(room);
  }

  int Run() {
    // The game state and profile are shared statics, so leftovers of an earlier session in this
    // process are cleared before anything reads them.
    Game::ResetState();
    PlayerProfile::Reset();
    GameData d = GameData::Current();
    d.gameMode = GameMode::Online;
    d.backendTitleID = opt.title;
    d.newBackendTitleID = opt.title;
    GameData::SetCurrent(d);
    Random::Instance().Seed(opt.seed ? *opt.seed : static_cast<std::uint64_t>(std::random_device{}()));

    // A code the join window would refuse never reaches the service.
    if (opt.mode == BotOptions::Mode::Join && !RoomRules::IsValidRoomCode(opt.code)) {
      Record(Game::GetLocTxt(LKeys::ENTERVALIDROOMCODE));
      // The main loop never starts on this path, so the check scheduled by Record does not run and
      // the reason is set by hand.
      self.reason_ = "invalid room code";
      return 2;
    }
    if (!LogIn()) return 1;

    RoomClient::Settings settings;
    // The region name given here must match mo.region below, which selects it.
    settings.regions = {{"local", opt.rooms.empty() ? RoomsUrl(opt.server) : opt.rooms}};
    client.emplace(loop, settings);
    connection.emplace(*client);
    MultiplayerManager::Options mo;
    // The ticket is fetched through a function, so each request reads the backend's present one
    // instead of a copy made at set-up.
    mo.ticket = [this] { return backend->sessionTicket(); };
    mo.region = "local";
    mo.gameVersion = opt.gameVersion >= 0 ? opt.gameVersion : GameData::Current().gameVersion;
    mo.playerTtlMs = opt.playerTtlMs;
    mm.emplace(*connection, scheduler, mo);
    // The manager is built on the connection, so the connection can learn of the manager only
    // afterwards, and must before the first Connect.
    connection->Attach(*mm);
    if (opt.trace) TraceRoom();
    DialogLink::SetInstance(this);
    SceneLink::SetInstance(this);
    OnlineMenuLink::SetInstance(this);
    subs += MultiplayerManager::onMoveAppliedEvent.Subscribe([this](const std::string& m) {
      NoteGame();
      current.moves.push_back(m);
    });
    subs += MultiplayerManager::onGameRepairedEvent.Subscribe([this] {
      NoteGame();
      // A reload is stored as the number of moves before it. With a card's last move at index 3, a
      // reload at 5 and the same move again at index 6, 5 lies after 3 and not after 6, so
      // MovesAppliedTwice accepts the repeat.
      current.reloads.push_back(static_cast<int>(current.moves.size()));
    });
    subs += MultiplayerManager::onRejoinedGameLoadedEvent.Subscribe([this] {
      NoteGame();
      ++current.rejoins;
      current.reloads.push_back(static_cast<int>(current.moves.size()));
      std::printf("rejoined and loaded the game\n");
      std::fflush(stdout);
    });
    subs += MultiplayerManager::onMasterClientSwitchedEvent.Subscribe([this](int actor) {
      std::printf("master is actor %d\n", actor);
      std::fflush(stdout);
    });
    // A computer seat's turn begins (after the room manager has handled the announcement).
    subs += client->onEventReceivedEvent.Subscribe([this](const RoomEvent& e) {
      if (e.code != static_cast<std::uint8_t>(NetEvents::SET_TURN)) return;
      PlayerPtr turn = gm ? gm->currentPlayer() : nullptr;
      if (!turn || !turn->isAI()) return;
      std::printf("turn of seat %d by the computer%s\n", turn->id(), mm->isMasterClient() ? " of this process" : "");
      std::fflush(stdout);
    });
    subs += ZindleGame::onBuildPileCompleteEvent.Subscribe([this](int pile) {
      // Once the game-over screen was shown, current belongs to the next game, so late completions
      // of the old one are left out.
      if (gameOver) return;
      ++current.completedPiles;
      current.completions.emplace_back(static_cast<int>(current.moves.size()), pile);
    });

    Game::useMultiplayerTimer = opt.timer;
    Game::testingGame = opt.testingGame;
    Game::SetUIState(UIScreens::MainMenuScreen);
    switch (opt.mode) {
      case BotOptions::Mode::Random:
        Game::SetGameMode(PlayModes::OnlineRandom);
        Game::isNewGame = true;
        LoadScene(Game::GAMESCENENAME);  // the game scene connects and finds a room
        break;
      case BotOptions::Mode::CreatePrivate:
        Game::SetGameMode(PlayModes::OnlinePrivate);
        Game::isNewGame = true;
        Game::privateGameCreate = true;
        // A wish for 7 players becomes 4, and 1 becomes 2.
        Game::totalPlayers = std::clamp(opt.players, 2, 4);
        Game::stockPileCardsCount = opt.stock;
        subs += MultiplayerManager::onConnectedToMaster.Subscribe([this](bool ready) {
          if (ready) {
            mm->CreatePrivateRoom(Game::totalPlayers);
          } else {
            Record(Game::GetLocTxt(LKeys::CONNECTFAILED));
            Finish(2, "connect failed");
          }
        });
        mm->Connect();
        break;
      case BotOptions::Mode::Join:
        JoinPrivate(opt.code);
        break;
      case BotOptions::Mode::AcceptChallenge:
        for (const auto& id : opt.befriend) backend->AddFriend(id);
        subs += Game::onGameRequestEvent.Subscribe([this](std::string text) { OnChallenge(text); });
        // Online at the menu, so that friends see this player and their texts arrive.
        if (!mm->ConnectForPresence()) {
          Say("the menu's connection to the room service did not start");
          return 1;
        }
        std::printf("waiting for a challenge\n");
        std::fflush(stdout);
        break;
    }
    Tick();

    // This limit is in wall seconds: 60 of them hold 600 game seconds at speed 10.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(opt.timeoutSeconds);
    while (!done && std::chrono::steady_clock::now() < end) {
      loop.RunFrame();
      Observe();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!done) Finish(3, "time-out");
    // The counters are copied into the session because Summary reads only its fields and the
    // static profile, not this object.
    self.rejoinsTried_ = mm->rejoinsTried();
    self.rejoinsSucceeded_ = mm->rejoinsSucceeded();
    // Leave cleanly and let the goodbye reach the service.
    lifetime.Cancel();
    gm.reset();
    if (mm) mm->DisconnectFromRoomService();
    const auto flush = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < flush) {
      loop.RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The links hold plain pointers to this object, so they are cleared before Run returns.
    DialogLink::SetInstance(nullptr);
    SceneLink::SetInstance(nullptr);
    OnlineMenuLink::SetInstance(nullptr);
    return exitCode;
  }
};

BotSession::BotSession(BotOptions options) : options_(std::move(options)) {}
// The destructor is defined here, where Impl is a complete type, because unique_ptr needs that to
// delete it.
BotSession::~BotSession() = default;

int BotSession::Run() {
  impl_ = std::make_unique<Impl>(*this);
  return impl_->Run();
}

// Only games that reached the game-over screen are listed; one cut off by a time-out or a lost
// room is left out. The moves, completions and reloads keep the form that BotGameJudge.h reads,
// with each completion as a pair of move count and pile.
nlohmann::ordered_json BotSession::Summary() const {
  nlohmann::ordered_json out;
  out["backendID"] = PlayerProfile::backendID();
  out["roomCode"] = roomCode_;
  out["reason"] = reason_;
  out["dialogs"] = dialogs_;
  out["rejoinsTried"] = rejoinsTried_;
  out["rejoinsSucceeded"] = rejoinsSucceeded_;
  auto games = nlohmann::ordered_json::array();
  for (const auto& g : games_) {
    nlohmann::ordered_json j;
    j["hash"] = g.hash;
    j["standings"] = g.standings;
    j["startedAt"] = g.startedAt;
    j["repairs"] = g.repairs;
    j["completedPiles"] = g.completedPiles;
    j["rejoins"] = g.rejoins;
    j["moves"] = g.moves;
    j["key"] = g.key;
    j["completions"] = g.completions;
    j["reloads"] = g.reloads;
    games.push_back(std::move(j));
  }
  out["games"] = std::move(games);
  return out;
}

}  // namespace zindle
