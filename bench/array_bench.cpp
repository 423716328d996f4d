// The arrays of the selection in the window, each as its user starts it: a
// rectangular array of 10 entities on 100 × 100 cells and a polar array of
// 303 entities with 331 items (99,990 copies each), their undo, and the
// rectangular array of one line on 1000 × 1000 cells, which has to finish.
// The sources come from the drawing with the mix of real files, so the
// copies are of every kind it holds; the large-drawing scene is installed,
// as the editor always has it.
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <benchmark/benchmark.h>

#include <vector>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/support/number_fields.h"
#include "app/window/scene_controller.h"
#include "app/tools/tool_host.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::dxf::EntityPtr;

/// The window over the mixed drawing of 20,000 entities; the dialogs take `answers` in turn.
struct ArrayWindow {
    pelmio::MainWindow window;
    std::vector<EntityPtr> entities;
    std::vector<double> answers;
    std::size_t next = 0;
    ArrayWindow() {
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        std::shared_ptr<pelmio::dxf::Document> doc(pelmio::bench::mixed_drawing(20000).release());
        window.opening().open_converted_doc(doc, QStringLiteral("mixed.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
        for (const EntityPtr& e : doc->modelspace()) entities.push_back(e);
        pelmio::fake_dialogs(window).dialog = [this](QDialog& dialog) {
            const double value = answers[next++ % answers.size()];
            if (auto* count = qobject_cast<QInputDialog*>(&dialog)) {
                count->setIntValue(static_cast<int>(value));
            } else if (auto* field = dialog.findChild<pelmio::ExprDoubleSpinBox*>()) {
                field->setValue(value);
            }
            return static_cast<int>(QDialog::Accepted);
        };
    }
    void select(std::size_t count) {
        window.context()->selected_entities.assign(entities.begin(), entities.begin() + static_cast<long>(count));
    }
    std::size_t entity_count() const { return window.document()->modelspace().size(); }
};

/// One array per iteration; `undo_timed` times its undo instead of the array.
void run_array(benchmark::State& state, std::size_t selected, std::vector<double> answers, bool polar,
               bool undo_timed) {
    ArrayWindow w;
    w.answers = std::move(answers);
    const std::size_t before = w.entity_count();
    std::size_t copies = 0;
    if (polar) w.window.set_tool(pelmio::ToolMode::ARRAY_POLAR);
    for (auto _ : state) {
        w.select(selected);
        w.next = 0;
        if (undo_timed) state.PauseTiming();
        if (polar) {
            w.window.on_point_clicked(5000.0, 5000.0);
        } else {
            w.window.tool_host().run(pelmio::CommandId::apply_array_rect);
        }
        copies = w.entity_count() - before;
        if (undo_timed) {
            state.ResumeTiming();
            w.window.undo();
        } else {
            state.PauseTiming();
            w.window.undo();
            state.ResumeTiming();
        }
    }
    state.counters["copies"] = static_cast<double>(copies);
}

void BM_ArrayRect(benchmark::State& state) { run_array(state, 10, {100, 100, 1000, 1000}, false, false); }
void BM_ArrayRectUndo(benchmark::State& state) { run_array(state, 10, {100, 100, 1000, 1000}, false, true); }
void BM_ArrayPolar(benchmark::State& state) { run_array(state, 303, {331, 360}, true, false); }
void BM_ArrayPolarUndo(benchmark::State& state) { run_array(state, 303, {331, 360}, true, true); }

void BM_ArrayRectOfOneLineMillion(benchmark::State& state) {
    ArrayWindow w;
    w.answers = {1000, 1000, 100, 100};
    EntityPtr line;
    for (const EntityPtr& e : w.entities)
        if (e->dxftype() == "LINE") {
            line = e;
            break;
        }
    const std::size_t before = w.entity_count();
    std::size_t copies = 0;
    for (auto _ : state) {
        w.window.context()->selected_entities = {line};
        w.next = 0;
        w.window.tool_host().run(pelmio::CommandId::apply_array_rect);
        copies = w.entity_count() - before;
        state.PauseTiming();
        w.window.undo();
        state.ResumeTiming();
    }
    state.counters["copies"] = static_cast<double>(copies);
}

} // namespace

BENCHMARK(BM_ArrayRect)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayRectUndo)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayPolar)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayPolarUndo)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayRectOfOneLineMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
