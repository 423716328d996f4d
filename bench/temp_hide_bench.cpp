// Temporary hiding on a drawing of 1,000,000 lines: isolating 10 entities
// (the hidden set of all the others, before any redraw), the hidden count
// after an edit when the memo cannot answer, and the pick filter with
// 100,000 hidden handles tested against the entities near one click.
#include <QGraphicsScene>
#include <benchmark/benchmark.h>

#include "app/hiding/temp_hide_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "core/commands/transform_commands.h"
#include "dxf/entities/factories.h"
#include "qt_bench_main.h"

namespace {

using namespace pelmio;

constexpr int ENTITIES = 1000000;

std::shared_ptr<dxf::Document> million_lines() {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    for (int i = 0; i < ENTITIES; ++i)
        dxf::add_line(doc->modelspace(), {double(i % 1000), double(i / 1000), 0},
                      {double(i % 1000) + 0.5, double(i / 1000) + 0.5, 0});
    return doc;
}

/// A window on the drawing whose redraws make empty scenes, so that only
/// the hiding itself is measured.
std::unique_ptr<MainWindow> window_on(std::shared_ptr<dxf::Document> doc) {
    auto w = std::make_unique<MainWindow>();
    w->scene().scene_builder = [](const dxf::Document&, const SceneRequest&) { return std::make_unique<QGraphicsScene>(); };
    w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
    w->layer_panel().layer_panel_show();
    return w;
}

void BM_IsolateTenOfAMillion(benchmark::State& state) {
    auto w = window_on(million_lines());
    std::vector<EntityPtr> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(w->document()->modelspace()[i * 1000]);
    for (auto _ : state) {
        w->context()->selected_entities = ten;
        w->temp_hide().isolate_selected_objects();
        state.PauseTiming();
        w->context()->hidden_handles = empty_handle_set();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IsolateTenOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HiddenCountAfterAnEdit(benchmark::State& state) {
    auto w = window_on(million_lines());
    HandleSet hidden;
    for (int i = 0; i < 100000; ++i) hidden.insert(w->document()->modelspace()[i * 10]->handle());
    w->context()->hidden_handles = make_handle_set(std::move(hidden));
    const EntityPtr moved = w->document()->modelspace()[5];
    for (auto _ : state) {
        state.PauseTiming();
        // A new newest command: the memo cannot answer.
        w->context()->cmd_history.execute(std::make_shared<MoveEntityCommand>(w->document(), moved, 1.0, 0.0));
        state.ResumeTiming();
        benchmark::DoNotOptimize(w->temp_hide().temp_hidden_count());
    }
}
BENCHMARK(BM_HiddenCountAfterAnEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PickScopeWithHiddenHandles(benchmark::State& state) {
    auto w = window_on(million_lines());
    HandleSet hidden;
    if (state.range(0))
        for (int i = 0; i < 100000; ++i) hidden.insert(w->document()->modelspace()[i * 10]->handle());
    w->context()->hidden_handles = make_handle_set(std::move(hidden));
    // The candidates of a click in a dense spot: a few thousand entities.
    std::vector<EntityPtr> near;
    for (int i = 0; i < 5000; ++i) near.push_back(w->document()->modelspace()[i]);
    for (auto _ : state) {
        const PickFilter scope = w->picking().pick_layer_filter();
        int kept = 0;
        for (const EntityPtr& e : near) kept += in_pick_scope(*e, scope);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_PickScopeWithHiddenHandles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
