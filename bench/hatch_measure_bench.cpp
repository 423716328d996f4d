// What the hatch guard and the measuring of hatches cost: the pattern-line
// estimate and the light-scale suggestion over a boundary of 10,000
// vertices with arcs, and finding the hatch under a click among 20,000
// hatches (the box filter first, then the outer loops and the inside test).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/draw/hatch_fill/hatch_fill.h"
#include "modules/geom/measure_geom/measure_geom.h"

using namespace pelmio;

namespace {

/// A wavy closed outline of 10,000 vertices, every other edge an arc.
std::vector<dxf::Vec3> wavy_boundary() {
    std::vector<dxf::Vec3> out;
    constexpr int N = 10000;
    for (int i = 0; i < N; ++i) {
        const double a = 2.0 * std::numbers::pi * i / N;
        const double r = 20000.0 + 300.0 * std::sin(a * 50.0);
        out.push_back({r * std::cos(a), r * std::sin(a), i % 2 ? 0.2 : 0.0});
    }
    return out;
}

void BM_EstimateOn10000Vertices(benchmark::State& state) {
    auto doc = dxf::new_document();
    const auto boundary = wavy_boundary();
    for (auto _ : state) benchmark::DoNotOptimize(estimate_hatch_segments(*doc, "ANSI37", 0.5, 30.0, boundary));
}
BENCHMARK(BM_EstimateOn10000Vertices)->Unit(benchmark::kMillisecond);

void BM_SuggestScaleOn10000Vertices(benchmark::State& state) {
    auto doc = dxf::new_document();
    const auto boundary = wavy_boundary();
    for (auto _ : state) benchmark::DoNotOptimize(suggest_hatch_scale(*doc, "ANSI37", 0.01, 30.0, boundary));
}
BENCHMARK(BM_SuggestScaleOn10000Vertices)->Unit(benchmark::kMillisecond);

struct ManyHatches {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    std::vector<dxf::EntityPtr> hatches;
    ManyHatches() {
        // 200 by 100 rooms of 3 by 2 m with a column each, some with arc corners.
        for (int i = 0; i < 20000; ++i) {
            const double x = (i % 200) * 3500.0, y = (i / 200) * 2500.0;
            auto h = dxf::add_hatch(doc->modelspace());
            h->add_polyline_path({{x, y, 0}, {x + 3000, y, i % 3 ? 0.0 : 0.3}, {x + 3000, y + 2000, 0}, {x, y + 2000, 0}});
            h->add_polyline_path({{x + 1000, y + 800, 0}, {x + 1400, y + 800, 0}, {x + 1400, y + 1200, 0}, {x + 1000, y + 1200, 0}});
            hatches.push_back(h);
        }
    }
};

/// The smallest hatch holding the point: what a click of the area tool looks for.
const dxf::EntityPtr* hatch_at(const ManyHatches& m, double x, double y) {
    const dxf::EntityPtr* best = nullptr;
    double best_area = 0.0;
    for (const dxf::EntityPtr& h : m.hatches) {
        const auto box = measure_geom::hatch_bbox(h);
        if (!box || x < box->xmin || x > box->xmax || y < box->ymin || y > box->ymax) continue;
        const auto shape = measure_geom::closed_shape_of(h);
        if (!shape || !measure_geom::shape_contains(*shape, x, y)) continue;
        if (!best || shape->area < best_area) best = &h, best_area = shape->area;
    }
    return best;
}

void BM_HatchUnderClickAmong20000(benchmark::State& state) {
    static const ManyHatches m;
    for (auto _ : state) benchmark::DoNotOptimize(hatch_at(m, 100 * 3500.0 + 500, 50 * 2500.0 + 500));
}
BENCHMARK(BM_HatchUnderClickAmong20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
