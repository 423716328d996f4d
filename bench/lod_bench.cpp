// The rendering-weight estimate that decides between the light and the
// large-drawing road: 250,000 mixed entities (lines, dashed lines, arcs,
// polylines, texts, nested inserts). It runs on every open and every change of
// the entity count, so it must stay well under a tenth of a second.
#include <benchmark/benchmark.h>

#include <random>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "render/lod.h"

namespace {

std::unique_ptr<pelmio::dxf::Document> weighted_drawing(int count) {
    using namespace pelmio::dxf;
    auto doc = new_document();
    Linetype(doc->linetypes().add("破線")).set_elements({LinetypeElement::simple(10.0), LinetypeElement::simple(-5.0)});
    Linetype(doc->linetypes().add("一点鎖線"))
        .set_elements({LinetypeElement::simple(20.0), LinetypeElement::simple(-3.0), LinetypeElement::simple(0.0), LinetypeElement::simple(-3.0)});
    for (int i = 0; i < 20; ++i) {
        auto layer = doc->layers().add("壁" + std::to_string(i));
        if (i % 4 == 0) layer->set("linetype", std::string("一点鎖線"));
    }
    auto inner = doc->blocks().new_block("取手");
    add_circle(*inner, {0, 0, 0}, 20);
    auto block = doc->blocks().new_block("建具");
    add_line(*block, {0, 0, 0}, {900, 0, 0});
    add_arc(*block, {0, 0, 0}, 900, 0, 90);
    add_blockref(*block, "取手", {800, 50, 0});
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 100000);
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        const DxfAttribs layer{{"layer", std::string("壁") + std::to_string(i % 20)}};
        switch (i % 6) {
        case 0: add_line(ms, p, {p.x + 100.5, p.y + 33.25, 0}, layer); break;
        case 1: {
            DxfAttribs a = layer;
            a["linetype"] = std::string("破線");
            add_line(ms, p, {p.x + 1000, p.y, 0}, a);
            break;
        }
        case 2: add_arc(ms, p, 25.0 + i % 10, 15.0, 195.0, true, layer); break;
        case 3:
            add_lwpolyline(ms, {{p.x, p.y}, {p.x + 50, p.y}, {p.x + 50, p.y + 30}, {p.x, p.y + 30}}, "xy", true, layer);
            break;
        case 4: add_text(ms, "通り芯 X1", layer); break;
        case 5: add_blockref(ms, "建具", p, layer); break;
        }
    }
    return doc;
}

void BM_EstimateLineCount(benchmark::State& state) {
    auto doc = weighted_drawing(static_cast<int>(state.range(0)));
    const pelmio::dxf::LayoutPtr model = doc->layouts().modelspace();
    long long weight = 0;
    for (auto _ : state) {
        weight = pelmio::estimate_line_count(*model);
        benchmark::DoNotOptimize(weight);
    }
    state.counters["weight"] = static_cast<double>(weight);
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EstimateLineCount)->Arg(250000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
