// Placing symbols and blocks in the window over the mixed drawing of 200,000
// entities: one pointer move of the placement outline of a block whose
// outline has 6,000 points (target under 2 ms), a click to its insertion
// command (under 16 ms) and with the refresh that follows (under 50 ms),
// the symbol panel rebuilt for each keystroke of a search with 200
// registered figures (under 16 ms), and the library popup opened from its
// docked place (under 100 ms).
#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas/overlays.h"
#include "app/docks/docks_controller.h"
#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/symbols/block_insert_tool.h"
#include "app/symbols/symbol_library_panel.h"
#include "app/symbols/symbol_placement.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "bench/command_moment.h"
#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/shown_window.h"
#include "core/history/command_history.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/math/angles.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

constexpr int OUTLINE_POINTS = 6000;

/// The user's figure store: 200 figures of 50 to 250 mixed entities in ten
/// categories, made before the window so that its panel lists them.
struct PlacementFigures {
    QTemporaryDir dir;
    PlacementFigures() {
        ::setenv("PELMIO_FIGURES_DIR", dir.path().toUtf8().constData(), 1);
        auto source = pelmio::bench::generated_drawing(5000, pelmio::dxf::R2018);
        const std::vector<pelmio::dxf::EntityPtr>& all = source->modelspace().space().entities();
        for (int i = 0; i < 200; ++i) {
            const std::size_t n = 50 + static_cast<std::size_t>(i % 5) * 50;
            const std::size_t from = static_cast<std::size_t>(i) * 20 % (all.size() - n);
            const std::vector<pelmio::dxf::EntityPtr> part(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                          all.begin() + static_cast<std::ptrdiff_t>(from + n));
            pelmio::symbol_library::save_user_figure(*source, part, "図形 " + std::to_string(i),
                                                     "分類" + std::to_string(i % 10), {0, 0});
        }
    }
    ~PlacementFigures() { ::unsetenv("PELMIO_FIGURES_DIR"); }
};

/// The window over the mixed drawing of 200,000 entities at one unit per
/// pixel, with a block "OUTLINE" whose outline is a closed polyline of 6,000
/// points (a site boundary, a contour), placed with the block placement tool.
struct PlacementWindow {
    PlacementFigures figures;
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    PlacementWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        window.show();
        doc.reset(pelmio::bench::mixed_drawing(200000).release());
        pelmio::dxf::BlockLayoutPtr block = doc->blocks().new_block("OUTLINE");
        pelmio::dxf::PointList points;
        for (int i = 0; i < OUTLINE_POINTS; ++i) {
            const double a = pelmio::dxf::TAU * i / OUTLINE_POINTS;
            const double r = 2000.0 + 150.0 * std::sin(a * 37.0);
            points.push_back({r * std::cos(a), r * std::sin(a)});
        }
        pelmio::dxf::add_lwpolyline(*block, points, "xy", true);
        pelmio::bench::open_mixed_at_centre(window, doc);
    }
    pelmio::BlockInsertTool& tool() const { return *window.symbol_placement().tool(); }
    /// Starts placing "OUTLINE" as the block browser does.
    void start_placing() {
        if (window.tool_mode() == pelmio::ToolMode::BLOCK_INSERT && tool().pending) return;
        pelmio::BlockPending pending;
        pending.name = "OUTLINE";
        tool().pending = pending;
        window.set_tool(pelmio::ToolMode::BLOCK_INSERT);
    }
};

PlacementWindow*& placement_window_slot() {
    static PlacementWindow* w = nullptr;
    return w;
}

PlacementWindow& placement_window() {
    PlacementWindow*& w = placement_window_slot();
    if (!w) w = new PlacementWindow;
    return *w;
}

