// Layer properties and the transparency sample on large inputs: opening the
// layer dialog over 2,000 layers, counting the entities of one layer among
// 1,000,000 before a delete, and building a sample of about 3,000 pieces.
#include <QTableWidget>
#include <benchmark/benchmark.h>

#include "app/layers/layer_properties_dialog.h"
#include "app/styles/hatch_opacity_preview.h"
#include "core/commands/layer_commands.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/draw/hatch_fill/hatch_fill.h"
#include "qt_bench_main.h"

namespace {

using namespace pelmio;

std::shared_ptr<dxf::Document> many_layers(int layers) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    for (int i = 0; i < layers; ++i) {
        dxf::RowPtr row = doc->layers().add((i % 2 ? "壁-" : "Wall_") + std::to_string(i));
        if (i % 50 == 0) dxf::Layer(row).off();
        if (i % 97 == 0) dxf::Layer(row).freeze();
        if (i % 3 == 0) dxf::Layer(row).set_lineweight(35);
    }
    return doc;
}

void BM_OpenLayerDialog2000(benchmark::State& state) {
    auto doc = many_layers(2000);
    for (auto _ : state) {
        LayerPropertiesDialog dialog(*doc);
        benchmark::DoNotOptimize(dialog.table->rowCount());
    }
}
BENCHMARK(BM_OpenLayerDialog2000)->Unit(benchmark::kMillisecond);

void BM_CountEntitiesOnLayerMillion(benchmark::State& state) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    for (int i = 0; i < 20; ++i) doc->layers().add("L" + std::to_string(i));
    for (int i = 0; i < 1000000; ++i) {
        dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {double(i % 1000), double(i / 1000), 0},
                                            {double(i % 1000) + 0.5, double(i / 1000) + 0.5, 0});
        line->set_layer("L" + std::to_string(i % 20));
    }
    for (auto _ : state) benchmark::DoNotOptimize(count_entities_on_layer(*doc, "L7"));
}
BENCHMARK(BM_CountEntitiesOnLayerMillion)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Sample3000Pieces(benchmark::State& state) {
    // ANSI31 at this scale comes to just under the sample's limit of 3,000 pieces.
    auto probe = dxf::new_document(dxf::R2010);
    const std::vector<dxf::Vec3> box = {{0, 0, 0}, {1000, 0, 0}, {1000, 600, 0}, {0, 600, 0}};
    double scale = 1.0;
    while (estimate_hatch_segments(*probe, "ANSI31", scale * 0.9, 0.0, box) <= 3000) scale *= 0.9;
    state.counters["pieces"] = static_cast<double>(estimate_hatch_segments(*probe, "ANSI31", scale, 0.0, box));
    HatchOpacityPreview preview;
    bool flip = false;
    for (auto _ : state) {
        // A new colour each round, so that every round builds the image.
        preview.set_pattern(QStringLiteral("ANSI31"), scale, 0.0, flip ? QStringLiteral("#ff0000") : QStringLiteral("#0000ff"));
        flip = !flip;
        preview._rebuild();
        benchmark::DoNotOptimize(preview.image.has_value());
    }
}
BENCHMARK(BM_Sample3000Pieces)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
