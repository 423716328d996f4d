// Reading PDF pages through the access layer: the paths of a page of
// 200,000 segments in 500 clipped, dashed forms; 20,000 characters as a text
// dictionary; an A3 sheet at 200 dpi; 20 dense A1 thumbnails as the page
// picker makes them; and the pages of the public corpus, recorded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "bench/dense_pdf.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

namespace {

namespace fs = std::filesystem;
namespace pb = pelmio::pdf_backend;
using pelmio::bench::add_dense_page;
using pelmio::bench::num;

/// Lines of labels, `chars` characters in all, 40 a line.
std::string labels(int chars, double w, double h) {
    std::string s;
    const std::string word = "W1-2400 KABE 910 ";
    for (int line = 0; line * 40 < chars; ++line) {
        std::string text;
        while (text.size() < 40) text += word;
        text.resize(40);
        s += "BT /F1 6 Tf " + num(std::fmod(line * 197.0, w - 200)) + " " + num(20 + std::fmod(line * 13.0, h - 40)) +
             " Td (" + text + ") Tj ET ";
    }
    return s;
}

std::string write_once(const std::string& name, const pelmio::test::PdfBuilder& pdf) {
    const fs::path file = fs::temp_directory_path() / ("pdf_backend_bench_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(file, std::ios::binary) << pdf.bytes();
    return file.string();
}

const std::string& dense_page() {
    static const std::string path = [] {
        pelmio::test::PdfBuilder pdf;
        add_dense_page(pdf, 2384, 1684, 500, 400);  // A1
        return write_once("dense.pdf", pdf);
    }();
    return path;
}

/// A page keeps what it read: each question goes to a page opened afresh
/// outside the timing, so that the reading is what is measured.
void BM_GetDrawings200k(benchmark::State& state) {
    std::size_t items = 0;
    std::optional<pb::PdfDocument> doc;
    std::optional<pb::PdfPage> page;
    for (auto _ : state) {
        state.PauseTiming();
        page.reset();
        doc = pb::open(dense_page());
        page = (*doc)[0];
        state.ResumeTiming();
        const std::vector<pb::Drawing> drawings = page->get_drawings();
        items = 0;
        for (const pb::Drawing& d : drawings) items += d.items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_GetDrawings200k)->Unit(benchmark::kMillisecond);

void BM_TextDict20k(benchmark::State& state) {
    pelmio::test::PdfBuilder pdf;
    add_dense_page(pdf, 1191, 842, 1, 10, labels(20000, 1191, 842));
    const std::string path = write_once("text.pdf", pdf);
    std::size_t lines = 0;
    std::optional<pb::PdfDocument> doc;
    std::optional<pb::PdfPage> page;
    for (auto _ : state) {
        state.PauseTiming();
        page.reset();
        doc = pb::open(path);
        page = (*doc)[0];
        state.ResumeTiming();
        const pb::TextDict dict = page->get_text_dict(pb::TextKind::dict);
        lines = dict.blocks.empty() ? 0 : dict.blocks[0].lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TextDict20k)->Unit(benchmark::kMillisecond);

void BM_PixmapA3At200Dpi(benchmark::State& state) {
    pelmio::test::PdfBuilder pdf;
    add_dense_page(pdf, 1191, 842, 100, 400, labels(4000, 1191, 842));  // 40,000 segments, 4,000 characters
    pb::PdfDocument doc = pb::open(write_once("a3.pdf", pdf));
    const pb::PdfPage page = doc[0];
    for (auto _ : state) benchmark::DoNotOptimize(page.get_pixmap(std::nullopt, false, 200.0).width);
}
BENCHMARK(BM_PixmapA3At200Dpi)->Unit(benchmark::kMillisecond);

void BM_TwentyA1Thumbnails(benchmark::State& state) {
    pelmio::test::PdfBuilder pdf;
    for (int i = 0; i < 20; ++i) add_dense_page(pdf, 2384, 1684, 100, 400, labels(2000, 2384, 1684));
    const std::string path = write_once("thumbs.pdf", pdf);
    for (auto _ : state) {
        // as the page picker does: open, every page at about 170 pixels wide, close
        pb::PdfDocument doc = pb::open(path);
        for (int i = 0; i < doc.page_count(); ++i) {
            const pb::PdfPage page = doc[i];
            const double zoom = std::clamp(170.0 / std::max(page.rect().width(), 1.0), 0.05, 1.5);
            benchmark::DoNotOptimize(page.get_pixmap(pb::Matrix::zoom(zoom)).samples.data());
        }
    }
}
BENCHMARK(BM_TwentyA1Thumbnails)->Unit(benchmark::kMillisecond);

/// Paths, text and a 200 dpi picture of each corpus page, as the conversion reads them.
void BM_CorpusPage(benchmark::State& state) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(PELMIO_CORPUS_DIR) / "pdf", error))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index >= files.size()) {
        state.SkipWithError("no such corpus PDF");
        return;
    }
    state.SetLabel(files[index].filename().string());
    for (auto _ : state) {
        pb::PdfDocument doc = pb::open(files[index].string());
        const pb::PdfPage page = doc[0];
        benchmark::DoNotOptimize(page.get_drawings().size());
        benchmark::DoNotOptimize(page.get_text_dict().blocks.size());
        benchmark::DoNotOptimize(page.get_pixmap(std::nullopt, false, 200.0).width);
    }
}
BENCHMARK(BM_CorpusPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
