// The TEXT tool on the generated drawing of 200,000 mixed entities: a move
// of the ghost once it is measured, the first move that measures it, and a
// click that places a text with its anchor, refresh included.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <QLineEdit>

#include <memory>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/text/text_input_dialog.h"
#include "app/text/text_place_controller.h"
#include "app/text/text_place_tool.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

/// A window on the generated drawing with the TEXT tool holding "基礎伏図 A-1" at "TR".
std::unique_ptr<pelmio::MainWindow> text_tool_window() {
    // The editor always draws large drawings through the large-drawing scene.
    pelmio::install_heavy_road();
    auto window = std::make_unique<pelmio::MainWindow>();
    window->guide().set_show_tool_guides(false);
    window->resize(1400, 900);
    std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::generated_mixed_drawing(200000).release());
    window->opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
    window->scene().render_and_show(true);
    QApplication::processEvents();
    window->text_place().dialog_hook = [](pelmio::TextInputDialog& d) {
        d.text_line->setText(QStringLiteral("基礎伏図 A-1"));
        d.set_anchor(QStringLiteral("TR"));
        return int(QDialog::Accepted);
    };
    window->text_place().start_text_tool(false);
    return window;
}

void BM_TextGhostMove(benchmark::State& state) {
    const bool first = state.range(0) != 0;
    std::unique_ptr<pelmio::MainWindow> window = text_tool_window();
    pelmio::TextPlaceTool& tool = *window->text_place().tool(false);
    double x = 0.0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            tool.pending->ghost.reset();
            state.ResumeTiming();
        }
        tool.move({x, 100.0});
        x += 7.0;
    }
}
BENCHMARK(BM_TextGhostMove)->ArgName("first")->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextPlaceClick(benchmark::State& state) {
    std::unique_ptr<pelmio::MainWindow> window = text_tool_window();
    double x = 0.0;
    for (auto _ : state) {
        window->on_point_clicked(x, 50.0);
        state.PauseTiming();
        x += 500.0;
        window->undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TextPlaceClick)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
