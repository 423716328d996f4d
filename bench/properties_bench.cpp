// The properties panel on large selections: filling it for 200,000 selected
// entities in a drawing of 5,000 layers (aim under 30 ms), and moving
// 100,000 selected entities to another layer with the refresh that follows
// (aim under 1 s).
#include <benchmark/benchmark.h>

#include <QComboBox>

#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/support/number_fields.h"
#include "app/properties/properties_controller.h"
#include "app/properties/properties_panel.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
#include "qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"

namespace {

using namespace pelmio;

/// Lines on `layers` layers (each line on one of the first 20), with a few
/// colours and lineweights so every row of the summary is worked out.
std::shared_ptr<dxf::Document> drawing(int layers, int lines) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    for (int i = 0; i < layers; ++i) doc->layers().add("L" + std::to_string(i));
    for (int i = 0; i < lines; ++i) {
        dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {double(i % 1000), double(i / 1000), 0},
                                            {double(i % 1000) + 0.5, double(i / 1000) + 0.5, 0});
        line->set_layer("L" + std::to_string(i % 20));
        if (i % 3 == 0) line->set_color(1 + i % 7);
        if (i % 5 == 0) line->set("lineweight", std::int64_t{25});
    }
    return doc;
}

/// A window showing `doc` with all of its model space selected.
std::unique_ptr<MainWindow> window_selecting_all(std::shared_ptr<dxf::Document> doc) {
    // As in the editor: drawings this large take the large-drawing scene.
    install_heavy_road();
    auto w = std::make_unique<MainWindow>();
    w->guide().set_show_tool_guides(false);
    w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
    w->scene().render_and_show(false);
    std::vector<EntityPtr> all(w->document()->modelspace().begin(), w->document()->modelspace().end());
    w->context()->selected_entities = std::move(all);
    return w;
}

void BM_UpdatePanel200kSelected5kLayers(benchmark::State& state) {
    auto w = window_selecting_all(drawing(5000, 200000));
    for (auto _ : state) w->properties().update_properties_panel();
}
BENCHMARK(BM_UpdatePanel200kSelected5kLayers)->Unit(benchmark::kMillisecond);

void BM_LayerChange100kWithRefresh(benchmark::State& state) {
    auto w = window_selecting_all(drawing(20, 100000));
    w->properties().update_properties_panel();
    const QComboBox* combo = w->properties().panel()->_prop_layer_combo;
    const int rows[] = {combo->findText(QStringLiteral("L3")), combo->findText(QStringLiteral("L4"))};
    int turn = 0;
    for (auto _ : state) w->properties().on_prop_layer_changed(rows[turn++ % 2]);
}
BENCHMARK(BM_LayerChange100kWithRefresh)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