/// One pointer move of the outline across the middle of the drawing.
void BM_PlacementGhostMove(benchmark::State& state) {
    PlacementWindow& w = placement_window();
    w.start_placing();
    pelmio::BlockInsertTool& tool = w.tool();
    const double c = pelmio::bench::MIXED_SPAN / 2;
    tool.move({c, c});  // the outline is read from the block once per placement
    bool shown = true;
    std::size_t i = 0;
    for (auto _ : state) {
        const double step = static_cast<double>(i++ % 200);
        shown = tool.move({c + step * 7.0, c + step * 3.0}) && shown;
    }
    std::size_t points = 0;
    if (tool.pending && tool.pending->preview)
        for (const auto& line : *tool.pending->preview) points += line.size();
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_PlacementGhostMove)->Unit(benchmark::kMillisecond);

/// A click that places one insertion: up to the command having run (its
/// refresh not counted), or with the refresh; the undo and the pointer moves
/// between clicks are not timed.
void BM_PlacementClick(benchmark::State& state) {
    using Clock = pelmio::bench::CommandMoment::Clock;
    PlacementWindow& w = placement_window();
    w.start_placing();
    const bool refresh = state.range(0) != 0;
    pelmio::CommandHistory& history = w.window.context()->cmd_history;
    const std::size_t before = history.undo_stack().size();
    pelmio::bench::CommandMoment moment(history);
    const double c = pelmio::bench::MIXED_SPAN / 2;
    std::size_t i = 0;
    bool placed = true;
    for (auto _ : state) {
        const double x = c + static_cast<double>(i++ % 50) * 100.0;
        w.tool().move({x, c});
        moment.reset();
        const Clock::time_point start = Clock::now();
        w.window.on_point_clicked(x, c);
        const Clock::time_point end = Clock::now();
        const bool ran = history.undo_stack().size() == before + 1;
        placed = placed && ran && moment.executed();
        const Clock::time_point stop = refresh || !moment.executed() ? end : *moment.executed();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        if (ran) w.window.undo();
    }
    state.counters["placed"] = placed ? 1 : 0;
}
BENCHMARK(BM_PlacementClick)->ArgName("refresh")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

/// One keystroke of a search in the panel (typing "コンセント" and erasing
/// it again): the tree rebuilt over the 202 symbols and the 200 figures.
void BM_PanelRebuildPerKeystroke(benchmark::State& state) {
    PlacementWindow& w = placement_window();
    pelmio::SymbolLibraryPanel& panel = *w.window.docks().symbol_panel();
    const QString word = QStringLiteral("コンセント");
    std::vector<QString> steps;
    for (int n = 0; n <= word.size(); ++n) steps.push_back(word.left(n));
    for (int n = static_cast<int>(word.size()) - 1; n > 0; --n) steps.push_back(word.left(n));
    std::size_t i = 0;
    for (auto _ : state) panel.search_field()->setText(steps[i++ % steps.size()]);
    panel.search_field()->clear();
    state.counters["figures"] = static_cast<double>(pelmio::symbol_library::list_user_figures().size());
}
BENCHMARK(BM_PanelRebuildPerKeystroke)->Unit(benchmark::kMillisecond);

/// The library popup opened from its place below the layer panel, laid out
/// and shown; putting it back is not timed.
void BM_SymbolPopupOpens(benchmark::State& state) {
    PlacementWindow& w = placement_window();
    QDockWidget& dock = *w.window.docks().symbol_dock();
    bool floated = true;
    for (auto _ : state) {
        state.PauseTiming();
        dock.setFloating(false);
        QApplication::processEvents();
        state.ResumeTiming();
        w.window.docks().show_symbol_panel();
        QApplication::processEvents();
        floated = floated && dock.isFloating() && dock.isVisible();
    }
    dock.setFloating(false);
    state.counters["floated"] = floated ? 1 : 0;
}
BENCHMARK(BM_SymbolPopupOpens)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return pelmio::bench::run_qt_benchmarks(argc, argv, [] {
        delete placement_window_slot();
        placement_window_slot() = nullptr;
    });
}
