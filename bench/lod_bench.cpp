// The rendering-weight estimate that decides between the light and the
// large-drawing road: 250,000 mixed entities (lines, dashed lines, arcs,
// polylines, texts, nested inserts). It runs on every open and every change of
// the entity count, so it must stay well under a tenth of a second. The
// _Mixed case estimates the drawing with the mix of real files
// (bench/mixed_drawing.h).
#include <benchmark/benchmark.h>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "dxf/document/document.h"
#include "render/lod.h"

namespace {

void estimate_weight(benchmark::State& state, const pelmio::dxf::Document& doc) {
    const pelmio::dxf::LayoutPtr model = doc.layouts().modelspace();
    long long weight = 0;
    for (auto _ : state) {
        weight = pelmio::estimate_line_count(*model);
        benchmark::DoNotOptimize(weight);
    }
    state.counters["weight"] = static_cast<double>(weight);
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_EstimateLineCount(benchmark::State& state) {
    estimate_weight(state, *pelmio::bench::generated_mixed_drawing(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EstimateLineCount)->Arg(250000)->Unit(benchmark::kMillisecond);

void BM_EstimateLineCount_Mixed(benchmark::State& state) {
    estimate_weight(state, *pelmio::bench::mixed_drawing(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EstimateLineCount_Mixed)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
