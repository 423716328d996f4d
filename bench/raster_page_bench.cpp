// A scanned A3 floor plan at 300 dpi (4961 × 3508), made from the corpus plan
// and degraded as old scans are (turned 1.5°, yellowed, blurred, noisy,
// specked): its grey picture read back from an image-only PDF, deskew, each
// cleaning preset, and the grid removal, Hough extraction and orthogonal
// snap that follow; deskew and the conversions' preset also on the same
// scan of the plan drawn on graph paper, the hardest page. One core: OpenCV's own threads
// are switched off, so the figures add up to the page's share of a
// conversion.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/background_grid_remove/background_grid_remove.h"
#include "modules/pdf/line_extract_hough/line_extract_hough.h"
#include "modules/pdf/orthogonal_grid_snap/orthogonal_grid_snap.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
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

} // namespace raster_page_bench

BENCHMARK_MAIN();
