// The raster page conversion of a scanned A3 plan at 300 dpi (4961 × 3508)
// end to end on two cores, as the window and the batch run it: render,
// assess, clean when degraded, decide the scale, trace the skeleton, merge,
// write into a new R2010 drawing and save. OCR is set aside (its title band
// and label reads are measured by ocr_bench); the label finding and tick
// measurement run. The graph modes likewise, the page's text read apart.
// Apart: the calibration without OCR, the writer over 100,000 segments, and
// the dimension pairing and its scale ladder over 300 labels on the plan's
// own regularised lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "dxf/document/writer.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/centerline_graph/centerline_graph.h"
#include "modules/pdf/graph_dimensions/graph_dimensions.h"
#include "modules/pdf/graph_primitives/graph_primitives.h"
#include "modules/pdf/graph_redraw/regularize.h"
#include "modules/pdf/graph_redraw/texts_boxes.h"
#include "modules/pdf/raster_convert/graph_path.h"
#include "modules/pdf/raster_convert/raster_convert.h"
#include "modules/pdf/raster_convert/raster_writer.h"
#include "modules/pdf/raster_vectorizer/dim_scale.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace raster_convert_bench {

namespace fs = std::filesystem;
using namespace pelmio;

constexpr int DPI = 300;

const cv::Mat& clean_plan() { return test::clean_plan_scan(PELMIO_CORPUS_DIR, DPI); }

bool have_plan(benchmark::State& state) {
    cv::setNumThreads(2);
    if (!clean_plan().empty()) return true;
    state.SkipWithError("the corpus plan is missing");
    return false;
}

