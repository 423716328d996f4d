// The spatial index over generated drawings: the full build (per 200,000
// entities, on one, two and all threads; of the drawing the editor is timed
// opening, as read from its file, on all threads), 200,000 references to one block, a
// pick query at a 20-pixel threshold zoomed out and in (also through
// query_each, without the copies, the copies of its answer alone, its answer
// known beforehand with only the hits' boxes tested and copied out (the
// floor under any index), and the nearest walk a click takes),
// updates of 1 and 1,000 entities and of half a drawing, the index's own
// memory per entity and the peak a build adds to the resident size.
// The _Mixed cases do the same on the drawing with the mix of real files
// (bench/mixed_drawing.h), whose long lines and rotated references cross
// many cells; on that drawing also the window a window tool takes in.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "dxf/document/loader.h"
#include "modules/geom/pick_geom/pick.h"
#include "modules/geom/spatial_index/spatial_index.h"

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

/// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or 0 when it cannot be read.
double status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    return 0;
}

/// Starts the peak resident size afresh at the present size, so that the
/// peak read after a build is the build's own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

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

/// The same of the drawing with the mix of real files, as read from its file.
void BM_BuildOpened_Mixed(benchmark::State& state) {
    static std::map<int, std::unique_ptr<dxf::Document>> made;
    const int count = static_cast<int>(state.range(0));
    auto& doc = made[count];
    if (!doc) doc = dxf::read_bytes(bench::mixed_drawing_bytes(count));
    build(state, *doc, 0);
}
BENCHMARK(BM_BuildOpened_Mixed)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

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
        if (std::optional<Box> b = entity_box(*e)) boxed.emplace_back(e, *b);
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

/// Random places of the drawing's extent and the pick threshold of 20
/// pixels on a 1600-pixel-wide canvas that shows the whole drawing
/// magnified `range(1)` times.
struct PickSquares {
    PickSquares(const benchmark::State& state, const SpatialIndex& index) {
        const Box extent = *index.robust_extent();
        radius = 20 * (extent.xmax - extent.xmin) / 1600.0 / static_cast<double>(state.range(1));
        ux = std::uniform_real_distribution<double>(extent.xmin, extent.xmax);
        uy = std::uniform_real_distribution<double>(extent.ymin, extent.ymax);
    }
    std::pair<double, double> next() { return {ux(rng), uy(rng)}; }
    double radius = 0;
    std::mt19937 rng{9};
    std::uniform_real_distribution<double> ux, uy;
};

