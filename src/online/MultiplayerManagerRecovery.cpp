// The room manager's recovery of a running online game: a lost connection is retried and the
// seat rejoined, the rejoined member loads the current game from another member and the turn
// goes on; a member going to the background tells the others and hands the master role to a
// member in the foreground; a new master picks up a half-finished start or turn change.
#include <algorithm>
#include <chrono>

#include "core/Game.h"
#include "game/DialogLink.h"
#include "game/PlayerProfileCC.h"
#include "game/SceneLink.h"
#include "game/ZindleGame.h"
#include "game/VoiceSessionLink.h"
#include "game/ZindleGameManager.h"
#include "online/MultiplayerManager.h"
#include "online/NetPayload.h"
#include "online/NetPlayerPauseMessage.h"
#include "online/RoomRules.h"

namespace zindle {

namespace {
DialogLink* Dialogs() { return DialogLink::Instance(); }
ZindleGameManager* GameManagerInstance() { return ZindleGameManager::instance; }
void Toast(const std::string& text, float seconds = 2.0f) {
  if (auto* d = Dialogs()) d->ShowToastMessage(text, seconds);
}
void ShowLoading(LKeys status) {
  if (auto* d = Dialogs()) d->ShowLoadingScreen(Game::GetLocTxt(status));
}
void HideLoading() {
  if (auto* d = Dialogs()) d->HideLoadingScreen(false);
}
double SecondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
bool AtLeast(NetGameStates a, NetGameStates b) { return static_cast<int>(a) >= static_cast<int>(b); }
bool ScreenAtLeast(UIScreens s) { return static_cast<int>(Game::uiScreen) >= static_cast<int>(s); }
// How many attempts one run of retries makes, a second apart.
constexpr int kRetryAttempts = 9;
// A run of retries that started again and again (each attempt failing after it was accepted)
// gives up once the seat can no longer be there: the player time-to-live and a margin.
constexpr double kRetryMarginSeconds = 5.0;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Losing the connection

void MultiplayerManager::HandleDisconnection(DisconnectCause cause) {
  // A finished game waiting for the master's copy ends as this member has it.
  if (confirmingFinalState_) EndFinalStateCheck(nullptr);
  // The voice channel goes with the room connection; it is joined again after the rejoin.
  if (auto* voice = VoiceSessionLink::Instance()) voice->LogoutVoiceChat();
  if (!handlingReconnection_) {
    disconnectedAt_ = std::chrono::steady_clock::now();
    outageNoted_ = false;
    if (wasInRoom_) ++rejoinsTried_;  // one lost seat to win back, however many attempts it takes
  }
  reconnected_ = false;
  handlingReconnection_ = true;
  Game::rejoinedGameAfterDisconnection = false;
  if (cause == DisconnectCause::AuthenticationTicketExpired) {
    OnTryReconnect(false, cause);
    return;
  }
  if (didCallHandleReconnection_) return;
  if (Game::playMode() == PlayModes::OnlinePrivate && Game::uiScreen == UIScreens::MainMenuScreen) {
    OnTryReconnect(false, cause);
    return;
  }
  RetryForAWhile(cause);
}

void MultiplayerManager::RetryForAWhile(DisconnectCause cause) {
  if (!handlingReconnection_) return;
  didCallHandleReconnection_ = true;
  if (cause == DisconnectCause::DisconnectByClientLogic || netGameState_ == NetGameStates::None) {
    OnTryReconnect(false, cause);
    return;
  }
  // (Wall time: the service keeps the seat for the time-to-live by its own clock.)
  const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - disconnectedAt_).count();
  if (away > options_.playerTtlMs / 1000.0 + kRetryMarginSeconds) {
    OnTryReconnect(false, cause);
    return;
  }
  handlingDisconnection_ = false;
  retryCounter_ = kRetryAttempts;
  if (std::exchange(outageNoted_, true)) {
    RetryStep(cause);
    return;
  }
  ShowLoading(manualDisconnection_ ? LKeys::PLEASEWAIT : LKeys::RETRYINGCONNECTION);
  auto* manager = GameManagerInstance();
  if (Game::uiScreen == UIScreens::GameOverScreen && manager && manager->hud()) {
    manager->hud()->OnDisconnectedInGameOverScreen();
  }
  if (auto local = manager ? manager->FindPlayerWithID(Game::localPlayerID) : nullptr) {
    Game::disconnectedInMyTurn = local->isMyTurn();
    pauseTime_ = disconnectResumeTime_ = scheduler_.Now();
    local->CancelTurnTimer();
    Game::remaingTimeWhenDisconnected = local->playedCurrentTurn() ? Player::PLAYERTURNTIMER : local->remainingTime();
  }
  RetryStep(cause);
}

void MultiplayerManager::RetryStep(DisconnectCause cause) {
  if (reconnected_) {
    OnTryReconnect(true, cause);
    return;
  }
  if (retryCounter_ <= 0) {
    OnTryReconnect(false, cause);
    return;
  }
  --retryCounter_;
  Invoke("RetryForAWhile", 1.0, [this, cause] {
    if (Game::isConnectedToInternet()) {
      bool accepted = false;
      if (wasInRoom_) {
        accepted = room_.ReconnectAndRejoin();
        reconnected_ = accepted;
        Game::rejoinedGameAfterDisconnection = accepted;
      } else {
        accepted = room_.Reconnect();
        Game::rejoinedGameAfterDisconnection = false;
      }
      Game::Log(accepted ? "room service: reconnect attempt started" : "room service: reconnect attempt refused");
      if (accepted) {
        OnTryReconnect(true, cause);
        return;
      }
    }
    Invoke("RetryForAWhile", 0.0, [this, cause] { RetryStep(cause); });
  });
}

void MultiplayerManager::OnTryReconnect(bool success, DisconnectCause cause) {
  if (success) {
    didCallHandleReconnection_ = false;
    if (Game::playMode() == PlayModes::OnlinePrivate && !AtLeast(netGameState_, NetGameStates::GameStarted)) {
      if (Game::privateGameCreate && !wasInRoom_) {
        Invoke("CreatePrivateRoom", 1.0, [this] { CreatePrivateRoom(Game::totalPlayers); });
      } else if (!Game::privateGameCreate && !Game::roomName.empty() && !wasInRoom_) {
        Invoke("JoinRoom", 1.0, [this] { JoinRoom(Game::roomName); });
      }
    }
    // Everything else goes on once the rejoin completes (OnJoinedRoom).
    return;
  }

  CancelInvoke("RetryForAWhile");
  const UIScreens screen = Game::uiScreen;
  if (screen == UIScreens::PauseScreen || screen == UIScreens::GameplayScreen || screen == UIScreens::GameOverScreen) {
    Toast(Game::GetLocTxt(LKeys::CONNECTFAILED), 2.0f);
  }
  DisconnectFromRoomService();
  HideLoading();
  if (!Game::isOnlineGame()) return;
  const bool byClient = cause == DisconnectCause::DisconnectByClientLogic;
  const bool poor = cause == DisconnectCause::ExceptionOnConnect || cause == DisconnectCause::Exception ||
                    cause == DisconnectCause::ClientTimeout;
  const bool pastMenu = ScreenAtLeast(UIScreens::SettingsScreen);
  if (!byClient && pastMenu) {
    TernimateTheGame();
  } else if (poor && screen == UIScreens::MainMenuScreen) {
    Toast(Game::GetLocTxt(LKeys::POORCONNECTION), 2.0f);
    Invoke("ContinueToMainMenu", 2.0, [this] { ContinueToMainMenu(); });
  } else if (poor) {
    ShowAlert(LKeys::POORCONNECTION, [this] { ContinueToMainMenu(); });
  } else if (cause == DisconnectCause::MaxConcurrentUsersReached) {
    ShowAlert(LKeys::MAXCCUREACHED, [this] { ContinueToMainMenu(); });
  } else if (byClient && pastMenu) {
    ContinueToMainMenu();
  }
}

// ---------------------------------------------------------------------------------------------
// Back in the room

void MultiplayerManager::OnRejoinedRoom() {
  handlingReconnection_ = false;
  manualDisconnection_ = false;
  if (Game::playMode() == PlayModes::OnlinePrivate)
    if (auto* voice = VoiceSessionLink::Instance()) voice->RestartVoiceChat();
  wasInRoom_ = true;
  ++rejoinsSucceeded_;
  // Answers to questions asked before the connection went are lost: each path below asks anew
  // (members that asked this one for the game are still answered once it has its own).
  awaitingRepair_ = false;
  awaitingLatestInstance_ = false;
  askedOneMember_ = false;
  Game::Log("room service: rejoined the room as actor " + std::to_string(room_.localActorNumber()));
  UpdateCustomProperties(PLAYERWENTTOBG, Value(false));
  Toast(Game::GetLocTxt(LKeys::REJOINEDTHEGAME), 2.0f);
  const RoomState* room = room_.currentRoom();
  if (!room) return;
  // Nothing of the game is played here until the current game has arrived and loaded.
  Game::handlingDisconnectedPlayerSync = true;
  const RoomMember* master = room->MasterMember();
  if (!room_.isMasterClient() && master && MemberInBackground(*master)) {
    showingLoadingScreenAfterReconnection_ = true;
    ShowLoading(LKeys::PLEASEWAIT);
  }
  auto* manager = GameManagerInstance();
  const bool alone = room->ActiveCount() <= 1;
  auto state = GetRoomCustomProperties(NETSTATE);
  const EnumValue* e = state ? state->AsEnum() : nullptr;
  const int roomState = e ? e->value : static_cast<int>(netGameState_);
  const bool roomGameOver = roomState == static_cast<int>(NetGameStates::GameOver);

  if (room_.isMasterClient()) {
    if (roomGameOver && Game::uiScreen == UIScreens::GameplayScreen && netGameState_ == NetGameStates::GameStarted) {
      // The room's game ended while this member was away (the others saw its last move): the
      // copy here is behind and is not played on; the room goes on to its next game.
      Game::handlingDisconnectedPlayerSync = false;
      if (manager && manager->hud()) manager->hud()->ForceEndCounterDownTimerAndStartTheGame();
      return;
    }
    if (!AtLeast(netGameState_, NetGameStates::GameStarted)) {
      SwitchMasterClient();
      Invoke("AskForTheGame", 2.0, [this] { AskForTheGame(0.0); });
      return;
    }
    if (Game::uiScreen == UIScreens::GameOverScreen) {
      if (room->members.size() >= 2) SwitchMasterClient();
      if (!alone) Invoke("AskForTheGame", 1.0, [this] { AskForTheGame(0.5); });
      if (alone && Game::playMode() == PlayModes::OnlineRandom && manager && manager->hud())
        manager->hud()->ForceEndCounterDownTimerAndStartTheGame();
      Game::handlingDisconnectedPlayerSync = false;
      return;
    }
    if (const RoomMember* other = GetOtherPlayerWhoIsInForground()) {
      AskMemberForTheGame(*other);
    } else {
      GoOnFromOwnGameAsMaster();
      AnswerAskersWhileLoading();
    }
    return;
  }

  if (alone) {
    Game::handlingDisconnectedPlayerSync = false;
    return;
  }
  if (roomGameOver) {
    // The room's game ended while this member was away: on to the next one with the others.
    Game::handlingDisconnectedPlayerSync = false;
    if (manager && manager->hud()) manager->hud()->ForceEndCounterDownTimerAndStartTheGame();
  } else if (Game::uiScreen == UIScreens::GameOverScreen) {
    if (roomState == static_cast<int>(NetGameStates::GameStarted)) {
      AskForTheGame(0.5);
    } else {
      Game::handlingDisconnectedPlayerSync = false;
    }
  } else if (roomState <= static_cast<int>(NetGameStates::GameStarted)) {
    AskForTheGame(0.5);
  }
}

void MultiplayerManager::AskForTheGame(double delay) {
  auto* manager = GameManagerInstance();
  auto local = manager ? manager->FindPlayerWithID(Game::localPlayerID) : nullptr;
  if (local && local->Hand().empty()) delay = std::max(delay, 2.0);
  const int seat = local ? local->id() : -1;
  awaitingLatestInstance_ = true;
  Invoke("AskForTheGame", delay, [this, seat] {
    // The master answers; should it drop before it does, the question goes to the next one.
    const RoomState* room = room_.currentRoom();
    askedForGame_ = room ? room->masterActorNumber : -1;
    RaiseEvent(NetEvents::ON_PLAYER_RECONNECTED, Value(seat), EventReceivers::Others);
  });
}

void MultiplayerManager::AskMemberForTheGame(const RoomMember& member) {
  awaitingLatestInstance_ = true;
  askedOneMember_ = true;
  askedForGame_ = member.actorNumber;
  RaiseEventOptions to;
  to.receivers = EventReceivers::Actors;
  to.targetActors = {member.actorNumber};
  RaiseEvent(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE, Value(), to);
}

void MultiplayerManager::GoOnFromOwnGameAsMaster() {
  auto* manager = GameManagerInstance();
  const RoomState* room = room_.currentRoom();
  const bool alone = !room || room->ActiveCount() <= 1;
  if (!alone && manager && manager->gameBackup()) {
    OnReceiveLatestInstanceFromMC(manager->gameBackup(), true, [this](bool loaded) {
      if (!loaded) return;
      auto* m = GameManagerInstance();
      if (auto local = m ? m->localPlayer() : nullptr)
        RaiseEvent(NetEvents::ON_SYNC_DISCONNECTED_PLAYER, NetPayload::FromJson(local->ToJson(SerialForm::Message)),
                   EventReceivers::Others);
      Invoke("ContinueTurnAfterRejoinAsMaster", 1.0, [this] { ContinueTurnAfterRejoinAsMaster(); });
    });
  } else {
    ContinueTurnAfterRejoinAsMaster();
  }
}

const RoomMember* MultiplayerManager::AnotherMemberInTheForeground(int except) const {
  const RoomState* room = room_.currentRoom();
  if (!room) return nullptr;
  for (const auto& m : room->members) {
    if (m.isInactive || m.actorNumber == room->localActorNumber || m.actorNumber == except || MemberInBackground(m))
      continue;
    return &m;
  }
  return nullptr;
}

void MultiplayerManager::OnAskedForGameLeft(const RoomMember& member) {
  if (!awaitingLatestInstance_) return;
  if (!askedOneMember_ || !room_.isMasterClient()) {
    // The master was asked: whoever is the master now is.
    if (member.actorNumber != askedForGame_) return;
    askedOneMember_ = false;
    AskForTheGame(0.5);
    return;
  }
  // A rejoined master asked one member alone. While that one is there, it answers.
  const RoomState* room = room_.currentRoom();
  const RoomMember* asked = room ? room->Member(askedForGame_) : nullptr;
  if (asked && !asked->isInactive) return;
  if (const RoomMember* other = AnotherMemberInTheForeground(askedForGame_)) {
    AskMemberForTheGame(*other);
    return;
  }
  // Nobody to ask now: the first member back is asked (OnPlayerEnteredRoom), while any seat
  // still waits for its member.
  const bool someoneAway = room && std::any_of(room->members.begin(), room->members.end(), [&](const RoomMember& m) {
                             return m.isInactive && m.actorNumber != room->localActorNumber;
                           });
  if (someoneAway) return;
  // Nobody left to ask: the game goes on from this member's own copy.
  awaitingLatestInstance_ = false;
  askedOneMember_ = false;
  askedForGame_ = -1;
  GoOnFromOwnGameAsMaster();
  AnswerAskersWhileLoading();
}

void MultiplayerManager::AnswerAskersWhileLoading() {
  for (const int actor : std::exchange(askersWhileLoading_, {}))
    HandleRecoveryEvent(NetEvents::ON_PLAYER_RECONNECTED, Value(), actor);
}

void MultiplayerManager::ContinueTurnAfterRejoinAsMaster() {
  Game::handlingDisconnectedPlayerSync = false;
  auto* manager = GameManagerInstance();
  auto local = manager ? manager->localPlayer() : nullptr;
  if (manager && local && local->playedCurrentTurn()) {
    manager->SetNextPlayerTurnWithDelay(1.0);
  } else if (manager && local && local->isMyTurn()) {
    local->SetTurn();
  } else if (manager) {
    manager->SetNextPlayerTurnWithDelay(0.5);
  }
  HideLoading();
}

// ---------------------------------------------------------------------------------------------
// Loading the current game

void MultiplayerManager::OnReceiveLatestInstanceFromMC(std::shared_ptr<ZindleGame> game, bool reconnectedPlayer,
                                                       std::function<void(bool)> callback) {
  LoadTheLatestGameState(std::move(game), reconnectedPlayer, std::move(callback));
}

void MultiplayerManager::LoadTheLatestGameState(std::shared_ptr<ZindleGame> game, bool reconnectedPlayer,
                                                std::function<void(bool)> callback) {
  CancelInvoke("LoadTheLatestGameState");
  gameReloadActionCallback_ = std::move(callback);
  auto* manager = GameManagerInstance();
  if (!game || !manager) {
    if (gameReloadActionCallback_) gameReloadActionCallback_(false);
    ContinueToMainMenu();
    return;
  }
  // No room event is handled against a half-loaded game.
  room_.SetMessageQueueRunning(false);
  manager->DestroyGameInstance();
  manager->LoadNetworkGame(game);
  manager->LoadGameUIForNetworkPlayers();
  room_.SetMessageQueueRunning(true);
  // An empty hand in a turn under way is refilled as every draw is told: the cards come off the
  // deck's top and the others hear how many, which they give to the seat whose turn it is (so only
  // that seat draws here, and the deck itself is not sent: that would have them draw twice). A
  // turn yet to begin draws when it begins.
  if (auto local = manager->localPlayer(); local && local->Hand().empty() && local->isMyTurn() &&
                                           local->playerTurnStarted() && !local->playedCurrentTurn()) {
    if (auto cards = manager->GetCardsFromDeckForHand(ZindleGame::HANDCARDSSIZE, false)) local->AddCardsToHand(*cards, true);
  }
  reloadedDuringGame_ = true;
  // The game a rejoined member loads is under way, whatever this member last saw (one cut off on
  // the game-over screen, or before the next game reached it, had the last game's end).
  if (reconnectedPlayer) netGameState_ = NetGameStates::GameStarted;
  if (reconnectedPlayer) {
    RaisePauseMessage(false);
    RaiseEvent(NetEvents::ON_DISCONNECTED_PLAYER_LOADED_THE_LATEST_STATE, Value(true), EventReceivers::All);
  }
  if (gameReloadActionCallback_) gameReloadActionCallback_(true);
}

void MultiplayerManager::RaisePauseMessage(bool paused) {
  auto* manager = GameManagerInstance();
  auto local = manager ? manager->localPlayer() : nullptr;
  NetPlayerPauseMessage m;
  m.playerID = local ? local->id() : -1;
  m.isPaused = paused;
  m.time = SecondsSince1970();
  RaiseEvent(NetEvents::ON_PLAYER_PAUSED, NetPayload::FromJson(m.ToJson()), EventReceivers::Others);
}

// ---------------------------------------------------------------------------------------------
// The events of recovery

void MultiplayerManager::HandleRecoveryEvent(NetEvents code, const Value& content, int senderActor) {
  auto* manager = GameManagerInstance();
  auto* game = manager ? manager->gameInstance() : nullptr;
  const RoomState* room = room_.currentRoom();
  const bool fromMaster = room && senderActor == room->masterActorNumber;
  auto toSender = [senderActor] {
    RaiseEventOptions to;
    to.receivers = EventReceivers::Actors;
    to.targetActors = {senderActor};
    return to;
  };
  switch (code) {
    case NetEvents::ON_PLAYER_RECONNECTED: {
      if (!room_.isMasterClient()) {
        if (auto local = manager ? manager->localPlayer() : nullptr; local && local->isMyTurn())
          ShowLoading(LKeys::PLEASEWAIT);
        break;
      }
      if (awaitingLatestInstance_ && askedOneMember_) {
        // This master is itself waiting for the game: the asker gets it once it has come (a
        // copy sent now would be the one left behind when the connection went).
        if (std::find(askersWhileLoading_.begin(), askersWhileLoading_.end(), senderActor) == askersWhileLoading_.end())
          askersWhileLoading_.push_back(senderActor);
        break;
      }
      if (!game && !Game::loadingNextGame && Game::uiScreen == UIScreens::GameplayScreen) {
        if (sentStartGameMessage_) {
          RaiseEvent(NetEvents::ON_KICK_PLAYER, Value("Joined when creating and sharing game"), toSender());
          break;
        }
        if (manager) manager->DestroyGameInstance();
        Game::isNewGame = true;
        playerProfiles_.clear();
        playerProfiles_.push_back({room_.localActorNumber(), GetProfileCC()});
        SendStartGameMessage();
        break;
      }
      if (game) {
        // A computer seat in the middle of its turn finishes it now, so that the copy sent is
        // between two turns of that seat.
        if (auto current = game->currentPlayer();
            current && current->isAI() && current->playerTurnStarted() && !current->playedCurrentTurn()) {
          current->DropCardFromHandToDiscardPileAndEndTurn();
        }
      }
      const std::string text = game ? game->ToJson(SerialForm::Message).dump() : std::string();
      RaiseEvent(NetEvents::ON_MC_SENDS_LATEST_INSTANCE,
                 game ? NetPayload::FromJson(game->ToJson(SerialForm::Message)) : Value(), toSender());
      if (!text.empty()) {
        ShowLoading(LKeys::PLEASEWAIT);
        if (netGameState_ == NetGameStates::JoinedGame) SendStartGameMessage();
        if (auto current = game->currentPlayer(); current && current->playedCurrentTurn()) {
          manager->CancelSetNextPlayerTurnWithDelay();
          manager->SetNextPlayerTurnWithDelay(0.1);
        }
      }
      break;
    }
    case NetEvents::ON_MC_SENDS_LATEST_INSTANCE: {
      // A rejoined master takes the game only from the member it asked.
      if (askedOneMember_ && senderActor != askedForGame_) break;
      const bool askedAsMaster = std::exchange(askedOneMember_, false);
      awaitingLatestInstance_ = false;
      auto j = NetPayload::ToJson(content);
      if (!j) {
        Game::LogWarning("rejoined: no game came back");
        DisconnectFromRoomService();
        break;
      }
      std::shared_ptr<ZindleGame> latest;
      try {
        latest = ZindleGame::FromJson(*j, SerialForm::Message);
      } catch (const std::exception& e) {
        Game::LogWarning(std::string("rejoined: the game that came back is damaged: ") + e.what());
        DisconnectFromRoomService();
        break;
      }
      if (Game::uiScreen == UIScreens::GameOverScreen) {
        // The game-over screen goes: the game scene and its HUD come anew, and the game is
        // loaded into them once they are up (OnGameSceneReady).
        if (auto* scenes = SceneLink::Instance()) {
          rejoinGame_ = std::move(latest);
          scenes->LoadGameScenes();
          break;
        }
      }
      OnReceiveLatestInstanceFromMC(latest, true, nullptr);
      if (askedAsMaster) AnswerAskersWhileLoading();
      break;
    }
    case NetEvents::ON_DISCONNECTED_PLAYER_LOADED_THE_LATEST_STATE: {
      Game::handlingDisconnectedPlayerSync = false;
      if (room_.isMasterClient() && game) {
        auto current = game->currentPlayer();
        if (current) {
          if (current->playedCurrentTurn()) {
            manager->CancelSetNextPlayerTurnWithDelay();
            manager->SetNextPlayerTurnWithDelay(0.0);
          } else if (senderActor != room_.localActorNumber() || current->isAI()) {
            current->SetTurn();
          }
        }
        RaiseEvent(NetEvents::ON_MC_SENDS_CURRENT_PLAYER_DATA, Value(current ? current->id() : 0), toSender());
      }
      Invoke("HideLoadingAfterRejoin", 1.0, [] { HideLoading(); });
      break;
    }
    case NetEvents::ON_MC_SENDS_CURRENT_PLAYER_DATA: {
      if (!fromMaster) break;
      showingLoadingScreenAfterReconnection_ = false;
      HideLoading();
      auto index = content.AsInt32();
      if (!index || *index < -1 || *index > 3 || !game) break;
      if (*index >= 0) game->SetCurrentPlayerIndex(*index);
      if (auto local = manager->localPlayer(); local && local->isMyTurn() && !local->playedCurrentTurn()) {
        local->SetTurn();
      }
      Game::handlingDisconnectedPlayerSync = false;
      onRejoinedGameLoadedEvent.Raise();
      break;
    }
    case NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE: {
      // Answer the asker with this member's current game (nothing when there is none).
      // (A member whose copy differs from the seat owner's asks the same to be repaired.) A
      // rejoined master asking holds up the own turn until its game has loaded.
      if (auto local = manager ? manager->localPlayer() : nullptr; local && local->isMyTurn() && fromMaster)
        ShowLoading(LKeys::PLEASEWAIT);
      RaiseEvent(NetEvents::ON_MC_SENDS_LATEST_INSTANCE,
                 game ? NetPayload::FromJson(game->ToJson(SerialForm::Message)) : Value(), toSender());
      break;
    }
    case NetEvents::ON_SYNC_DISCONNECTED_PLAYER: {
      // A rejoined master's own seat as its restored game has it. Only the seat of the member
      // who sent it is taken, and only as that member's.
      auto j = NetPayload::ToJson(content);
      const RoomMember* sender = room ? room->Member(senderActor) : nullptr;
      if (!j || !sender || !game || senderActor == room_.localActorNumber()) break;
      PlayerPtr seat;
      try {
        seat = Player::FromJson(*j, SerialForm::Message);
      } catch (const std::exception& e) {
        Game::Log(std::string("seat of a rejoined member dropped: ") + e.what());
        break;
      }
      auto existing = seat ? game->FindPlayerWithID(seat->id()) : nullptr;
      if (!existing || existing->isAI() || existing->playerProfile().backendID() != sender->backendId ||
          seat->playerProfile().backendID() != sender->backendId) {
        Game::Log("seat of a rejoined member dropped: not the sender's");
        break;
      }
      manager->OnSyncDisconnectedPlayer(seat);
      break;
    }
    case NetEvents::ON_REOPEN_ROOM: {
      if (!fromMaster || !room) break;
      const int missing = std::max(1, Game::totalPlayers - static_cast<int>(room->members.size()));
      Game::reOpenedRoomAndWaitingForMorePlayers = true;
      if (auto* d = Dialogs()) d->ShowLoadingScreen(RoomRules::WaitingForPlayersNotice(missing, roomCode()));
      break;
    }
    case NetEvents::ON_PLAYER_PAUSED: {
      auto j = NetPayload::ToJson(content);
      if (!j) break;
      NetPlayerPauseMessage m;
      try {
        m = NetPlayerPauseMessage::FromJson(*j);
      } catch (const std::exception& e) {
        Game::LogWarning(std::string("pause message dropped: ") + e.what());
        break;
      }
      const std::string reminder = "STILLMIN" + std::to_string(senderActor);
      if (!m.isPaused) {
        // The reminder would stay silent for a player in the foreground anyway.
        if (AtLeast(netGameState_, NetGameStates::GameStarted)) CancelInvoke(reminder);
        HideLoading();
        break;
      }
      if (room_.isMasterClient() && Game::uiScreen == UIScreens::GameplayScreen && manager)
        manager->RecheckIfBuildPileCompletedWithDelay(false);
      auto seat = manager ? manager->FindPlayerWithID(m.playerID) : nullptr;
      if (!seat || senderActor == room_.localActorNumber()) break;
      const std::string name = seat->playerProfile().fullName();
      Toast(name + " " + Game::GetLocTxt(LKeys::MINIMISED), 5.0f);
      Invoke(reminder, 10.0, [this, senderActor, id = m.playerID, name] {
        const RoomState* r = room_.currentRoom();
        const RoomMember* sender = r ? r->Member(senderActor) : nullptr;
        auto* gm = GameManagerInstance();
        auto s = gm ? gm->FindPlayerWithID(id) : nullptr;
        if (sender && !sender->isInactive && MemberInBackground(*sender) && s && s->isMyTurn())
          Toast(name + " " + Game::GetLocTxt(LKeys::STILLMIN), 4.0f);
      });
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// The background and the master role

bool MultiplayerManager::MemberInBackground(const RoomMember& member) const {
  auto v = GetCustomProperties(PLAYERWENTTOBG, member);
  auto b = v ? v->AsBool() : std::nullopt;
  return b && *b;
}

const RoomMember* MultiplayerManager::GetOtherPlayerWhoIsInForground() const {
  const RoomState* room = room_.currentRoom();
  if (!room) return nullptr;
  for (const auto& m : room->members) {
    if (m.isInactive || m.actorNumber == room->localActorNumber) continue;
    return MemberInBackground(m) ? nullptr : &m;
  }
  return nullptr;
}

void MultiplayerManager::SwitchMasterClient() {
  const RoomState* room = room_.currentRoom();
  if (!room || !room_.isMasterClient()) return;
  for (const auto& m : room->members) {
    if (m.isInactive || m.actorNumber == room->masterActorNumber || MemberInBackground(m)) continue;
    if (room_.SetMasterClient(m.actorNumber)) return;
  }
}

void MultiplayerManager::OnPaused(bool pause) {
  auto* manager = GameManagerInstance();
  const bool ready = room_.isConnectedAndReady();
  auto local = manager ? manager->localPlayer() : nullptr;
  if (pause) {
    if (room_.isMasterClient() && ready && AtLeast(netGameState_, NetGameStates::GameStarted)) SwitchMasterClient();
    if (Game::uiScreen == UIScreens::GameplayScreen) {
      if (local && local->isMyTurn()) pauseTime_ = scheduler_.Now();
      if (Game::isConnectedToInternet() && AtLeast(netGameState_, NetGameStates::GameStarted))
        room_.SetKeepAliveInBackground(Game::useMultiplayerTimer ? 30.0 : 120.0);
    } else if (Game::uiScreen == UIScreens::GameOverScreen) {
      room_.SetKeepAliveInBackground(30.0);
    }
    if (ready) UpdateCustomProperties(PLAYERWENTTOBG, Value(true));
    RaisePauseMessage(true);
    return;
  }
  if (ready) UpdateCustomProperties(PLAYERWENTTOBG, Value(false));
  if (Game::uiScreen == UIScreens::GameplayScreen && netGameState_ != NetGameStates::None) {
    const int seconds = static_cast<int>(scheduler_.Now() - pauseTime_);
    if (local && seconds > 0) local->CorrectTimerAfterPause(seconds);
    pauseTime_ = scheduler_.Now();
  }
  if (ready) RaisePauseMessage(false);
}

void MultiplayerManager::HandleTurnEndedCallWhenMCSwitched() {
  if (Game::uiScreen != UIScreens::GameplayScreen && Game::uiScreen != UIScreens::GameOverScreen) return;
  auto* manager = GameManagerInstance();
  auto current = manager ? manager->currentPlayer() : nullptr;
  if (!current || current->isAI() || !current->playedCurrentTurn()) return;
  // The old master may have gone before it moved the turn on.
  manager->CancelSetNextPlayerTurnWithDelay();
  manager->SetNextPlayerTurnWithDelay(1.0);
}

void MultiplayerManager::CancelHandleTurnEndedCallWhenMCSwitched() { CancelInvoke("HandleTurnEndedCallWhenMCSwitched"); }

void MultiplayerManager::OnMasterTakeoverCheck() {
  auto* manager = GameManagerInstance();
  switch (lastReceivedEvent_) {
    case static_cast<std::uint8_t>(NetEvents::SEND_GAME_INSTANCE):
      StartTheGame();
      return;
    case static_cast<std::uint8_t>(NetEvents::SEND_PLAYER_PROFILES):
      if (manager) manager->SetNextPlayerTurnWithDelay(1.0);
      return;
    default:
      break;
  }
  if (lastReceivedEvent_ >= 2) return;
  if (Game::playMode() == PlayModes::OnlinePrivate &&
      (!AtLeast(netGameState_, NetGameStates::GameStarted) || netGameState_ == NetGameStates::GameOver)) {
    CancelInvoke("StartTheOnlinePrivateGameWithDelay");
    if (Game::loadingNextGame) {
      RestartPrivateGame();
    } else {
      playerProfiles_.clear();
      playerProfiles_.push_back({room_.localActorNumber(), GetProfileCC()});
      Invoke("SendStartGameMessage", netGameState_ == NetGameStates::GameOver ? 3.0 : 1.0,
             [this] { SendStartGameMessage(); });
    }
  } else if (Game::playMode() == PlayModes::OnlineRandom) {
    Invoke("CheckIfAnyRandomPlayerFound", 5.0, [this] { CheckIfAnyRandomPlayerFound(); });
  }
}

void MultiplayerManager::OpenRoomAndWaitAgain() {
  if (!room_.isMasterClient()) return;
  playerProfiles_.clear();
  playerProfiles_.push_back({room_.localActorNumber(), GetProfileCC()});
  room_.SetRoomOpen(true);
  room_.SetRoomVisible(false);
  Game::reOpenedRoomAndWaitingForMorePlayers = true;
  RaiseEvent(NetEvents::ON_REOPEN_ROOM, Value(), EventReceivers::All);
}

}  // namespace zindle
