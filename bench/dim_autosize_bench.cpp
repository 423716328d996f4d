// The automatic dimension sizes on 200,000 generated entities: the inference
// with model-space dimensions, the inference that must search 2,000 scaled
// references of a 40,000-line block, the body of 400,000 boxes, and the
// known-scale rule of a drawing without a scale.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/dim_sizes_input.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "modules/geom/dim_autosize/core_extent.h"
#include "modules/geom/dim_autosize/dim_sizes.h"

namespace {

using namespace pelmio;

// Argument 1 takes the generated pick drawing and argument 0 the mixed one. The drawing, its
// extras and the extent diagonal are made before the loop, so only the inference is timed.
void BM_InferDimSizes(benchmark::State& state) {
    const bool model_dims = state.range(0) != 0;
    auto doc = model_dims ? bench::generated_pick_drawing(196000) : bench::generated_mixed_drawing(196000);
    bench::add_dim_size_extras(*doc, !model_dims);
    const auto diagonal = coord_basis::measure_extent_diagonal(*doc);
    std::string source;
    for (auto _ : state) {
        const auto hint = dim_autosize::infer_dim_sizes(doc.get(), diagonal);
        // The label reports which source gave the last hint, or "none" when the inference returned
        // nothing, so a run that found no sizes can be told from a real result.
        source = hint ? hint->source : "none";
        benchmark::DoNotOptimize(hint);
    }
    state.SetLabel(source);
    state.counters["entities"] = static_cast<double>(doc->modelspace().size());
}
BENCHMARK(BM_InferDimSizes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CoreExtent400k(benchmark::State& state) {
    // The fixed seed and the left-to-right evaluation of the braces below give the same boxes on
    // each run with the same standard library.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(0, 400000), size(0, 500);
    std::vector<dim_autosize::Box> boxes;
    for (int i = 0; i < 400000; ++i) {
        const double x = coord(rng), y = coord(rng);
        boxes.push_back({x, y, x + size(rng), y + size(rng)});
    }
    // One box without area lies far outside the rest, whose corners end by about 400,500, so the
    // input holds 400,001 boxes with a distant outlier.
    boxes.push_back({6.6e6, 6.6e6, 6.6e6, 6.6e6});
    for (auto _ : state) benchmark::DoNotOptimize(dim_autosize::core_extent(boxes));
}
BENCHMARK(BM_CoreExtent400k)->Unit(benchmark::kMillisecond);

void BM_KnownScaleWithoutScale(benchmark::State& state) {
    auto doc = bench::generated_pick_drawing(200000);
    for (auto _ : state)
        benchmark::DoNotOptimize(coord_basis::known_scale_denominator(doc.get(), "1:1", std::nullopt));
}
BENCHMARK(BM_KnownScaleWithoutScale)->Unit(benchmark::kMillisecond);

void BM_DetectCoordBasis(benchmark::State& state) {
    auto doc = bench::generated_pick_drawing(200000);
    // Measured once ahead of the loop, so the detection is timed without the cost of the extent.
    const auto diagonal = coord_basis::measure_extent_diagonal(*doc);
    for (auto _ : state) benchmark::DoNotOptimize(coord_basis::detect_coord_basis(doc.get(), diagonal));
}
BENCHMARK(BM_DetectCoordBasis)->Unit(benchmark::kMillisecond);

} // namespace
