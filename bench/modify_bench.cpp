// The modify tools' costs per pointer move and per operation: the mirror's
// ghost while the axis is picked (300 selected draw outlines, more one box),
// the grip drag's new geometry and preview, and mirroring, scaling and
// undoing 100,000 entities.
#include <QApplication>
#include <QDialog>
#include <benchmark/benchmark.h>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/modify/transform_controller.h"
#include "app/window/scene_controller.h"
#include "bench/qt_bench_main.h"
#include "core/edit/grip_points.h"
#include "dxf/entities/factories.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;

/// A window with a new drawing holding `count` entities of mixed kinds, all selected.
struct SelectedDrawing {
    pelmio::MainWindow window;
    std::vector<EntityPtr> entities;
    explicit SelectedDrawing(int count) {
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        window.new_document();
        auto& ms = window.document()->modelspace();
        for (int i = 0; i < count; ++i) {
            // Row-major grid, 100 entities to a row at a pitch of 20: entity 250 lands at x = 50 *
            // 20 = 1000, y = 2 * 20 = 40. The shapes below stay within 15 units of their cell's
            // corner, text aside, so neighbours do not overlap.
            const double x = (i % 100) * 20.0, y = (i / 100) * 20.0;
            // The four kinds alternate, so a count of 300 holds 75 of each.
            switch (i % 4) {
            case 0: entities.push_back(pelmio::dxf::add_line(ms, {x, y, 0}, {x + 15, y + 5, 0})); break;
            case 1: entities.push_back(pelmio::dxf::add_circle(ms, {x + 5, y + 5, 0}, 4)); break;
            case 2:
                entities.push_back(pelmio::dxf::add_lwpolyline(ms, {{x, y}, {x + 10, y}, {x + 10, y + 8}}, "xy", true));
                break;
            default:
                entities.push_back(pelmio::dxf::add_text(ms, "ABC", {{"insert", Vec3{x, y, 0}}, {"height", 2.5}}));
                break;
            }
        }
        window.scene().render_and_show(true);
        QApplication::processEvents();
        window.context()->selected_entities = entities;
    }
};

void BM_MirrorGhostMove(benchmark::State& state) {
    SelectedDrawing d(static_cast<int>(state.range(0)));
    d.window.set_tool(pelmio::ToolMode::MIRROR);
    // Assigned again after the tool switch, so the measured selection does not depend on what
    // entering the tool does to it.
    d.window.context()->selected_entities = d.entities;
    // Puts the first axis point in place directly instead of by a click; the moves in the loop
    // then supply the second one.
    d.window.tool_points().push_back({-50.0, 0.0, 0.0});
    pelmio::Tool* mirror = d.window.tools().find(pelmio::ToolMode::MIRROR);
    double y = 10.0;
    for (auto _ : state) {
        // The pointer is at a new place on every pass, but along one line: y = 10 gives (-49.9,
        // 10), y = 20 gives (-49.8, 20). The axis through (-50, 0) therefore keeps its direction
        // and only its picked end travels.
        mirror->move({-50.0 + y * 0.01, y});
        y += 1.0;
    }
    state.counters["selected"] = static_cast<double>(d.entities.size());
}

void BM_GripDragMove(benchmark::State& state) {
    const int vertices = static_cast<int>(state.range(0));
    pelmio::MainWindow window;
    window.guide().set_show_tool_guides(false);
    window.new_document();
    window.scene().render_and_show(true);
    pelmio::dxf::PointList points;
    // A zigzag between y = 0 and y = 5 with a bulge of 0.3 on every third vertex, so the polyline
    // mixes arcs and straight sides.
    for (int i = 0; i < vertices; ++i) points.push_back({i * 10.0, (i % 2) * 5.0, 0, 0, i % 3 == 0 ? 0.3 : 0.0});
    EntityPtr poly = pelmio::dxf::add_lwpolyline(window.document()->modelspace(), points, "xyseb");
    // An edge grip: the side from the middle vertex onwards.
    const int edge = vertices / 2;
    pelmio::ToolPreview* preview = window.canvas()->tool_preview();
    double y = 20.0;
    bool shown = true;
    for (auto _ : state) {
        // Goes through the canvas's own hook, without mouse events. With 20 vertices the edge is
        // 10, its side runs from x = 100 to 110, and the pointer starts above its middle at (105,
        // 20). Vertex 10 has no bulge, so the dragged side starts out straight; the same holds for
        // vertex 50,000 of the large case.
        const std::optional<pelmio::GripGeometry> geo =
            window.canvas()->grip_geometry_hook(poly, edge, pelmio::GripType::Edge, {edge * 10.0 + 5.0, y});
        if (geo && preview) preview->show_polyline(pelmio::bulge_polyline_points(geo->points, geo->bulges, geo->closed));
        // Once a pass yields no geometry this stays false, so the counter reads 1 only if every
        // pass produced some.
        shown = shown && geo.has_value();
        y += 0.5;
    }
    state.counters["vertices"] = vertices;
    state.counters["previewed"] = shown ? 1 : 0;
}

void BM_MirrorAndUndo(benchmark::State& state) {
    SelectedDrawing d(100000);
    for (auto _ : state) {
        // The axis is the vertical line x = -1, just left of the whole grid: a point at x = 15
        // lands at x = -17.
        const QString result = d.window.transform().mirror_selection_about({-1.0, 0.0}, {-1.0, 1.0}, false);
        // Inside the timed part, so the figure is the sum of both operations; it also gives the
        // next pass the unmirrored drawing to start from.
        d.window.undo();
        benchmark::DoNotOptimize(result);
    }
}

void BM_ScaleAndUndo(benchmark::State& state) {
    SelectedDrawing d(100000);
    // Answers dialogs as accepted at once, since a modal one would wait for a user and stall the
    // run. The dialog is not touched, so its preset values apply.
    pelmio::fake_dialogs(d.window).dialog = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
    d.window.set_tool(pelmio::ToolMode::SCALE);
    for (auto _ : state) {
        // Renewed on each pass, so that every pass starts with all 100,000 entities whatever the
        // last scale and undo left selected.
        d.window.context()->selected_entities = d.entities;
        d.window.on_point_clicked(0.0, 0.0);
        d.window.undo();
    }
}

} // namespace

// 300 and 301 sit on either side of the limit between outlines and a single box; 5000 shows how
// the box case grows with the selection.
BENCHMARK(BM_MirrorGhostMove)->Arg(300)->Arg(301)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GripDragMove)->Arg(20)->Arg(100000)->Unit(benchmark::kMillisecond);
// A fixed count keeps the library from calling the function again and again to find one, which
// would rebuild the 100,000 entities each time.
BENCHMARK(BM_MirrorAndUndo)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleAndUndo)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
