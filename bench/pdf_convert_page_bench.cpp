// The whole vector conversion of one PDF page, saved file included: a dense
// drawing page of about 200,000 segments, 20,000 curves and 5,000 words
// within 2 s without the self-check, and each page of the public corpus
// within 1 s, the A3 floor plans also with closed regions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/dense_pdf.h"
#include "modules/pdf_vectorizer/pdf_vectorizer.h"

namespace {

namespace pv = pelmio::pdf_vectorizer;

// A dense drawing page as a PDF: 500 clipped forms of polylines, rectangles
// and arcs, dashed and solid (about 200,000 pieces), plus 3,800 circles of
// four curves (20,000 curves in all) and 5,000 separate words.
std::string dense_page_pdf() {
    pelmio::test::PdfBuilder pdf;
    std::string extra = "0.5 w [] 0 d ";
    const double k = 0.5522847498;
    for (int i = 0; i < 3800; ++i) {
        const double cx = 40 + (i % 76) * 30.0, cy = 40 + (i / 76) * 30.0, r = 6 + (i % 5);
        using pelmio::bench::num;
        extra += num(cx + r) + " " + num(cy) + " m " + num(cx + r) + " " + num(cy + r * k) + " " + num(cx + r * k) +
                 " " + num(cy + r) + " " + num(cx) + " " + num(cy + r) + " c " + num(cx - r * k) + " " + num(cy + r) +
                 " " + num(cx - r) + " " + num(cy + r * k) + " " + num(cx - r) + " " + num(cy) + " c " +
                 num(cx - r) + " " + num(cy - r * k) + " " + num(cx - r * k) + " " + num(cy - r) + " " + num(cx) +
                 " " + num(cy - r) + " c " + num(cx + r * k) + " " + num(cy - r) + " " + num(cx + r) + " " +
                 num(cy - r * k) + " " + num(cx + r) + " " + num(cy) + " c S ";
    }
    for (int i = 0; i < 5000; ++i)
        extra += "BT /F1 6 Tf " + pelmio::bench::num(30 + (i % 100) * 23.0) + " " +
                 pelmio::bench::num(30 + (i / 100) * 33.0) + " Td (W" + std::to_string(1000 + i) + ") Tj ET ";
    pelmio::bench::add_dense_page(pdf, 2384, 1684, 500, 400, extra);
    return pdf.bytes();
}

/// A file of its own for the benchmark's PDF and its output.
struct BenchFiles {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelmio_pdf_convert_bench";
    BenchFiles() { std::filesystem::create_directories(dir); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

/// Converts `pdf` once per iteration; the counter `save_ms` is the share of
/// the last run spent saving (the DXF writer's own speed is write_bench's).
void convert_once(benchmark::State& state, const std::string& pdf, const std::string& out, bool regions = false) {
    using Clock = std::chrono::steady_clock;
    pv::ConvertOptions options;
    options.shape_check = false;
    options.extract_regions = regions;
    options.region_bridge_openings = regions;
    Clock::time_point save_start, save_end;
    options.progress_callback = [&](const std::string&, int percent) {
        if (percent == 90) save_start = Clock::now();
        if (percent == 100) save_end = Clock::now();
        return false;
    };
    pv::ConversionResult r;
    for (auto _ : state) {
        r = pv::PdfVectorizer().convert(pdf, out, options);
        if (!r.success) state.SkipWithError(r.error.value_or("the conversion failed").c_str());
    }
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(save_end - save_start).count();
    state.counters["paths"] = r.stats.value("pdf_paths", 0.0);
    state.counters["lines"] = r.stats.value("line_entities", 0.0);
    state.counters["arcs"] = r.stats.value("arc_entities", 0.0) + r.stats.value("circle_entities", 0.0);
    state.counters["texts"] = r.stats.value("text_entities", 0.0);
}

void BM_ConvertDensePage(benchmark::State& state) {
    static const BenchFiles files;
    static const std::string pdf = files.write("dense.pdf", dense_page_pdf());
    convert_once(state, pdf, (files.dir / "dense.dxf").string());
}
BENCHMARK(BM_ConvertDensePage)->Unit(benchmark::kMillisecond)->Iterations(3);

const char* const CORPUS_PAGES[] = {"ajc_01_shikichizu_site-plan.pdf", "ajc_02_kanseikei_floor-plans.pdf",
                                    "mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"};

void BM_ConvertCorpusPage(benchmark::State& state) {
    static const BenchFiles files;
    const std::filesystem::path pdf =
        std::filesystem::path(PELMIO_CORPUS_DIR) / "pdf" / CORPUS_PAGES[state.range(0)];
    if (!std::filesystem::exists(pdf)) {
        state.SkipWithError("no corpus");
        return;
    }
    state.SetLabel(CORPUS_PAGES[state.range(0)]);
    convert_once(state, pdf.string(), (files.dir / "corpus.dxf").string());
}
BENCHMARK(BM_ConvertCorpusPage)->Unit(benchmark::kMillisecond)->DenseRange(0, 3);

// The A3 floor plans with closed regions and door bridges, as area take-off asks.
void BM_ConvertPlanWithRegions(benchmark::State& state) {
    static const BenchFiles files;
    const std::filesystem::path pdf = std::filesystem::path(PELMIO_CORPUS_DIR) / "pdf" / CORPUS_PAGES[1];
    if (!std::filesystem::exists(pdf)) {
        state.SkipWithError("no corpus");
        return;
    }
    convert_once(state, pdf.string(), (files.dir / "regions.dxf").string(), true);
}
BENCHMARK(BM_ConvertPlanWithRegions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
