// Match properties and the alignment guides on the generated pick drawing of
// 1,000,000 entities, 50,000 of them drawn linear dimensions:
// - the pick of the tool (`MatchPropTool::pick`) on a dimension's line and on
//   an empty place, where all three rules run: within a frame, 16 ms;
// - writing the source's properties onto 100,000 lines as one step, and its
//   undo: under 1 s each (2: the step through the history alone, no refresh;
//   3: the layer item unticked);
// - collecting the levels of an edge drag: under 3 ms;
// - the snap of one move-drag step with 10,000 entities selected: under 0.2 ms;
// - showing the settings panel as the tool is entered and one tick of a
//   check box: within a frame, 16 ms (the whole tool switch is timed beside
//   it, without a target).
#include <benchmark/benchmark.h>

#include <QCheckBox>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/modify/match_prop_panel.h"
#include "app/modify/match_prop_tool.h"
#include "app/window/scene_controller.h"
#include "app/selection/selection_ways_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "core/history/command_history.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;

constexpr int ENTITIES = 1000000;
constexpr int DIMENSIONS = 50000;

/// The pick drawing topped up with dimensions to 50,000, in a shown window.
struct MatchWindow {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    std::vector<EntityPtr> lines;
    EntityPtr dimension;
    MatchWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::generated_pick_drawing(ENTITIES).release());
        int dims = 0;
        for (const EntityPtr& e : doc->modelspace()) {
            if (e->dxftype() == "DIMENSION") {
                ++dims;
                if (!dimension) dimension = e;
            } else if (e->dxftype() == "LINE" && lines.size() < 100000) {
                lines.push_back(e);
            }
        }
        // The rest of the dimensions replace nothing: the drawing grows by them.
        for (int i = dims; i < DIMENSIONS; ++i) {
            const double x = (i % 250) * 400.0, y = (i / 250) * 500.0 + 37.0;
            pelmio::dxf::DimOptions options;
            pelmio::dxf::DimStyleOverride dim = pelmio::dxf::add_linear_dim(
                doc->modelspace(), {x, y + 50, 0}, {x, y, 0}, {x + 300, y, 0}, 0.0, options);
            pelmio::dxf::render(dim);
        }
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        window.show();
        QApplication::processEvents();
        window.canvas()->snap_enabled = false;
    }
    pelmio::MatchPropTool& tool() {
        return dynamic_cast<pelmio::MatchPropTool&>(*window.tools().find(ToolMode::MATCH_PROP));
    }
};

MatchWindow& shared_window() {
    static MatchWindow* w = new MatchWindow;
    return *w;
}

/// Where a click lands on the first dimension's drawn line (0) or on nothing (1).
void BM_MatchPick(benchmark::State& state) {
    MatchWindow& d = shared_window();
    d.window.set_tool(ToolMode::MATCH_PROP);
    // The dimension's text and line sit above its first definition point.
    const pelmio::dxf::Vec3 p = std::get<pelmio::dxf::Vec3>(d.dimension->get_or_default("defpoint"));
    const pelmio::dxf::Vec2 at = state.range(0) == 0 ? pelmio::dxf::Vec2{p.x - 600, p.y} : pelmio::dxf::Vec2{-5000, -5000};
    std::size_t found = 0;
    for (auto _ : state) {
        const EntityPtr e = d.tool().pick(at);
        found += e ? 1 : 0;
        benchmark::DoNotOptimize(e);
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

/// One step onto 100,000 lines (0), or its undo (1).
void BM_MatchApply(benchmark::State& state) {
    MatchWindow& d = shared_window();
    d.window.set_tool(ToolMode::MATCH_PROP);
    pelmio::MatchSource source;
    source.type = "LINE";
    source.layer = "壁3";
    source.color = 1;
    source.linetype = "DASHED";
    auto& history = d.window.context()->cmd_history;
    // 3: the layer item unticked, so the per-layer groups stay as they are.
    if (pelmio::MatchPropPanel* panel = d.tool().panel()) {
        panel->set_options({{"layer", state.range(0) != 3}});
        d.tool().on_options_changed();
    }
    int changed = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) {
            // The step alone, without the window's refresh: where the time goes.
            pelmio::MatchStep gathered(d.doc.get(), source, d.tool().options());
            changed = 0;
            for (const EntityPtr& e : d.lines) changed += gathered.add(e) ? 1 : 0;
            history.execute(std::make_shared<pelmio::AtomicBatchCommand>(gathered.take(), "プロパティコピー"));
            state.PauseTiming();
            history.undo();
            d.window.scene().refresh();
            state.ResumeTiming();
        } else if (state.range(0) == 0 || state.range(0) == 3) {
            d.tool().set_source(source);
            changed = d.tool().apply(d.lines);
            state.PauseTiming();
            history.undo();
            d.window.scene().refresh();
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            d.tool().set_source(source);
            changed = d.tool().apply(d.lines);
            state.ResumeTiming();
            history.undo();
            d.window.scene().refresh();
        }
    }
    state.counters["changed"] = changed;
}