/// query_point at random places with the pick threshold.
void query_point(benchmark::State& state, SpatialIndex& index) {
    PickSquares squares(state, index);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto [x, y] = squares.next();
        const std::vector<dxf::EntityPtr> near = index.query_point(x, y, squares.radius);
        found += near.size();
        benchmark::DoNotOptimize(near.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

/// The same squares through query_each: the index's own work, without
/// copying the found entities out.
void query_each_point(benchmark::State& state, SpatialIndex& index) {
    PickSquares squares(state, index);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto [x, y] = squares.next();
        const double r = squares.radius;
        index.query_each(x - r, y - r, x + r, y + r, [&](std::uint32_t, const dxf::EntityPtr&, const Box&) { ++found; });
    }
    benchmark::DoNotOptimize(found);
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

/// The walk a click takes at the same squares: nearest box first, each
/// entity measured on its outline, until the next box lies beyond the
/// nearest distance found.
void nearest_point(benchmark::State& state, SpatialIndex& index) {
    PickSquares squares(state, index);
    std::size_t measured = 0;
    for (auto _ : state) {
        const auto [x, y] = squares.next();
        double best = std::numeric_limits<double>::infinity();
        index.nearest_each(x, y, squares.radius, [&](const SpatialIndex::Near& c) {
            ++measured;
            const std::optional<Box> box = c.box ? std::optional<Box>(*c.box) : std::nullopt;
            if (const std::optional<double> d = pick_distance(**c.entity, x, y, squares.radius, box)) best = std::min(best, *d);
            return best;
        });
        benchmark::DoNotOptimize(best);
    }
    state.counters["measured"] =
        benchmark::Counter(static_cast<double>(measured), benchmark::Counter::kAvgIterations);
}

/// The entities `handle(item)` of each item copied out as query() copies
/// them: every count asked for first, so that their misses overlap.
template <class Items, class Handle> std::vector<dxf::EntityPtr> copied_out(const Items& items, Handle handle) {
    std::vector<dxf::EntityPtr> out;
    out.reserve(items.size());
    for (const auto& item : items)
        __builtin_prefetch(reinterpret_cast<const char*>(handle(item).get()) - sizeof(long), 1);
    for (const auto& item : items) out.push_back(handle(item));
    return out;
}

/// What the answer of query_point costs apart from the index: the entities
/// found at 1,024 random squares (more than the caches hold) are taken in the
/// order query() gives them and copied out and released as query_point's
/// caller does, each copy raising and each release lowering the entity's count.
void BM_CopyFoundEntities_Mixed(benchmark::State& state) {
    SpatialIndex& index = built_index(bench::shared_mixed_drawing(static_cast<int>(state.range(0))));
    PickSquares squares(state, index);
    std::vector<std::vector<const dxf::EntityPtr*>> answers(1024);
    for (std::vector<const dxf::EntityPtr*>& answer : answers) {
        const auto [x, y] = squares.next();
        const double r = squares.radius;
        index.query_each(x - r, y - r, x + r, y + r,
                         [&](std::uint32_t, const dxf::EntityPtr& e, const Box&) { answer.push_back(&e); });
    }
    std::size_t found = 0, at = 0;
    for (auto _ : state) {
        const std::vector<const dxf::EntityPtr*>& answer = answers[at++ % answers.size()];
        const std::vector<dxf::EntityPtr> out =
            copied_out(answer, [](const dxf::EntityPtr* e) -> const dxf::EntityPtr& { return *e; });
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CopyFoundEntities_Mixed)->Args({1000000, 1})->Unit(benchmark::kMicrosecond);

/// The least any index could do for query_point's answer: the entities of
/// each of the same 1,024 squares known beforehand, in query()'s order, so
/// that no cell, list or order is read or made; only each one's filed box is
/// tested against the square (as every index must, to know it a hit) and
/// the entities are copied out and released as in BM_CopyFoundEntities_Mixed.
void BM_AnswerKnownHits_Mixed(benchmark::State& state) {
    SpatialIndex& index = built_index(bench::shared_mixed_drawing(static_cast<int>(state.range(0))));
    PickSquares squares(state, index);
    struct Known {
        Box square;
        std::vector<std::pair<const dxf::EntityPtr*, const Box*>> hits;
    };
    std::vector<Known> answers(1024);
    for (Known& answer : answers) {
        const auto [x, y] = squares.next();
        const double r = squares.radius;
        answer.square = {x - r, y - r, x + r, y + r};
        index.query_each(x - r, y - r, x + r, y + r, [&](std::uint32_t, const dxf::EntityPtr& e, const Box& b) {
            answer.hits.emplace_back(&e, &b);
        });
    }
    std::size_t found = 0, at = 0;
    for (auto _ : state) {
        const Known& answer = answers[at++ % answers.size()];
        const Box& q = answer.square;
        std::size_t taken = 0;
        for (const auto& [e, b] : answer.hits)
            taken += (b->xmin <= q.xmax) & (b->xmax >= q.xmin) & (b->ymin <= q.ymax) & (b->ymax >= q.ymin);
        benchmark::DoNotOptimize(taken);
        const std::vector<dxf::EntityPtr> out =
            copied_out(answer.hits, [](const auto& hit) -> const dxf::EntityPtr& { return *hit.first; });
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnswerKnownHits_Mixed)->Args({1000000, 1})->Unit(benchmark::kMicrosecond);

void BM_NearestPoint_Mixed(benchmark::State& state) {
    nearest_point(state, built_index(bench::shared_mixed_drawing(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_NearestPoint_Mixed)
    ->Args({200000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMicrosecond);

void BM_QueryEachPoint_Mixed(benchmark::State& state) {
    query_each_point(state, built_index(bench::shared_mixed_drawing(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_QueryEachPoint_Mixed)->Args({1000000, 1})->Args({1000000, 100})->Unit(benchmark::kMicrosecond);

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

/// The intake of a window tool (the envelope clean-up): `query` over a square
/// of side range(1) at random places of the drawing, as a window dragged
/// around a wall junction (750) or a room (5,000) asks it.
void BM_WindowQuery_Mixed(benchmark::State& state) {
    SpatialIndex& index = built_index(bench::shared_mixed_drawing(static_cast<int>(state.range(0))));
    const Box extent = *index.robust_extent();
    const double side = static_cast<double>(state.range(1));
    std::mt19937 rng{11};
    std::uniform_real_distribution<double> ux(extent.xmin, extent.xmax - side), uy(extent.ymin, extent.ymax - side);
    std::size_t found = 0;
    for (auto _ : state) {
        const double x = ux(rng), y = uy(rng);
        const std::vector<dxf::EntityPtr> inside = index.query(x, y, x + side, y + side);
        found += inside.size();
        benchmark::DoNotOptimize(inside.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowQuery_Mixed)
    ->ArgNames({"entities", "side"})
    ->Args({200000, 750})
    ->Args({200000, 5000})
    ->Args({1000000, 750})
    ->Args({1000000, 5000})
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

/// Heap held by the index (not the drawing) per filed entity, and in all;
/// and how far the resident size rose above the drawing's while it was built
/// (the peak an open sees in this phase).
void memory_per_entity(benchmark::State& state, const dxf::Document& doc) {
    double per_entity = 0, held = 0, peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        reset_peak();
        const double resident = status_kb("VmRSS");
        const std::size_t before = heap_in_use();
        auto index = std::make_unique<SpatialIndex>();
        index->build_from_doc(doc, {}, 2);
        held = static_cast<double>(heap_in_use() - before);
        peak = (status_kb("VmHWM") - resident) * 1e3;
        per_entity = held / static_cast<double>(index->entity_count());
        benchmark::DoNotOptimize(index.get());
    }
    state.counters["bytes_per_entity"] = per_entity;
    state.counters["index_MB"] = held / 1e6;
    state.counters["build_peak_MB"] = peak / 1e6;
}

void BM_MemoryPerEntity(benchmark::State& state) { memory_per_entity(state, mixed(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_MemoryPerEntity)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MemoryPerEntity_Mixed(benchmark::State& state) {
    memory_per_entity(state, bench::shared_mixed_drawing(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MemoryPerEntity_Mixed)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
