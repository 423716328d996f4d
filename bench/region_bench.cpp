// The region stages on generated floor plans of loose line work (rooms with
// double-line walls, doors, near-miss corners, dashed equipment lines,
// hairpins, furniture and loose strokes): the free-end extension at about
// 20,000 free ends, each collinear bridging pass over about 50,000 segments,
// the opening bridges, polygonizing about 60,000 segments, and the self-snap
// of about 4,000 noded lines a line at a time against GEOS's whole snap.
// Then the whole extraction as the conversions call it: vector mode at
// 10,000 and 60,000 segments with opening bridges, raster mode at 50,000
// traced segments, and the closed-face filter of 500 bridges over 2,000 faces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/region_plan.h"
#include "modules/pdf/region_closer/face_filter.h"
#include "modules/pdf/region_closer/free_ends.h"
#include "modules/pdf/region_closer/gap_bridging.h"
#include "modules/pdf/region_closer/polygonize.h"
#include "modules/pdf/region_closer/region_closer.h"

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
        for (const Segment& s : segs) raw.push_back(geos::make_linestring(ctx, {s.a, s.b}).release());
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
        geos::GeomPtr snapped = local ? snap_to_self_local(n.ctx, n.lines.get(), 8.0)
                                      : geos::own(n.ctx, GEOSSnap_r(n.ctx.handle(), n.lines.get(), n.lines.get(), 8.0),
                                                  "GEOSSnap_r");
        benchmark::DoNotOptimize(snapped);
    }
    state.counters["lines"] = GEOSGetNumGeometries_r(n.ctx.handle(), n.lines.get());
}
BENCHMARK(BM_SelfSnap4k)->ArgName("local")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::vector<LineRecord> as_records(const std::vector<Segment>& segs, const std::string& layer) {
    std::vector<LineRecord> out;
    out.reserve(segs.size());
    for (const Segment& s : segs) out.push_back({s.a, s.b, layer, {0, 0, 0}});
    return out;
}

void close_each_iteration(benchmark::State& state, const std::vector<LineRecord>& lines, const RegionOptions& options) {
    RegionResult r;
    for (auto _ : state) {
        r = RegionCloser().close_regions(lines, options);
        if (!r.success) state.SkipWithError(r.error.value_or("failed").c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["segments"] = static_cast<double>(lines.size());
    state.counters["polygons"] = static_cast<double>(r.polygons.size());
    state.counters["bridges"] = static_cast<double>(r.bridges.size());
}

// The vector conversion's call: 1:100, the 60,000-segment limit, door openings bridged.
void BM_CloseRegionsVector(benchmark::State& state) {
    static const std::vector<LineRecord> small = as_records(bench::region_plan(21, 21).segments, "PDF_000000_018");
    const std::vector<LineRecord>& lines = state.range(0) == 10000 ? small : []() -> const std::vector<LineRecord>& {
        static const std::vector<LineRecord> big = as_records(plan_60k_segments(), "PDF_000000_018");
        return big;
    }();
    RegionOptions options;
    options.scale_factor = 100;
    options.max_segments = 60000;
    options.bridge_openings = true;
    close_each_iteration(state, lines, options);
}
BENCHMARK(BM_CloseRegionsVector)->ArgName("segments")->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The raster conversions' call: a 300 dpi scan at 1:100, pairs not required,
// straightening, both collinear passes and the face filter included.
void BM_CloseRegionsRaster50k(benchmark::State& state) {
    static const std::vector<LineRecord> lines = as_records(plan_50k_segments(), "RASTER");
    RegionOptions options;
    options.scale_factor = 100;
    options.raster_px_to_mm = 25.4 / 300 * 100;
    options.bridge_openings = true;
    options.bridge_require_pair = false;
    close_each_iteration(state, lines, options);
}
BENCHMARK(BM_CloseRegionsRaster50k)->Unit(benchmark::kMillisecond);

// 2,000 closed 3 × 3 m rooms in a 40 × 50 grid; 500 bridges, half across
// room middles with nothing in line, half closing a gap in a partition so
// that the span exemption walks its chain.
void BM_FaceFilter500x2000(benchmark::State& state) {
    struct Input {
        std::vector<std::vector<Vec2>> faces;
        std::vector<Segment> bridges, work;
    };
    static const Input in = [] {
        Input i;
        const double side = 3000;
        for (int gx = 0; gx < 40; ++gx)
            for (int gy = 0; gy < 50; ++gy) {
                const double x = gx * side, y = gy * side;
                i.faces.push_back({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
                i.work.push_back({{x, y}, {x + side, y}});
                i.work.push_back({{x, y}, {x, y + side}});
            }
        for (int k = 0; k < 500; ++k) {
            // partitions in even rows only, so that no chain runs on into the next room
            const double x = (k % 40) * side, y = (2 * (k / 40) + (k % 2 == 0 ? 1 : 0)) * side;
            if (k % 2 == 0) {
                i.bridges.push_back({{x + 1000, y + 1500}, {x + 2000, y + 1500}});
            } else {
                i.work.push_back({{x + 1500, y}, {x + 1500, y + 1000}});
                i.work.push_back({{x + 1500, y + 2000}, {x + 1500, y + side}});
                i.bridges.push_back({{x + 1500, y + 1000}, {x + 1500, y + 2000}});
            }
        }
        return i;
    }();
    FaceFilterResult r;
    for (auto _ : state) {
        r = filter_bridges_by_closed_faces(in.bridges, in.faces, std::nullopt, std::nullopt, std::nullopt, &in.work);
        benchmark::DoNotOptimize(r);
    }
    state.counters["retained"] = static_cast<double>(r.retained.size());
    state.counters["refused"] = static_cast<double>(r.refused);
}
BENCHMARK(BM_FaceFilter500x2000)->Unit(benchmark::kMillisecond);

} // namespace region_bench

BENCHMARK_MAIN();
