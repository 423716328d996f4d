// The layer panel on large drawings: the shown-layers set that every pick,
// snap filter and redraw asks for (5,000 layers), filling the panel with
// 5,000 rows, one keystroke of the name filter over them, and a click on a
// layer name in a drawing of 1,000,000 entities.
#include <QGraphicsScene>
#include <benchmark/benchmark.h>

#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "qt_bench_main.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"

namespace {

using namespace pelmio;

constexpr int LAYERS = 5000;

QString layer_name(int i) {
    // Half Japanese, half ASCII in mixed case, as drawings from several sources have.
    return i % 2 ? QStringLiteral("壁-%1").arg(i) : QStringLiteral("Wall_%1").arg(i);
}

std::shared_ptr<dxf::Document> many_layers(int layers, int entities) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    for (int i = 0; i < layers; ++i) {
        dxf::RowPtr row = doc->layers().add(layer_name(i).toStdString());
        if (i % 50 == 0) dxf::Layer(row).off();
        if (i % 97 == 0) dxf::Layer(row).freeze();
    }
    for (int i = 0; i < entities; ++i) {
        dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {double(i % 1000), double(i / 1000), 0},
                                            {double(i % 1000) + 0.5, double(i / 1000) + 0.5, 0});
        line->set_layer(layer_name(i % 20).toStdString());
    }
    return doc;
}

/// A window showing `doc` in its panel, without rendering it.
std::unique_ptr<MainWindow> window_with(std::shared_ptr<dxf::Document> doc) {
    auto w = std::make_unique<MainWindow>();
    w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
    w->layer_panel().layer_panel_show();
    return w;
}

void BM_ShownLayers(benchmark::State& state) {
    auto w = window_with(many_layers(LAYERS, 0));
    for (int i = 0; i < LAYERS; i += 7) w->layer_panel().panel()->set_layer_visible(layer_name(i), false);
    for (auto _ : state) benchmark::DoNotOptimize(w->layer_panel().shown_layers());
}
BENCHMARK(BM_ShownLayers)->Unit(benchmark::kMicrosecond);

void BM_PopulatePanel(benchmark::State& state) {
    LayerPanel panel;
    QStringList names;
    for (int i = 0; i < LAYERS; ++i) names << layer_name(i);
    QSet<QString> hidden;
    for (int i = 0; i < LAYERS; i += 7) hidden.insert(layer_name(i));
    for (auto _ : state) panel.populate(names, QStringLiteral("0"), hidden);
}
BENCHMARK(BM_PopulatePanel)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State& state) {
    LayerPanel panel;
    QStringList names;
    for (int i = 0; i < LAYERS; ++i) names << layer_name(i);
    panel.populate(names);
    bool longer = false;
    for (auto _ : state) {
        // One more or one fewer character, as typing and deleting do.
        panel.set_filter_text(longer ? QStringLiteral("ＷＡＬＬ_1") : QStringLiteral("ＷＡＬＬ_"));
        longer = !longer;
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_LayerClickMillion(benchmark::State& state) {
    auto w = window_with(many_layers(20, 1000000));
    QGraphicsScene scene;
    w->canvas()->set_scene(&scene, false);
    w->scene().rebuild_spatial_index(false);
    for (auto _ : state) w->layer_panel().on_layer_clicked(layer_name(3));
    w->canvas()->set_scene(nullptr, false);
}
BENCHMARK(BM_LayerClickMillion)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
