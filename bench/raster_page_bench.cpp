// A scanned A3 floor plan at 300 dpi (4961 × 3508), made from the corpus plan
// and degraded as old scans are (turned 1.5°, yellowed, blurred, noisy,
// specked): its grey picture read back from an image-only PDF, deskew, each
// cleaning preset, and the grid removal, Hough extraction and orthogonal
// snap that follow; deskew and the conversions' preset also on the same
// scan of the plan drawn on graph paper, the hardest page. One core: OpenCV's own threads
// are switched off, so the figures add up to the page's share of a
// conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/background_grid_remove/background_grid_remove.h"
#include "modules/pdf/centerline_graph/centerline_graph.h"
#include "modules/pdf/graph_primitives/graph_primitives.h"
#include "modules/pdf/graph_redraw/regularize.h"
#include "modules/pdf/graph_redraw/straighten.h"
#include "modules/pdf/graph_redraw/texts_boxes.h"
#include "modules/pdf/line_extract_hough/line_extract_hough.h"
#include "modules/pdf/orthogonal_grid_snap/orthogonal_grid_snap.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
#include "modules/pdf/raster_vectorizer/post_merges.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"
#include "modules/pdf/thinning/thinning.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"
#include "modules/pdf/vellumix_pipeline/vellumix_pipeline.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace raster_page_bench {

namespace fs = std::filesystem;
using namespace pelmio;

constexpr int DPI = 300;

/// The clean grey scan of the plan; empty without the corpus.
const cv::Mat& clean_plan() { return test::clean_plan_scan(PELMIO_CORPUS_DIR, DPI); }

/// The old scan of the plan.
const cv::Mat& scanned_plan() {
    static const cv::Mat page = clean_plan().empty() ? cv::Mat() : test::old_scan(clean_plan());
    return page;
}

/// The same scan of the plan on graph paper.
const cv::Mat& plan_on_grid() {
    static const cv::Mat page = clean_plan().empty() ? cv::Mat() : test::degraded_plan(clean_plan(), DPI);
    return page;
}

/// The page a benchmark's argument names: 0 the old scan, 1 the one on graph paper.
const cv::Mat& page_of(benchmark::State& state, int which) {
    state.SetLabel(which == 0 ? "old scan" : "on graph paper");
    return which == 0 ? scanned_plan() : plan_on_grid();
}

bool have_plan(benchmark::State& state) {
    cv::setNumThreads(1);
    if (!clean_plan().empty()) return true;
    state.SkipWithError("the corpus plan is missing");
    return false;
}

void BM_LoadPageGrayA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const fs::path pdf = fs::temp_directory_path() / ("raster_page_bench_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << test::image_only_pdf(clean_plan(), DPI);
    for (auto _ : state) benchmark::DoNotOptimize(raster_vectorizer::load_page_gray(pdf.string(), 0, DPI));
    fs::remove(pdf);
}
BENCHMARK(BM_LoadPageGrayA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeskewA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    cv::Mat grey;
    cv::cvtColor(page_of(state, static_cast<int>(state.range(0))), grey, cv::COLOR_BGR2GRAY);
    for (auto _ : state) benchmark::DoNotOptimize(raster_deskew_plus::deskew(grey));
}
BENCHMARK(BM_DeskewA3At300Dpi)->ArgName("grid")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One preset over the old scan, deskew off as the conversions clean.
void BM_CleanA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const auto preset = pdf_image_cleaner::ALL_PRESETS[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(pdf_image_cleaner::preset_name(preset)));
    pdf_image_cleaner::PdfImageCleaner cleaner(preset, false);
    for (auto _ : state) benchmark::DoNotOptimize(cleaner.clean_array(scanned_plan()));
}
BENCHMARK(BM_CleanA3At300Dpi)->ArgName("preset")->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The conversions' preset on the scan on graph paper, whose grid it keeps.
void BM_RecoverOnGridA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    pdf_image_cleaner::PdfImageCleaner cleaner(pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER, false);
    for (auto _ : state) benchmark::DoNotOptimize(cleaner.clean_array(plan_on_grid()));
}
BENCHMARK(BM_RecoverOnGridA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The steps after cleaning, as the derived presets chain them: the page
/// straightened and cleaned (PRESERVE_LINES_STRONG) once, then the grid
/// out, the segments found and snapped; on either page.
void BM_GridExtractSnapA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    pdf_image_cleaner::PdfImageCleaner cleaner(pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_STRONG, false);
    const cv::Mat& page = page_of(state, static_cast<int>(state.range(0)));
    cv::Mat grey;
    cv::cvtColor(cleaner.clean_array(raster_deskew_plus::deskew(page).image), grey, cv::COLOR_BGR2GRAY);
    std::size_t segments = 0;
    for (auto _ : state) {
        const cv::Mat clean = background_grid_remove::remove(grey);
        const auto bundle = orthogonal_grid_snap::snap(line_extract_hough::extract(clean));
        segments = bundle.size();
    }
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_GridExtractSnapA3At300Dpi)->ArgName("grid")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Real millimetres per pixel of a 1:100 plan scanned at 300 dpi.
const double PX_TO_MM = 25.4 / DPI * 100.0;

