/*
 * Signing in runs as a chain of callbacks: Init makes a Client, SignIn asks the token source, the
 * token starts a VoiceEngine, and the engine's events lead to OnLoginResult, OnRoster or
 * OnChannelAudioLost. A new or dropped client raises attempt_, and each of those callbacks
 * compares it with the number it captured, so late answers change nothing. participants_ mirrors
 * the last roster and goes with the client. _playersData outlives the client, which is how a mute
 * carries over to a later join.
 */
#include "chat/VoiceChatManager.h"

#include <algorithm>

#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "game/DialogLink.h"
#include "game/ZindleGameManager.h"
#include "platform/MainLoop.h"
#include "platform/PreferenceStore.h"
#include "table/UIPlayer.h"

namespace zindle {

namespace {
constexpr const char* kMicConsentKey = "voiceMicConsent";
constexpr const char* kCaptureDeviceKey = "voiceCaptureDevice";
}  // namespace

VoiceChatManager::VoiceChatManager(MainLoop& loop, VoiceTokenSource& tokens, VoiceDevices devices,
                                   std::function<bool()> useVoiceChat)
    : loop_(loop),
      tokens_(tokens),
      devices_(std::move(devices)),
      useVoiceChat_(std::move(useVoiceChat)),
      _config(VoiceChatConfig::FromSettings()) {
  // Only the first manager registers itself. A second one leaves that registration alone, and the
  // destructor clears it only for the manager that holds it.
  if (!instance_) {
    instance_ = this;
    VoiceLink::SetInstance(this);
  }
}

VoiceChatManager::~VoiceChatManager() {
  *alive_ = false;
  // Stops the engine while the members its events use still exist, and makes the outstanding
  // attempt stale.
  DropClient();
  if (instance_ == this) {
    instance_ = nullptr;
    if (VoiceLink::Instance() == this) VoiceLink::SetInstance(nullptr);
  }
}

// Consent that was never stored reads as 0, so no answer counts as no.
bool VoiceChatManager::hasMicPermission() const { return PlayerPreference::Store().GetInt(kMicConsentKey, 0) == 1; }

void VoiceChatManager::SetMicPermission(bool granted) {
  PlayerPreference::Store().SetInt(kMicConsentKey, granted ? 1 : 0);
  PlayerPreference::Save();
}

std::string VoiceChatManager::captureDevice() { return PlayerPreference::Store().GetString(kCaptureDeviceKey); }

void VoiceChatManager::SetCaptureDevice(const std::string& name) {
  PlayerPreference::Store().SetString(kCaptureDeviceKey, name);
  PlayerPreference::Save();
}

void VoiceChatManager::CheckForPermission() {
  // Only a yes is stored. After a cancelled dialog hasMicPermission() is still false, so the next
  // call asks again.
  if (!voiceChatEnabled() || hasMicPermission()) return;
  DialogLink* dialogs = DialogLink::Instance();
  if (!dialogs) return;
  // On the desktop the permission is the player's consent, asked once and kept.
  dialogs->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::MICPER), Game::GetLocTxt(LKeys::ALLOW),
                Game::GetLocTxt(LKeys::CANCEL), [](bool allow, bool didCancel) {
                  if (allow && !didCancel) SetMicPermission(true);
                });
}

// ---------------------------------------------------------------------------------------------
// Sign-in

void VoiceChatManager::Init() {
  if (!voiceChatEnabled()) return;
  // The client has to exist before the login, because SignIn returns at once without one.
  SetupClient();
  LoginToVoiceService();
}

void VoiceChatManager::SetupClient() {
  DropClient();
  _client = std::make_unique<Client>();
}

// Ends the current attempt and forgets the channel. It leaves LoginState and _playersData as they
// are: callers that end a session set the state themselves, and the mute records are needed by the
// next join.
void VoiceChatManager::DropClient() {
  ++attempt_;  // answers of an earlier attempt are for nobody
  if (_client && _client->engine) _client->engine->Stop();
  _client.reset();
  channelSession_.clear();
  participants_.clear();
  _localParticipant.reset();
}

