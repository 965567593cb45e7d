// Cost of the heavy room payloads: Zip/Unzip (tagged value, gzip level 9) and Compress/Decompress
// (raw deflate + Base64) of a 50 KB JSON text shaped like a whole game sent to the other devices.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Compression.h"

namespace {

using zindle::Compression;
using zindle::Value;

// About 50 KB of game-like JSON: cards with ids, ranks and piles, seats with profiles.
std::string GameJson() {
  std::string json = R"({"_players":[)";
  int id = 0;
  // The size is checked only before a new seat starts, so the text ends a little above 51,200
  // bytes, with its last seat whole. Each value comes from id, which makes the text the same on
  // every run and keeps the sizes comparable.
  while (json.size() < 50 * 1024) {
    json += R"({"_id":)" + std::to_string(id % 4) + R"(,"_playerProfile":{"_playerName":"Zoë Ünal )" +
            std::to_string(id) + R"(","_backendID":"B)" + std::to_string(1000 + id * 37) +
            R"(","_avatarID":)" + std::to_string(id % 12) + R"(,"_avatarURL":"","_totalCoins":)" +
            std::to_string(250 + id * 13) + R"(},"stockPile":[)";
    for (int c = 0; c < 8; ++c, ++id) {
      // id runs on across seats, so no card id repeats. Card 17, for example, gets rank 17 % 12 +
      // 1 = 6, colour 17 % 3 = 2 and true for the last flag.
      json += R"({"_uniqueID":)" + std::to_string(id) + R"(,"_rank":)" + std::to_string(id % 12 + 1) +
              R"(,"_colorCode":)" + std::to_string(id % 3) + R"(,"_isZindle":)" + (id % 17 == 0 ? "true" : "false") +
              "},";
    }
    // Every card ends in a comma; overwriting the last one closes the array and keeps the JSON
    // valid.
    json.back() = ']';
    json += "},";
  }
  json.back() = ']';
  json += "}";
  return json;
}

// Built on the first call and shared by all four benchmarks, so they work on the same bytes.
const std::string& Text() {
  static const std::string text = GameJson();
  return text;
}

void BM_Zip(benchmark::State& state) {
  const Value value(Text());
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = Compression::Zip(value);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  // Throughput counts uncompressed bytes in both directions, which lets the Zip and Unzip rates be
  // compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
  state.counters["in_bytes"] = static_cast<double>(Text().size());
  state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Zip);

void BM_Unzip(benchmark::State& state) {
  // Zipped once before the loop, so only Unzip is timed.
  const auto bytes = Compression::Zip(Value(Text()));
  for (auto _ : state) {
    auto value = Compression::Unzip(bytes);
    if (!value) state.SkipWithError(value.Error().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_Unzip);

void BM_Compress(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto packed = Compression::Compress(Text());
    size = packed.size();
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
  state.counters["in_bytes"] = static_cast<double>(Text().size());
  // Measured after Base64, which turns 3 bytes into 4 characters.
  state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Compress);

void BM_Decompress(benchmark::State& state) {
  const auto packed = Compression::Compress(Text());
  for (auto _ : state) {
    auto text = Compression::Decompress(packed);
    if (!text) state.SkipWithError(text.Error().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_Decompress);

}  // namespace
