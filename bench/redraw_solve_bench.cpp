// The clean redraw's dimension constraints and residual analysis, one core
// (OpenCV's own threads switched off): the scale gate and both axis solves
// of a large page, both label passes over a clean 300 dpi scan of the corpus
// A3 floor plan without OCR (and, recorded, with Tesseract), the
// explained-ink mask of 20,000 lines of the plan's vector conversion, and
// the residual regions of a page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/timed_copies.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/objects.h"
#include "modules/pdf/raster_redraw/residuals.h"
#include "modules/pdf/raster_redraw/solve.h"
#include "modules/pdf/raster_vectorizer/dim_scale.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace redraw_solve_bench {

using namespace pelmio;
using namespace pelmio::raster_redraw;

constexpr int DPI = 300;

const cv::Mat& grey_page() { return test::clean_plan_scan(PELMIO_CORPUS_DIR, DPI); }

/// The page's ink (grey below 160) as a 0/1 mask.
const cv::Mat& ink_page() { return test::clean_plan_ink(PELMIO_CORPUS_DIR, DPI); }

bool have_plan(benchmark::State& state) {
    cv::setNumThreads(1);
    if (!grey_page().empty()) return true;
    state.SkipWithError("the corpus plan is missing");
    return false;
}

/// A page's clusters and readings as a big plan has them: 300 clusters per
/// axis over an A3 sheet at 300 dpi; 400 readings, most of them chains
/// between neighbouring clusters, some overall dimensions over many, one in
/// ten misread, each tick a few pixels off its cluster.
struct GateInput {
    std::vector<AxisCluster> v, h;
    std::vector<DimCandidate> cands;
};

GateInput gate_input() {
    std::mt19937 rng(113);
    std::uniform_real_distribution<double> jitter(-4.0, 4.0), unit(0.0, 1.0);
    GateInput in;
    const double s = 25.4 / DPI * 100.0;
    for (const auto& [axis, extent, list] : {std::tuple{"v", 4961.0, &in.v}, std::tuple{"h", 3508.0, &in.h}}) {
        double pos = 150.0;
        for (int k = 0; k < 300; ++k) {
            pos += (extent - 300.0) / 300.0 * (0.5 + unit(rng));
            AxisCluster c;
            c.axis = axis;
            c.pos_px = pos;
            c.support_px = 200.0 + 800.0 * unit(rng);
            c.index = k;
            list->push_back(c);
        }
        for (int r = 0; r < 200; ++r) {
            const int i = static_cast<int>(unit(rng) * 290);
            const int step = r % 10 == 9 ? 5 + static_cast<int>(unit(rng) * 5) : 1 + static_cast<int>(unit(rng) * 3);
            const int j = std::min(299, i + step);
            const double span = (*list)[j].pos_px - (*list)[i].pos_px;
            double value = std::round(span * s / 5.0) * 5.0;
            if (unit(rng) < 0.1) value *= 0.5 + unit(rng);  // a misread
            in.cands.push_back({axis, (*list)[i].pos_px + jitter(rng), (*list)[j].pos_px + jitter(rng), value,
                                100.0 + unit(rng) * 3000.0, span});
        }
    }
    return in;
}

void BM_GateAndSolve(benchmark::State& state) {
    const GateInput in = gate_input();
    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<AxisCluster> v = in.v, h = in.h;
        const GateResult g = gate_dims(in.cands, v, h, 100.0, DPI);
        std::vector<DimConstraint> cv_, ch;
        for (const DimConstraint& c : g.constraints) (c.axis == "v" ? cv_ : ch).push_back(c);
        const double s = g.scale.value_or(1.0);
        benchmark::DoNotOptimize(solve_axis(v, cv_, s));
        benchmark::DoNotOptimize(solve_axis(h, ch, s));
        kept = g.constraints.size();
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_GateAndSolve)->Unit(benchmark::kMillisecond);

/// Both label passes over the page: label boxes, ticks, the reading order
/// and the crops prepared for reading, upright and turned; the OCR engine
/// is a stand-in that reads nothing at once.
void BM_CandidatePassesWithoutOcr(benchmark::State& state) {
    if (!have_plan(state)) return;
    test::FakeEngines engines([](const cv::Mat&, const ocr_jp::ReadRequest&) {
        return std::optional<std::vector<ocr_jp::Detection>>(std::vector<ocr_jp::Detection>{});
    });
    setenv(ocr_jp::BACKEND_ENV, "tesseract", 1);
    const cv::Mat picture = 255 - ink_page() * 255;
    for (auto _ : state) benchmark::DoNotOptimize(collect_dim_candidates(ink_page(), picture, DPI));
    unsetenv(ocr_jp::BACKEND_ENV);
}
BENCHMARK(BM_CandidatePassesWithoutOcr)->Unit(benchmark::kMillisecond);

/// The label finder of the raster conversion alone, on the upright page:
/// the share of the passes that is not this module's own.
void BM_LabelFinderOnePass(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(raster_vectorizer::find_dim_tokens(ink_page(), DPI));
}
BENCHMARK(BM_LabelFinderOnePass)->Unit(benchmark::kMillisecond);