/// The skeleton path over the clean scan of the plan.
void BM_SkeletonSegmentsA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    std::size_t segments = 0;
    for (auto _ : state) segments = raster_vectorizer::skeleton_segments_from_image(clean_plan(), PX_TO_MM).first.size();
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_SkeletonSegmentsA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The face-line pipeline as the raster conversion runs it (automatic
/// cleaning, text mask, curve trace and border drop) from the image-only PDF
/// of the old scan, everything but the DXF write.
void BM_Scenario1WithoutWriteA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const fs::path pdf = fs::temp_directory_path() / ("raster_page_bench_s1_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << test::image_only_pdf(scanned_plan(), DPI);
    vellumix_pipeline::Scenario1Options options;
    options.dpi = DPI;
    options.enable_phase_d_clean = vellumix_pipeline::CleanSwitch::automatic;
    options.enable_text_mask = options.enable_border_mask = options.enable_curve_trace = true;
    options.px_to_mm = PX_TO_MM;
    std::size_t segments = 0;
    vellumix_types::PipelineResult result;
    for (auto _ : state) {
        result = {};
        segments = vellumix_pipeline::extract_page_lines(vellumix_pipeline::load_image(pdf.string(), DPI), options, result)
                       .size();
    }
    state.counters["segments"] = static_cast<double>(segments);
    // the stages of the last run, seconds
    for (const char* key : {"deskew_time_sec", "grid_remove_time_sec", "phase_d_clean_time_sec", "text_mask_time_sec",
                            "line_extract_time_sec", "curve_trace_time_sec"})
        state.counters[key] = result.stats.value(key, 0.0);
    fs::remove(pdf);
}
BENCHMARK(BM_Scenario1WithoutWriteA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The degradation score of the old scan's 150-dpi copy, as the assessment
/// rule scores a 300-dpi page.
void BM_EstimateDegradationA3At150Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    cv::Mat copy;
    cv::resize(scanned_plan(), copy, {scanned_plan().cols / 2, scanned_plan().rows / 2}, 0, 0, cv::INTER_AREA);
    for (auto _ : state) benchmark::DoNotOptimize(vellumix_pipeline::estimate_degradation(copy));
}
BENCHMARK(BM_EstimateDegradationA3At150Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The whole assessment of the 300-dpi old scan: the copy made, then scored.
void BM_AssessDegradationA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(vellumix_pipeline::estimate_degradation_at(scanned_plan(), DPI));
}
BENCHMARK(BM_AssessDegradationA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The skeleton segments of the plan laid out as tiles side by side until
/// there are at least 50,000 (real millimetres).
const std::vector<dxf::Segment>& tiled_skeleton() {
    static const std::vector<dxf::Segment> tiles = [] {
        std::vector<dxf::Segment> out;
        const std::vector<dxf::Segment> page = raster_vectorizer::skeleton_segments_from_image(clean_plan(), PX_TO_MM).first;
        if (page.empty()) return out;
        const double w = clean_plan().cols * PX_TO_MM, h = clean_plan().rows * PX_TO_MM;
        for (int k = 0; out.size() < 50000; ++k) {
            const dxf::Vec2 shift{(k % 8) * w, (k / 8) * h};
            for (const dxf::Segment& s : page) out.push_back({s.a + shift, s.b + shift});
        }
        out.resize(50000);
        return out;
    }();
    return tiles;
}

void BM_MergeDuplicateParallel50k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const std::vector<dxf::Segment>& segments = tiled_skeleton();
    int merged = 0;
    for (auto _ : state) merged = raster_vectorizer::merge_duplicate_parallel_segments(segments, PX_TO_MM).second;
    state.counters["merged"] = merged;
}
BENCHMARK(BM_MergeDuplicateParallel50k)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The collinear consolidation of the tiles, after their duplicate merge,
/// without an ink image (the tiles have no page of their own).
void BM_ConsolidateCollinear50k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const std::vector<dxf::Segment> segments = raster_vectorizer::merge_duplicate_parallel_segments(tiled_skeleton(), PX_TO_MM).first;
    int joined = 0;
    for (auto _ : state) joined = raster_vectorizer::consolidate_collinear_segments(segments, PX_TO_MM).second;
    state.counters["joined"] = joined;
    state.counters["segments"] = static_cast<double>(segments.size());
}
BENCHMARK(BM_ConsolidateCollinear50k)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The structure ink of the clean scan of the plan (text masked), and the
/// raw ink before the mask.
const raster_vectorizer::StructureInk& plan_structure_ink() {
    static const raster_vectorizer::StructureInk ink =
        clean_plan().empty() ? raster_vectorizer::StructureInk{} : raster_vectorizer::masked_structure_ink(clean_plan());
    return ink;
}

