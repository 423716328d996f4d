// The vector conversion of a PDF page: snapping the ends of 1,000,000 lines
// and one gap-merge pass over 500,000 dashes, each within 250 ms. The line
// work is the mixed drawing's, flattened as a PDF page delivers it at 1:100
// (lines, polyline edges, arc and circle pieces, ends that miss by a hair),
// on colour-and-width layers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/mixed_drawing.h"
#include "dxf/geometry/make_path.h"
#include "modules/pdf_vectorizer/geometry.h"

namespace {

namespace pv = pelmio::pdf_vectorizer;

// The conversion's layer name for one of the drawing's twenty layers: a few
// colours, a few widths.
std::string colour_layer(std::string_view dxf_layer) {
    const std::size_t h = std::hash<std::string_view>{}(dxf_layer);
    const int colours[] = {0x000000, 0xFF0000, 0x0000FF, 0x00A000, 0x808080};
    const int widths[] = {4, 13, 18, 25, 35};
    char name[32];
    std::snprintf(name, sizeof name, "PDF_%06X_%03d", colours[h % 5], widths[(h / 5) % 5]);
    return name;
}

// At least `wanted` line records from the mixed drawing, flattened at the
// conversion's chord tolerance for 1:100 (5 mm); half the ends moved by up to
// 0.5 mm, as a PDF's corners miss by a hair.
std::vector<pv::LineRecord> page_line_work(std::size_t wanted) {
    std::vector<pv::LineRecord> out;
    std::mt19937 rng(87);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    const auto nudge = [&](double v, std::size_t i) { return i % 2 == 0 ? v + jitter(rng) : v; };
    const auto doc = pelmio::bench::mixed_drawing(static_cast<int>(wanted / 6));
    for (const auto& e : doc->modelspace()) {
        if (!pelmio::dxf::has_path(*e)) continue;
        const std::string layer = colour_layer(e->layer());
        for (const auto& sub : pelmio::dxf::make_path(*e).sub_paths()) {
            const auto pts = sub.flattening(5.0);
            for (std::size_t i = 1; i < pts.size(); ++i) {
                const pv::Point a{nudge(pts[i - 1].x, out.size()), nudge(pts[i - 1].y, out.size())};
                const pv::Point b{pts[i].x, pts[i].y};
                out.push_back({{a, b}, layer, 0, std::nullopt});
                if (out.size() == wanted) return out;
            }
        }
    }
    return out;
}

// `wanted` dashes of 6 pt on, 2 pt off at 1:100 (211.7 mm and 70.6 mm), cut
// from the lines and polyline edges of the line work in their drawn direction.
std::vector<pv::LineRecord> page_dashes(std::size_t wanted) {
    const double on = 6 * pv::PT_TO_MM * 100, off = 2 * pv::PT_TO_MM * 100;
    std::vector<pv::LineRecord> out;
    for (const pv::LineRecord& r : page_line_work(wanted * 5)) {
        const double dx = r.line.end.x - r.line.start.x, dy = r.line.end.y - r.line.start.y;
        const double len = std::hypot(dx, dy);
        if (len < 2 * on + off) continue;  // arc pieces and short edges are drawn solid
        for (double s = 0; s < len; s += on + off) {
            const double e = std::min(len, s + on);
            out.push_back({{{r.line.start.x + dx * s / len, r.line.start.y + dy * s / len},
                            {r.line.start.x + dx * e / len, r.line.start.y + dy * e / len}},
                           r.layer, 0, std::nullopt});
            if (out.size() == wanted) return out;
        }
    }
    return out;
}

void BM_SnapEndpoints(benchmark::State& state) {
    static const std::vector<pv::LineRecord> lines = page_line_work(1000000);
    int clusters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pv::LineRecord> work = lines;
        state.ResumeTiming();
        clusters = pv::snap_endpoints_globally(work, pv::GLOBAL_SNAP_MM_REAL);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["clusters"] = clusters;
}
BENCHMARK(BM_SnapEndpoints)->Unit(benchmark::kMillisecond);

void BM_GapMergePass(benchmark::State& state) {
    static const std::vector<pv::LineRecord> dashes = page_dashes(500000);
    int bridged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pv::LineRecord> work = dashes;
        state.ResumeTiming();
        const pv::GapMergeResult r =
            pv::merge_gap_collinear(std::move(work), pv::GAP_MERGE_MAX_MM, pv::GAP_MERGE_ANGLE_TOL_DEG);
        bridged = r.bridged;
        benchmark::DoNotOptimize(r.records.data());
    }
    state.counters["dashes"] = static_cast<double>(dashes.size());
    state.counters["bridged"] = bridged;
}
BENCHMARK(BM_GapMergePass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
