// Cost of one pointer move while a tool previews, on the generated drawing of
// 200,000 mixed entities with 10,000 of them selected: MOVE and COPY after the
// base point (union box and read-out), the first move of a direct drag in MOVE
// (collecting the alignment levels) and the moves after it, and MIRROR's ghost.
// Target: every one of them within a frame, 16 ms.
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/modify/parametric_tool.h"
#include "app/window/scene_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using pelmio::ToolMode;

/// The window with the drawing shown and every 20th entity selected.
struct SelectedWindow {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    std::vector<pelmio::dxf::EntityPtr> selected;
    SelectedWindow() {
        // As the application at start-up: a large model space takes the
        // large-drawing road, not one Qt item per entity.
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::generated_mixed_drawing(200000).release());
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        window.show();
        QApplication::processEvents();
        window.canvas()->snap_enabled = false;
        std::size_t i = 0;
        for (const pelmio::dxf::EntityPtr& e : doc->modelspace())
            if (i++ % 20 == 0) selected.push_back(e);
        window.context()->selected_entities = selected;
    }
    void move(double x, double y) { emit window.canvas()->mouse_world_moved(x, y); }
    QWidget* vp() { return window.canvas()->viewport(); }
    QPoint pixel(double x, double y) { return window.canvas()->mapFromScene(QPointF(x, y)); }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), vp()->mapToGlobal(QPointF(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
        QApplication::sendEvent(vp(), &e);
    }
};

void BM_BasePointMove(benchmark::State& state) {
    SelectedWindow d;
    const ToolMode mode = state.range(0) == 0 ? ToolMode::MOVE : ToolMode::COPY;
    d.window.set_tool(mode);
    d.window.context()->selected_entities = d.selected;
    d.window.tool_points().push_back({50000.0, 50000.0, 0.0});
    double x = 0.0;
    for (auto _ : state) {
        d.move(x, 1234.5);
        x += 7.0;
    }
    state.counters["selected"] = static_cast<double>(d.selected.size());
}

void BM_DirectDragFirstMove(benchmark::State& state) {
    SelectedWindow d;
    d.window.set_tool(ToolMode::MOVE);
    d.window.context()->selected_entities = d.selected;
    const QPoint centre = d.vp()->rect().center();
    for (auto _ : state) {
        state.PauseTiming();
        d.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
        state.ResumeTiming();
        d.mouse(QEvent::MouseMove, centre + QPoint(40, 25), Qt::LeftButton);
        state.PauseTiming();
        d.mouse(QEvent::MouseButtonRelease, centre + QPoint(40, 25), Qt::NoButton);
        d.mouse(QEvent::MouseMove, centre, Qt::NoButton);
        state.ResumeTiming();
    }
    state.counters["levels"] =
        static_cast<double>(d.window.canvas()->_align_levels_x.size() + d.window.canvas()->_align_levels_y.size());
}

void BM_DirectDragLaterMove(benchmark::State& state) {
    SelectedWindow d;
    d.window.set_tool(ToolMode::MOVE);
    d.window.context()->selected_entities = d.selected;
    const QPoint centre = d.vp()->rect().center();
    d.mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    d.mouse(QEvent::MouseMove, centre + QPoint(40, 25), Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        d.mouse(QEvent::MouseMove, centre + QPoint(40 + step % 200, 25), Qt::LeftButton);
        ++step;
    }
    d.mouse(QEvent::MouseButtonRelease, centre, Qt::NoButton);
}

void BM_MirrorMove(benchmark::State& state) {
    SelectedWindow d;
    d.window.set_tool(ToolMode::MIRROR);
    d.window.context()->selected_entities = d.selected;
    d.window.tool_points().push_back({50000.0, 0.0, 0.0});
    double y = 100.0;
    for (auto _ : state) {
        d.move(50000.0 + y * 0.1, y);
        y += 3.0;
    }
}

/// The parametric stretch after its base point, its window over the whole
/// drawing: the ghost of the first 3,000 or so pieces follows the pointer.
void BM_ParametricGhostMove(benchmark::State& state) {
    SelectedWindow d;
    d.window.context()->selected_entities.clear();
    d.window.set_tool(ToolMode::PARAMETRIC);
    d.window.on_point_clicked(-1e7, -1e7);
    d.window.on_point_clicked(1e7, 1e7);
    d.window.on_point_clicked(0.0, 0.0);
    const auto* tool = dynamic_cast<const pelmio::ParametricTool*>(d.window.tools().find(ToolMode::PARAMETRIC));
    double x = 0.0;
    for (auto _ : state) {
        d.move(x, 1234.5);
        x += 7.0;
    }
    state.counters["candidates"] = tool ? static_cast<double>(tool->candidates().size()) : 0.0;
}

} // namespace

BENCHMARK(BM_ParametricGhostMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BasePointMove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDragFirstMove)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDragLaterMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorMove)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
