// Japanese OCR through Tesseract in the process, on a clean 300 dpi scan of
// the corpus floor plan (A3, 4961 × 3508), engine loaded before the clock
// starts: the title band's scale (both bands, target 1 s), 80 dimension
// label crops read one by one as single words of digits (0.5 s), the page
// read of the whole sheet, upright and turned passes side by side on two
// cores (3.5 s), and, apart, the making of one engine with Japanese and
// English data (0.6 s).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/raster_vectorizer/title_scale.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace ocr_bench {

namespace fs = std::filesystem;
using namespace pelmio;

constexpr int DPI = 300;

fs::path plan_pdf() { return fs::path(PELMIO_CORPUS_DIR) / "pdf" / "ajc_02_kanseikei_floor-plans.pdf"; }

/// The clean grey scan of the plan; empty without the corpus.
const cv::Mat& clean_plan() { return test::clean_plan_scan(PELMIO_CORPUS_DIR, DPI); }

/// The plan is there and an engine with its data could be made.
bool ready(benchmark::State& state) {
    cv::setNumThreads(1);
    if (clean_plan().empty()) {
        state.SkipWithError("the corpus plan is missing");
        return false;
    }
    if (!ocr_jp::tesseract_usable()) {
        state.SkipWithError("Tesseract with jpn and eng is not installed");
        return false;
    }
    return true;
}

/// Crops around the plan's numeric labels (from the PDF's own text, placed
/// as the scan places the page), 12 pixels of margin, repeated up to 80.
std::vector<cv::Mat> label_crops() {
    pdf_backend::PdfDocument doc = pdf_backend::open(plan_pdf().string());
    const pdf_backend::PdfPage page = doc[0];
    const pdf_backend::Rect r = page.rect();
    const cv::Size sheet = test::a3_pixels(DPI);
    const double zoom = std::min(sheet.width / r.width(), sheet.height / r.height());
    const double ox = (sheet.width - std::min(sheet.width, static_cast<int>(r.width() * zoom))) / 2.0;
    const double oy = (sheet.height - std::min(sheet.height, static_cast<int>(r.height() * zoom))) / 2.0;
    const std::regex number(R"(^\s*(\d{1,3}(,\d{3})+|\d{3,5})\s*$)");
    const cv::Rect whole(0, 0, clean_plan().cols, clean_plan().rows);
    std::vector<cv::Mat> labels;
    for (const auto& block : page.get_text_dict().blocks)
        for (const auto& line : block.lines)
            for (const auto& span : line.spans) {
                if (!std::regex_match(span.text, number)) continue;
                const cv::Rect box(cv::Point(static_cast<int>(span.bbox.x0 * zoom + ox) - 12,
                                             static_cast<int>(span.bbox.y0 * zoom + oy) - 12),
                                   cv::Point(static_cast<int>(span.bbox.x1 * zoom + ox) + 12,
                                             static_cast<int>(span.bbox.y1 * zoom + oy) + 12));
                if ((box & whole).area() > 0) labels.push_back(clean_plan()(box & whole));
            }
    std::vector<cv::Mat> crops;
    for (std::size_t i = 0; !labels.empty() && crops.size() < 80; ++i) crops.push_back(labels[i % labels.size()]);
    return crops;
}

void BM_OcrTitleBandsA3(benchmark::State& state) {
    if (!ready(state)) return;
    const raster_vectorizer::OcrFunction ocr = raster_vectorizer::title_band_ocr(ocr_jp::BACKEND_TESSERACT, DPI);
    ocr(clean_plan()(cv::Rect(0, 0, 200, 200)));  // its engine made
    for (auto _ : state)
        benchmark::DoNotOptimize(raster_vectorizer::scale_from_title_bands(clean_plan(), 0.14, ocr_jp::BACKEND_TESSERACT,
                                                                           ocr, raster_vectorizer::page_texts));
}
BENCHMARK(BM_OcrTitleBandsA3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OcrEightyLabelCrops(benchmark::State& state) {
    if (!ready(state)) return;
    const std::vector<cv::Mat> crops = label_crops();
    ocr_jp::ReadRequest word;
    word.layout = ocr_jp::Layout::Word;
    word.languages = "eng";
    word.whitelist = "0123456789,";
    ocr_jp::ocr_text_of(crops.front(), word);  // its engine made
    for (auto _ : state)
        for (const cv::Mat& crop : crops) benchmark::DoNotOptimize(ocr_jp::ocr_text_of(crop, word));
    state.counters["crops"] = static_cast<double>(crops.size());
}
BENCHMARK(BM_OcrEightyLabelCrops)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OcrReadPageA3At300Dpi(benchmark::State& state) {
    if (!ready(state)) return;
    ocr_jp::read_page(clean_plan()(cv::Rect(0, 0, 300, 300)));  // both pass engines made
    std::size_t boxes = 0;
    for (auto _ : state) boxes = ocr_jp::read_page(clean_plan()).size();
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_OcrReadPageA3At300Dpi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OcrEngineLoad(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(ocr_jp::make_tesseract_engine(ocr_jp::PAGE_LANGUAGES));
}
BENCHMARK(BM_OcrEngineLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace ocr_bench

BENCHMARK_MAIN();
