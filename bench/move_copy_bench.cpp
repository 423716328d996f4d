// A MOVE or COPY click with its refresh, and its undo, on the generated
// drawing of 200,000 mixed entities with 10,000 of them selected, with the
// large-drawing scene installed (refreshed in place) as the editor always
// has it: without it 200,000 entities become 200,000 scene items, a set-up
// so slow that a full bench run never ended, and one no user ever meets.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "bench/generated_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

constexpr std::size_t SELECTED = 10000;

/// The window with the drawing shown and every 20th entity selected.
struct Opened {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    std::vector<pelmio::dxf::EntityPtr> selection;
    Opened() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::generated_mixed_drawing(200000).release());
        window.opening().open_converted_doc(doc, QStringLiteral("generated.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
        std::size_t i = 0;
        for (const pelmio::dxf::EntityPtr& e : doc->modelspace())
            if (i++ % 20 == 0 && selection.size() < SELECTED) selection.push_back(e);
        window.context()->selected_entities = selection;
    }
};

void click_and_undo(benchmark::State& state, pelmio::ToolMode mode, bool undo) {
    Opened o;
    o.window.set_tool(mode);
    o.window.context()->selected_entities = o.selection;
    o.window.on_point_clicked(0.0, 0.0);  // the base point
    double x = 100.0;
    for (auto _ : state) {
        if (undo) {
            state.PauseTiming();
            o.window.on_point_clicked(x, 50.0);
            state.ResumeTiming();
            o.window.undo();
        } else {
            o.window.on_point_clicked(x, 50.0);
            state.PauseTiming();
            o.window.undo();
            state.ResumeTiming();
        }
        x += 10.0;
        if (mode == pelmio::ToolMode::MOVE) o.window.on_point_clicked(0.0, 0.0);
    }
    state.counters["entities"] = static_cast<double>(o.doc->modelspace().size());
    state.counters["selected"] = static_cast<double>(o.window.context()->selected_entities.size());
    state.counters["heavy"] = o.window.scene().heavy_model() ? 1 : 0;
}

void BM_MoveClick(benchmark::State& state) { click_and_undo(state, pelmio::ToolMode::MOVE, false); }
void BM_MoveUndo(benchmark::State& state) { click_and_undo(state, pelmio::ToolMode::MOVE, true); }
void BM_CopyClick(benchmark::State& state) { click_and_undo(state, pelmio::ToolMode::COPY, false); }
void BM_CopyUndo(benchmark::State& state) { click_and_undo(state, pelmio::ToolMode::COPY, true); }

} // namespace

BENCHMARK(BM_MoveClick)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveUndo)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyClick)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyUndo)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
