// The clean redraw's perception and output on a clean 300 dpi scan of the
// corpus A3 floor plan (4961 × 3508): despeckle and structure ink, dash
// chains, Hough segments to merged axis clusters with their runs, circles,
// the underlay picture with its PNG, and the writing of a result of 20,000
// lines and 500 dimensions into a drawing. One core: OpenCV's own threads
// are switched off. Then the final passes over the page's own lines and
// the object recognisers after them; the whole run from the page wrapped
// as an image-only PDF (vision model off), without OCR on one core and with
// Tesseract on four, with its peak memory, the cost of the vision model's
// requests through a stand-in server that answers at once, and the
// verify-and-refine loop over 20,000 lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/run_folder.h"
#include "bench/timed_copies.h"
#include "dxf/document/document.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/frame.h"
#include "modules/pdf/raster_redraw/objects.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/pdf/raster_redraw/perception.h"
#include "modules/pdf/raster_redraw/pipeline.h"
#include "modules/pdf/raster_redraw/verify.h"
#include "tests/fake_http_server.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace redraw_bench {

using namespace pelmio;
using namespace pelmio::raster_redraw;

constexpr int DPI = 300;
constexpr double F = 1.0;

const cv::Mat& grey_page() { return test::clean_plan_scan(PELMIO_CORPUS_DIR, DPI); }

/// The page's ink (grey below 160) as a 0/1 mask.
const cv::Mat& ink_page() { return test::clean_plan_ink(PELMIO_CORPUS_DIR, DPI); }

const cv::Mat& kept_ink() {
    static const cv::Mat kept = ink_page().empty() ? cv::Mat() : despeckle(ink_page(), F, 25);
    return kept;
}

const cv::Mat& structure() {
    static const cv::Mat s = kept_ink().empty() ? cv::Mat() : redraw_structure(kept_ink(), kept_ink(), F);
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
    std::vector<AxisCluster> hs = cluster_positions(h, "h", F, s), vs = cluster_positions(v, "v", F, s);
    for (AxisCluster& c : hs) scan_cluster_runs(s, c, F);
    for (AxisCluster& c : vs) scan_cluster_runs(s, c, F);
    benchmark::DoNotOptimize(merge_diag_segments(d, F));
    return {merge_split_clusters(std::move(hs), F), merge_split_clusters(std::move(vs), F)};
}

