// The integer region: adding 200 random rectangles and coalescing them.
//   scripts/bench.sh RegionBench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Utilities/Graphics/RectRegion.h"

namespace {

// Uses a fixed seed, so every run and both benchmarks get the same 200 rectangles. Corners fall in
// 0..1000 and each side spans 1..120, so every rectangle has a positive width and height.
std::vector<VN::EdgeRect> RandomRects() {
  std::mt19937 random(200);
  std::uniform_int_distribution<LONG> coordinate(0, 1000);
  std::uniform_int_distribution<LONG> extent(1, 120);
  std::vector<VN::EdgeRect> rects;
  for (int i = 0; i < 200; ++i) {
    const LONG x = coordinate(random), y = coordinate(random);
    rects.push_back(VN::EdgeRect{x, y, x + extent(random), y + extent(random)});
  }
  return rects;
}

void RegionAddRects(benchmark::State &state) {
  // The rectangles are made before the timed loop, so only the region work is measured.
  const std::vector<VN::EdgeRect> rects = RandomRects();
  for (auto _ : state) {
    // A new region in each iteration means every pass starts empty.
    VN::RectRegion region;
    for (const VN::EdgeRect &r : rects) region.AddRect(r);
    // DoNotOptimize on the count keeps the compiler from dropping the insertions as unused.
    benchmark::DoNotOptimize(region.GetCount());
  }
}
BENCHMARK(RegionAddRects)->Unit(benchmark::kMicrosecond);

void RegionAddRectsAndCoalesce(benchmark::State &state) {
  const std::vector<VN::EdgeRect> rects = RandomRects();
  for (auto _ : state) {
    VN::RectRegion region;
    for (const VN::EdgeRect &r : rects) region.AddRect(r);
    region.Coalesce();
    // The counter is overwritten in each iteration, so the report shows the count from the last
    // pass.
    state.counters["rects"] = region.GetCount();
  }
}
BENCHMARK(RegionAddRectsAndCoalesce)->Unit(benchmark::kMicrosecond);

}  // namespace
