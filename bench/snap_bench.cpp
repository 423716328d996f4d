// The snap engine over the generated drawing of 1,000,000 mixed entities:
// the candidate build (per 200,000 entities), the first search after a
// build (which builds the segment and circle arrays), object snap with every
// kind and a previous point at random places and in the densest spot, zoomed
// out and in, and the update of one entity; the engine the opening thread
// builds for 200,000 mixed entities and the update of half of them, on one
// thread and on all. The _Mixed cases build, open and search the drawing
// with the mix of real files (bench/mixed_drawing.h) at 200,000 and 1,000,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <unordered_map>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "modules/geom/snap/snap_engine.h"

namespace {

using namespace pelmio;

constexpr int ENTITIES = 1000000;
/// The canvas is 1600 pixels wide and shows the whole drawing (100,000 units) magnified this many times.
constexpr double CANVAS_PIXELS = 1600.0;
constexpr double DRAWING_WIDTH = 100000.0;
constexpr double SNAP_RADIUS_PIXELS = 10.0;

const dxf::Document& drawing() {
    static std::unique_ptr<dxf::Document> doc = bench::generated_pick_drawing(ENTITIES);
    return *doc;
}

/// An engine of `doc` with every kind on and its arrays built.
std::unique_ptr<SnapEngine> engine_with_arrays(const dxf::Document& doc) {
    auto e = std::make_unique<SnapEngine>();
    e->build_cache(doc);
    e->set_modes(ALL_SNAP_MODES_MASK);
    e->prepare_arrays();
    return e;
}

SnapEngine& built_engine() {
    static std::unique_ptr<SnapEngine> engine = engine_with_arrays(drawing());
    return *engine;
}

double radius_at(double zoom) { return SNAP_RADIUS_PIXELS * DRAWING_WIDTH / CANVAS_PIXELS / zoom; }

/// The centre of the square of side 2 × radius holding the most candidates.
dxf::Vec2 densest_spot(double radius) {
    static std::map<double, dxf::Vec2> found;
    if (const auto it = found.find(radius); it != found.end()) return it->second;
    const double side = 2.0 * radius;
    std::unordered_map<std::int64_t, int> counts;
    std::int64_t best_key = 0;
    int best = 0;
    for (const SnapPoint& p : built_engine().candidates()) {
        const auto kx = static_cast<std::int64_t>(std::floor(p.point.x / side));
        const auto ky = static_cast<std::int64_t>(std::floor(p.point.y / side));
        const std::int64_t key = kx * 1000003 + ky;
        if (++counts[key] > best) {
            best = counts[key];
            best_key = key;
        }
    }
    const std::int64_t ky = ((best_key % 1000003) + 1000003) % 1000003;
    const std::int64_t kx = (best_key - ky) / 1000003;
    return found[radius] = {(static_cast<double>(kx) + 0.5) * side, (static_cast<double>(ky) + 0.5) * side};
}

void build_cache(benchmark::State& state, const dxf::Document& doc) {
    std::size_t candidates = 0;
    for (auto _ : state) {
        SnapEngine engine;
        engine.build_cache(doc);
        candidates = engine.candidate_count();
    }
    const double entities = static_cast<double>(doc.modelspace().size());
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["s_per_200k"] = benchmark::Counter(static_cast<double>(state.iterations()) * entities / 200000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_BuildCache(benchmark::State& state) { build_cache(state, drawing()); }
BENCHMARK(BM_BuildCache)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BuildCache_Mixed(benchmark::State& state) {
    build_cache(state, bench::shared_mixed_drawing(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BuildCache_Mixed)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

/// What the opening thread builds for a drawing just read: the candidates
/// and both arrays of the generated 200,000-entity mixed drawing; range(0)
/// is the number of threads (0: one per processor).
void opened_engine(benchmark::State& state, const dxf::Document& doc, unsigned threads) {
    for (auto _ : state) {
        SnapEngine engine;
        engine.set_threads(threads);
        engine.build_cache(doc);
        engine.prepare_arrays();
        benchmark::DoNotOptimize(engine.candidate_count());
    }
}

void BM_OpenedEngine200k(benchmark::State& state) {
    static const std::unique_ptr<dxf::Document> doc = bench::generated_mixed_drawing(200000);
    opened_engine(state, *doc, static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_OpenedEngine200k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The same on the drawing with the mix of real files of range(0) entities,
/// on range(1) threads (0: one per processor); the "snap candidates" phase
/// of an open.
void BM_OpenedEngine_Mixed(benchmark::State& state) {
    const dxf::Document& doc = bench::shared_mixed_drawing(static_cast<int>(state.range(0)));
    opened_engine(state, doc, static_cast<unsigned>(state.range(1)));
}
BENCHMARK(BM_OpenedEngine_Mixed)
    ->Args({200000, 1})
    ->Args({200000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

/// The update of the 100,000 entities an align of half the 200,000-entity
/// mixed drawing touches, arrays built; range(0) as above.
void BM_Update100k(benchmark::State& state) {
    static const std::unique_ptr<dxf::Document> doc = bench::generated_mixed_drawing(200000);
    const dxf::BlockLayout& model = doc->modelspace();
    const std::vector<dxf::EntityPtr> touched(model.begin(), model.begin() + 100000);
    SnapEngine engine;
    engine.set_threads(static_cast<unsigned>(state.range(0)));
    engine.build_cache(*doc);
    engine.prepare_arrays();
    for (auto _ : state) benchmark::DoNotOptimize(engine.update_entities(touched));
}
BENCHMARK(BM_Update100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The first object snap after a build: the arrays are built on the way.
void BM_FirstSearchAfterBuild(benchmark::State& state) {
    const dxf::Document& doc = drawing();
    for (auto _ : state) {
        state.PauseTiming();
        SnapEngine engine;
        engine.build_cache(doc);
        engine.set_modes(ALL_SNAP_MODES_MASK);
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.find_nearest({50000, 50000}, radius_at(1), {}, dxf::Vec2{49000, 49000}));
    }
}
BENCHMARK(BM_FirstSearchAfterBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

/// Object snap with every kind and a previous point at the places `next` gives.
template <class NextPlace>
void find_nearest_at(benchmark::State& state, SnapEngine& engine, double radius, NextPlace next) {
    std::size_t hits = 0;
    for (auto _ : state) {
        const dxf::Vec2 at = next();
        const auto found = engine.find_nearest(at, radius, {}, dxf::Vec2{at.x - 3 * radius, at.y - 2 * radius});
        hits += found.has_value();
        benchmark::DoNotOptimize(found);
    }
    state.counters["radius"] = radius;
    state.counters["hit_share"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

/// range(0) is the zoom, range(1) 1 for the densest spot, 0 for random places.
void BM_FindNearest(benchmark::State& state) {
    const double radius = radius_at(static_cast<double>(state.range(0)));
    const bool densest = state.range(1) != 0;
    const dxf::Vec2 spot = densest_spot(radius);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, DRAWING_WIDTH), jitter(-radius, radius);
    find_nearest_at(state, built_engine(), radius, [&] {
        return densest ? dxf::Vec2{spot.x + jitter(rng), spot.y + jitter(rng)} : dxf::Vec2{u(rng), u(rng)};
    });
}
BENCHMARK(BM_FindNearest)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

/// Object snap at random places on the drawing with the mix of real files
/// of range(0) entities, zoom range(1), its engine and arrays built once.
void BM_FindNearest_Mixed(benchmark::State& state) {
    static std::map<int, std::unique_ptr<SnapEngine>> made;
    const int count = static_cast<int>(state.range(0));
    auto& engine = made[count];
    if (!engine) engine = engine_with_arrays(bench::shared_mixed_drawing(count));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, bench::MIXED_SPAN);
    find_nearest_at(state, *engine, radius_at(static_cast<double>(state.range(1))),
                    [&] { return dxf::Vec2{u(rng), u(rng)}; });
}
BENCHMARK(BM_FindNearest_Mixed)
    ->Args({200000, 1})
    ->Args({200000, 100})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

/// The same search with only the kinds that need the arrays, so no candidate
/// point ends it early.
void BM_FindNearestArraysOnly(benchmark::State& state) {
    SnapEngine& engine = built_engine();
    const double radius = radius_at(static_cast<double>(state.range(0)));
    const dxf::Vec2 spot = densest_spot(radius);
    const SnapModes before = engine.active_modes();
    engine.set_modes(snap_bit(SnapMode::INTERSECTION) | snap_bit(SnapMode::PERPENDICULAR) |
                     snap_bit(SnapMode::NEAREST) | snap_bit(SnapMode::TANGENT));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.find_nearest(spot, radius, {}, dxf::Vec2{spot.x - radius, spot.y}));
    engine.set_modes(before);
}
BENCHMARK(BM_FindNearestArraysOnly)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

/// update_entities of one entity, arrays built.
void BM_UpdateOne(benchmark::State& state) {
    SnapEngine& engine = built_engine();
    const dxf::BlockLayout& ms = drawing().modelspace();
    std::size_t i = 0;
    for (auto _ : state) {
        const dxf::EntityPtr e = ms[(i++ * 7919) % ms.size()];
        benchmark::DoNotOptimize(engine.update_entities({e}));
    }
}
BENCHMARK(BM_UpdateOne)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
