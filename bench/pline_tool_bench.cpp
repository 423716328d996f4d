// The polyline vertex tools on the generated drawing of 200,000 entities of
// every kind picking meets (20,000 of them polylines with an arc edge, which
// make up the wide-entity list): one preview step under a moving cursor with
// the cached list (target under 2 ms), the first step after an edit, which
// brings the list up to date (under 50 ms), and an add or delete click from
// the pick through the history to the refresh (under 50 ms each).
#include <QLabel>
#include <benchmark/benchmark.h>

#include <memory>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/selection_edits/selection_edits_controller.h"
#include "app/modify/break_history.h"
#include "app/pline/pline_tools.h"
#include "app/pline/pline_vertex_tools.h"
#include "app/status/status_bar_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using pelmio::ToolMode;
namespace pe = pelmio::pline_edit;

struct LargeWindow {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    /// World points on the arc edges of the first polylines with one, on
    /// their straight second edges and at their second vertices.
    std::vector<pelmio::dxf::Vec2> on_arc, on_line, at_vertex;
    LargeWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::generated_pick_drawing(200000).release());
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
        for (const pelmio::dxf::EntityPtr& e : doc->modelspace()) {
            const auto* pl = dynamic_cast<const pelmio::dxf::LWPolyline*>(e.get());
            if (!pl || pl->vertices().empty() || pl->vertices()[0].bulge == 0.0) continue;
            const pe::Vertices v = pe::normalize(pl->vertices());
            const pe::Point a = pe::point_on_edge(v[0].xy(), v[1].xy(), v[0].bulge, 0.5);
            const pe::Point b = pe::point_on_edge(v[1].xy(), v[2].xy(), 0.0, 0.5);
            on_arc.push_back(pelmio::to_wcs_xy(e, a.x, a.y));
            on_line.push_back(pelmio::to_wcs_xy(e, b.x, b.y));
            at_vertex.push_back(pelmio::to_wcs_xy(e, v[1].x, v[1].y));
            if (on_arc.size() == 64) break;
        }
        // One unit per pixel about the first of them.
        window.canvas()->setTransform(QTransform::fromScale(1, -1));
        window.canvas()->centerOn(on_arc[0].x, on_arc[0].y);
        window.canvas()->_update_lod();
    }
};

LargeWindow& large() {
    static LargeWindow window;
    return window;
}

/// The window's tool object of a vertex-tool mode.
pelmio::Tool& vertex_tool(LargeWindow& l, ToolMode mode) { return *l.window.tools().find(mode); }

/// A preview step near an arc edge with the wide-entity list cached.
void BM_PreviewStep(benchmark::State& state) {
    LargeWindow& l = large();
    const auto mode = static_cast<ToolMode>(state.range(0));
    l.window.set_tool(mode);
    pelmio::Tool& tool = vertex_tool(l, mode);
    std::size_t i = 0;
    bool shown = true;
    for (auto _ : state) {
        const pelmio::dxf::Vec2 p = l.on_arc[i++ % l.on_arc.size()];
        tool.move({p.x + 3.0, p.y});
        shown = shown && l.window.canvas()->tool_preview()->item();
    }
    pelmio::BreakWideCache wide;
    state.counters["wide"] = static_cast<double>(pelmio::break_wide_list(l.window.context(), wide).size());
    state.counters["shown"] = shown ? 1 : 0;
}

/// The first preview step after an edit, in which the wide-entity list
/// follows the step (or, with the tool started anew, is built afresh).
void BM_FirstPreviewAfterEdit(benchmark::State& state) {
    LargeWindow& l = large();
    l.window.set_tool(ToolMode::PLINE_ADD_VERTEX);
    pelmio::Tool& tool = vertex_tool(l, ToolMode::PLINE_ADD_VERTEX);
    const bool fresh = state.range(0) != 0;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const pelmio::dxf::Vec2 p = l.on_line[i++ % l.on_line.size()];
        l.window.on_erase_pick(p.x, p.y);
        tool.finish();
        state.ResumeTiming();
        if (fresh) tool.start();
        tool.move({p.x, p.y + 3.0});
        state.PauseTiming();
        l.window.undo();
        tool.move({p.x, p.y + 3.0});
        state.ResumeTiming();
    }
}