/// The same with Tesseract reading up to 80 labels a pass, OpenCV and the
/// engine free to use every core; recorded, not a target.
void BM_CandidatePassesWithTesseract(benchmark::State& state) {
    if (!have_plan(state)) return;
    if (!ocr_jp::tesseract_usable()) {
        state.SkipWithError("Tesseract is not installed");
        return;
    }
    cv::setNumThreads(-1);
    const cv::Mat picture = 255 - ink_page() * 255;
    std::size_t found = 0;
    for (auto _ : state) found = collect_dim_candidates(ink_page(), picture, DPI).size();
    state.counters["candidates"] = static_cast<double>(found);
    cv::setNumThreads(1);
}
BENCHMARK(BM_CandidatePassesWithTesseract)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The LINEs of the vector conversion of the corpus plan at 1:100, in
/// drawing millimetres (4,807 lines, most of them short: curves and
/// fixtures come as short segments).
std::vector<dxf::Segment> plan_lines() {
    static const std::vector<dxf::Segment> lines = [] {
        std::vector<dxf::Segment> out;
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("redraw_solve_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        pdf_vectorizer::ConvertOptions options;
        options.scale_override = 100.0;
        options.shape_check = false;
        const std::string pdf = std::string(PELMIO_CORPUS_DIR) + "/pdf/ajc_02_kanseikei_floor-plans.pdf";
        const std::string dxf_path = (dir / "plan.dxf").string();
        if (pdf_vectorizer::PdfVectorizer().convert(pdf, dxf_path, options).success) {
            const auto doc = load_dxf(dxf_path);
            for (const dxf::EntityPtr& e : doc->modelspace())
                if (e->dxftype() == "LINE")
                    out.push_back({e->get_point(dxf::keys::line.START).xy(), e->get_point(dxf::keys::line.END).xy()});
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return out;
    }();
    return lines;
}

/// A redraw of an A3 page at 1:100 with 20,000 lines: the plan's own lines
/// over and over, each copy shifted by half a metre, with 300 circles, 500
/// arcs and 500 dimensions.
RedrawResult big_redraw() {
    RedrawResult res;
    res.scale_mm_per_px = 25.4 / DPI * 100.0;
    const std::vector<dxf::Segment>& lines = plan_lines();
    if (lines.empty()) return res;
    for (int k = 0; res.lines_mm.size() < 20000; ++k) {
        const dxf::Vec2 shift{500.0 * k, 300.0 * k};
        for (std::size_t i = 0; i < lines.size() && res.lines_mm.size() < 20000; ++i)
            res.lines_mm.push_back({{lines[i].a + shift, lines[i].b + shift}, "solid"});
    }
    std::mt19937 rng(20000);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double w = 4961 * res.scale_mm_per_px, h = 3508 * res.scale_mm_per_px;
    for (int k = 0; k < 300; ++k) res.circles_mm.push_back({{unit(rng) * w, unit(rng) * h}, 50.0 + 500.0 * unit(rng)});
    for (int k = 0; k < 500; ++k)
        res.arcs_mm.push_back(
            {dxf::Arc{{unit(rng) * w, unit(rng) * h}, 300.0 + 600.0 * unit(rng), unit(rng) * dxf::TAU, dxf::PI / 2},
             "solid"});
    for (int k = 0; k < 500; ++k) {
        const dxf::Vec2 p{unit(rng) * w, unit(rng) * h};
        const double len = 900.0 + 6000.0 * unit(rng);
        res.dims_mm.push_back({p, p + dxf::Vec2{len, 0.0}, p + dxf::Vec2{0.0, 500.0}, 0.0, len});
    }
    return res;
}

/// The dense redraw, made once; none (the benchmark skipped) when the
/// plan or its vector conversion is missing.
const RedrawResult* dense_redraw(benchmark::State& state) {
    if (!have_plan(state)) return nullptr;
    static const RedrawResult res = big_redraw();
    if (res.lines_mm.size() >= 20000) return &res;
    state.SkipWithError("the plan's vector conversion failed");
    return nullptr;
}

void BM_GeometryMask20k(benchmark::State& state) {
    const RedrawResult* res = dense_redraw(state);
    if (!res) return;
    for (auto _ : state) benchmark::DoNotOptimize(geometry_mask(*res, cv::Size(4961, 3508), 1.0));
}
BENCHMARK(BM_GeometryMask20k)->Unit(benchmark::kMillisecond);

/// The final passes, the support measure and the trim over the same 20,000
/// lines with the page's ink, as the verify loop runs them on a dense page.
void BM_FinalPasses20k(benchmark::State& state) {
    const RedrawResult* base = dense_redraw(state);
    if (!base) return;
    const cv::Mat& ink = ink_page();
    const RedrawResult r = bench::time_on_copies(state, *base, [&](RedrawResult& x) {
        snap_near_ortho_diags(x, 1.0, ink.rows);
        refit_axis_lines(x, ink, 1.0);
        merge_collinear_lines_mm(x, 1.0, ink);
        close_junctions_mm(x, 1.0);
        strip_frame_geometry(x, ink.cols, ink.rows, 1.0);
        x.check_lines = line_support(x, ink, ink, 1.0);
        trim_low_support_lines(x, ink, 1.0);
    });
    state.counters["lines_out"] = static_cast<double>(r.lines_mm.size());
}
BENCHMARK(BM_FinalPasses20k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// The object recognisers over the same 20,000 lines with the page's ink.
void BM_ObjectRecognisers20k(benchmark::State& state) {
    const RedrawResult* base = dense_redraw(state);
    if (!base) return;
    const cv::Mat& ink = ink_page();
    int built = 0;
    bench::time_on_copies(state, *base, [&](RedrawResult& x) {
        built = assemble_stadiums(x, ink, 1.0) + hatch_circles(x, ink, 1.0) + hatch_diag_clusters(x, 1.0, ink) +
                assemble_dispensers(x, ink, 1.0);
    });
    state.counters["objects"] = built;
}
BENCHMARK(BM_ObjectRecognisers20k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// The regions of the page's whole ink taken as unexplained: the largest
/// residual a page can have.
void BM_ResidualRegions(benchmark::State& state) {
    if (!have_plan(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(residual_regions(ink_page(), 1.0));
}
BENCHMARK(BM_ResidualRegions)->Unit(benchmark::kMillisecond);

} // namespace redraw_solve_bench

BENCHMARK_MAIN();
