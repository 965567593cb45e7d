/*
 * Checks that an offline game can be saved, read back and resumed, that unusable saves are
 * refused, and that the save and message forms keep their JSON layout. The fixture gives each test
 * its own folder and store and connects the store to the manager; Resume then replaces the
 * manager, so the game has to come back from the stored text. Tests usually play or arrange a
 * position, save it, sometimes edit the JSON, and compare card ids, hand sizes or whole texts with
 * what was there before. The manager holds a plain pointer to the store, so the store has to
 * outlive it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "GameTestSupport.h"
#include "game/LastMove.h"
#include "game/NetJoinGameMessage.h"
#include "platform/SaveFileStore.h"

namespace zindle::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, with no newline translation. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ordered_json iterates in insertion order, so comparing this list checks the order of the members
// as well as their presence.
std::vector<std::string> Keys(const ordered_json& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

struct SavedGame : RulesFixture {
  fs::path folder;
  std::unique_ptr<SaveFileStore> store;
  void SetUp() override {
    // The process id and the test name together keep tests that run in parallel processes out of
    // each other's folders.
    folder = fs::temp_directory_path() /
             ("zindle-rules-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run is removed before the store opens
    // it; a leftover save would break the checks that none exists.
    fs::remove_all(folder);
    store = std::make_unique<SaveFileStore>(folder);
    manager->SetSaveFileStore(store.get());
  }
  void TearDown() override {
    // The order matters: the manager goes first because it points to the store, then pending
    // writes are finished, and only then is the folder removed. A write still under way could
    // otherwise meet a folder that is being deleted.
    manager.reset();
    SaveFileStore::FlushPending();  // the last turn's save may still be on its way
    fs::remove_all(folder);
  }
  // With no seat waiting for a person, running the scheduled tasks is enough to carry the game on.
  void AllComputer() {
    for (const auto& p : game().players()) p->SetPlayerAsAI();
  }
  // Plays (every seat run by the computer) until `seat` begins its turn.
  void PlayUntilTurnOf(int s) {
    AllComputer();
    // One task runs at a time, so play stops right after the task that changed the seat. The guard
    // turns a game that never gets there into a failed assertion instead of an endless loop.
    for (int guard = 0; guard < 100000 && game().currentPlayerIndex() != s; ++guard) scheduler.RunNext();
    ASSERT_EQ(game().currentPlayerIndex(), s);
  }
  // A new scene: the manager is made again and resumes the saved game.
  void Resume() {
    // Resetting first destroys the old manager before the new one is built; assigning alone would
    // let both exist for a moment.
    manager.reset();
    manager = std::make_unique<ZindleGameManager>();
    manager->SetTableView(&table);
    manager->SetHud(&hud);
    manager->SetSaveFileStore(store.get());
    // Has to be set before loading, since seats look at it while they are set up: a resumed seat 0
    // takes its name from the preferences.
    Game::saveLoadedGame = true;
    manager->LoadOfflineGame();
  }
};

TEST_F(SavedGame, EveryOfflineTurnStartsFromASave) {
  NewOfflineGame(5);
  AllComputer();
  // Dealing alone writes nothing; the save appears once the first turn has come, within the two
  // seconds below.
  EXPECT_FALSE(store->Exists(ZindleGameManager::SAVEDGAMEKEY));
  Advance(2.0);
  EXPECT_TRUE(ZindleGameManager::HasSavedGame(*store));
  // Not while the tutorial is showing.
  store->Delete(ZindleGameManager::SAVEDGAMEKEY);
  // The earlier save has just been deleted, so a file found after the next turns would mean that
  // one of them had saved.
  Game::showingTutorial = true;
  PlayUntilTurnOf(1);
  EXPECT_FALSE(store->Exists(ZindleGameManager::SAVEDGAMEKEY));
}

TEST_F(SavedGame, WildCardKeepsItsValueOnABuildPileAndZeroInAHand) {
  ZindleGame& g = NewOfflineGame(10);
  // 0 stands for a wild card. It lands on top of six cards and so takes the value 7.
  ArrangeBuildPile(g, 2, {1, 2, 3, 4, 5, 6, 0});
  Arrange(g, seat(0), {4, 5}, {0, 3});
  const int pileWild = g.GetBuildPile(2)->back()->uniqueID();
  ASSERT_EQ(g.GetBuildPile(2)->back()->rank(), 7);
  manager->SaveOfflineGameToDisk();
  // The ids are copied out now because Resume replaces the manager, after which g must not be
  // used.
  const auto idsBefore = CardIds(g);

  Resume();
  ZindleGame& r = game();
  const CardPtr wild = r.GetBuildPile(2)->back();
  EXPECT_EQ(wild->uniqueID(), pileWild);
  // The value 7 and the wild flag are both kept, so the card still counts as wild and can go back
  // to 0 when it leaves the pile.
  EXPECT_EQ(wild->rank(), 7);
  EXPECT_TRUE(wild->isZindleCard());
  EXPECT_EQ(wild->colorCode(), 3);
  EXPECT_TRUE(seat(0).Hand()[0]->isZindleCard());
  EXPECT_EQ(seat(0).Hand()[0]->rank(), 0);
  EXPECT_EQ(CardIds(r), idsBefore);
  EXPECT_EQ(table.loaded, 1) << "the table rebuilds its piles from the model";
  // This is the count the game was dealt with, not the two cards that Arrange left on seat 0's
  // stock pile.
  EXPECT_EQ(Game::stockPileCardsCount, 10);
}

TEST_F(SavedGame, ResumesTheSavedSeatOneAndAHalfSecondsAfterLoading) {
  NewOfflineGame(10);
  PlayUntilTurnOf(2);
  // Reads the stored game into a separate object; the running game is not touched.
  const auto saved = ZindleGameManager::ReadSavedGame(*store);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->currentPlayerIndex(), 2);
  // The save is made before the seat draws, so the flag is still false and the resumed turn will
  // fill the hand.
  EXPECT_FALSE(saved->players()[2]->playerTurnStarted());
  const std::size_t handAtSave = saved->players()[2]->Hand().size();

  Resume();
  const double loadedAt = clock.Now();
  // Loading puts the index on the seat before the saved one, so that the usual change of turn
  // moves on to it: seat 2 was saved, so 1 stands here until the delay is over.
  EXPECT_EQ(game().currentPlayerIndex(), 1);
  // The two times enclose the delay: one millisecond before 1.5 seconds nothing has changed, and
  // at 1.5 it has.
  AdvanceTo(loadedAt + 1.499);
  EXPECT_EQ(game().currentPlayerIndex(), 1);
  AdvanceTo(loadedAt + 1.5);
  EXPECT_EQ(game().currentPlayerIndex(), 2);
  // A hand saved with 3 cards comes back as 5, while one that already had five or more keeps its
  // size.
  EXPECT_EQ(seat(2).Hand().size(), std::max<std::size_t>(5, handAtSave)) << "filled up to five again";
}

TEST_F(SavedGame, AStartedTurnDoesNotDrawAgainWhenResumed) {
  NewOfflineGame(10);
  PlayUntilTurnOf(2);
  // A save taken from a seat whose turn had begun (not how saves are made, but it can be read).
  auto text = game().ToJsonText(SerialForm::SaveFile);
  auto j = ordered_json::parse(text);
  // This flag says that the draw for the turn is done, so a resumed seat must not draw a second
  // time.
  j["_players"][2]["_playerTurnStarted"] = true;
  // One card fewer in the hand (it went to a discard pile).
  auto& hand = j["_players"][2]["hand"];
  ASSERT_FALSE(hand.empty());
  // The card is moved and not just dropped, because a save that lacks a card is refused as
  // damaged.
  j["_players"][2]["discardPileStackFour"].push_back(hand[0]);
  hand.erase(0);
  store->Save(ZindleGameManager::SAVEDGAMEKEY, j.dump());
  Resume();
  // Makes sure the edited save was accepted before game() is used.
  ASSERT_TRUE(manager->gameInstance());
  AdvanceTo(clock.Now() + 1.5);
  ASSERT_EQ(game().currentPlayerIndex(), 2);
  // The hand was saved one card short, so a repeated draw would show up here as a larger hand.
  EXPECT_EQ(seat(2).Hand().size(), j["_players"][2]["hand"].size());
}

TEST_F(SavedGame, AFinishedGameLeavesNothingToResume) {
  NewOfflineGame(5);
  Advance(2.0);
  ASSERT_TRUE(ZindleGameManager::HasSavedGame(*store));
  // The screen showing when the game is destroyed decides the save's fate: it is deleted on the
  // game over screen and kept on the gameplay screen.
  Game::uiScreen = UIScreens::GameOverScreen;
  manager->DestroyGameInstance();
  EXPECT_FALSE(ZindleGameManager::HasSavedGame(*store));
  // An unfinished game stays resumable when the scene is left.
  Game::uiScreen = UIScreens::GameplayScreen;
  NewOfflineGame(5);
  Advance(2.0);
  manager->DestroyGameInstance();
  EXPECT_TRUE(ZindleGameManager::HasSavedGame(*store));
}

TEST_F(SavedGame, DamagedOrForeignSavesAreNoGame) {
  ZindleGame& g = NewOfflineGame(5);
  const ordered_json good = g.ToJson(SerialForm::SaveFile);
  // Applies one change to a fresh copy of the good save, so each case differs from a readable file
  // in that one point and cases cannot affect each other.
  auto with = [&](const std::function<void(ordered_json&)>& f) {
    ordered_json j = good;
    f(j);
    return j.dump();
  };
  const std::string text = good.dump();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"truncated", text.substr(0, text.size() / 2)},
      {"binary", std::string("\x1f\x8b\x08\x00\xff\xfe", 6)},
      {"not an object", "[1,2,3]"},
      {"an online game", with([](auto& j) { j["_playMode"] = 1; })},
      {"rank out of range", with([](auto& j) { j["deck"]["_cards"][0]["_rank"] = 13; })},
      {"rank as text", with([](auto& j) { j["deck"]["_cards"][0]["_rank"] = "7"; })},
      {"a card twice", with([](auto& j) { j["deck"]["_cards"][1] = j["deck"]["_cards"][0]; })},
      {"a card missing", with([](auto& j) { j["deck"]["_cards"].erase(0); })},
      {"number card without rank", with([](auto& j) {
         // Looks for the first card that is not wild, since the case is about a number card
         // without its rank, and stops after changing that one.
         for (auto& c : j["deck"]["_cards"]) {
           if (!c["_isZindleCard"].template get<bool>()) {
             c.erase("_rank");
             break;
           }
         }
       })},
      {"seat count mismatch", with([](auto& j) { j["totalPlayersCount"] = 3; })},
      {"seat ids repeat", with([](auto& j) { j["_players"][1]["_id"] = 0; })},
      {"current seat out of range", with([](auto& j) { j["_currentPlayerIndex"] = 4; })},
      {"discard pile index out of range",
       with([](auto& j) { j["_players"][0]["hand"][0]["_discardPileIndex"] = 9; })},
      {"players not an array", with([](auto& j) { j["_players"] = 4; })},
      {"no deck", with([](auto& j) { j.erase("deck"); })},
  };
  for (const auto& [what, bytes] : cases) {
    store->Save(ZindleGameManager::SAVEDGAMEKEY, bytes);
    std::string error;
    EXPECT_EQ(ZindleGameManager::ReadSavedGame(*store, &error), nullptr) << what;
    // A refused save has to come with a reason; only for empty bytes may the message stay blank.
    EXPECT_FALSE(error.empty() && !bytes.empty()) << what;
    EXPECT_FALSE(ZindleGameManager::HasSavedGame(*store)) << what;
  }
  // Resuming a damaged save creates no game and leaves the current one alone.
  Resume();
  // The store still holds the last case, the save without a deck, and the manager is new, so null
  // shows that loading created nothing.
  EXPECT_EQ(manager->gameInstance(), nullptr);
  // Members it lacks keep their defaults: a save without the timer switch still reads.
  store->Save(ZindleGameManager::SAVEDGAMEKEY, with([](auto& j) { j.erase("_useGameTimer"); }));
  auto read = ZindleGameManager::ReadSavedGame(*store);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->useGameTimer());
}

TEST_F(SavedGame, MembersAreWrittenInDeclarationOrder) {
  // The expected member names come from a data file, one ordered list for each kind of object. A
  // member that is added, removed or moved needs the same change there.
  const auto members = ordered_json::parse(ReadFile(fs::path(ZINDLE_TEST_DATA_DIR) / "game-json-members.json"));
  auto expect = [&](const char* kind, const ordered_json& j) {
    std::vector<std::string> want;
    for (const auto& k : members.at(kind)) want.push_back(k.get<std::string>());
    EXPECT_EQ(Keys(j), want) << kind;
  };
  ZindleGame& g = NewOfflineGame(5);
  Advance(2.0);
  auto card = seat(0).Hand()[0];
  // Records the card as lying in the hand at index 0, with -1 for no discard pile, before it is
  // dropped.
  card->UpdateCard(CardDragSourceType::Hand, -1, 0);
  // The drop gives seat 0 a last move. Without one, the message would hold null there and the
  // LastMove layout could not be compared.
  seat(0).onValidDrop(CellType::BuildPile, 0, card, CardDragSourceType::Hand);
  ASSERT_TRUE(seat(0).lastMove());

  const auto save = g.ToJson(SerialForm::SaveFile);
  const auto message = g.ToJson(SerialForm::Message);
  expect("ZindleGame", save);
  expect("ZindleGame", message);
  expect("Deck", save["deck"]);
  expect("Card", save["deck"]["_cards"][0]);
  expect("PlayerProfileCC", save["_players"][0]["_playerProfile"]);
  // A seat has two lists because its forms differ: the save carries the turn timer, the message
  // the last move and the ghost flag.
  expect("Player (save file)", save["_players"][0]);
  expect("Player (message)", message["_players"][0]);
  expect("LastMove", message["_players"][0]["_lastMove"]);
  expect("Card", message["_players"][0]["_lastMove"]["card"]);
  EXPECT_TRUE(message["_players"][1]["_lastMove"].is_null()) << "no move recorded: null";
  expect("NetMoveMessage",
         NetMoveMessage(0, g.players()[0], CellType::BuildPile, 0, CardDragSourceType::Hand, card).ToJson());
  expect("NetBuildPilesSyncMessage", g.GetBuildPiles(0).ToJson());
  expect("NetJoinGameMessage", NetJoinGameMessage{7, g.players()[0]->playerProfile()}.ToJson());
  // Value kinds: enumerations and integers as numbers, flags as booleans.
  EXPECT_TRUE(save["_playMode"].is_number_integer());
  EXPECT_TRUE(save["_players"][1]["_playerType"].is_number_integer());
  EXPECT_TRUE(save["deck"]["_cards"][0]["_cardDragSourceType"].is_number_integer());
  EXPECT_TRUE(save["_players"][0]["_isAI"].is_boolean());
  EXPECT_TRUE(save["_useGameTimer"].is_boolean());
  // The text written directly is the document's text, member for member.
  EXPECT_EQ(g.ToJsonText(SerialForm::SaveFile), save.dump());
  EXPECT_EQ(g.ToJsonText(SerialForm::Message), message.dump());
}

// Names and addresses come from players: every character must come out of the direct writer as
// the document writes it, read back the same, and a name that is not UTF-8 is refused by both.
TEST_F(SavedGame, TextFormMatchesTheDocumentForAnyName) {
  ZindleGame& g = NewOfflineGame(5);
  const ordered_json base = g.ToJson(SerialForm::Message);
  for (const std::string& name : {std::string("plain"), std::string("quote \" and \\ slash"),
                                 std::string("tab\tnew\nline\x01\x1f\x7f"), std::string("Zoë 世界 🎴"),
                                 std::string("")}) {
    ordered_json j = base;
    j["_players"][1]["_playerName"] = name;
    j["_players"][1]["_playerProfile"]["_avatarURL"] = "https://example.org/" + name;
    // The name enters through the document and leaves through the direct writer, so the writer's
    // escaping is compared with the library's own.
    auto read = ZindleGame::FromJson(j, SerialForm::Message);
    const std::string text = read->ToJsonText(SerialForm::Message);
    EXPECT_EQ(text, j.dump()) << name;
    auto again = ZindleGame::FromJsonText(text, SerialForm::Message);
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(again->players()[1]->playerName(), name);
    EXPECT_EQ(again->ToJsonText(SerialForm::Message), text);
  }
  ordered_json j = base;
  // The byte C3 announces a two-byte character, but 28 is not a valid second byte, so the string
  // is not UTF-8.
  j["_players"][1]["_playerName"] = std::string("bad \xC3\x28");
  // Reading does not check the encoding, so the bad name gets this far and is refused only when
  // text is written.
  auto read = ZindleGame::FromJson(j, SerialForm::Message);
  EXPECT_THROW((void)read->ToJson(SerialForm::Message).dump(), nlohmann::json::exception);
  EXPECT_THROW((void)read->ToJsonText(SerialForm::Message), nlohmann::json::exception);
}

TEST_F(SavedGame, PlayerMessageFixtureReadsAndWritesBackUnchanged) {
  const std::string text = ReadFile(fs::path(ZINDLE_TEST_DATA_DIR) / "player-message.json");
  auto j = ordered_json::parse(text);
  auto p = Player::FromJson(j, SerialForm::Message);
  EXPECT_EQ(p->id(), 2);
  EXPECT_EQ(p->playerType(), PlayerType::Opponent);
  EXPECT_EQ(p->playerProfile().playerName(), "Rosa") << "seats show the first word of the name";
  EXPECT_EQ(p->playerProfile().fullName(), "Rosa Maria Lopez");
  EXPECT_TRUE(p->playerTurnStarted());
  ASSERT_TRUE(p->lastMove());
  EXPECT_EQ(p->lastMove()->buildPileDropIndex, 3);
  EXPECT_EQ(p->lastMove()->card->handPileIndex(), 2);
  EXPECT_EQ(p->DiscardPileStackOne().at(0)->deckID(), 1);
  // Comparing with the parsed document, not the file's text, ignores the file's spacing but still
  // checks member order and values.
  EXPECT_EQ(p->ToJson(SerialForm::Message).dump(), j.dump());
  // The save form of the same seat: a timer, no move and no ghost flag.
  const auto save = p->ToJson(SerialForm::SaveFile);
  EXPECT_TRUE(save.contains("turnTimer"));
  EXPECT_FALSE(save.contains("_lastMove"));
  EXPECT_FALSE(save.contains("_lastGamesGhost"));
  EXPECT_FALSE(p->ToJson(SerialForm::Message).contains("turnTimer"));
}

TEST_F(SavedGame, OnlineBackupRoundTripsThroughTheMessageForm) {
  ZindleGame& g = NewOfflineGame(5);
  EXPECT_EQ(manager->gameBackup(), nullptr);
  manager->BackupOnlineGame();
  EXPECT_TRUE(manager->gameBackupText().empty()) << "offline: no backup";
  // Only the mode changes and the game stays the same, so the second call shows that the mode
  // decides whether a backup is written.
  Game::SetGameMode(PlayModes::OnlinePrivate);
  manager->BackupOnlineGame();
  auto backup = manager->gameBackup();
  ASSERT_TRUE(backup);
  EXPECT_EQ(CardIds(*backup), CardIds(g));
  EXPECT_EQ(backup->ToJsonText(SerialForm::Message), g.ToJsonText(SerialForm::Message));
}

}  // namespace
}  // namespace zindle::testing