void VoiceChatManager::LoginToVoiceService() {
  if (!hasMicPermission()) {
    // No consent to record: no voice chat in this game.
    DropClient();
    return;
  }
  // Counts the retries after the first try. With 3, a relay that keeps failing is tried four
  // times: OnLoginResult signs in again while the counter reads 3, 2 and 1, and gives up at 0.
  _retryLoginAttemps = 3;
  SignIn();
}

void VoiceChatManager::SignIn() {
  if (!_client) return;
  LoginState = VoiceLoginState::LoggingIn;
  _accountId = _config._tokenIssuer + ":" + PlayerProfile::backendID() + "@" + _config._domain;
  const std::string room = Game::roomName;
  const auto address = relayOverride ? relayOverride : _config.serverURI();
  // Without a room or a relay address the attempt fails like any other. Nothing is waited for
  // here, so all the retries run within this one call, which ends logged out and without a client.
  if (room.empty() || !address) {
    OnLoginResult(false);
    return;
  }
  // Copied after DropClient has raised the counter, so the callbacks below belong to this attempt
  // alone.
  const std::uint64_t attempt = attempt_;
  std::weak_ptr<bool> alive = alive_;
  tokens_.RequestVoiceToken(room, [this, alive, attempt, room, address](std::optional<VoiceToken> token) {
    // alive comes first: attempt_ and _client are read through `this`, which must not be touched
    // once the manager is gone. The callbacks below keep the same order.
    if (alive.expired() || attempt != attempt_ || !_client) return;
    if (!token) {
      OnLoginResult(false);
      return;
    }
    VoiceEngineOptions options;
    options.relayHost = address->host;
    // The backend names the port of the relay it runs beside, unless one was given by hand.
    options.relayPort = !relayOverride && token->relayPort ? *token->relayPort : address->port;
    options.token = token->token;
    options.sessionKey = token->sessionKey;
    options.webSocketUrl = token->webSocketUrl;
    options.outgoingLossPercent = outgoingLossPercent;
    VoiceEngineEvents events;
    events.onJoined = [this, alive, attempt, room](std::uint16_t self) {
      if (alive.expired() || attempt != attempt_ || !_client) return;
      // OnRoster compares entry ids with self when it first sees a participant, so the join has to
      // be handled before the first roster for isSelf to be right.
      _client->self = self;
      channelSession_ = room;
      OnLoginResult(true);
    };
    events.onRoster = [this, alive, attempt](const std::vector<voice::RosterEntry>& roster) {
      if (alive.expired() || attempt != attempt_ || !_client) return;
      OnRoster(roster);
    };
    events.onRefused = [this, alive, attempt](voice::RefusedReason) {
      if (alive.expired() || attempt != attempt_) return;
      OnLoginResult(false);
    };
    events.onLost = [this, alive, attempt] {
      if (alive.expired() || attempt != attempt_) return;
      // Losing the relay after the join ends the session without a retry. Before the join it is
      // one more failed attempt and uses up a retry.
      if (LoginState == VoiceLoginState::LoggedIn) {
        OnChannelAudioLost();
      } else {
        OnLoginResult(false);
      }
    };
    events.onLocalSpeech = [this, alive, attempt](bool speaking, double energy) {
      if (alive.expired() || attempt != attempt_ || !_localParticipant) return;
      // While muted, the player is reported as not speaking, but the measured energy is still
      // passed on unchanged.
      if (_localParticipant->localMute) speaking = false;
      _localParticipant->speechDetected = speaking;
      _localParticipant->audioEnergy = energy;
      OnSpeechDetectedEvent.Raise(_localParticipant->accountName, channelSession_, speaking, energy);
    };
    // A missing factory gives a null device, and the engine is started all the same.
    std::unique_ptr<VoiceCapture> capture = devices_.makeCapture ? devices_.makeCapture() : nullptr;
    std::unique_ptr<VoicePlayback> playback = devices_.makePlayback ? devices_.makePlayback() : nullptr;
    // Stored in _client before Start, so that the failure path below finds the engine and
    // DropClient can stop it.
    _client->engine = std::make_unique<VoiceEngine>(
        options, std::move(capture), std::move(playback), [this](std::function<void()> fn) { loop_.Post(std::move(fn)); },
        std::move(events));
    std::string error;
    if (!_client->engine->Start(&error)) {
      Game::LogWarning("voice chat: " + error);
      OnLoginResult(false);
      // OnLoginResult may already have put a new client in place for the retry, so nothing after
      // it may use _client as if it were this attempt's.
      return;
    }
    // A device that failed is only logged; the sign-in goes on.
    if (!_client->engine->deviceError().empty()) Game::LogWarning("voice chat: " + _client->engine->deviceError());
  });
}

