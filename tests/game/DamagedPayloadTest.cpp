#include <gtest/gtest.h>

#include "GameTestSupport.h"

namespace zindle::testing {
namespace {

// Room payloads and save files come from outside. Hundreds of damaged variants of a real game
// (bytes flipped, cut short, members given another kind or value) must each be refused or
// read into a game that writes back to the same text; none may crash the reader.
TEST(DamagedPayload, EveryVariantIsRefusedOrReadsBackConsistently) {
  ManualClock clock;
  Scheduler scheduler(clock);
  Scheduler::Scope scope(scheduler);
  Game::ResetState();
  PlayerPreference::didShowTutorial(true);
  Random::Instance().Seed(77);
  ZindleGame game(4, 5, PlayModes::Offline, false, 1);
  game.CreateGame();
  const ordered_json original = game.ToJson(SerialForm::Message);
  const std::string text = original.dump();

  auto& random = Random::Instance();
  const std::vector<ordered_json> replacements = {nullptr, 0, -1, 1000000, "x", true, ordered_json::array(),
                                                  ordered_json::object(), 3.5};
  int accepted = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string variant;
    if (round % 3 == 0) {
      // Bytes: flip a few, or cut the text short.
      variant = text;
      if (random.Range(0, 4) == 0) {
        variant.resize(static_cast<std::size_t>(random.Range(0, static_cast<int>(text.size()))));
      } else {
        for (int k = random.Range(1, 6); k > 0; --k) {
          const auto at = static_cast<std::size_t>(random.Range(0, static_cast<int>(variant.size())));
          variant[at] = static_cast<char>(random.Range(0, 256));
        }
      }
    } else {
      // Structure: walk down to a random member and drop it or give it another value.
      ordered_json j = original;
      ordered_json* node = &j;
      for (int depth = random.Range(1, 7); depth > 0 && (node->is_object() || node->is_array()) && !node->empty();
           --depth) {
        auto it = node->begin();
        std::advance(it, random.Range(0, static_cast<int>(node->size())));
        node = &*it;
      }
      *node = replacements[static_cast<std::size_t>(random.Range(0, static_cast<int>(replacements.size())))];
      variant = j.dump();
    }
    for (SerialForm form : {round % 2 ? SerialForm::Message : SerialForm::SaveFile}) {
      std::string error;
      auto read = ZindleGame::FromJsonText(variant, form, &error);
      // The text reader and the document reader agree on every variant.
      std::shared_ptr<ZindleGame> viaDocument;
      try {
        viaDocument = ZindleGame::FromJson(gamejson::Parse(variant), form);
      } catch (const GameJsonError&) {
      }
      ASSERT_EQ(read != nullptr, viaDocument != nullptr) << error << "\n" << variant;
      if (read) {
        EXPECT_EQ(read->ToJsonText(form), viaDocument->ToJson(form).dump());
      }
      if (!read) {
        ++refused;
        EXPECT_FALSE(error.empty());
        continue;
      }
      ++accepted;
      const std::string out = read->ToJsonText(form);
      auto again = ZindleGame::FromJsonText(out, form);
      ASSERT_TRUE(again) << "a game it wrote itself must read again";
      EXPECT_EQ(again->ToJsonText(form), out);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
  Game::ResetState();
}

}  // namespace
}  // namespace zindle::testing
