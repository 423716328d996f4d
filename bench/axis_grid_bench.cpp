// Axis detection on a large plan: the mixed drawing of real files with
// bubbles along its top edge and many short axis-like texts, 200,000
// entities in all, 20,000 of them circles and 40,000 texts.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/mixed_drawing.h"
#include "dxf/entities/factories.h"
#include "modules/annotate/axis_grid/axis_grid.h"

namespace {

using namespace pelmio;

std::unique_ptr<dxf::Document> axis_plan() {
    auto doc = bench::mixed_drawing(180000);
    dxf::BlockLayout& ms = doc->modelspace();
    // The bubbles stand above the body, whatever the mix reaches.
    const auto body = axis_grid::body_bbox(*doc);
    const double top = body ? (*body)[3] : bench::MIXED_SPAN;
    constexpr int BUBBLES = 2000;
    for (int k = 0; k < BUBBLES; ++k) {
        const double x = k * (bench::MIXED_SPAN / BUBBLES), y = top + 2000.0;
        dxf::add_circle(ms, {x, y, 0}, 350.0);
        dxf::add_text(ms, "X" + std::to_string(k % 99 + 1), {{"insert", dxf::Vec3{x - 150, y - 125, 0}}, {"height", 250.0}});
    }
    // Room numbers and marks that read like labels but stand in no circle.
    for (int k = 0; k < 20000; ++k) {
        const double x = (k * 7919) % 100000, y = (k * 104729) % 100000;
        dxf::add_text(ms, std::to_string(k % 99 + 1), {{"insert", dxf::Vec3{x, y, 0}}, {"height", 250.0}});
    }
    return doc;
}

void BM_DetectAxes200k(benchmark::State& state) {
    const auto doc = axis_plan();
    AxisGridResult last;
    for (auto _ : state) {
        last = axis_grid::detect_axes(*doc, false);
        benchmark::DoNotOptimize(last);
    }
    state.counters["entities"] = static_cast<double>(doc->modelspace().size());
    state.counters["bubbles"] = last.stats.n_bubble;
    state.counters["axes"] = static_cast<double>(last.axes_v.size() + last.axes_h.size());
}
BENCHMARK(BM_DetectAxes200k)->Unit(benchmark::kMillisecond);

} // namespace