// Ends an attempt either way. On success the state is set before the event, so listeners already
// see isLoggedIn(). On failure it signs in again at once, with no delay, as long as retries
// remain.
void VoiceChatManager::OnLoginResult(bool success) {
  if (success) {
    LoginState = VoiceLoginState::LoggedIn;
    OnUserLoggedInEvent.Raise();
    // Joined: the members already there arrive with the channel's first roster.
    return;
  }
  // Raises attempt_ as well, so a second event from the failed engine, such as a loss after a
  // refusal, cannot use up another retry.
  DropClient();
  LoginState = VoiceLoginState::LoggedOut;
  if (_retryLoginAttemps > 0) {
    --_retryLoginAttemps;
    _client = std::make_unique<Client>();
    SignIn();
  }
}

// ---------------------------------------------------------------------------------------------
// The channel

VoicePlayerData* VoiceChatManager::FindRecord(const std::string& participantId) {
  // Looks up by the relay's id in decimal. The pointer goes into _playersData, so it must not be
  // kept across an insertion or ClearPlayerDataCache().
  for (auto& record : _playersData)
    if (record.participant && record.participant->participantId == participantId) return &record;
  return nullptr;
}

// Compares the new roster with participants_ by id. If 3 and 5 were known and the roster holds 5
// and 7, then 5 keeps its object, 7 is created or taken from its record and announced as added,
// and 3 is announced as removed. Speaking changes are reported along the way.
void VoiceChatManager::OnRoster(const std::vector<voice::RosterEntry>& roster) {
  const std::string me = PlayerProfile::backendID();
  std::vector<VoiceParticipantPtr> now;
  for (const voice::RosterEntry& entry : roster) {
    const std::string id = std::to_string(entry.id);
    VoiceParticipantPtr p;
    for (const auto& known : participants_)
      if (known->participantId == id) p = known;
    const bool isNew = !p;
    if (isNew) {
      // A record of an earlier join of the same participant keeps its participant and mute.
      if (VoicePlayerData* record = FindRecord(id); record && record->participant->accountName == entry.account) {
        p = record->participant;
      } else {
        p = std::make_shared<VoiceParticipant>();
        p->participantId = id;
        p->relayId = entry.id;
        p->accountName = entry.account;
      }
      // Set again even for a participant taken from a record, since this device's own id belongs
      // to the current join.
      p->isSelf = _client && entry.id == _client->self;
    }
    now.push_back(p);
    if (isNew) {
      // Must come before CacheAlreadyJoinedPlayers(), which hands the seats whatever is in
      // participants_.
      participants_.push_back(p);
      if (p->accountName == me) _localParticipant = p;
      if (!FindRecord(id)) {
        _playersData.push_back(VoicePlayerData{p, p->localMute});
        CacheAlreadyJoinedPlayers();
      }
      // A participant muted on this device before stays muted.
      if (const VoicePlayerData* record = FindRecord(id); record && record->isMuted && _client && _client->engine) {
        if (p == _localParticipant) {
          _client->engine->SetInputMuted(true);
        } else {
          _client->engine->SetPeerMuted(p->relayId, true);
        }
      }
      OnParticipantAddedEvent.Raise(p->accountName, channelSession_, p);
    }
    // The local player's speaking state comes from onLocalSpeech, which also respects the mute, so
    // the roster's flag for it is ignored.
    if (p != _localParticipant) {
      const bool speaking = (entry.flags & voice::kFlagSpeaking) != 0;
      // The energy is taken only when the speaking state changes or the participant is new, so it
      // is the level at that moment: 51 gives 51 / 255.0 = 0.2. A newcomer who is silent raises no
      // speech event.
      if (speaking != p->speechDetected || isNew) {
        p->speechDetected = speaking;
        p->audioEnergy = entry.energy / 255.0;
        if (!isNew || speaking) OnSpeechDetectedEvent.Raise(p->accountName, channelSession_, speaking, p->audioEnergy);
      }
    }
  }
  // Those gone from the roster.
  std::vector<VoiceParticipantPtr> gone;
  for (const auto& p : participants_)
    if (std::find(now.begin(), now.end(), p) == now.end()) gone.push_back(p);
  // Replaced before the removal events, so listeners no longer find those who left in the list.
  participants_ = std::move(now);
  for (const auto& p : gone) {
    // Once this device's own participant is off the roster the channel counts as left, and the
    // name is cleared before the removal event goes out.
    if (p == _localParticipant) {
      channelSession_.clear();
      _localParticipant.reset();
    }
    OnParticipantRemovedEvent.Raise(p->accountName, channelSession_, p);
  }
}

