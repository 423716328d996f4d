// Planning a break or a division on heavy input: a 10,000-vertex polyline
// crossed by 10,000 lines. The cut positions on the curve's grid index and,
// for comparison, on a plain list of all pieces; one click; one preview step
// with the cut positions kept; gathering cutters from a reference to a block
// of 25,000 lines until the budget is spent; 1,000 equal pieces.
#include <benchmark/benchmark.h>

#include <memory>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/explode.h"
#include "modules/break_trim/break_plan.h"
#include "modules/break_trim/cutters.h"
#include "modules/break_trim/intersect.h"
#include "modules/divide/divide.h"

using namespace pelmio;
using namespace pelmio::break_trim;

namespace {

constexpr int N = 10000;

struct Crossing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    dxf::EntityPtr polyline;
    std::vector<Seg> cutters;
    std::optional<Curve> curve;
    Crossing() {
        // A zigzag along x, each vertical line crossing one of its pieces.
        dxf::PointList points;
        for (int i = 0; i < N; ++i) points.push_back({double(i), (i % 2) * 10.0});
        polyline = dxf::add_lwpolyline(doc->modelspace(), points, "xy");
        for (int i = 0; i < N; ++i) cutters.push_back(Seg::line({i + 0.5, -1.0}, {i + 0.5, 11.0}));
        curve = curve_from_entity(*polyline).first;
    }
};

Crossing& crossing() {
    static Crossing c;
    return c;
}

void BM_CutPositionsOnTheGrid(benchmark::State& state) {
    Crossing& c = crossing();
    const double tol = auto_tol(*c.curve);
    for (auto _ : state) {
        const CurveIndex index(*c.curve, tol);
        benchmark::DoNotOptimize(cut_positions(*c.curve, c.cutters, tol, &index));
    }
    state.counters["cuts"] = double(cut_positions(*c.curve, c.cutters).size());
}
BENCHMARK(BM_CutPositionsOnTheGrid)->Unit(benchmark::kMillisecond);

/// Every cutter against every piece, boxes first: what the grid spares.
void BM_CutPositionsOnAPlainList(benchmark::State& state) {
    Crossing& c = crossing();
    const double tol = auto_tol(*c.curve);
    const std::vector<Seg>& segs = c.curve->segs();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const Seg& cutter : c.cutters) {
            const Box cb = cutter.bbox();
            for (const Seg& s : segs) {
                const Box b = s.bbox();
                if (b.xmin > cb.xmax + tol || b.xmax < cb.xmin - tol || b.ymin > cb.ymax + tol || b.ymax < cb.ymin - tol)
                    continue;
                found += seg_intersections(s, cutter, tol).size();
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CutPositionsOnAPlainList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanBreakByClick(benchmark::State& state) {
    Crossing& c = crossing();
    for (auto _ : state) benchmark::DoNotOptimize(plan_break_by_click(*c.polyline, c.cutters, {5000.2, 4.0}));
}
BENCHMARK(BM_PlanBreakByClick)->Unit(benchmark::kMillisecond);

/// One mouse move of the preview: the cut positions are kept, the pointer is
/// projected, the span found and outlined.
void BM_PreviewStep(benchmark::State& state) {
    Crossing& c = crossing();
    const double tol = auto_tol(*c.curve);
    const CurveIndex index(*c.curve, tol);
    const std::vector<double> cuts = cut_positions(*c.curve, c.cutters, tol, &index);
    double x = 100.3;
    for (auto _ : state) {
        x = x > 9000 ? 100.3 : x + 37.1;
        const double s = c.curve->project({x, 5.0}).s;
        const std::optional<Span> span = span_by_click(*c.curve, cuts, s, tol);
        benchmark::DoNotOptimize(outline(*c.curve, span->first, span->second));
    }
}
BENCHMARK(BM_PreviewStep)->Unit(benchmark::kMicrosecond);

struct BigBlock {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    dxf::EntityPtr ref;
    BigBlock() {
        dxf::BlockLayout& block = *doc->blocks().new_block("LINES");
        for (int i = 0; i < 25000; ++i) dxf::add_line(block, {0, i * 0.5, 0}, {20, i * 0.5 + 1, 0});
        ref = dxf::add_blockref(doc->modelspace(), "LINES", {100, 100, 0}, {{"rotation", 30.0}});
    }
};

void BM_GatheringSpendsTheBudget(benchmark::State& state) {
    static BigBlock b;
    for (auto _ : state) {
        CutterBudget budget;
        benchmark::DoNotOptimize(cutter_segs(*b.ref, budget));
    }
}
BENCHMARK(BM_GatheringSpendsTheBudget)->Unit(benchmark::kMillisecond);

/// The library's share of the gathering: the block's lines placed in the world.
void BM_VirtualEntitiesOfTheBlock(benchmark::State& state) {
    static BigBlock b;
    for (auto _ : state) benchmark::DoNotOptimize(dxf::virtual_entities(*b.ref));
}
BENCHMARK(BM_VirtualEntitiesOfTheBlock)->Unit(benchmark::kMillisecond);

void BM_DivideIntoAThousandPieces(benchmark::State& state) {
    Crossing& c = crossing();
    for (auto _ : state) benchmark::DoNotOptimize(divide::divide_pieces(*c.curve, 1000));
}
BENCHMARK(BM_DivideIntoAThousandPieces)->Unit(benchmark::kMillisecond);

} // namespace
