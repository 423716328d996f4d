// The spatial index over generated drawings: the full build (per 200,000
// entities, on one, two and all threads; of the drawing the editor is timed
// opening, as read from its file, on all threads), 200,000 references to one block, a
// pick query at a 20-pixel threshold zoomed out and in, updates of 1 and 1,000
// entities and of half a drawing, and the index's own memory per entity.
// The _Mixed cases do the same on the drawing with the mix of real files
// (bench/mixed_drawing.h), whose long lines and rotated references cross
// many cells.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <random>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "dxf/document/loader.h"
#include "modules/spatial_index/spatial_index.h"

namespace {

using namespace pelmio;

/// One drawing per generator and size, made once for every benchmark.
const dxf::Document& mixed(int count) {
    static std::map<int, std::unique_ptr<dxf::Document>> made;
    auto& doc = made[count];
    if (!doc) doc = bench::generated_pick_drawing(count);
    return *doc;
}

const dxf::Document& one_block_refs(int count) {
    static std::map<int, std::unique_ptr<dxf::Document>> made;
    auto& doc = made[count];
    if (!doc) {
        doc = dxf::new_document();
        auto block = doc->blocks().new_block("柱");
        for (int i = 0; i < 40; ++i) dxf::add_line(*block, {double(i), 0, 0}, {double(i), 300, 0});
        dxf::add_circle(*block, {20, 150, 0}, 100);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> coord(0, 100000);
        for (int i = 0; i < count; ++i) dxf::add_blockref(doc->modelspace(), "柱", {coord(rng), coord(rng), 0});
    }
    return *doc;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

/// Reports the time per 200,000 model-space entities beside the time per build.
void per_200k(benchmark::State& state, std::size_t entities) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entities));
    state.counters["s_per_200k"] = benchmark::Counter(static_cast<double>(state.iterations() * entities) / 200000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void build(benchmark::State& state, const dxf::Document& doc, unsigned threads) {
    for (auto _ : state) {
        SpatialIndex index;
        index.build_from_doc(doc, {}, threads);
        benchmark::DoNotOptimize(index.entity_count());
    }
    per_200k(state, doc.modelspace().size());
}

void BM_BuildMixed(benchmark::State& state) {
    build(state, mixed(static_cast<int>(state.range(0))), static_cast<unsigned>(state.range(1)));
}
BENCHMARK(BM_BuildMixed)
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Args({200000, 0})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

/// The drawing bench/first_frame.sh opens, as the reader makes it from its file.
const dxf::Document& opened(int count) {
    static std::map<int, std::unique_ptr<dxf::Document>> made;
    auto& doc = made[count];
    if (!doc) doc = dxf::read_bytes(bench::generated_drawing_bytes(count, dxf::R2010));
    return *doc;
}

/// The build an open makes after the read: every thread of the machine.
void BM_BuildOpened(benchmark::State& state) { build(state, opened(static_cast<int>(state.range(0))), 0); }
BENCHMARK(BM_BuildOpened)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildOneBlockRefs(benchmark::State& state) {
    build(state, one_block_refs(static_cast<int>(state.range(0))), 2);
}
BENCHMARK(BM_BuildOneBlockRefs)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

/// Filing alone: the boxes of the mixed drawing measured beforehand, then
/// inserted one by one in model-space order.
void BM_FileMeasuredBoxes(benchmark::State& state) {
    const dxf::Document& doc = mixed(static_cast<int>(state.range(0)));
    std::vector<std::pair<dxf::EntityPtr, Box>> boxed;
    for (const dxf::EntityPtr& e : doc.modelspace())
        if (std::optional<Box> b = _entity_bbox(*e)) boxed.emplace_back(e, *b);
    for (auto _ : state) {
        SpatialIndex index(500.0);
        for (const auto& [e, box] : boxed) index.insert(e, box);
        benchmark::DoNotOptimize(index.entity_count());
    }
    per_200k(state, boxed.size());
}
BENCHMARK(BM_FileMeasuredBoxes)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The build an open makes of the drawing with the mix of real files.
void BM_Build_Mixed(benchmark::State& state) {
    build(state, bench::shared_mixed_drawing(static_cast<int>(state.range(0))), 0);
}
BENCHMARK(BM_Build_Mixed)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The index of a drawing, built once per drawing.
SpatialIndex& built_index(const dxf::Document& doc) {
    static std::map<const dxf::Document*, std::unique_ptr<SpatialIndex>> made;
    auto& index = made[&doc];
    if (!index) {
        index = std::make_unique<SpatialIndex>();
        index->build_from_doc(doc, {}, 2);
    }
    return *index;
}

SpatialIndex& mixed_index(int count) { return built_index(mixed(count)); }

/// query_point at random places with the pick threshold of 20 pixels on a
/// 1600-pixel-wide canvas that shows the whole drawing magnified `range(1)` times.
void query_point(benchmark::State& state, SpatialIndex& index) {
    const Box extent = *index.robust_extent();
    const double units_per_pixel = (extent.xmax - extent.xmin) / 1600.0 / static_cast<double>(state.range(1));
    const double radius = 20 * units_per_pixel;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> ux(extent.xmin, extent.xmax), uy(extent.ymin, extent.ymax);
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<dxf::EntityPtr> near = index.query_point(ux(rng), uy(rng), radius);
        found += near.size();
        benchmark::DoNotOptimize(near.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

void BM_QueryPoint(benchmark::State& state) { query_point(state, mixed_index(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_QueryPoint)->Args({1000000, 1})->Args({1000000, 100})->Unit(benchmark::kMicrosecond);

void BM_QueryPoint_Mixed(benchmark::State& state) {
    query_point(state, built_index(bench::shared_mixed_drawing(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_QueryPoint_Mixed)
    ->Args({200000, 1})
    ->Args({200000, 100})
    ->Args({1000000, 1})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMicrosecond);

/// update_entities of `range(1)` entities spread over the model space.
void BM_UpdateEntities(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SpatialIndex& index = mixed_index(count);
    const dxf::BlockLayout& ms = mixed(count).modelspace();
    const auto n = static_cast<std::size_t>(state.range(1));
    std::vector<dxf::EntityPtr> touched;
    for (std::size_t i = 0; i < n; ++i) touched.push_back(ms[(i * 7919) % ms.size()]);
    for (auto _ : state) benchmark::DoNotOptimize(index.update_entities(touched));
}
BENCHMARK(BM_UpdateEntities)
    ->Args({1000000, 1})
    ->Args({1000000, 1000})
    ->Args({200000, 100000})
    ->Unit(benchmark::kMillisecond);

/// Heap held by the index (not the drawing) per filed entity, and in all.
void memory_per_entity(benchmark::State& state, const dxf::Document& doc) {
    double per_entity = 0, held = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        auto index = std::make_unique<SpatialIndex>();
        index->build_from_doc(doc, {}, 2);
        held = static_cast<double>(heap_in_use() - before);
        per_entity = held / static_cast<double>(index->entity_count());
        benchmark::DoNotOptimize(index.get());
    }
    state.counters["bytes_per_entity"] = per_entity;
    state.counters["index_MB"] = held / 1e6;
}

void BM_MemoryPerEntity(benchmark::State& state) { memory_per_entity(state, mixed(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_MemoryPerEntity)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MemoryPerEntity_Mixed(benchmark::State& state) {
    memory_per_entity(state, bench::shared_mixed_drawing(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MemoryPerEntity_Mixed)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
