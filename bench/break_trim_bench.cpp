// Planning a break or a division on heavy input: a 10,000-vertex polyline
// crossed by 10,000 lines. The cut positions on the curve's grid index and,
// for comparison, on a plain list of all pieces; one click; one preview step
// with the cut positions kept; gathering cutters from a reference to a block
// of 25,000 lines until the budget is spent; 1,000 equal pieces.
// Then the segment break tool in the window over the mixed drawing of
// 200,000 entities: a hover step over the line whose crossings are kept
// (target under 1 ms) and over a new line (under 8 ms), and a break click to
// its command (under 16 ms) and with the refresh that follows (under 50 ms).
#include <QGraphicsPathItem>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "app/canvas/overlays.h"
#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "bench/command_moment.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/shown_window.h"
#include "core/history/command_history.h"
#include "core/history/document_context.h"
#include "dxf/document/entity_types.h"
#include "render/heavy_scene/heavy_road.h"

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/explode.h"
#include "modules/edit/break_trim/break_plan.h"
#include "modules/edit/break_trim/cutters.h"
#include "modules/edit/break_trim/intersect.h"
#include "modules/edit/divide/divide.h"

using namespace pelmio;
using namespace pelmio::break_trim;

namespace {

constexpr int N = 10000;

struct Crossing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    dxf::EntityPtr polyline;
    std::vector<CurvePiece> cutters;
    std::optional<Curve> curve;
    Crossing() {
        // A zigzag along x, each vertical line crossing one of its pieces.
        dxf::PointList points;
        for (int i = 0; i < N; ++i) points.push_back({double(i), (i % 2) * 10.0});
        polyline = dxf::add_lwpolyline(doc->modelspace(), points, "xy");
        for (int i = 0; i < N; ++i) cutters.push_back(CurvePiece::line({i + 0.5, -1.0}, {i + 0.5, 11.0}));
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
    const std::vector<CurvePiece>& segs = c.curve->segs();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const CurvePiece& cutter : c.cutters) {
            const Box cb = cutter.bbox();
            for (const CurvePiece& s : segs) {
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

/// The window over the mixed drawing of 200,000 entities at one unit per
/// pixel (pick distance 20 units), in the segment break tool, with the
/// midpoints of 64 lines that a click would break.
struct BreakWindow {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    std::vector<Vec2> lines;
    BreakWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::mixed_drawing(200000).release());
        pelmio::bench::open_mixed_at_centre(window, doc);
        window.set_tool(pelmio::ToolMode::BREAK_SEG);
        pelmio::Tool& hover = tool();
        // A line whose midpoint shows a span to erase has crossings around it.
        for (const pelmio::dxf::EntityPtr& e : doc->modelspace()) {
            if (e->type_id() != pelmio::dxf::type_ids::LINE) continue;
            const auto a = std::get<pelmio::dxf::Vec3>(e->get_or_default("start"));
            const auto b = std::get<pelmio::dxf::Vec3>(e->get_or_default("end"));
            if (std::hypot(b.x - a.x, b.y - a.y) < 500) continue;
            const Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            hover.move(mid);
            if (window.canvas()->tool_preview()->item()) lines.push_back(mid);
            if (lines.size() == 64) break;
        }
    }
    pelmio::Tool& tool() const { return *window.tools().find(pelmio::ToolMode::BREAK_SEG); }
};

BreakWindow& break_window() {
    static BreakWindow w;
    return w;
}

/// One pointer move: along the line hovered last (its crossings kept), or
/// onto another line each time.
void BM_BreakHover(benchmark::State& state) {
    BreakWindow& w = break_window();
    const bool cached = state.range(0) != 0;
    pelmio::Tool& tool = w.tool();
    std::size_t i = 0;
    bool shown = true;
    for (auto _ : state) {
        const Vec2 p = w.lines[cached ? 0 : i % w.lines.size()];
        const double nudge = cached ? static_cast<double>(i % 7) * 0.5 : 0.0;
        tool.move({p.x + nudge, p.y});
        shown = shown && w.window.canvas()->tool_preview()->item();
        ++i;
    }
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["lines"] = static_cast<double>(w.lines.size());
}
BENCHMARK(BM_BreakHover)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

/// A break click on a line's middle, the pointer having hovered there first:
/// up to the command having run (its refresh not counted), or with the
/// refresh; the undo and the pointer moves between clicks are not timed.
void BM_BreakClick(benchmark::State& state) {
    using Clock = pelmio::bench::CommandMoment::Clock;
    BreakWindow& w = break_window();
    const bool refresh = state.range(0) != 0;
    pelmio::CommandHistory& history = w.window.context()->cmd_history;
    const std::size_t before = history.undo_stack().size();
    pelmio::bench::CommandMoment moment(history);
    std::size_t i = 0;
    bool broke = true;
    w.tool().move(w.lines[0]);
    for (auto _ : state) {
        const Vec2 p = w.lines[i++ % w.lines.size()];
        moment.reset();
        const Clock::time_point start = Clock::now();
        w.window.on_erase_pick(p.x, p.y);
        const Clock::time_point end = Clock::now();
        const bool ran = history.undo_stack().size() == before + 1;
        broke = broke && ran && moment.executed();
        const Clock::time_point stop = refresh || !moment.executed() ? end : *moment.executed();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        // The pointer moves on after each step, as it does before a click.
        w.tool().move({p.x, p.y + 1.0});
        if (ran) w.window.undo();
        w.tool().move(w.lines[i % w.lines.size()]);
    }
    state.counters["broke"] = broke ? 1 : 0;
}
BENCHMARK(BM_BreakClick)->ArgName("refresh")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
