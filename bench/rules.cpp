// The rules engine: whole offline games between four computer seats in virtual time (games per
// second on one core), and the cost of writing and reading a whole game as JSON (save file and
// room form) and as the gzip-compressed room payload sent to the other devices.
//
// Anchors printed beside the figures: for the payload round trip, CPython's json + zlib at level
// 9 on the same game text, measured in the same run when python3 is there; for games per second,
// fixed outside figures (random rollouts of other game engines on one core) as reference text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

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

// The whole trip of the heavy room payload: the game written as JSON, gzipped, gunzipped on the
// other device and read back into a game.
void BM_RoomPayloadRoundTrip(benchmark::State& state) {
  const auto game = MidGame();
  std::size_t bytes = 0, jsonBytes = 0;
  for (auto _ : state) {
    const std::string text = game->ToJsonText(SerialForm::Message);
    const auto payload = Compression::Zip(Value(text));
    auto value = Compression::Unzip(payload);
    const std::string* back = value ? value->AsText() : nullptr;
    if (!back) {
      state.SkipWithError("payload not readable");
      break;
    }
    auto read = ZindleGame::FromJsonText(*back, SerialForm::Message);
    if (!read) state.SkipWithError("game not readable");
    benchmark::DoNotOptimize(read);
    jsonBytes = text.size();
    bytes = payload.size();
  }
  state.counters["json_bytes"] = static_cast<double>(jsonBytes);
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.counters["goal_us"] = 1000;
  state.counters["goal_bytes"] = 3 * 1024;
}
BENCHMARK(BM_RoomPayloadRoundTrip)->Unit(benchmark::kMicrosecond);

// The anchor of the round trip: CPython dumping the same game (parsed once outside the timing),
// zlib level 9, decompress, json.loads; median of many trips, reported as this run's time.
void BM_RoomPayloadRoundTrip_CPythonAnchor(benchmark::State& state) {
  if (std::system("python3 -c 'import json, zlib' > /dev/null 2>&1") != 0) {
    state.SkipWithError("python3 is not installed");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("zindle-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto jsonFile = dir / "game.json";
  const auto script = dir / "anchor.py";
  std::ofstream(jsonFile) << MidGame()->ToJsonText(SerialForm::Message);
  std::ofstream(script) << R"(import json, sys, time, zlib
doc = json.loads(open(sys.argv[1]).read())
times, size = [], 0
for _ in range(300):
    t = time.perf_counter()
    text = json.dumps(doc, separators=(",", ":"), ensure_ascii=False)
    packed = zlib.compress(text.encode(), 9)
    back = json.loads(zlib.decompress(packed).decode())
    times.append(time.perf_counter() - t)
    size = len(packed)
times.sort()
print(times[len(times) // 2], size)
)";
  double seconds = 0, bytes = 0;
  const std::string command = "python3 " + script.string() + " " + jsonFile.string();
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf %lf", &seconds, &bytes) != 2) seconds = 0;
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  if (!(seconds > 0)) {
    state.SkipWithError("the CPython anchor did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.counters["payload_bytes"] = bytes;
}
BENCHMARK(BM_RoomPayloadRoundTrip_CPythonAnchor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// Printed with the results: what the games per second are held against.
const bool kRulesAnchors = [] {
  benchmark::AddCustomContext("games_per_second_goal", ">= 3000 whole games/s, stock 30, one core");
  benchmark::AddCustomContext("games_per_second_reference",
                              "random rollouts of other C++ game engines, one core: connect-four 19,596/s, chess 941/s");
  return true;
}();

}  // namespace
