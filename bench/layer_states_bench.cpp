// Layer states on a drawing of 5,000 layers: reading every layer and planning
// the restore of a state that changes half of them (aim: together under
// 20 ms), and the restore with its undo through the command (aim: under
// 50 ms, before any redraw).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands/named_object_commands.h"
#include "dxf/named/table_rows.h"
#include "modules/state/layer_states/layer_states.h"

namespace {

namespace dxf = pelmio::dxf;
namespace layer_states = pelmio::layer_states;
using pelmio::LayerProps;

constexpr int LAYERS = 5000;

struct Drawing {
    std::unique_ptr<dxf::Document> doc;
    /// A state in which every other layer is off, frozen or recoloured.
    std::vector<LayerProps> state;
};

Drawing& drawing() {
    static Drawing made = [] {
        Drawing d;
        d.doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
        for (int i = 0; i < LAYERS; ++i) {
            dxf::Layer layer(d.doc->layers().add("L" + std::to_string(i)));
            layer.set_color(1 + i % 200);
        }
        d.state = layer_states::capture(*d.doc);
        for (std::size_t i = 0; i < d.state.size(); i += 2) {
            d.state[i].on = false;
            d.state[i].frozen = i % 4 == 0;
            d.state[i].color = 3;
            d.state[i].lineweight = 50;
        }
        return d;
    }();
    return made;
}

void BM_CaptureAndPlan(benchmark::State& st) {
    Drawing& d = drawing();
    for (auto _ : st) {
        auto records = layer_states::capture(*d.doc, {"L1"});
        auto plan = layer_states::plan_restore(*d.doc, d.state);
        benchmark::DoNotOptimize(records);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_CaptureAndPlan)->Unit(benchmark::kMillisecond);

void BM_RestoreAndUndo(benchmark::State& st) {
    Drawing& d = drawing();
    const auto plan = layer_states::plan_restore(*d.doc, d.state);
    pelmio::RestoreLayerStateCommand cmd(d.doc.get(), "state", plan, {}, {});
    for (auto _ : st) {
        cmd.execute();
        cmd.undo();
    }
}
BENCHMARK(BM_RestoreAndUndo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    layer_states::install_layer_states();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
