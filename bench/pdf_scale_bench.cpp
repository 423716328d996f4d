// The scale of a PDF page: pairing 1,000 labels with the lines of a page of
// 100,000 segments in both value ranges (target 100 ms); the whole decision
// without OCR on a dense A1 page read from a file (200 ms); the render the
// OCR reads, an A3 sheet at 200 dpi (300 ms); and, where Tesseract and its
// language data are installed, its two reads of that sheet (2 s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/dense_pdf.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "platform/child_process.h"

namespace {

namespace fs = std::filesystem;
namespace ps = pelmio::pdf_scale;
namespace pb = pelmio::pdf_backend;
using pelmio::bench::num;

const long long LABEL_VALUES[] = {910, 1820, 2730, 3640, 4550, 5460, 6000, 7280, 9100, 12740, 1500, 2500};

/// An A1 sheet at 1:100 as plain records: 1,000 dimension lines with their
/// labels among polylines, rectangles and long lines, 100,000 segments in all.
const ps::ScalePage& record_page() {
    static const ps::ScalePage page = [] {
        std::vector<pb::TextLine> lines;
        std::vector<ps::PageSegment> segments;
        for (int i = 0; i < 1000; ++i) {
            const long long v = LABEL_VALUES[i % 12];
            const double len = v / 100.0 / ps::PT_TO_MM;
            const double x = 40 + std::fmod(i * 173.0, 2000.0);
            const double y = 40 + std::fmod(i * 61.0, 1600.0);
            pb::TextLine line;
            pb::TextSpan span;
            span.text = std::to_string(v);
            if (i % 3 == 0) {  // a vertical dimension
                segments.push_back({x, y, x, y + len});
                line.dir = {0, -1};
                span.bbox = {x - 7, y + len / 2 - 10, x - 1, y + len / 2 + 10};
            } else {
                segments.push_back({x, y, x + len, y});
                segments.push_back({x, y - 4, x, y + 4});  // extension ticks
                segments.push_back({x + len, y - 4, x + len, y + 4});
                line.dir = {1, 0};
                span.bbox = {x + len / 2 - 10, y - 7, x + len / 2 + 10, y - 1};
            }
            line.bbox = span.bbox;
            line.spans.push_back(span);
            lines.push_back(line);
        }
        for (int path = 0; segments.size() < 100000; ++path) {
            const double x = std::fmod(path * 53.0, 2300.0), y = std::fmod(path * 29.0, 1650.0);
            if (path % 10 == 7) {
                segments.push_back({x, y, x + 40, y});
                segments.push_back({x + 40, y, x + 40, y + 25});
                segments.push_back({x + 40, y + 25, x, y + 25});
                segments.push_back({x, y + 25, x, y});
            } else if (path % 10 == 8) {
                segments.push_back({x, y, x + 300, y});
            } else {
                for (int k = 1; k <= 10; ++k)
                    segments.push_back({x + 7.0 * (k - 1), y + (k % 2 ? -5.0 : 5.0), x + 7.0 * k, y + (k % 2 ? 5.0 : -5.0)});
            }
        }
        pb::TextDict dict;
        dict.blocks.push_back({0, lines});
        return ps::ScalePage(dict, segments, {0, 0, 2384, 1684});
    }();
    return page;
}

void BM_PairThousandLabels(benchmark::State& state) {
    const ps::ScalePage& page = record_page();
    for (auto _ : state) {
        const auto narrow = ps::calibrate_in_range(page, 2000, 60000);
        const auto wide = ps::calibrate_in_range(page, 500, 100000);
        if (!narrow || !wide) state.SkipWithError("no scale from the labels");
        benchmark::DoNotOptimize(wide);
    }
}
BENCHMARK(BM_PairThousandLabels)->Unit(benchmark::kMillisecond);

std::string write_scale_pdf(const std::string& name, const pelmio::test::PdfBuilder& pdf) {
    const fs::path file = fs::temp_directory_path() / ("pdf_scale_bench_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(file, std::ios::binary) << pdf.bytes();
    return file.string();
}

/// Dimension lines at 1:100 with their labels, in page content (y up).
std::string drawn_dimensions(int count, double w, double h) {
    std::string s = "0.2 w ";
    for (int i = 0; i < count; ++i) {
        const long long v = LABEL_VALUES[i % 12];
        const double len = v / 100.0 / ps::PT_TO_MM;
        const double x = 40 + std::fmod(i * 173.0, w - 400), y = 40 + std::fmod(i * 61.0, h - 80);
        s += num(x) + " " + num(y) + " m " + num(x + len) + " " + num(y) + " l S ";
        s += "BT /F1 5 Tf " + num(x + len / 2 - 8) + " " + num(y + 1.5) + " Td (" + std::to_string(v) + ") Tj ET ";
    }
    return s;
}

const std::string& dense_a1() {
    static const std::string path = [] {
        pelmio::test::PdfBuilder pdf;
        pelmio::bench::add_dense_page(pdf, 2384, 1684, 500, 400, drawn_dimensions(300, 2384, 1684));  // 200,000 segments
        return write_scale_pdf("dense_a1.pdf", pdf);
    }();
    return path;
}

void BM_DecideDenseA1(benchmark::State& state) {
    pb::PdfDocument doc = pb::open(dense_a1());
    for (auto _ : state) {
        const pb::PdfPage page = doc[0];
        const ps::ScalePage snapshot(page);  // paths and text read once for every source
        const ps::ScaleDecision d = ps::decide_scale(snapshot, {});
        if (d.scale_confidence == "none") state.SkipWithError("no scale on the dense page");
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DecideDenseA1)->Unit(benchmark::kMillisecond);

const std::string& a3_sheet() {
    static const std::string path = [] {
        pelmio::test::PdfBuilder pdf;
        pelmio::bench::add_dense_page(pdf, 1191, 842, 100, 400, drawn_dimensions(100, 1191, 842));
        return write_scale_pdf("a3.pdf", pdf);
    }();
    return path;
}

void BM_OcrRenderA3At200Dpi(benchmark::State& state) {
    pb::PdfDocument doc = pb::open(a3_sheet());
    const pb::PdfPage page = doc[0];
    for (auto _ : state) benchmark::DoNotOptimize(page.get_pixmap(std::nullopt, false, 200.0));
}
BENCHMARK(BM_OcrRenderA3At200Dpi)->Unit(benchmark::kMillisecond);

/// The two reads of the vector conversion's OCR, title band and whole page,
/// by the engine in the process (loaded before the clock starts).
void BM_TesseractReadsA3(benchmark::State& state) {
    if (ps::select_backend().empty()) {
        state.SkipWithError("Tesseract with its language data is not installed");
        return;
    }
    pb::PdfDocument doc = pb::open(a3_sheet());
    const pb::PdfPage page = doc[0];
    const ps::ScalePage snapshot(page);
    for (auto _ : state) benchmark::DoNotOptimize(ps::detect_scale_via_ocr(snapshot));
}
BENCHMARK(BM_TesseractReadsA3)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
