// From the third click of the horizontal/vertical dimension tool to the
// dimension in the scene, on 200,000 generated entities with a 40,000-line
// block inserted at 2,000 scales. Every dimension is a new edit generation,
// so each third click measures the drawing's dimension sizes again.
// The continued and baseline tools on a drawing of the real mix with 20,000
// dimensions in rows among 180,000 other entities: picking the source, one
// preview step and the click to the dimension on screen.
// The ordinate and arc-length tools on the same drawing: the arc pick, one
// preview step and the click that writes.
#include <QLabel>
#include <benchmark/benchmark.h>

#include <memory>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/canvas/overlays.h"
#include "bench/dim_sizes_input.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "app/tools/tool.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "modules/annotate/dim_ordinate_arc/dim_ordinate_arc.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

void BM_DimLinearThirdClick(benchmark::State& state) {
    // As the application at start-up: a large model space takes the large-drawing road.
    pelmio::install_heavy_road();
    pelmio::MainWindow window;
    // The first use of a tool would offer its guide in a box that waits for a click.
    window.guide().set_show_tool_guides(false);
    window.resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::generated_pick_drawing(196000).release());
    pelmio::bench::add_dim_size_extras(*doc, false);
    window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    window.set_tool(pelmio::ToolMode::DIM_LINEAR);
    double x = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        window.on_point_clicked(x, 0.0);
        window.on_point_clicked(x + 900.0, 10.0);
        state.ResumeTiming();
        window.on_point_clicked(x + 450.0, 300.0);
        state.PauseTiming();
        x += 1000.0;
        window.undo();
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(doc->modelspace().size());
    state.counters["dimensions"] = static_cast<double>(doc->modelspace().query_type("DIMENSION").size());
}
BENCHMARK(BM_DimLinearThirdClick)->Iterations(10)->Unit(benchmark::kMillisecond);

constexpr int ROW_DIMENSIONS = 20000;
constexpr int DIMS_PER_ROW = 100;
/// The rows: dimensions 900 long a metre apart, rows 500 apart, their lines 150 above.
constexpr double DIM_PITCH = 1000.0, ROW_PITCH = 500.0, DIM_LENGTH = 900.0, DIM_LINE = 150.0;

/// One window for the benchmarks but the first: building it takes longer than all of them.
struct RowWindow {
    pelmio::MainWindow window;
    pelmio::Tool* tool = nullptr;
    int dimensions = 0;

    RowWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::mixed_drawing(200000 - ROW_DIMENSIONS).release());
        pelmio::dxf::DimOptions options;
        options.override["dimtxt"] = 2.5;
        options.override["dimscale"] = 100.0;
        options.dxfattribs = {{"layer", std::string("寸法")}};
        for (int i = 0; i < ROW_DIMENSIONS; ++i) {
            const double x = (i % DIMS_PER_ROW) * DIM_PITCH, y = (i / DIMS_PER_ROW) * ROW_PITCH;
            pelmio::dxf::DimStyleOverride dim = pelmio::dxf::add_linear_dim(
                doc->modelspace(), {x, y + DIM_LINE, 0}, {x, y, 0}, {x + DIM_LENGTH, y, 0}, 0.0, options);
            pelmio::dxf::render(dim);
        }
        dimensions = static_cast<int>(doc->modelspace().query_type("DIMENSION").size());
        window.opening().open_converted_doc(doc, QStringLiteral("rows.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
        // A drafter dimensions a plan zoomed to about 20 m across.
        window.canvas()->setTransform(QTransform::fromScale(1400.0 / 20000.0, -1400.0 / 20000.0));
        window.canvas()->centerOn(50000, 50000);
        window.canvas()->_update_lod();
        window.set_tool(pelmio::ToolMode::DIM_BASELINE);
        tool = window.tools().find(pelmio::ToolMode::DIM_BASELINE);
    }

    /// Starts the row again from the dimension under the middle of the view, picked near its first end.
    void restart_row() {
        tool->finish();
        window.on_point_clicked(50000 + 50, 50000 + DIM_LINE);
    }
};

std::unique_ptr<RowWindow> row_window;

RowWindow& rows() {
    if (!row_window) row_window = std::make_unique<RowWindow>();
    return *row_window;
}