void BM_DespeckleAndStructureInk(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state) {
        const cv::Mat kept = despeckle(ink_page(), F, 25);
        benchmark::DoNotOptimize(redraw_structure(kept, kept, F));
    }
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
        png = encode_underlay_png(build_underlay_png(grey_page(), kept_ink(), F));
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
    const RedrawResult r = bench::time_on_copies(state, base, run_final_passes);
    state.counters["lines_in"] = static_cast<double>(base.lines_mm.size());
    state.counters["lines_out"] = static_cast<double>(r.lines_mm.size());
    state.counters["flagged"] = static_cast<double>(r.check_lines.size());
}
BENCHMARK(BM_FinalPasses)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ObjectRecognisers(benchmark::State& state) {
    if (!have_plan(state)) return;
    RedrawResult base = plan_result();
    run_final_passes(base);
    int built = 0;
    bench::time_on_copies(state, base, [&](RedrawResult& r) {
        built = assemble_stadiums(r, kept_ink(), F);
        built += hatch_circles(r, kept_ink(), F);
        built += hatch_diag_clusters(r, F, kept_ink());
        built += assemble_dispensers(r, kept_ink(), F);
    });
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

/// The clean scan as an image-only PDF in this run's own folder, made once
/// and removed when the program ends.
const std::string& plan_pdf() {
    static const bench::RunFolder folder("pelmio_redraw_bench");
    static const std::string file = [] {
        const std::string path = (folder.dir / "plan_scan.pdf").string();
        std::ofstream(path, std::ios::binary) << test::image_only_pdf(grey_page(), DPI);
        return path;
    }();
    return file;
}

/// The largest resident size since the last reset, in megabytes.
double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void whole_run(benchmark::State& state, bool with_ocr, int threads) {
    if (!have_plan(state)) return;
    cv::setNumThreads(threads);
    if (!with_ocr)
        ocr_jp::set_engine_factory([](const std::string&) { return std::unique_ptr<ocr_jp::OcrEngine>(); });
    if (with_ocr && ocr_jp::select_backend().empty()) {
        state.SkipWithError("no OCR engine");
        return;
    }
    const std::string& pdf = plan_pdf();
    reset_peak();
    RedrawResult res;
    for (auto _ : state) res = redraw_page(pdf, 0, DPI, 0, "off");
    state.counters["peak_MB"] = peak_mb();
    state.counters["lines"] = static_cast<double>(res.lines_mm.size());
    state.counters["ok"] = res.success ? 1 : 0;
    if (!with_ocr) ocr_jp::set_engine_factory({});
    cv::setNumThreads(1);
}

void BM_WholeRunWithoutOcr(benchmark::State& state) { whole_run(state, false, 1); }
BENCHMARK(BM_WholeRunWithoutOcr)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WholeRunWithTesseract(benchmark::State& state) { whole_run(state, true, 4); }
BENCHMARK(BM_WholeRunWithTesseract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// What the vision model's requests add to a whole run when the model
/// itself takes no time: a stand-in server on 127.0.0.1 offers one vision
/// model and answers every chat at once with "?", which reads nothing, so
/// the run asks every crop it may (dimension labels, regions to classify,
/// annotations) and ends with the geometry of the run without a model.
/// Each iteration times the run through the server and, untimed, the same
/// run with the model off; `model_added_ms` is the median of their
/// differences. No OCR engine, one core.
void BM_WholeRunThroughInstantModel(benchmark::State& state) {
    if (!have_plan(state)) return;
    std::atomic<int> chats{0};
    test::FakeHttpServer server(test::vision_model_handler([&](const test::FakeRequest&) {
        ++chats;
        return std::string("?");
    }));
    const char* host_before = std::getenv("OLLAMA_HOST");
    const std::string kept_host = host_before ? host_before : "";
    ::setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    ocr_jp::set_engine_factory([](const std::string&) { return std::unique_ptr<ocr_jp::OcrEngine>(); });
    const std::string& pdf = plan_pdf();
    using Clock = std::chrono::steady_clock;
    const auto seconds_of = [&](const std::string& vlm, RedrawResult& res) {
        const Clock::time_point start = Clock::now();
        res = redraw_page(pdf, 0, DPI, 0, vlm);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> added_ms;
    RedrawResult with_model, without;
    int chats_per_run = 0;
    for (auto _ : state) {
        const int before = chats.load();
        const double through = seconds_of("auto", with_model);
        chats_per_run = chats.load() - before;
        state.SetIterationTime(through);
        const double off = seconds_of("off", without);
        added_ms.push_back(1000.0 * (through - off));
    }
    ocr_jp::set_engine_factory({});
    if (host_before) ::setenv("OLLAMA_HOST", kept_host.c_str(), 1);
    else ::unsetenv("OLLAMA_HOST");
    std::sort(added_ms.begin(), added_ms.end());
    state.counters["model_added_ms"] = added_ms.empty() ? 0.0 : added_ms[added_ms.size() / 2];
    state.counters["chats"] = chats_per_run;
    state.counters["ok"] = with_model.success && with_model.stats.value("vlm_model", "") == "gemma3:12b" &&
                                   with_model.lines_mm.size() == without.lines_mm.size()
                               ? 1
                               : 0;
}
BENCHMARK(BM_WholeRunThroughInstantModel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

/// The redraw of the page (1:100 given, no OCR) brought to 20,000 lines:
/// its own lines explain the page's ink as a real run's do, and copies of
/// them a page height above, off the page, add the count the line passes
/// must go through. Without the vision model's texts.
const RedrawResult& page_redraw_20k() {
    static const RedrawResult r = [] {
        ocr_jp::set_engine_factory([](const std::string&) { return std::unique_ptr<ocr_jp::OcrEngine>(); });
        RedrawResult res = redraw_page(plan_pdf(), 0, DPI, 100.0, "off");
        ocr_jp::set_engine_factory({});
        const std::size_t own = res.lines_mm.size();
        for (int k = 1; own > 0 && res.lines_mm.size() < 20000; ++k)
            for (std::size_t i = 0; i < own && res.lines_mm.size() < 20000; ++i) {
                RedrawResult::Line copy = res.lines_mm[i];
                copy.line.a.y += k * res.page_size_mm.second;
                copy.line.b.y += k * res.page_size_mm.second;
                append_line(res, copy);
            }
        res.todo_regions.clear();
        res.check_lines.clear();
        return res;
    }();
    return r;
}

/// The page's ink as the whole run sees it: the scan of the plan counts as
/// degraded (its specks of lettering), so the run cleans it first.
struct RunInk {
    cv::Mat full;
    cv::Mat structure;
};
const RunInk& run_ink() {
    static const RunInk ink = [] {
        cv::Mat bgr, grey;
        cv::cvtColor(grey_page(), bgr, cv::COLOR_GRAY2BGR);
        pdf_image_cleaner::PdfImageCleaner cleaner(pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER, false);
        const cv::Mat cleaned = cleaner.clean_array(bgr);
        if (cleaned.channels() == 3)
            cv::cvtColor(cleaned, grey, cv::COLOR_BGR2GRAY);
        else
            grey = cleaned;
        grey = raster_deskew_plus::deskew(grey, 10.0).image;
        RunInk out;
        out.full = despeckle(cv::Mat((grey < 160) / 255), F, 25);
        out.structure = structure_ink(out.full, F);
        return out;
    }();
    return ink;
}

void BM_VerifyAndRefine20k(benchmark::State& state) {
    if (!have_plan(state)) return;
    const RedrawResult& base = page_redraw_20k();
    if (base.lines_mm.size() < 20000) {
        state.SkipWithError("the page's redraw failed");
        return;
    }
    const RunInk& ink = run_ink();
    const cv::Mat picture = 255 - ink.full * 255;
    nlohmann::json report;
    pelmio::bench::time_on_copies(state, base, [&](RedrawResult& r) {
        report = verify_and_refine(r, ink.structure, ink.full, picture, F);
    });
    state.counters["recovered"] = report.value("lines_recovered", 0) + report.value("arcs_recovered", 0);
    state.counters["coverage"] = report.value("coverage", 0.0);
}
BENCHMARK(BM_VerifyAndRefine20k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace redraw_bench

BENCHMARK_MAIN();
