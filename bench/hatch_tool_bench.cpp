// What the hatch and measuring tools cost in the window, on drawings with
// the mix real files have: finding the hatch around a click among 20,000
// hatches (the area tool's first click and the match-properties pick), one
// pointer move of the area and angle tools while corners are held (snap,
// cursor readout with the running figure, and the growing outline), and a
// hatch click inside a room of a 200,000-entity plan, from the click to the
// fill on screen.
#include <QLabel>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/tools/measure_tools.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::Vec3;

/// Where the rooms of these benchmarks lie: left of and below the mixed
/// drawing's square, so that they are bounded by their own walls only.
constexpr double ROOMS_X = -800000.0;
constexpr double ROOMS_Y = -300000.0;

/// The window showing `mixed` entities of the mixed drawing plus what `add` puts in.
struct HatchBenchWindow {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    template <typename Add>
    HatchBenchWindow(int mixed, Add add) {
        // As the application at start-up: a large model space takes the
        // large-drawing road, not one Qt item per entity.
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::mixed_drawing(mixed).release());
        add(doc->modelspace());
        window.opening().open_converted_doc(doc, QStringLiteral("mixed.dxf"));
        window.scene().render_and_show(true);
        window.show();
        QApplication::processEvents();
    }
    QWidget* canvas() { return window.canvas()->viewport(); }
    void mouse_move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), canvas()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(canvas(), &e);
    }
};

/// 20,000 rooms of 3 by 2 m, 200 by 100, each filled by a hatch with a
/// column left open; every third room has an arc edge.
void add_hatched_rooms(pelmio::dxf::BlockLayout& model) {
    for (int i = 0; i < 20000; ++i) {
        const double x = ROOMS_X + (i % 200) * 3500.0, y = ROOMS_Y + (i / 200) * 2500.0;
        auto h = pelmio::dxf::add_hatch(model);
        h->add_polyline_path({{x, y, 0}, {x + 3000, y, i % 3 ? 0.0 : 0.3}, {x + 3000, y + 2000, 0}, {x, y + 2000, 0}});
        h->add_polyline_path(
            {{x + 1000, y + 800, 0}, {x + 1400, y + 800, 0}, {x + 1400, y + 1200, 0}, {x + 1000, y + 1200, 0}});
    }
}

/// The hatch around a click among 20,000 hatches, with `range(0)` mixed
/// entities beside them that the walk passes over.
void BM_HatchAtAmong20000(benchmark::State& state) {
    HatchBenchWindow d(static_cast<int>(state.range(0)), add_hatched_rooms);
    const pelmio::dxf::Vec2 at{ROOMS_X + 100 * 3500.0 + 500, ROOMS_Y + 50 * 2500.0 + 500};
    pelmio::ToolHost& host = d.window.tool_host();
    bool found = true;
    for (auto _ : state) {
        const auto [hatch, shape] = pelmio::hatch_at(host, host, host, at);
        found = found && hatch && shape && std::abs(shape->area - 6.0e6) < 1.0;
    }
    state.counters["found"] = found ? 1 : 0;
    state.counters["entities"] = static_cast<double>(d.doc->modelspace().size());
}

/// One pointer move of the area tool (range(0) 0) or the three-point angle
/// tool (1) over the 200,000-entity drawing, snapping on, with corners held.
void BM_MeasureMove(benchmark::State& state) {
    HatchBenchWindow d(200000, [](pelmio::dxf::BlockLayout&) {});
    const bool angle = state.range(0) != 0;
    d.window.set_tool(angle ? ToolMode::MEASURE_ANGLE : ToolMode::MEASURE_AREA);
    // Corners in empty space near the drawing's middle: nothing to pick there.
    const double cx = pelmio::bench::MIXED_SPAN / 2;
    d.window.canvas()->centerOn(cx, cx);
    const std::vector<std::pair<double, double>> corners = {{cx, cx}, {cx + 800, cx}, {cx + 800, cx + 600}};
    d.window.set_clicks_from_right(true); // corners, never picks of the shapes under them
    for (std::size_t i = 0; i < (angle ? 2u : corners.size()); ++i)
        d.window.on_point_clicked(corners[i].first, corners[i].second);
    d.window.set_clicks_from_right(false);
    const QPoint centre = d.canvas()->rect().center();
    int step = 0;
    for (auto _ : state) {
        d.mouse_move(centre + QPoint(step % 300, (step * 7) % 200));
        ++step;
    }
    const QLabel* readout = d.window.canvas()->readout_label();
    const QString figure = angle ? QStringLiteral("角度") : QStringLiteral("面積");
    state.counters["readout"] = readout && readout->text().contains(figure) ? 1 : 0;
}

/// The walls of one room of 6 by 4 m with two free-standing columns, away from the rest.
void add_room(pelmio::dxf::BlockLayout& model) {
    const double x = ROOMS_X, y = ROOMS_Y;
    const std::vector<std::pair<Vec3, Vec3>> walls = {{{x, y, 0}, {x + 6000, y, 0}},
                                                      {{x + 6000, y, 0}, {x + 6000, y + 4000, 0}},
                                                      {{x + 6000, y + 4000, 0}, {x, y + 4000, 0}},
                                                      {{x, y + 4000, 0}, {x, y, 0}}};
    for (const auto& [a, b] : walls) pelmio::dxf::add_line(model, a, b);
    for (const double cx : {x + 1500.0, x + 4000.0})
        pelmio::dxf::add_lwpolyline(model, {{cx, y + 1800}, {cx + 400, y + 1800}, {cx + 400, y + 2200}, {cx, y + 2200}},
                                    "xy", true);
}

/// A hatch click inside that room at 200,000 entities, with the room and its
/// neighbourhood in view: pick, enclosed search, command and refresh.
void BM_HatchFillClick(benchmark::State& state) {
    HatchBenchWindow d(200000, add_room);
    d.window.set_tool(ToolMode::HATCH);
    d.window.tool_host().zoom_to(QRectF(ROOMS_X - 3000, ROOMS_Y - 2000, 12000, 8000));
    QApplication::processEvents();
    const std::size_t before = d.doc->modelspace().size();
    bool filled = true, islands = true;
    for (auto _ : state) {
        d.window.on_point_clicked(ROOMS_X + 800, ROOMS_Y + 3000);
        state.PauseTiming();
        filled = filled && d.doc->modelspace().size() == before + 1;
        islands = islands && d.window.status_line()->currentMessage().contains(QStringLiteral("内側の島 2 つ"));
        d.window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(before);
    state.counters["filled"] = filled ? 1 : 0;
    state.counters["islands"] = islands ? 1 : 0;
}

} // namespace

BENCHMARK(BM_HatchAtAmong20000)->ArgName("mixed")->Arg(0)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureMove)->ArgName("angle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HatchFillClick)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
