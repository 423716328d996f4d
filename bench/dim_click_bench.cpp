// From the third click of the horizontal/vertical dimension tool to the
// dimension in the scene, on 200,000 generated entities with a 40,000-line
// block inserted at 2,000 scales. Every dimension is a new edit generation,
// so each third click measures the drawing's dimension sizes again.
#include <QLabel>
#include <benchmark/benchmark.h>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "bench/dim_sizes_input.h"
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

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
