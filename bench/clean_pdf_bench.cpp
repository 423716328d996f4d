// The cleaning of scanned PDFs: the old scan of the corpus plan on an A3
// sheet at 200 dpi (turned 1.5°, yellowed, blurred, noisy, specked) as an
// image-only PDF cleaned into a new PDF with the recommended preset and
// straightening, one page on one core and three pages (yellowed, blueprint,
// noisy) on two; and the restoration model's tiling of the A3 sheet at 300
// dpi (about 470 tiles) around a stand-in model that calls dark pixels line.
// OpenCV's own threads are off, so the cores are the job's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/pdf_image_cleaner/restoration_model.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace clean_pdf_bench {

namespace fs = std::filesystem;
using namespace pelmio;
using pdf_image_cleaner::CleaningPreset;
using pdf_image_cleaner::PdfImageCleaner;

/// The clean grey scan of the plan at `dpi`; empty without the corpus.
const cv::Mat& clean_plan(int dpi) { return test::clean_plan_scan(PELMIO_CORPUS_DIR, dpi); }

bool have_plan(benchmark::State& state) {
    cv::setNumThreads(1);
    if (!clean_plan(200).empty()) return true;
    state.SkipWithError("the corpus plan is missing");
    return false;
}

/// A file in the temporary folder, removed when the benchmark ends.
struct TempPdf {
    fs::path path;
    TempPdf(const std::string& name, const std::string& bytes)
        : path(fs::temp_directory_path() / ("clean_pdf_bench_" + std::to_string(::getpid()) + "_" + name)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempPdf() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

void clean_into(benchmark::State& state, const TempPdf& in, const TempPdf& out) {
    for (auto _ : state) {
        const pdf_image_cleaner::CleanPdfResult r = PdfImageCleaner::clean_pdf_to_pdf(
            in.path.string(), out.path.string(), CleaningPreset::PRESERVE_LINES_RECOVER, 200, std::nullopt, true);
        if (!r.success) {
            state.SkipWithError(r.error.value_or("failed").c_str());
            return;
        }
    }
}

void BM_CleanPdfA3At200Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const TempPdf in("old.pdf", test::image_only_pdf(test::old_scan(clean_plan(200)), 200));
    const TempPdf out("old_cleaned.pdf", "");
    clean_into(state, in, out);
}
BENCHMARK(BM_CleanPdfA3At200Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CleanPdfThreePagesA3At200Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat& plan = clean_plan(200);
    const std::vector<cv::Mat> pages{test::yellowed(test::turned_clockwise(plan, 2.0), 20), test::blueprint(plan),
                                     test::with_specks(test::with_noise(plan, 10.0), 0.002)};
    const TempPdf in("three.pdf", test::image_only_pdf(pages, 200));
    const TempPdf out("three_cleaned.pdf", "");
    clean_into(state, in, out);
}
BENCHMARK(BM_CleanPdfThreePagesA3At200Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The stand-in model: logit 10 on dark pixels, −10 on white. It keeps the
/// time spent inside it, the part of the row the tiling does not control.
class DarkPixelModel : public pdf_image_cleaner::RestorationEngine {
public:
    double seconds = 0;
    std::vector<std::int64_t> input_shape() const override { return {1, 3, 256, 256}; }
    bool input_is_float() const override { return true; }
    std::vector<std::int64_t> output_shape() const override { return {1, 1, 256, 256}; }
    std::vector<float> run(const std::vector<float>& tile) override {
        const auto start = std::chrono::steady_clock::now();
        constexpr std::size_t plane = 256 * 256;
        std::vector<float> logits(plane);
        for (std::size_t i = 0; i < plane; ++i)
            logits[i] = tile[i] + tile[plane + i] + tile[2 * plane + i] < 1.5f ? 10.0f : -10.0f;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return logits;
    }
};

void BM_RestoreTilesA3At300Dpi(benchmark::State& state) {
    if (!have_plan(state)) return;
    cv::Mat page = test::old_scan(clean_plan(300));
    if (page.channels() == 1) cv::cvtColor(page, page, cv::COLOR_GRAY2BGR);
    DarkPixelModel model;
    state.counters["tiles"] = static_cast<double>(pdf_image_cleaner::tile_origins(page.rows).size() *
                                                  pdf_image_cleaner::tile_origins(page.cols).size());
    for (auto _ : state) benchmark::DoNotOptimize(pdf_image_cleaner::restore_with_engine(page, model, 0.4, 20));
    // the stand-in model's own time per page, which bounds the row from below
    state.counters["model_ms"] = benchmark::Counter(model.seconds * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestoreTilesA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace clean_pdf_bench

BENCHMARK_MAIN();
