// The rules engine: whole offline games between four computer seats in virtual time (games per
// second on one core), and the cost of writing and reading a whole game as JSON (save file and
// room form) and as the gzip-compressed room payload sent to the other devices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/Compression.h"
#include "core/PlayerPreference.h"
#include "game/GameAssetsReference.h"
#include "game/OfflineSimulation.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"

namespace {

using namespace zindle;

void BM_OfflineGame(benchmark::State& state) {
  auto assets = GameAssetsReference::LoadFile(GameAssetsReference::DefaultFile());
  OfflineSimulation sim(assets ? *assets : std::vector<GameAssetsReference>{});
  SimulationOptions options;
  options.stockPileCount = static_cast<int>(state.range(0));
  std::uint64_t seed = 1;
  long turns = 0, unfinished = 0;
  for (auto _ : state) {
    Random::Instance().Seed(seed++);
    const SimulationResult r = sim.PlayGame(options);
    turns += r.turns;
    unfinished += r.outcome != SimulationResult::Outcome::Won;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());  // items = games
  state.counters["turns_per_game"] = static_cast<double>(turns) / static_cast<double>(state.iterations());
  state.counters["unfinished"] = static_cast<double>(unfinished);
}
BENCHMARK(BM_OfflineGame)->ArgName("stock")->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond);

// A game some way into play: dealt with stock 30, then played for a while by the computer.
std::shared_ptr<ZindleGame> MidGame() {
  static std::shared_ptr<ZindleGame> snapshot = [] {
    std::string text;
    OfflineSimulation sim;
    SimulationOptions options;
    options.stockPileCount = 30;
    int steps = 0;
    options.afterEachStep = [&](const ZindleGame& g) {
      if (++steps == 400) text = g.ToJsonText(SerialForm::Message);
    };
    Random::Instance().Seed(2024);
    sim.PlayGame(options);
    return ZindleGame::FromJsonText(text, SerialForm::Message);
  }();
  return snapshot;
}

void BM_WriteGameJson(benchmark::State& state) {
  const auto game = MidGame();
  const auto form = state.range(0) ? SerialForm::Message : SerialForm::SaveFile;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = game->ToJsonText(form);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteGameJson)->ArgName("room_form")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadGameJson(benchmark::State& state) {
  const auto form = state.range(0) ? SerialForm::Message : SerialForm::SaveFile;
  const std::string text = MidGame()->ToJsonText(form);
  for (auto _ : state) {
    auto game = ZindleGame::FromJsonText(text, form);
    if (!game) state.SkipWithError("game not readable");
    benchmark::DoNotOptimize(game);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadGameJson)->ArgName("room_form")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WriteRoomPayload(benchmark::State& state) {
  const auto game = MidGame();
  std::size_t bytes = 0, jsonBytes = 0;
  for (auto _ : state) {
    const std::string text = game->ToJsonText(SerialForm::Message);
    auto payload = Compression::Zip(Value(text));
    jsonBytes = text.size();
    bytes = payload.size();
    benchmark::DoNotOptimize(payload);
  }
  state.counters["json_bytes"] = static_cast<double>(jsonBytes);
  state.counters["payload_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteRoomPayload)->Unit(benchmark::kMicrosecond);

void BM_ReadRoomPayload(benchmark::State& state) {
  const auto payload = Compression::Zip(Value(MidGame()->ToJsonText(SerialForm::Message)));
  for (auto _ : state) {
    auto value = Compression::Unzip(payload);
    const std::string* text = value ? value->AsText() : nullptr;
    if (!text) {
      state.SkipWithError("payload not readable");
      break;
    }
    auto game = ZindleGame::FromJsonText(*text, SerialForm::Message);
    benchmark::DoNotOptimize(game);
  }
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_ReadRoomPayload)->Unit(benchmark::kMicrosecond);

}  // namespace
