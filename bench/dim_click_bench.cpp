// From the third click of the horizontal/vertical dimension tool to the
// dimension in the scene, on 200,000 generated entities with a 40,000-line
// block inserted at 2,000 scales. Every dimension is a new edit generation,
// so each third click measures the drawing's dimension sizes again.
// The ordinate and arc-length tools on the mixed drawing with 20,000
// dimensions: the arc pick, one preview step and the click that writes.
#include <QLabel>
#include <benchmark/benchmark.h>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/tools/tool.h"
#include "app/canvas/overlays.h"
#include "modules/dim_ordinate_arc/dim_ordinate_arc.h"
#include "bench/dim_sizes_input.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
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

/// The shown window over the mixed drawing of 180,000 entities with 20,000
/// linear dimensions on top, at the fit-all view, with the tool of `mode` entered.
struct MixedDimWindow {
    // As the application at start-up, before the window: a large model space takes the large-drawing road.
    bool road = (pelmio::install_heavy_road(), true);
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    std::vector<pelmio::ArcGeom> arcs;

    explicit MixedDimWindow(pelmio::ToolMode mode) : doc(pelmio::bench::mixed_drawing(180000).release()) {
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        pelmio::dxf::BlockLayout& ms = doc->modelspace();
        for (int i = 0; i < 20000; ++i) {
            const double x = (i % 200) * 500.0, y = (i / 200) * 1000.0;
            pelmio::dxf::DimOptions options;
            options.dxfattribs["layer"] = std::string("寸法");
            pelmio::dxf::DimStyleOverride dim =
                pelmio::dxf::add_linear_dim(ms, {x + 200, y + 300, 0}, {x, y, 0}, {x + 400, y, 0}, 0.0, options);
            pelmio::dxf::render(dim);
        }
        for (const pelmio::dxf::EntityPtr& e : ms.query_type("ARC"))
            if (const std::optional<pelmio::ArcGeom> arc = pelmio::arc_of(*e)) arcs.push_back(*arc);
        // Shown, so that the view has the window's size and the pick distance its 20 pixels.
        window.show();
        window.opening().open_converted_doc(doc, QStringLiteral("mixed.dxf"));
        window.scene().render_and_show(true);
        window.fit_all_view();
        QApplication::processEvents();
        window.set_tool(mode);
    }
    /// A point on the middle of the `i`-th arc, cycling through them.
    pelmio::dxf::Vec2 on_arc(std::size_t i) const {
        const pelmio::ArcGeom& a = arcs[i % arcs.size()];
        return a.point_at(a.start_deg + a.span_deg() / 2);
    }
};

void BM_DimArcPick(benchmark::State& state) {
    MixedDimWindow w(pelmio::ToolMode::DIM_ARCLEN);
    std::size_t i = 0;
    for (auto _ : state) {
        const pelmio::dxf::Vec2 at = w.on_arc(i++);
        w.window.on_point_clicked(at.x, at.y);
        state.PauseTiming();
        if (!w.window.tools().find(pelmio::ToolMode::DIM_ARCLEN)->move(at)) state.SkipWithError("no arc was picked");
        w.window.set_tool(pelmio::ToolMode::DIM_ARCLEN);
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(w.doc->modelspace().size());
}
BENCHMARK(BM_DimArcPick)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_DimOrdArcPreviewStep(benchmark::State& state, pelmio::ToolMode mode) {
    MixedDimWindow w(mode);
    const pelmio::dxf::Vec2 start = w.on_arc(7);
    w.window.on_point_clicked(start.x, start.y);
    pelmio::Tool* tool = w.window.tools().find(mode);
    double dx = 0.0;
    for (auto _ : state) {
        dx += 1.0;
        benchmark::DoNotOptimize(tool->move({start.x + 300.0 + dx, start.y + 600.0}));
    }
    if (!w.window.viewport->tool_preview()->item()) state.SkipWithError("no preview was shown");
}
BENCHMARK_CAPTURE(BM_DimOrdArcPreviewStep, ordinate, pelmio::ToolMode::DIM_ORDINATE)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DimOrdArcPreviewStep, arc_length, pelmio::ToolMode::DIM_ARCLEN)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_DimOrdArcSecondClick(benchmark::State& state, pelmio::ToolMode mode) {
    MixedDimWindow w(mode);
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const pelmio::dxf::Vec2 at = w.on_arc(i++);
        w.window.on_point_clicked(at.x, at.y);
        const std::size_t before = w.doc->modelspace().size();
        state.ResumeTiming();
        w.window.on_point_clicked(at.x + 300.0, at.y + 600.0);
        state.PauseTiming();
        if (w.doc->modelspace().size() != before + 1) state.SkipWithError("no dimension was written");
        w.window.undo();
        state.ResumeTiming();
    }
    state.counters["dimensions"] = static_cast<double>(w.doc->modelspace().query_type("DIMENSION").size());
}
BENCHMARK_CAPTURE(BM_DimOrdArcSecondClick, ordinate, pelmio::ToolMode::DIM_ORDINATE)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DimOrdArcSecondClick, arc_length, pelmio::ToolMode::DIM_ARCLEN)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
