// The clean redraw's perception and output on a clean 300 dpi scan of the
// corpus A3 floor plan (4961 × 3508): despeckle and structure ink, dash
// chains, Hough segments to merged axis clusters with their runs, circles,
// the underlay picture with its PNG, and the writing of a result of 20,000
// lines and 500 dimensions into a drawing. One core: OpenCV's own threads
// are switched off. Then the final passes over the page's own lines and
// the object recognisers after them.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/document/document.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/frame.h"
#include "modules/pdf/raster_redraw/objects.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/pdf/raster_redraw/perception.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace redraw_bench {

using namespace pelmio;
using namespace pelmio::raster_redraw;

constexpr int DPI = 300;
constexpr double F = 1.0;

const cv::Mat& grey_page() { return test::clean_plan_scan(PELMIO_CORPUS_DIR, DPI); }

/// The page's ink (grey below 160) as a 0/1 mask.
const cv::Mat& ink_page() {
    static const cv::Mat ink = [] {
        cv::Mat m;
        if (grey_page().empty()) return m;
        cv::compare(grey_page(), 160, m, cv::CMP_LT);
        return cv::Mat(m / 255);
    }();
    return ink;
}

const cv::Mat& kept_ink() {
    static const cv::Mat kept = ink_page().empty() ? cv::Mat() : despeckle(ink_page(), F, 25);
    return kept;
}

const cv::Mat& structure() {
    static const cv::Mat s = kept_ink().empty() ? cv::Mat() : structure_ink(kept_ink(), F);
    return s;
}

bool have_plan(benchmark::State& state) {
    cv::setNumThreads(1);
    if (!grey_page().empty()) return true;
    state.SkipWithError("the corpus plan is missing");
    return false;
}

std::pair<std::vector<AxisCluster>, std::vector<AxisCluster>> clusters_of(const cv::Mat& s) {
    const auto [h, v, d] = bucket_segments(hough_segments(s, F));
    std::vector<AxisCluster> hs = cluster_positions(h, "h", F), vs = cluster_positions(v, "v", F);
    for (AxisCluster& c : hs) scan_cluster_runs(s, c, F);
    for (AxisCluster& c : vs) scan_cluster_runs(s, c, F);
    benchmark::DoNotOptimize(merge_diag_segments(d, F));
    return {merge_split_clusters(std::move(hs), F), merge_split_clusters(std::move(vs), F)};
}

void BM_DespeckleAndStructureInk(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(structure_ink(despeckle(ink_page(), F, 25), F));
}
BENCHMARK(BM_DespeckleAndStructureInk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DashChains(benchmark::State& state) {
    if (!have_plan(state)) return;
    std::size_t chains = 0;
    for (auto _ : state) chains = find_dash_chains(kept_ink(), F).size();
    state.counters["chains"] = static_cast<double>(chains);
}
BENCHMARK(BM_DashChains)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_HoughToMergedClusters(benchmark::State& state) {
    if (!have_plan(state)) return;
    std::size_t clusters = 0;
    for (auto _ : state) {
        const auto [hs, vs] = clusters_of(structure());
        clusters = hs.size() + vs.size();
    }
    state.counters["clusters"] = static_cast<double>(clusters);
}
BENCHMARK(BM_HoughToMergedClusters)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Circles(benchmark::State& state) {
    if (!have_plan(state)) return;
    const auto [hs, vs] = clusters_of(structure());
    std::size_t circles = 0;
    for (auto _ : state) circles = detect_circles(kept_ink(), F, hs, vs).size();
    state.counters["circles"] = static_cast<double>(circles);
}
BENCHMARK(BM_Circles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UnderlayWithPng(benchmark::State& state) {
    if (!have_plan(state)) return;
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        png.clear();
        cv::imencode(".png", build_underlay_png(grey_page(), kept_ink(), F), png);
    }
    state.counters["png_KB"] = static_cast<double>(png.size()) / 1024.0;
}
BENCHMARK(BM_UnderlayWithPng)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

/// The page's lines as the redraw holds them before its last passes, at
/// 1:100: the clusters' runs with their axis records, the dash chains
/// dashed, the merged diagonals without meta, and the circles.
const RedrawResult& plan_result() {
    static const RedrawResult r = [] {
        RedrawResult res;
        res.scale_denom = 100.0;
        const double s = 25.4 / DPI * 100.0;
        res.scale_mm_per_px = s;
        const double ylim = structure().rows * s;
        auto to_mm = [&](double x, double y) { return dxf::Vec2{x * s, ylim - y * s}; };
        const auto [hs, vs] = clusters_of(structure());
        for (const std::vector<AxisCluster>* group : {&hs, &vs}) {
            for (const AxisCluster& c : *group) {
                for (const AxisRun& run : c.runs) {
                    RedrawResult::LineMeta meta;
                    meta.axis = RedrawResult::LineMeta::Axis{c.axis, c.pos_px, run.lo, run.hi};
                    const dxf::Segment seg = c.axis == "h" ? dxf::Segment{to_mm(run.lo, c.pos_px), to_mm(run.hi, c.pos_px)}
                                                           : dxf::Segment{to_mm(c.pos_px, run.hi), to_mm(c.pos_px, run.lo)};
                    append_line(res, {seg, run.style}, meta);
                }
            }
        }
        for (const DashChain& c : find_dash_chains(kept_ink(), F)) {
            const dxf::Segment seg = c.axis == "h" ? dxf::Segment{to_mm(c.lo, c.pos), to_mm(c.hi, c.pos)}
                                                   : dxf::Segment{to_mm(c.pos, c.hi), to_mm(c.pos, c.lo)};
            append_line(res, {seg, "dashed"});
        }
        const auto [h, v, d] = bucket_segments(hough_segments(structure(), F));
        for (const dxf::Segment& p : merge_diag_segments(d, F)) {
            append_line(res, {{to_mm(p.a.x, p.a.y), to_mm(p.b.x, p.b.y)}, "solid"});
        }
        for (const dxf::Circle& c : detect_circles(kept_ink(), F, hs, vs)) {
            res.circles_mm.push_back({to_mm(c.center.x, c.center.y), c.radius * s});
        }
        return res;
    }();
    return r;
}

/// The five passes, the support measure and the trim of the flagged lines.
void run_final_passes(RedrawResult& r) {
    const cv::Mat& ink = kept_ink();
    snap_near_ortho_diags(r, F, ink.rows);
    refit_axis_lines(r, ink, F);
    merge_collinear_lines_mm(r, F, ink);
    close_junctions_mm(r, F);
    strip_frame_geometry(r, ink.cols, ink.rows, F);
    r.check_lines = line_support(r, structure(), ink, F);
    trim_low_support_lines(r, ink, F);
}

void BM_FinalPasses(benchmark::State& state) {
    if (!have_plan(state)) return;
    const RedrawResult& base = plan_result();
    RedrawResult r;
    for (auto _ : state) {
        state.PauseTiming();
        r = base;
        state.ResumeTiming();
        run_final_passes(r);
    }
    state.counters["lines_in"] = static_cast<double>(base.lines_mm.size());
    state.counters["lines_out"] = static_cast<double>(r.lines_mm.size());
    state.counters["flagged"] = static_cast<double>(r.check_lines.size());
}
BENCHMARK(BM_FinalPasses)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ObjectRecognisers(benchmark::State& state) {
    if (!have_plan(state)) return;
    RedrawResult base = plan_result();
    run_final_passes(base);
    RedrawResult r;
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r = base;
        state.ResumeTiming();
        built = assemble_stadiums(r, kept_ink(), F);
        built += hatch_circles(r, kept_ink(), F);
        built += hatch_diag_clusters(r, F, kept_ink());
        built += assemble_dispensers(r, kept_ink(), F);
    }
    state.counters["lines_in"] = static_cast<double>(base.lines_mm.size());
    state.counters["objects"] = built;
}
BENCHMARK(BM_ObjectRecognisers)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