/// The thinning alone over the same ink: the floor under the tracing.
void BM_ThinStructureInkA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat& ink = plan_structure_ink().ink;
    for (auto _ : state) benchmark::DoNotOptimize(thinning::zhang_suen_thin(ink));
}
BENCHMARK(BM_ThinStructureInkA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The centreline graph of the plan's structure ink.
void BM_TraceCenterlineGraphA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat& ink = plan_structure_ink().ink;
    std::size_t paths = 0;
    for (auto _ : state) paths = centerline_graph::trace_centerline_graph(ink).paths.size();
    state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_TraceCenterlineGraphA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<centerline_graph::TracedPath>& plan_paths() {
    static const std::vector<centerline_graph::TracedPath> paths =
        clean_plan().empty() ? std::vector<centerline_graph::TracedPath>{}
                             : centerline_graph::trace_centerline_graph(plan_structure_ink().ink).paths;
    return paths;
}

/// Copies of `items` moved by `shift(k)` for the k-th copy until there are `count`.
template <typename T, typename Shift>
std::vector<T> tiled(const std::vector<T>& items, std::size_t count, Shift shift) {
    std::vector<T> out;
    if (items.empty()) return out;
    for (int k = 0; out.size() < count; ++k) {
        for (const T& item : items) {
            if (out.size() == count) break;
            out.push_back(shift(item, k));
        }
    }
    return out;
}

/// 20,000 traced paths of the plan: the page's own, then copies a page
/// height below it, with the raw ink of the page repeated under them.
void BM_FitPrimitives20k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat& raw = plan_structure_ink().ink_before;
    const std::vector<centerline_graph::TracedPath> paths =
        tiled(plan_paths(), 20000, [&](centerline_graph::TracedPath p, int k) {
            for (auto& q : p.pts) q[1] += static_cast<float>(k * raw.rows);
            if (p.u > 0) p.u += k * 1000000;
            if (p.v > 0) p.v += k * 1000000;
            return p;
        });
    const int copies = static_cast<int>((20000 + plan_paths().size() - 1) / std::max<std::size_t>(plan_paths().size(), 1));
    graph_primitives::FitOptions options;
    options.image_diag_px = std::hypot(raw.cols, raw.rows);
    options.ink_raw = cv::repeat(raw, copies, 1);
    std::size_t prims = 0;
    for (auto _ : state) {
        const graph_primitives::GraphPrims r = graph_primitives::fit_primitives(paths, options);
        prims = r.lines.size() + r.arcs.size() + r.polys.size();
    }
    state.counters["prims"] = static_cast<double>(prims);
    state.counters["page_paths"] = static_cast<double>(plan_paths().size());
}
BENCHMARK(BM_FitPrimitives20k)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The plan's fitted primitives, dash chaining left for the benchmark.
const graph_primitives::GraphPrims& plan_prims() {
    static const graph_primitives::GraphPrims prims = [] {
        graph_primitives::FitOptions options;
        options.ink_raw = plan_structure_ink().ink_before;
        options.chain_dashes = false;
        return graph_primitives::fit_primitives(plan_paths(), options);
    }();
    return prims;
}

/// 50,000 fitted lines of the plan as tiles a page height apart.
void BM_ChainDashes50k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const double h = clean_plan().rows;
    const std::vector<graph_primitives::LinePrim> lines =
        tiled(plan_prims().lines, 50000, [&](graph_primitives::LinePrim l, int k) {
            l.p0.y += k * h;
            l.p1.y += k * h;
            return l;
        });
    int chains = 0;
    for (auto _ : state) chains = graph_primitives::chain_dashes(lines).second;
    state.counters["chains"] = chains;
}
BENCHMARK(BM_ChainDashes50k)->Unit(benchmark::kMillisecond)->UseRealTime();