void VoiceChatManager::OnChannelAudioLost() {
  // The channel's audio dropped: nobody is heard speaking any more.
  for (const auto& p : participants_) {
    p->speechDetected = false;
    OnSpeechDetectedEvent.Raise(p->accountName, channelSession_, false, 0);
  }
  // Only after the events above, because this clears both the participants and the channel name
  // they carry. There is no retry from here; Init has to be called again.
  DropClient();
  LoginState = VoiceLoginState::LoggedOut;
}

// Hands each known participant to the seat showing the same account. Without a table it does
// nothing, and participants without a seat are passed over, so it can be called again once the
// seats are there.
void VoiceChatManager::CacheAlreadyJoinedPlayers() {
  auto* manager = ZindleGameManager::instance;
  TableView* table = manager ? manager->uiZindleGame() : nullptr;
  if (!table) return;
  for (const auto& p : participants_) {
    if (auto* seat = dynamic_cast<UIPlayer*>(table->FindUIPlayerWithBackendID(p->accountName)))
      seat->CacheVoicePlayer(p);
  }
}

// ---------------------------------------------------------------------------------------------
// Muting and logout

std::optional<VoicePlayerData> VoiceChatManager::GetVoicePlayerData(const std::string& participantId) const {
  // Compares with the account name, unlike FindRecord, which goes by the relay's id. The caller
  // gets a copy, so changing it mutes nobody.
  for (const auto& record : _playersData)
    if (record.participant && record.participant->accountName == participantId) return record;
  return std::nullopt;
}

// The mute is kept in three places: the engine applies it now, the participant holds it for
// onLocalSpeech, and the record restores it at the next join. Before the join there is no local
// participant and the call does nothing.
void VoiceChatManager::ToggleMuteLocalPlayer(bool mute) {
  if (!_localParticipant) return;
  if (_client && _client->engine) _client->engine->SetInputMuted(mute);
  _localParticipant->localMute = mute;
  if (VoicePlayerData* record = FindRecord(_localParticipant->participantId)) record->isMuted = mute;
}

// Without an engine the mute is still noted in the participant and its record, and OnRoster
// applies it when that participant joins again.
void VoiceChatManager::ToggleMutePlayer(const VoiceParticipantPtr& participant, int /*playerID*/, bool mute) {
  if (!participant) return;
  if (_client && _client->engine) _client->engine->SetPeerMuted(participant->relayId, mute);
  participant->localMute = mute;
  if (VoicePlayerData* record = FindRecord(participant->participantId)) record->isMuted = mute;
}

void VoiceChatManager::Logout() {
  // A sign-in still under way passes this check and is cancelled too, as DropClient makes its
  // token answer stale. A second logout returns here.
  if (!_client || LoginState == VoiceLoginState::LoggedOut || LoginState == VoiceLoginState::LoggingOut) return;
  // Raised before anything is torn down, so listeners can still read the channel and its
  // participants.
  OnUserLoggedOutEvent.Raise();
  LoginState = VoiceLoginState::LoggingOut;
  DropClient();
  LoginState = VoiceLoginState::LoggedOut;
}

}  // namespace zindle
