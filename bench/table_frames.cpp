// The real table's frames: a timed run of the `zindle` client, headless, with the computer
// playing every seat of a stock-5 game (seed 1) from the table's opening to the game-over
// screen. Reports the median, 99th percentile and longest frame; the time shown is the median.
// Its anchor is bench_engine_render (150 cards drawn synthetically) in the same `make bench` run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void BM_TableFrames_AutoplayStock5(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("zindle-frames-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string command = std::string("'") + ZINDLE_CLIENT +
                              "' --headless --autoplay --stock 5 --seed 1 --until-game-over --data-dir '" +
                              (dir / "data").string() + "' --frame-times '" + (dir / "frames.txt").string() + "'";
  std::size_t frames = 0;
  double median = 0, p99 = 0, longest = 0;
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
      state.SkipWithError("cannot start zindle");
      break;
    }
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::sscanf(line, "frames %zu median %lf p99 %lf max %lf", &frames, &median, &p99, &longest);
    }
    if (::pclose(p) != 0 || frames == 0) {
      state.SkipWithError("the game did not run to its end");
      break;
    }
    state.SetIterationTime(median / 1000.0);
  }
  std::filesystem::remove_all(dir);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = longest;
  state.counters["goal_median_ms"] = 3;
  state.counters["goal_p99_ms"] = 16;
  state.counters["goal_max_ms"] = 33;
}
BENCHMARK(BM_TableFrames_AutoplayStock5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