/// 10,000 fitted polylines of the plan as tiles a page height apart.
void BM_PolysToLines10k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const float h = static_cast<float>(clean_plan().rows);
    const std::vector<graph_primitives::PolyPrim> polys =
        tiled(plan_prims().polys, 10000, [&](graph_primitives::PolyPrim p, int k) {
            for (auto& q : p.pts) q[1] += static_cast<float>(k) * h;
            return p;
        });
    int converted = 0;
    for (auto _ : state) converted = graph_redraw::polys_to_lines(polys).converted;
    state.counters["converted"] = converted;
    state.counters["page_polys"] = static_cast<double>(plan_prims().polys.size());
}
BENCHMARK(BM_PolysToLines10k)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The plan's fitted primitives as the redraw's regularisation receives
/// them: dashes chained, with the raw ink as evidence.
const graph_primitives::GraphPrims& plan_fitted() {
    static const graph_primitives::GraphPrims prims = [] {
        graph_primitives::FitOptions options;
        options.ink_raw = plan_structure_ink().ink_before;
        options.image_diag_px = std::hypot(clean_plan().cols, clean_plan().rows);
        return graph_primitives::fit_primitives(plan_paths(), options);
    }();
    return prims;
}

/// The whole regularisation over 20,000 lines: the plan's own fitted
/// primitives, then copies of its lines a page height below, with the
/// page's raw ink (its distance map made inside, as a run does).
void BM_RegularizePrims20k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const double h = clean_plan().rows;
    graph_primitives::GraphPrims prims = plan_fitted();
    prims.lines = tiled(plan_fitted().lines, 20000, [&](graph_primitives::LinePrim l, int k) {
        l.p0.y += k * h;
        l.p1.y += k * h;
        return l;
    });
    const cv::Mat& raw = plan_structure_ink().ink_before;
    graph_redraw::Regularized r;
    for (auto _ : state) r = graph_redraw::regularize_prims(prims, raw);
    state.counters["page_lines"] = static_cast<double>(plan_fitted().lines.size());
    state.counters["polys"] = static_cast<double>(prims.polys.size());
    state.counters["lines_out"] = static_cast<double>(r.prims.lines.size());
    state.counters["merged"] = r.stats.value("collinear_merged", 0);
    state.counters["snapped"] = r.stats.value("ortho_snapped", 0);
    state.counters["stubs"] = r.stats.value("end_stubs_straightened", 0);
}
BENCHMARK(BM_RegularizePrims20k)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The coverage measure of a redraw: the plan's regularised output drawn
/// with its widths and as centre lines, the pixels near each (near the
/// drawing and near the raw ink), the two shares counted, and the boxes
/// round the ink nothing explains.
void BM_CoverageA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat& ink = plan_structure_ink().ink;
    const cv::Mat& raw = plan_structure_ink().ink_before;
    const graph_redraw::Regularized reg = graph_redraw::regularize_prims(plan_fitted(), raw);
    const auto to_point = [](const graph_primitives::Point2& p) {
        return cv::Point(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    };
    const auto draw = [&](cv::Mat& canvas, bool widths) {
        for (const graph_primitives::LinePrim& l : reg.prims.lines) {
            const int w = widths ? std::max(1, static_cast<int>(std::lround(l.width_px))) : 1;
            cv::line(canvas, to_point(l.p0), to_point(l.p1), 1, w);
        }
        std::vector<std::vector<cv::Point>> curves;
        for (const graph_primitives::ArcPrim& a : reg.prims.arcs) {
            curves.emplace_back();
            for (const graph_primitives::PointF& q : a.sample_pts(64))
                curves.back().push_back(to_point({q[0], q[1]}));
        }
        for (const graph_primitives::PolyPrim& p : reg.prims.polys) {
            curves.emplace_back();
            for (const graph_primitives::PointF& q : p.pts) curves.back().push_back(to_point({q[0], q[1]}));
        }
        cv::polylines(canvas, curves, false, 1, 1);
    };
    const int band = static_cast<int>(0.05 * std::min(ink.rows, ink.cols));
    double recall = 0.0, precision = 0.0;
    std::size_t boxes = 0;
    for (auto _ : state) {
        cv::Mat wide = cv::Mat::zeros(ink.size(), CV_8UC1), centre = cv::Mat::zeros(ink.size(), CV_8UC1);
        draw(wide, true);
        draw(centre, false);
        const cv::Mat near_drawing = graph_redraw::ink_within(wide, 3.0);
        const cv::Mat near_ink = graph_redraw::ink_within(raw, 3.0);
        const cv::Rect core(band, band, ink.cols - 2 * band, ink.rows - 2 * band);
        const cv::Mat ink_core = ink(core);
        recall = static_cast<double>(cv::countNonZero(ink_core & near_drawing(core))) / std::max(1, cv::countNonZero(ink_core));
        precision = static_cast<double>(cv::countNonZero(centre & near_ink)) / std::max(1, cv::countNonZero(centre));
        boxes = graph_redraw::residual_todo_boxes(ink, near_drawing, {}, band).size();
    }
    state.counters["ink_recall"] = recall;
    state.counters["vec_precision"] = precision;
    state.counters["todo_boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_CoverageA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace raster_page_bench

BENCHMARK_MAIN();
