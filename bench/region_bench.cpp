// The region stages on generated floor plans of loose line work (rooms with
// double-line walls, doors, near-miss corners, dashed equipment lines,
// hairpins, furniture and loose strokes): the free-end extension at about
// 20,000 free ends, each collinear bridging pass over about 50,000 segments,
// the opening bridges, polygonizing about 60,000 segments, and the self-snap
// of about 4,000 noded lines a line at a time against GEOS's whole snap.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/region_plan.h"
#include "modules/region_closer/free_ends.h"
#include "modules/region_closer/gap_bridging.h"
#include "modules/region_closer/polygonize.h"

namespace region_bench {

using namespace pelmio;
using namespace pelmio::region_closer;
// Named here so a batch that brings the drawing library's own Segment in
// with a using-directive does not make it ambiguous.
using Segment = pelmio::region_closer::Segment;

// Plans of about 25 free ends and 22 segments a room.
const std::vector<Segment>& plan_20k_free_ends() {
    static const std::vector<Segment> segs = bench::region_plan(28, 28).segments;
    return segs;
}
const std::vector<Segment>& plan_50k_segments() {
    static const std::vector<Segment> segs = bench::region_plan(48, 48).segments;
    return segs;
}
const std::vector<Segment>& plan_60k_segments() {
    static const std::vector<Segment> segs = bench::region_plan(53, 52).segments;
    return segs;
}

void BM_ExtendFreeEnds20k(benchmark::State& state) {
    const std::vector<Segment>& segs = plan_20k_free_ends();
    StageResult r;
    for (auto _ : state) {
        r = extend_free_ends(segs, 18.0, 18.0);
        benchmark::DoNotOptimize(r);
    }
    state.counters["free_ends"] = r.stats["free_ends"].get<double>();
    state.counters["segments"] = static_cast<double>(segs.size());
}
BENCHMARK(BM_ExtendFreeEnds20k)->Unit(benchmark::kMillisecond);

// The raster-mode passes: gaps up to 1400 mm, window bands up to 2400 mm
// between walls of 1200 mm or longer chains, 30 mm sideways, 6 degrees.
void BM_CollinearPass50k(benchmark::State& state) {
    const bool second = state.range(0) == 2;
    const std::vector<Segment>& segs = plan_50k_segments();
    StageResult r;
    for (auto _ : state) {
        r = second ? bridge_collinear_free_ends(segs, 0.0, 1400.0, 30.0, 6.0, 1200.0, 2400.0, {}, true, true, true,
                                                true)
                   : bridge_collinear_free_ends(segs, 0.0, 1400.0, 30.0, 6.0, 1200.0, 2400.0);
        benchmark::DoNotOptimize(r);
    }
    state.counters["segments"] = static_cast<double>(segs.size());
    state.counters["free_ends"] = r.stats["cbridge_free_ends"].get<double>();
    state.counters["bridges"] = r.stats["cbridge_added"].get<double>();
}
BENCHMARK(BM_CollinearPass50k)->ArgName("pass")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WallOpenings50k(benchmark::State& state) {
    const std::vector<Segment>& segs = plan_50k_segments();
    StageResult r;
    for (auto _ : state) {
        r = bridge_wall_openings(segs);
        benchmark::DoNotOptimize(r);
    }
    state.counters["segments"] = static_cast<double>(segs.size());
    state.counters["bridges"] = r.stats["bridges_added"].get<double>();
}
BENCHMARK(BM_WallOpenings50k)->Unit(benchmark::kMillisecond);

void BM_PolygonizeSegments60k(benchmark::State& state) {
    const std::vector<Segment>& segs = plan_60k_segments();
    PolygonizeResult r;
    for (auto _ : state) {
        r = polygonize_segments(segs, 8.0);
        benchmark::DoNotOptimize(r);
    }
    state.counters["segments"] = static_cast<double>(segs.size());
    state.counters["polygons"] = r.stats["polygons"].get<double>();
}
BENCHMARK(BM_PolygonizeSegments60k)->Unit(benchmark::kMillisecond);

// About 4,000 noded lines: the lines of a 13 × 13 room plan with its welds, noded.
struct Noded {
    geos::GeosContext ctx;
    geos::GeomPtr lines;
    Noded() {
        std::vector<Segment> segs = bench::region_plan(13, 13).segments;
        const StageResult ext = extend_free_ends(segs, 18.0, 18.0);
        segs.insert(segs.end(), ext.segments.begin(), ext.segments.end());
        std::vector<GEOSGeometry*> raw;
        for (const Segment& s : segs) raw.push_back(geos::make_linestring(ctx, {s.first, s.second}).release());
        const geos::GeomPtr all =
            geos::own(ctx,
                      GEOSGeom_createCollection_r(ctx.handle(), GEOS_MULTILINESTRING, raw.data(),
                                                  static_cast<unsigned>(raw.size())),
                      "GEOSGeom_createCollection_r");
        lines = geos::own(ctx, GEOSUnaryUnion_r(ctx.handle(), all.get()), "GEOSUnaryUnion_r");
    }
};
Noded& noded_4k() {
    static Noded n;
    return n;
}

void BM_SelfSnap4k(benchmark::State& state) {
    const bool local = state.range(0) == 1;
    Noded& n = noded_4k();
    for (auto _ : state) {
        geos::GeomPtr snapped = local ? _snap_to_self_local(n.ctx, n.lines.get(), 8.0)
                                      : geos::own(n.ctx, GEOSSnap_r(n.ctx.handle(), n.lines.get(), n.lines.get(), 8.0),
                                                  "GEOSSnap_r");
        benchmark::DoNotOptimize(snapped);
    }
    state.counters["lines"] = GEOSGetNumGeometries_r(n.ctx.handle(), n.lines.get());
}
BENCHMARK(BM_SelfSnap4k)->ArgName("local")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace region_bench

BENCHMARK_MAIN();
