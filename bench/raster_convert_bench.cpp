// The raster page conversion of a scanned A3 plan at 300 dpi (4961 × 3508)
// end to end on two cores, as the window and the batch run it: render,
// assess, clean when degraded, decide the scale, trace the skeleton, merge,
// write into a new R2010 drawing and save. OCR is set aside (its title band
// and label reads are measured by ocr_bench); the label finding and tick
// measurement run. Apart: the calibration without OCR, and the writer over
// 100,000 segments.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "dxf/document/writer.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/raster_convert/raster_convert.h"
#include "modules/pdf/raster_convert/raster_writer.h"
#include "modules/pdf/raster_vectorizer/dim_scale.h"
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

void BM_ConvertA3EndToEndWithoutOcr(benchmark::State& state) {
    if (!have_plan(state)) return;
    const cv::Mat scan = state.range(0) == 0 ? clean_plan() : test::old_scan(clean_plan());
    state.SetLabel(state.range(0) == 0 ? "clean scan" : "old scan");
    const PlanPdf pdf(scan);
    const std::string out = pdf.path.string() + ".dxf";
    raster_convert::ConvertOptions options;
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
BENCHMARK(BM_ConvertA3EndToEndWithoutOcr)->ArgName("old")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CalibrateWithoutOcrA3(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(raster_vectorizer::calibrate_scale_from_dimensions(clean_plan(), DPI, 80, "off", no_ocr));
}
BENCHMARK(BM_CalibrateWithoutOcrA3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
