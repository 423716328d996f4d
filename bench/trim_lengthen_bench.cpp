// The line-end tools on the generated drawing of 1,000,000 mixed entities
// (100 km square) drawn through the large-drawing road: the nearest straight
// segment within 20 pixels with the whole drawing in view and at a hundred
// times that zoom, and the click that makes a line stretch, a corner or a
// lengthen, from the click to its command through the history and the
// refresh in place.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/canvas/cad_viewport.h"
#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/modify/lengthen_tool.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using namespace pelmio;

constexpr int ENTITIES = 1000000;
/// Where the tools' own lines lie, away from the generated square.
constexpr double SITE_X = -5000.0;

/// A shown window on the drawing with a row of crossing pairs at the site.
struct Site {
    MainWindow window;
    std::shared_ptr<dxf::Document> doc;
    std::vector<dxf::EntityPtr> lines;
    Site() {
        install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(bench::generated_pick_drawing(ENTITIES).release());
        for (int i = 0; i < 50; ++i) {
            const double x = SITE_X + i * 100.0;
            lines.push_back(dxf::add_line(doc->modelspace(), {x, 0, 0}, {x + 40, 0, 0}));
            lines.push_back(dxf::add_line(doc->modelspace(), {x + 60, -20, 0}, {x + 60, 20, 0}));
        }
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
    }
    /// `units` drawing units across the canvas, centred on (x, y).
    void view(double units, double x, double y) {
        const double s = window.canvas()->viewport()->width() / units;
        window.canvas()->setTransform(QTransform::fromScale(s, -s));
        window.canvas()->centerOn(x, y);
        window.canvas()->_update_lod();
    }
};

Site& site() {
    static Site* s = new Site();
    return *s;
}

void BM_PickLineLike(benchmark::State& state) {
    Site& s = site();
    const double units = state.range(0) == 1 ? 110000.0 : 1100.0;
    s.view(units, 50000, 50000);
    double x = 40000.0;
    int found = 0;
    for (auto _ : state) {
        found += s.window.tool_host().pick_line({x, 50000.0}).has_value();
        x += 37.0;
    }
    state.counters["found"] = found;
    state.counters["pick_radius"] = s.window.picking().world_pick_radius();
}
BENCHMARK(BM_PickLineLike)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

/// One tool click per iteration (the earlier clicks and the undo paused).
template <class Setup, class Timed>
void tool_click(benchmark::State& state, ToolMode mode, Setup setup, Timed timed) {
    Site& s = site();
    s.view(2000.0, SITE_X + 2500.0, 0.0);
    s.window.set_tool(mode);
    int i = 0;
    std::size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double x = SITE_X + (i++ % 50) * 100.0;
        setup(s, x);
        const std::size_t before = s.window.context()->cmd_history.undo_stack().size();
        state.ResumeTiming();
        timed(s, x);
        state.PauseTiming();
        made += s.window.context()->cmd_history.undo_stack().size() - before;
        s.window.undo();
        state.ResumeTiming();
    }
    state.counters["commands"] = static_cast<double>(made);
    state.counters["entities"] = static_cast<double>(s.doc->modelspace().size());
}

void BM_TrimSecondClick(benchmark::State& state) {
    tool_click(
        state, ToolMode::TRIM, [](Site& s, double x) { s.window.on_point_clicked(x + 35, 0); },
        [](Site& s, double x) { s.window.on_point_clicked(x + 60, 10); });
}
BENCHMARK(BM_TrimSecondClick)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_CornerSecondClick(benchmark::State& state) {
    tool_click(
        state, ToolMode::CORNER, [](Site& s, double x) { s.window.on_point_clicked(x + 20, 0); },
        [](Site& s, double x) { s.window.on_point_clicked(x + 60, 10); });
}
BENCHMARK(BM_CornerSecondClick)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_LengthenClick(benchmark::State& state) {
    dynamic_cast<LengthenTool&>(*site().window.tools().find(ToolMode::LENGTHEN)).set_setting(QStringLiteral("delta"), 25.0);
    tool_click(
        state, ToolMode::LENGTHEN, [](Site&, double) {}, [](Site& s, double x) { s.window.on_point_clicked(x + 38, 0); });
}
BENCHMARK(BM_LengthenClick)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::run_qt_benchmarks(argc, argv); }