void BM_CollectAlignLevels(benchmark::State& state) {
    MatchWindow& d = shared_window();
    for (auto _ : state) d.window.selection_ways().collect_align_levels({d.lines.front().get()});
    state.counters["levels"] = static_cast<double>(d.window.canvas()->_align_levels_x.size() +
                                                   d.window.canvas()->_align_levels_y.size());
}

void BM_MoveGuideAdjust(benchmark::State& state) {
    MatchWindow& d = shared_window();
    d.window.set_tool(ToolMode::SELECT);
    std::vector<EntityPtr> selected;
    std::size_t i = 0;
    for (const EntityPtr& e : d.doc->modelspace())
        if (i++ % 100 == 0 && selected.size() < 10000) selected.push_back(e);
    d.window.context()->selected_entities = selected;
    d.window.selection_ways().collect_align_levels();
    double dx = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.window.selection_ways().move_guide_adjust(dx, 13.0));
        dx += 3.0;
    }
    d.window.context()->selected_entities.clear();
    state.counters["selected"] = static_cast<double>(selected.size());
}

/// A shown window with a new drawing: the panel's cost does not grow with the drawing.
struct PanelWindow {
    pelmio::MainWindow window;
    PanelWindow() {
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        window.new_document();
        window.show();
        QApplication::processEvents();
    }
    pelmio::MatchPropTool& tool() {
        return dynamic_cast<pelmio::MatchPropTool&>(*window.tools().find(ToolMode::MATCH_PROP));
    }
};

PanelWindow& panel_window() {
    static PanelWindow* w = new PanelWindow;
    return *w;
}

/// 0: the panel shown alone; 1: the switch from select into the tool, which
/// shows it; 2: the switch into the line tool, which has no panel, to tell
/// the panel's share of 1 from the switch's.
void BM_MatchPanelShow(benchmark::State& state) {
    PanelWindow& d = panel_window();
    const bool switching = state.range(0) >= 1;
    const ToolMode entered = state.range(0) == 2 ? ToolMode::LINE : ToolMode::MATCH_PROP;
    d.window.set_tool(ToolMode::MATCH_PROP);
    for (auto _ : state) {
        state.PauseTiming();
        if (switching) d.window.set_tool(ToolMode::SELECT);
        else d.tool().hide_panel();
        QApplication::processEvents();
        state.ResumeTiming();
        if (switching) d.window.set_tool(entered);
        else d.tool().show_panel();
        QApplication::processEvents();
    }
    state.SetLabel(!switching ? "panel" : entered == ToolMode::LINE ? "switch to the line tool" : "with the tool switch");
}

void BM_MatchPanelToggle(benchmark::State& state) {
    PanelWindow& d = panel_window();
    d.window.set_tool(ToolMode::MATCH_PROP);
    QCheckBox* box = d.tool().panel()->box("color");
    for (auto _ : state) {
        box->click();
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_MatchPick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchApply)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectAlignLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveGuideAdjust)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchPanelShow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPanelToggle)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