/// A vertex added on an arc edge (pick, Enter) or one deleted, through the
/// history and the refresh; the undo is not timed.
void BM_Click(benchmark::State& state) {
    LargeWindow& l = large();
    const bool adding = state.range(0) != 0;
    l.window.set_tool(adding ? ToolMode::PLINE_ADD_VERTEX : ToolMode::PLINE_DEL_VERTEX);
    const std::size_t before = l.window.context()->cmd_history.undo_stack().size();
    std::size_t i = 0;
    bool edited = true;
    for (auto _ : state) {
        const pelmio::dxf::Vec2 p = (adding ? l.on_arc : l.at_vertex)[i++ % l.on_arc.size()];
        l.window.on_erase_pick(p.x, p.y);
        if (adding) vertex_tool(l, ToolMode::PLINE_ADD_VERTEX).finish();
        state.PauseTiming();
        edited = edited && l.window.context()->cmd_history.undo_stack().size() == before + 1;
        l.window.undo();
        state.ResumeTiming();
    }
    state.counters["edited"] = edited ? 1 : 0;
    state.counters["in_place"] = l.window.status_bar().perf_label()->text().contains(QStringLiteral("差分")) ? 1 : 0;
}

/// A window showing a drawing of its own, made by `fill`, with the entities to select.
struct EditWindow {
    pelmio::MainWindow window;
    std::vector<pelmio::dxf::EntityPtr> chosen;
    explicit EditWindow(const std::function<void(pelmio::dxf::Document&, std::vector<pelmio::dxf::EntityPtr>&)>& fill) {
        // The program installs the large-drawing road at start-up.
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        auto doc = std::shared_ptr<pelmio::dxf::Document>(pelmio::dxf::new_document(pelmio::dxf::R2010).release());
        fill(*doc, chosen);
        window.opening().open_converted_doc(doc, QStringLiteral("edits.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
    }
};

/// Phase 0 times `apply` on the selection, from the selection to the
/// refreshed canvas; phase 1 only the refresh of the drawing `apply` left,
/// so that the edit's own share is the difference. The undo that brings the
/// drawing back is not timed.
void time_selection_edit(benchmark::State& state, EditWindow& e, const std::function<void()>& apply) {
    const bool refresh_only = state.range(0) == 1;
    bool changed = true;
    for (auto _ : state) {
        state.PauseTiming();
        e.window.set_selection(e.chosen, QString());
        const std::size_t before = e.window.context()->cmd_history.undo_stack().size();
        if (!refresh_only) state.ResumeTiming();
        apply();
        if (refresh_only) {
            state.ResumeTiming();
            e.window.scene().refresh();
        }
        state.PauseTiming();
        changed = changed && e.window.context()->cmd_history.undo_stack().size() == before + 1;
        e.window.undo();
        state.ResumeTiming();
    }
    state.counters["changed"] = changed ? 1 : 0;
}

/// 1,000 references (a 40 × 25 grid) to a block of 50 lines.
void BM_ExplodeReferences(benchmark::State& state) {
    static EditWindow e([](pelmio::dxf::Document& doc, std::vector<pelmio::dxf::EntityPtr>& chosen) {
        auto block = doc.blocks().new_block("部品50");
        for (int k = 0; k < 50; ++k) pelmio::dxf::add_line(*block, {0, k * 20.0, 0}, {900, k * 20.0, 0});
        for (int i = 0; i < 1000; ++i)
            chosen.push_back(pelmio::dxf::add_blockref(doc.modelspace(), "部品50", {(i % 40) * 1200.0, (i / 40) * 1200.0, 0}));
    });
    time_selection_edit(state, e, [] { e.window.selection_edits().apply_explode(); });
}

/// 10,000 lines in 1,000 zigzag runs of 10 touching lines.
void BM_JoinLines(benchmark::State& state) {
    static EditWindow e([](pelmio::dxf::Document& doc, std::vector<pelmio::dxf::EntityPtr>& chosen) {
        for (int run = 0; run < 1000; ++run) {
            const double y = run * 500.0;
            for (int k = 0; k < 10; ++k)
                chosen.push_back(pelmio::dxf::add_line(doc.modelspace(), {k * 300.0, y + (k % 2) * 100.0, 0},
                                                       {(k + 1) * 300.0, y + ((k + 1) % 2) * 100.0, 0}));
        }
    });
    time_selection_edit(state, e, [] { e.window.selection_edits().apply_join(); });
}

} // namespace

BENCHMARK(BM_ExplodeReferences)->ArgName("refresh_only")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinLines)->ArgName("refresh_only")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewStep)
    ->Arg(static_cast<int>(ToolMode::PLINE_ADD_VERTEX))
    ->Arg(static_cast<int>(ToolMode::PLINE_DEL_VERTEX))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPreviewAfterEdit)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Click)->Arg(1)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