/// The scan as an image-only PDF in the temporary folder, removed with this object.
struct PlanPdf {
    fs::path path = fs::temp_directory_path() / ("raster_convert_bench_" + std::to_string(::getpid()) + ".pdf");
    explicit PlanPdf(const cv::Mat& scan) { std::ofstream(path, std::ios::binary) << test::image_only_pdf(scan, DPI); }
    ~PlanPdf() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

/// The crop reader that stands for OCR set aside: it reads nothing.
const raster_vectorizer::LabelCropReader no_ocr = [](const cv::Mat&) { return std::optional<std::string>(); };

void save(const dxf::Document& doc, const std::string& path) {
    save_converted_dxf(path, [&doc](const std::string& temp) {
        std::ofstream out(fs::u8path(temp), std::ios::binary | std::ios::trunc);
        dxf::write(doc, out);
    });
}

/// Converts `scan` in `mode` with the title band read as 1:100 and the labels
/// measured without OCR, writes and saves the drawing, once per iteration.
void convert_and_save(benchmark::State& state, const cv::Mat& scan, const std::string& mode) {
    const PlanPdf pdf(scan);
    const std::string out = pdf.path.string() + ".dxf";
    raster_convert::ConvertOptions options;
    options.mode = mode;
    options.dim_vlm = "off";
    options.readers.title = [](const cv::Mat&, double) { return std::pair{std::optional<double>(100.0), std::string()}; };
    options.readers.calibrate = [](const cv::Mat& gray, double dpi, const std::string& vlm) {
        return raster_vectorizer::calibrate_scale_from_dimensions(gray, dpi, 80, vlm, no_ocr);
    };
    for (auto _ : state) {
        raster_convert::RasterConvertResult r = raster_convert::convert_raster_page(pdf.path.string(), 0, options);
        if (!r.success) state.SkipWithError(r.error.c_str());
        auto doc = dxf::new_document(dxf::R2010);
        raster_convert::add_result_to_modelspace(*doc, r);
        save(*doc, out);
        state.counters["segments"] = static_cast<double>(r.segments_mm.size());
    }
    std::error_code ignored;
    fs::remove(out, ignored);
}

void BM_ConvertA3EndToEndWithoutOcr(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat scan = state.range(0) == 0 ? clean_plan() : test::old_scan(clean_plan());
    state.SetLabel(state.range(0) == 0 ? "clean scan" : "old scan");
    convert_and_save(state, scan, "skeleton");
}
BENCHMARK(BM_ConvertA3EndToEndWithoutOcr)->ArgName("old")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CalibrateWithoutOcrA3(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(raster_vectorizer::calibrate_scale_from_dimensions(clean_plan(), DPI, 80, "off", no_ocr));
}
BENCHMARK(BM_CalibrateWithoutOcrA3)->Unit(benchmark::kMillisecond)->UseRealTime();

/// OCR set aside for the length of a run: the pinned built-in engine is not
/// in this build, so the page's text reads as unavailable.
struct OcrAside {
    std::string saved;
    bool had = false;
    OcrAside() {
        if (const char* v = std::getenv("PELMIO_OCR_BACKEND")) {
            had = true;
            saved = v;
        }
        setenv("PELMIO_OCR_BACKEND", "builtin", 1);
    }
    ~OcrAside() {
        if (had) setenv("PELMIO_OCR_BACKEND", saved.c_str(), 1);
        else unsetenv("PELMIO_OCR_BACKEND");
    }
};

void BM_GraphModesA3EndToEnd(benchmark::State& state) {
    if (!have_plan(state)) return;
    const char* mode = state.range(0) == 0 ? "graph" : "redraw2";
    state.SetLabel(mode);
    const OcrAside aside;
    convert_and_save(state, clean_plan(), mode);
}
BENCHMARK(BM_GraphModesA3EndToEnd)->ArgName("redraw2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The page's text read as the redraw2 mode reads it (both passes), recorded.
void BM_RealizeTextsA3(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state) {
        const graph_redraw::RealizedTexts t = graph_redraw::realize_texts(clean_plan());
        state.counters["texts"] = static_cast<double>(t.items.size());
    }
}
BENCHMARK(BM_RealizeTextsA3)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The plan's regularised lines, traced once per program.
const std::vector<graph_prim_types::LinePrim>& plan_lines() {
    static const std::vector<graph_prim_types::LinePrim> lines = [] {
        const raster_vectorizer::StructureInk split = raster_vectorizer::masked_structure_ink(clean_plan());
        const auto traced = centerline_graph::trace_centerline_graph(split.ink);
        graph_primitives::FitOptions fit;
        fit.image_diag_px = std::hypot(clean_plan().rows, clean_plan().cols);
        fit.ink_raw = split.ink_before;
        return graph_redraw::regularize_prims(graph_primitives::fit_primitives(traced.paths, fit), split.ink_before)
            .prims.lines;
    }();
    return lines;
}

constexpr double LABEL_PX_TO_MM = 25.4 / DPI * 100;

/// 300 labels on the plan's horizontal and vertical lines of 80 px or more,
/// as a page has them: most state the span, one in seven is misread by a
/// digit's worth (5 % off), one in five names something else.
std::vector<graph_dimensions::DimTextItem> plan_labels() {
    std::vector<graph_prim_types::LinePrim> axis;
    for (const auto& l : plan_lines()) {
        const bool h = std::abs(l.p0.y - l.p1.y) < 1e-6, v = std::abs(l.p0.x - l.p1.x) < 1e-6;
        if ((h || v) && std::hypot(l.p1.x - l.p0.x, l.p1.y - l.p0.y) >= 80) axis.push_back(l);
    }
    std::vector<graph_dimensions::DimTextItem> out;
    if (axis.empty()) return out;
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        const auto& l = axis[static_cast<std::size_t>(i) * axis.size() / 300 % axis.size()];
        const bool h = std::abs(l.p0.y - l.p1.y) < 1e-6;
        const double len = std::hypot(l.p1.x - l.p0.x, l.p1.y - l.p0.y);
        int value = static_cast<int>(std::lround(len * LABEL_PX_TO_MM));
        if (i % 7 == 3) value = static_cast<int>(value * 1.05);
        if (i % 5 == 4) value = 100 + static_cast<int>(random() % 9000);
        const std::string digits = std::to_string(value);
        const std::string text =
            value >= 1000 ? std::to_string(value / 1000) + "," + digits.substr(digits.size() - 3) : digits;
        const int cx = static_cast<int>((l.p0.x + l.p1.x) / 2), cy = static_cast<int>((l.p0.y + l.p1.y) / 2);
        out.push_back(h ? graph_dimensions::DimTextItem{text, 0, {cx - 30, cy - 26, cx + 30, cy - 6}}
                        : graph_dimensions::DimTextItem{text, 90, {cx - 26, cy - 30, cx - 6, cy + 30}});
    }
    return out;
}

