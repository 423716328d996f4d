// An erase click on the generated drawing of 200,000 mixed entities (the
// pick, the delete through the history and the refresh in place of the
// large-drawing scene), and
// one preview step of the polygon, centre arc and three-point arc under a
// moving cursor, and the ghost of a 16-line wall over 1,000 placed points
// (target under 1 ms each).
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <benchmark/benchmark.h>

#include <cmath>

#include "app/double_line/double_line_tool.h"
#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/status/status_bar_controller.h"
#include "app/tools/tool.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::ToolMode;

/// The window as the editor starts it: with the large-drawing renderer
/// installed (without it 200,000 entities become 200,000 scene items, a
/// set-up that takes minutes and that no user ever meets).
struct LargeWindow {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    LargeWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::generated_mixed_drawing(200000).release());
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
    }
};

void BM_EraseClick(benchmark::State& state) {
    LargeWindow large;
    pelmio::MainWindow& window = large.window;
    // The first generated entity is a line; the click lands on its middle at one unit per pixel.
    const pelmio::dxf::EntityPtr first = *large.doc->modelspace().begin();
    const auto start = std::get<pelmio::dxf::Vec3>(first->get_or_default("start"));
    const auto end = std::get<pelmio::dxf::Vec3>(first->get_or_default("end"));
    const double x = (start.x + end.x) / 2.0, y = (start.y + end.y) / 2.0;
    window.canvas()->setTransform(QTransform::fromScale(1, -1));
    window.canvas()->centerOn(x, y);
    window.set_tool(ToolMode::ERASE);
    bool erased = true, in_place = true;
    for (auto _ : state) {
        const std::size_t before = large.doc->modelspace().size();
        window.on_erase_pick(x, y);
        state.PauseTiming();
        erased = erased && large.doc->modelspace().size() + 1 == before;
        in_place = in_place && window.status_bar().perf_label()->text().contains(QStringLiteral("差分"));
        window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(large.doc->modelspace().size());
    state.counters["heavy"] = window.scene().heavy_model() ? 1 : 0;
    state.counters["erased"] = erased ? 1 : 0;
    state.counters["in_place"] = in_place ? 1 : 0;
}

void BM_PreviewStep(benchmark::State& state) {
    static LargeWindow large;
    pelmio::MainWindow& window = large.window;
    const auto mode = static_cast<ToolMode>(state.range(0));
    // The polygon asks its sides at the first click: a 64-gon, circumscribed.
    pelmio::fake_dialogs(window).dialog = [](QDialog& dialog) {
        auto* sides = dialog.findChild<QSpinBox*>(QStringLiteral("polygon_sides"));
        const QList<QRadioButton*> kinds = dialog.findChildren<QRadioButton*>();
        if (!sides || kinds.size() != 2) return int(QDialog::Rejected);
        sides->setValue(64);
        kinds[1]->setChecked(true);
        return int(QDialog::Accepted);
    };
    window.set_tool(mode);
    pelmio::Tool* tool = window.tools().find(mode);
    if (mode == ToolMode::POLYGON) {
        tool->press({0.0, 0.0});
    } else {
        for (const double x : {0.0, 1000.0}) window.tool_points().push_back({x, 0.0, 0.0});
    }
    double t = 0.0;
    for (auto _ : state) {
        t += 0.01;
        benchmark::DoNotOptimize(tool->move({500.0 * std::cos(t), 700.0 * std::sin(t)}));
    }
}

/// The wall tool's ghost step: the 16 lines built over the placed points and
/// the cursor, turned into one path and shown.
void BM_WallGhostStep(benchmark::State& state) {
    static LargeWindow large;
    pelmio::MainWindow& window = large.window;
    window.set_tool(ToolMode::DOUBLE_LINE);
    auto& tool = dynamic_cast<pelmio::DoubleLineTool&>(*window.tools().find(ToolMode::DOUBLE_LINE));
    tool.settings().count = 16;
    tool.settings().caps = true;
    const auto points = static_cast<std::size_t>(state.range(0));
    // A zigzag run: every placed point a mitred corner.
    for (std::size_t i = 0; i < points; ++i)
        window.tool_points().push_back({static_cast<double>(i) * 1000.0, i % 2 ? 700.0 : 0.0, 0.0});
    double t = 0.0;
    bool shown = true;
    for (auto _ : state) {
        t += 0.01;
        shown = tool.move({static_cast<double>(points) * 1000.0 + 500.0 * std::cos(t), 700.0 * std::sin(t)}) && shown;
    }
    window.tool_points().clear();
    window.set_tool(ToolMode::SELECT);
    state.counters["shown"] = shown ? 1 : 0;
}

/// The geometry alone, without the path.
void BM_WallGeometry(benchmark::State& state) {
    std::vector<pelmio::dxf::Vec2> points;
    for (int i = 0; i < state.range(0); ++i) points.push_back({i * 1000.0, i % 2 ? 700.0 : 0.0});
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmio::double_line::build_multiline(points, 100.0, 16, "center", false, true));
}

} // namespace

BENCHMARK(BM_WallGhostStep)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WallGeometry)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EraseClick)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewStep)
    ->Arg(static_cast<int>(ToolMode::POLYGON))
    ->Arg(static_cast<int>(ToolMode::ARC))
    ->Arg(static_cast<int>(ToolMode::ARC_3P))
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
