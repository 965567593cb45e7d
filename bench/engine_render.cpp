// Frame time of a busy table through the software renderer: 150 card views (face, big and
// small rank layers, as the table builds them) with a label each, in a 1280x720 headless
// window. Reports the median and 95th percentile frame time in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/DrawnArt.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace {

using namespace zindle;

struct Table {
  ManualClock clock;
  Scheduler scheduler{clock};
  std::unique_ptr<Engine> engine;
  std::vector<Node*> cards;

  explicit Table(bool moving) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    EngineOptions o;
    o.headless = true;
    o.designWidth = 1280;
    o.designHeight = 720;
    o.clearColor = Color::Hex(0x1E5B3A);
    engine = std::make_unique<Engine>(scheduler, o);
    Node& stage = engine->Stage();
    auto* felt = stage.AddChild<Image>("Felt");
    felt->Stretch({20, 20}, {20, 20});
    felt->SetCornerRadius(40);
    felt->SetColor(Color::Hex(0x23704A));
    for (int i = 0; i < 150; ++i) {
      const int rank = i % 13;  // 0 = wild
      const int code = rank == 0 ? 3 : (rank - 1) / 4;
      auto* card = stage.AddChild<Node>("C_" + std::to_string(rank) + "_" + std::to_string(i));
      const float scale = i % 3 == 0 ? 0.5f : (i % 3 == 1 ? 0.4f : 0.3f);
      card->Place({0, 0}, {60.0f + (i % 15) * 78.0f, 70.0f + (i / 15) * 62.0f}, DrawnArt::kCardSize);
      card->SetScale(scale);
      for (ArtPtr art : {DrawnArt::CardFace(code), DrawnArt::RankBig(rank), DrawnArt::RankSmall(rank)}) {
        auto* layer = card->AddChild<Image>();
        layer->Stretch();
        layer->SetArt(art);
      }
      auto* label = card->AddChild<Text>("Label", "Seat " + std::to_string(i % 4 + 1), 30);
      label->Place({0.5f, 0}, {0, 24}, {180, 40});
      label->SetColor(Color::Hex(0x303030));
      cards.push_back(card);
    }
    if (moving) {
      // A third of the cards fly back and forth all the time, as dealt and played cards do.
      for (std::size_t i = 0; i < cards.size(); i += 3) {
        Tweens::AnchoredPosition(cards[i], cards[i]->AnchoredPosition() + Vec2{120, 40}, 0.8)
            .SetEase(Ease::InOutQuad)
            .SetLoops(-1, LoopType::PingPong);
      }
    }
    engine->Step(0.1);  // warm the art and text caches
  }
};

void Report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void BM_StaticTable(benchmark::State& state) {
  Table table(false);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    table.engine->Frame(1.0 / 30);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Report(state, ms);
}
BENCHMARK(BM_StaticTable)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_MovingTable(benchmark::State& state) {
  Table table(true);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    table.scheduler.AdvanceBy(1.0 / 30);
    table.engine->Frame(1.0 / 30);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Report(state, ms);
}
BENCHMARK(BM_MovingTable)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