const cv::Mat& plan_raw_ink() {
    static const cv::Mat ink = raster_vectorizer::masked_structure_ink(clean_plan()).ink_before;
    return ink;
}

void BM_PairDimensions300Labels(benchmark::State& state) {
    cv::setNumThreads(1);
    if (!have_plan(state)) return;
    const auto& lines = plan_lines();
    const auto labels = plan_labels();
    const cv::Mat& ink = plan_raw_ink();
    cv::setNumThreads(1);
    for (auto _ : state) {
        const graph_dimensions::Pairing p = graph_dimensions::pair_dimensions(lines, labels, ink, DPI, LABEL_PX_TO_MM);
        state.counters["confirmed"] = p.stats["dim_confirmed"].get<double>();
        state.counters["corrected"] = p.stats["dim_corrected"].get<double>();
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_PairDimensions300Labels)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The whole scale ladder after a first pairing at a wrong scale: eleven
/// more pairings of the same 300 labels.
void BM_ScaleLadder300Labels(benchmark::State& state) {
    if (!have_plan(state)) return;
    const auto& lines = plan_lines();
    const auto labels = plan_labels();
    const cv::Mat& ink = plan_raw_ink();
    cv::setNumThreads(1);
    const double paper = 25.4 / DPI;
    const graph_dimensions::Pairing first = graph_dimensions::pair_dimensions(lines, labels, ink, DPI, paper * 250);
    for (auto _ : state) {
        // As the graph path runs it: the ink prepared once for every rung.
        const graph_dimensions::DimInk prepared(ink);
        const auto pick = raster_convert::scale_ladder(first, 250, [&](double denom) {
            return graph_dimensions::pair_dimensions(lines, labels, prepared, DPI, paper * denom);
        });
        state.counters["denom"] = pick ? pick->denom : 0.0;
    }
}
BENCHMARK(BM_ScaleLadder300Labels)->Unit(benchmark::kMillisecond)->UseRealTime();

/// 100,000 segments with the lengths and directions of a traced plan: mostly
/// short and axis-parallel, some slanted.
raster_vectorizer::RasterConvertResult many_segments() {
    raster_vectorizer::RasterConvertResult r;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 40000), len(50, 3000);
    for (int i = 0; i < 100000; ++i) {
        const dxf::Vec2 a{at(random), at(random)};
        const double l = len(random);
        const int kind = i % 10;
        r.segments_mm.push_back({a, kind < 5 ? a + dxf::Vec2{l, 0} : kind < 9 ? a + dxf::Vec2{0, l} : a + dxf::Vec2{l, l}});
    }
    r.source_pdf = "/scans/plan.pdf";
    r.source_page = 0;
    r.source_mode = "skeleton";
    r.px_to_mm = 25.4 / DPI * 100;
    r.scale_denom = 100.0;
    return r;
}

void BM_WriteSegments100k(benchmark::State& state) {
    raster_vectorizer::RasterConvertResult r = many_segments();
    for (auto _ : state) {
        auto doc = dxf::new_document(dxf::R2010);
        benchmark::DoNotOptimize(raster_convert::add_result_to_modelspace(*doc, r));
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteSegments100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteAndSaveSegments100k(benchmark::State& state) {
    raster_vectorizer::RasterConvertResult r = many_segments();
    const std::string out =
        (fs::temp_directory_path() / ("raster_convert_bench_" + std::to_string(::getpid()) + "_100k.dxf")).string();
    for (auto _ : state) {
        auto doc = dxf::new_document(dxf::R2010);
        raster_convert::add_result_to_modelspace(*doc, r);
        save(*doc, out);
    }
    std::error_code ignored;
    fs::remove(out, ignored);
}
BENCHMARK(BM_WriteAndSaveSegments100k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace raster_convert_bench

BENCHMARK_MAIN();
