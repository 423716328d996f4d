// What one click costs on the heaviest single entities: a reference to a
// block of 40,000 lines (its outline runs out of budget and the box answers)
// and a hatch whose boundary has 10,000 vertices (flattened and tested
// inside). Also the box of one block reference with and without the cache of
// block contents that a full index build shares.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/pick_geom/pick.h"

using namespace pelmio;

namespace {

struct BigBlock {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    dxf::EntityPtr ref;
    std::optional<pelmio::Box> box;
    BigBlock() {
        auto blk = doc->blocks().new_block("LINES");
        for (int i = 0; i < 40000; ++i)
            dxf::add_line(*blk, {std::fmod(i * 7.0, 1000.0), i * 0.025, 0}, {std::fmod(i * 7.0, 1000.0) + 5, i * 0.025 + 3, 0});
        ref = dxf::add_blockref(doc->modelspace(), "LINES", {100, 100, 0});
        box = entity_box(*ref);
    }
};

BigBlock& big_block() {
    static BigBlock b;
    return b;
}

void BM_PickNearBlockOf40000Lines(benchmark::State& state) {
    BigBlock& b = big_block();
    for (auto _ : state) benchmark::DoNotOptimize(pick_distance(*b.ref, 600, 600, 2.0, b.box));
}
BENCHMARK(BM_PickNearBlockOf40000Lines)->Unit(benchmark::kMicrosecond);

void BM_PickInsideHatchOf10000Vertices(benchmark::State& state) {
    auto doc = dxf::new_document();
    auto h = dxf::add_hatch(doc->modelspace());
    std::vector<dxf::Vec3> ring;
    for (int i = 0; i < 10000; ++i) {
        const double a = 2 * std::numbers::pi * i / 10000.0;
        const double r = 500 + 20 * std::sin(a * 37);
        ring.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    h->add_polyline_path(ring);
    const auto box = entity_box(*h);
    for (auto _ : state) benchmark::DoNotOptimize(pick_distance(*h, 10, 10, 2.0, box));
}
BENCHMARK(BM_PickInsideHatchOf10000Vertices)->Unit(benchmark::kMicrosecond);

void BM_BoxOfReferenceToBlockOf40000Lines(benchmark::State& state) {
    BigBlock& b = big_block();
    const bool cached = state.range(0) != 0;
    ExtentCache cache;
    for (auto _ : state) {
        if (cached) benchmark::DoNotOptimize(entity_box(*b.ref, cache));
        else benchmark::DoNotOptimize(entity_box(*b.ref));
    }
    state.SetLabel(cached ? "block contents cached" : "measured each time");
}
BENCHMARK(BM_BoxOfReferenceToBlockOf40000Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
