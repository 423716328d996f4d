// The envelope clean-up on a window full of wall crossings: a grid of double
// walls 150 thick on a 3 m pitch, each face drawn as one line per bay, as a
// drafter's walls come in. The window holds the whole grid, the worst case a
// user's window can give below the refusal limit. With door openings in
// every bay nothing merges and every pair step sees all the lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "modules/edit/envelope/envelope.h"

namespace envelope_bench {

using namespace pelmio::envelope;

constexpr double PITCH = 3000.0, WALL = 150.0;

/// Four times k² segments: k walls each way, two faces, k bays per face;
/// with door openings the bays do not touch, so nothing merges.
std::vector<KeyedSegment> wall_grid(int k, bool doors) {
    std::vector<KeyedSegment> segs;
    Source src = 0;
    for (int w = 0; w < k; ++w)
        for (double face : {0.0, WALL})
            for (int bay = 0; bay < k; ++bay) {
                const double c = w * PITCH + face, s0 = bay * PITCH - 500.0, s1 = (bay + 1) * PITCH - (doors ? 1400.0 : 500.0);
                segs.push_back({{s0, c}, {s1, c}, src++, {}});
                segs.push_back({{c, s0}, {c, s1}, src++, {}});
            }
    return segs;
}

void BM_Envelope(benchmark::State& state) {
    const int k = static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0)) / 4.0)));
    const std::vector<KeyedSegment> segs = wall_grid(k, state.range(1) != 0);
    const double far = k * PITCH;
    for (auto _ : state) benchmark::DoNotOptimize(envelope(segs, {-200.0, -200.0, far, far}, 1000.0));
    state.counters["segments"] = static_cast<double>(segs.size());
}
BENCHMARK(BM_Envelope)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"segments", "doors"})->Unit(benchmark::kMillisecond);

} // namespace envelope_bench

BENCHMARK_MAIN();
