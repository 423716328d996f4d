// The vector conversion of a PDF page: snapping the ends of 1,000,000 lines
// and one gap-merge pass over 500,000 dashes, each within 250 ms; the whole
// conversion of a dense drawing page of about 200,000 segments, 20,000
// curves and 5,000 words within 2 s without the self-check, saved file
// included, and of each page of the public corpus within 1 s, the A3 floor
// plans also with closed regions. The snapped
// and merged line work is the mixed drawing's, flattened as a PDF page
// delivers it at 1:100 (lines, polyline edges, arc and circle pieces, ends
// that miss by a hair), on colour-and-width layers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/dense_pdf.h"
#include "bench/mixed_drawing.h"
#include "dxf/geometry/make_path.h"
#include "modules/pdf_vectorizer/geometry.h"
#include "modules/pdf_vectorizer/pdf_vectorizer.h"

namespace {

namespace pv = pelmio::pdf_vectorizer;

// The conversion's layer name for one of the drawing's twenty layers: a few
// colours, a few widths.
std::string colour_layer(std::string_view dxf_layer) {
    const std::size_t h = std::hash<std::string_view>{}(dxf_layer);
    const int colours[] = {0x000000, 0xFF0000, 0x0000FF, 0x00A000, 0x808080};
    const int widths[] = {4, 13, 18, 25, 35};
    char name[32];
    std::snprintf(name, sizeof name, "PDF_%06X_%03d", colours[h % 5], widths[(h / 5) % 5]);
    return name;
}

// At least `wanted` line records from the mixed drawing, flattened at the
// conversion's chord tolerance for 1:100 (5 mm); half the ends moved by up to
// 0.5 mm, as a PDF's corners miss by a hair.
std::vector<pv::LineRecord> page_line_work(std::size_t wanted) {
    std::vector<pv::LineRecord> out;
    std::mt19937 rng(87);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    const auto nudge = [&](double v, std::size_t i) { return i % 2 == 0 ? v + jitter(rng) : v; };
    const auto doc = pelmio::bench::mixed_drawing(static_cast<int>(wanted / 6));
    for (const auto& e : doc->modelspace()) {
        if (!pelmio::dxf::has_path(*e)) continue;
        const std::string layer = colour_layer(e->layer());
        for (const auto& sub : pelmio::dxf::make_path(*e).sub_paths()) {
            const auto pts = sub.flattening(5.0);
            for (std::size_t i = 1; i < pts.size(); ++i) {
                const pv::Point a{nudge(pts[i - 1].x, out.size()), nudge(pts[i - 1].y, out.size())};
                const pv::Point b{pts[i].x, pts[i].y};
                out.push_back({{a, b}, layer, 0, std::nullopt});
                if (out.size() == wanted) return out;
            }
        }
    }
    return out;
}

// `wanted` dashes of 6 pt on, 2 pt off at 1:100 (211.7 mm and 70.6 mm), cut
// from the lines and polyline edges of the line work in their drawn direction.
std::vector<pv::LineRecord> page_dashes(std::size_t wanted) {
    const double on = 6 * pv::PT_TO_MM * 100, off = 2 * pv::PT_TO_MM * 100;
    std::vector<pv::LineRecord> out;
    for (const pv::LineRecord& r : page_line_work(wanted * 5)) {
        const double dx = r.line.end.x - r.line.start.x, dy = r.line.end.y - r.line.start.y;
        const double len = std::hypot(dx, dy);
        if (len < 2 * on + off) continue;  // arc pieces and short edges are drawn solid
        for (double s = 0; s < len; s += on + off) {
            const double e = std::min(len, s + on);
            out.push_back({{{r.line.start.x + dx * s / len, r.line.start.y + dy * s / len},
                            {r.line.start.x + dx * e / len, r.line.start.y + dy * e / len}},
                           r.layer, 0, std::nullopt});
            if (out.size() == wanted) return out;
        }
    }
    return out;
}

void BM_SnapEndpoints(benchmark::State& state) {
    static const std::vector<pv::LineRecord> lines = page_line_work(1000000);
    int clusters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pv::LineRecord> work = lines;
        state.ResumeTiming();
        clusters = pv::snap_endpoints_globally(work, pv::GLOBAL_SNAP_MM_REAL);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["clusters"] = clusters;
}
BENCHMARK(BM_SnapEndpoints)->Unit(benchmark::kMillisecond);

void BM_GapMergePass(benchmark::State& state) {
    static const std::vector<pv::LineRecord> dashes = page_dashes(500000);
    int bridged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pv::LineRecord> work = dashes;
        state.ResumeTiming();
        const pv::GapMergeResult r =
            pv::merge_gap_collinear(std::move(work), pv::GAP_MERGE_MAX_MM, pv::GAP_MERGE_ANGLE_TOL_DEG);
        bridged = r.bridged;
        benchmark::DoNotOptimize(r.records.data());
    }
    state.counters["dashes"] = static_cast<double>(dashes.size());
    state.counters["bridged"] = bridged;
}
BENCHMARK(BM_GapMergePass)->Unit(benchmark::kMillisecond);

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
/// `shape_check` as the conversion's own default, on: a corpus page is timed
/// as the user converts it; `regions` adds the closed regions and door bridges.
void convert_once(benchmark::State& state, const std::string& pdf, const std::string& out, bool shape_check = true,
                  bool regions = false) {
    using Clock = std::chrono::steady_clock;
    pv::ConvertOptions options;
    options.shape_check = shape_check;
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
    convert_once(state, pdf, (files.dir / "dense.dxf").string(), false);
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
    convert_once(state, pdf.string(), (files.dir / "regions.dxf").string(), true, true);
}
BENCHMARK(BM_ConvertPlanWithRegions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