void BM_DimChainSourcePick(benchmark::State& state) {
    RowWindow& r = rows();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Enter drops the row, so the click picks again.
        r.tool->finish();
        const double x = 45000 + (i % 10) * DIM_PITCH + 20, y = 46000 + (i % 16) * ROW_PITCH + DIM_LINE + 5;
        ++i;
        state.ResumeTiming();
        r.window.on_point_clicked(x, y);
    }
    state.counters["dimensions"] = r.dimensions;
    state.counters["picked"] = r.window.status_line()->currentMessage().contains(QStringLiteral("元の寸法を決めました"));
}
BENCHMARK(BM_DimChainSourcePick)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_DimChainPreviewStep(benchmark::State& state) {
    RowWindow& r = rows();
    r.restart_row();
    double x = 51000;
    bool shown = true;
    for (auto _ : state) {
        shown = r.tool->move({x, 50000 - 300}) && shown;
        x += 7.0;
    }
    state.counters["shown"] = shown;
}
BENCHMARK(BM_DimChainPreviewStep)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_DimChainClick(benchmark::State& state) {
    RowWindow& r = rows();
    r.restart_row();
    double x = 52000;
    for (auto _ : state) {
        r.window.on_point_clicked(x, 49000);
        state.PauseTiming();
        x += 100.0;
        r.window.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DimChainClick)->Iterations(10)->Unit(benchmark::kMillisecond);
/// The row window with the tool of `mode` entered while it lives, the
/// baseline tool again afterwards for the row benchmarks; and points on the
/// middles of the drawing's arcs.
struct OrdArcTool {
    RowWindow& r = rows();
    std::vector<pelmio::dxf::Vec2> on_arcs;

    explicit OrdArcTool(pelmio::ToolMode mode) {
        for (const pelmio::dxf::EntityPtr& e : r.window.document()->modelspace().query_type("ARC"))
            if (const std::optional<pelmio::ArcGeom> arc = pelmio::arc_of(*e))
                on_arcs.push_back(arc->point_at(arc->start_deg + arc->span_deg() / 2));
        r.window.set_tool(mode);
    }
    ~OrdArcTool() { r.window.set_tool(pelmio::ToolMode::DIM_BASELINE); }
    OrdArcTool(const OrdArcTool&) = delete;
    OrdArcTool& operator=(const OrdArcTool&) = delete;
    pelmio::dxf::Vec2 on_arc(std::size_t i) const { return on_arcs[i % on_arcs.size()]; }
};

void BM_DimArcPick(benchmark::State& state) {
    OrdArcTool w(pelmio::ToolMode::DIM_ARCLEN);
    std::size_t i = 0;
    for (auto _ : state) {
        const pelmio::dxf::Vec2 at = w.on_arc(i++);
        w.r.window.on_point_clicked(at.x, at.y);
        state.PauseTiming();
        if (!w.r.window.tools().find(pelmio::ToolMode::DIM_ARCLEN)->move(at)) state.SkipWithError("no arc was picked");
        w.r.window.set_tool(pelmio::ToolMode::DIM_ARCLEN);
        state.ResumeTiming();
    }
    state.counters["dimensions"] = w.r.dimensions;
}
BENCHMARK(BM_DimArcPick)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_DimOrdArcPreviewStep(benchmark::State& state, pelmio::ToolMode mode) {
    OrdArcTool w(mode);
    const pelmio::dxf::Vec2 start = w.on_arc(7);
    w.r.window.on_point_clicked(start.x, start.y);
    pelmio::Tool* tool = w.r.window.tools().find(mode);
    double dx = 0.0;
    for (auto _ : state) {
        dx += 1.0;
        benchmark::DoNotOptimize(tool->move({start.x + 300.0 + dx, start.y + 600.0}));
    }
    if (!w.r.window.canvas()->tool_preview()->item()) state.SkipWithError("no preview was shown");
}
BENCHMARK_CAPTURE(BM_DimOrdArcPreviewStep, ordinate, pelmio::ToolMode::DIM_ORDINATE)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DimOrdArcPreviewStep, arc_length, pelmio::ToolMode::DIM_ARCLEN)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_DimOrdArcSecondClick(benchmark::State& state, pelmio::ToolMode mode) {
    OrdArcTool w(mode);
    const pelmio::dxf::BlockLayout& ms = w.r.window.document()->modelspace();
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const pelmio::dxf::Vec2 at = w.on_arc(i++);
        w.r.window.on_point_clicked(at.x, at.y);
        const std::size_t before = ms.size();
        state.ResumeTiming();
        w.r.window.on_point_clicked(at.x + 300.0, at.y + 600.0);
        state.PauseTiming();
        if (ms.size() != before + 1) state.SkipWithError("no dimension was written");
        w.r.window.undo();
        state.ResumeTiming();
    }
    state.counters["dimensions"] = w.r.dimensions;
}
BENCHMARK_CAPTURE(BM_DimOrdArcSecondClick, ordinate, pelmio::ToolMode::DIM_ORDINATE)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DimOrdArcSecondClick, arc_length, pelmio::ToolMode::DIM_ARCLEN)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return pelmio::bench::run_qt_benchmarks(argc, argv, [] { row_window.reset(); });
}