/// An A3 plan at 1:100 with a building's mix: 20,000 lines (walls on a
/// grid, a tenth dashed, a hundred set apart for checking), 500 dimensions,
/// circles, texts, TODO boxes, hatches and the frame.
RedrawResult big_result() {
    RedrawResult r;
    r.scale_denom = 100.0;
    r.scale_mm_per_px = 25.4 / DPI * 100.0;
    r.page_size_mm = {42000, 29700};
    for (int i = 0; i < 20000; ++i) {
        const double x = 2000 + (i % 200) * 190.0, y = 2500 + (i / 200) * 250.0;
        const bool vertical = i % 3 == 0;
        const dxf::Segment s = vertical ? dxf::Segment{{x, y}, {x, y + 240}} : dxf::Segment{{x, y}, {x + 180, y}};
        r.lines_mm.push_back({s, i % 10 == 0 ? "dashed" : "solid"});
    }
    for (int i = 0; i < 100; ++i) r.check_lines.push_back(i * 197);
    for (int i = 0; i < 500; ++i) {
        const double x = 2000 + (i % 50) * 760.0, y = 2000 + (i / 50) * 2500.0;
        const bool vertical = i % 2 == 1;
        r.dims_mm.push_back(vertical ? RedrawResult::Dim{{x, y}, {x, y + 1820}, {x - 600, y}, 90.0, 1820}
                                     : RedrawResult::Dim{{x, y}, {x + 910, y}, {x, y - 600}, 0.0, 910});
    }
    for (int i = 0; i < 40; ++i) r.circles_mm.push_back({{3000.0 + 900 * i, 20000}, 150});
    for (int i = 0; i < 200; ++i) r.texts_mm.push_back({{2000.0 + 180 * i, 26000}, 250, "洋室", std::nullopt});
    for (int i = 0; i < 20; ++i) r.todo_regions.push_back({{1000.0 * i, 1000, 1000.0 * i + 600, 1500}, {}, "element"});
    for (int i = 0; i < 10; ++i) r.hatches_mm.push_back({"rect", {}, 0.0, {3000.0 * i, 22000, 3000.0 * i + 1200, 23000}});
    r.frame = build_frame_template(r);
    return r;
}

void BM_AddRedrawToDoc(benchmark::State& state) {
    const RedrawResult r = big_result();
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = dxf::new_document(dxf::R2010);
        state.ResumeTiming();
        count = add_redraw_to_doc(*doc, r);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["entities"] = count;
}
BENCHMARK(BM_AddRedrawToDoc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace redraw_bench

BENCHMARK_MAIN();
