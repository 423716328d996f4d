// Speed of render_to_scene: entities per second over a generated drawing of
// 200,000 mixed entities (lines, arcs, circles, polylines, texts, inserts).
#include <QApplication>
#include <QGraphicsScene>
#include <benchmark/benchmark.h>

#include <random>

#include "bench/qt_bench_main.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "render/frontend.h"
#include "render/qt_font_engine.h"

namespace {

// Entity kinds follow the index in a fixed cycle of six, so the mix is even at any count: 200,000
// gives 33,334 lines and arcs, and 33,333 of each other kind.
std::unique_ptr<pelmio::dxf::Document> mixed_drawing(int count) {
    using namespace pelmio::dxf;
    auto doc = new_document();
    for (int i = 0; i < 20; ++i) doc->layers().add("壁" + std::to_string(i))->set("color", std::int64_t{i % 7 + 1});
    // Block content stays outside the modelspace and is not part of `count`; the inserts below
    // refer to it by this name.
    auto block = doc->blocks().new_block("建具");
    add_line(*block, {0, 0, 0}, {900, 0, 0});
    add_arc(*block, {0, 0, 0}, 900, 0, 90);
    BlockLayout& ms = doc->modelspace();
    // The fixed seed repeats the same positions on every run, so timings can be compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 100000);
    const char* texts[] = {"寸法線", "壁芯 120", "通り芯 X1", "開口部 W900"};
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        // The remainder must stay within the 20 layers added above; entity 47 goes on layer 壁7.
        const DxfAttribs layer{{"layer", std::string("壁") + std::to_string(i % 20)}};
        switch (i % 6) {
        case 0: add_line(ms, p, {p.x + 100.5, p.y + 33.25, 0}, layer); break;
        case 1: add_arc(ms, p, 25.0 + i % 10, 15.0, 195.0, true, layer); break;
        case 2: add_circle(ms, p, 10.0 + i % 7, layer); break;
        case 3:
            add_lwpolyline(ms, {{p.x, p.y}, {p.x + 50, p.y}, {p.x + 50, p.y + 30}, {p.x, p.y + 30}}, "xy", true, layer);
            break;
        case 4: {
            DxfAttribs a = layer;
            a["insert"] = p;
            a["height"] = 250.0;
            add_text(ms, texts[i % 4], a);
            break;
        }
        case 5: add_blockref(ms, "建具", p, layer); break;
        }
    }
    return doc;
}

void BM_RenderToScene(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto doc = mixed_drawing(count);
    for (auto _ : state) {
        auto scene = pelmio::render_to_scene(*doc);
        benchmark::DoNotOptimize(scene->items().size());
        // Destroying the scene is kept off the clock; left to the end of the loop body, it would
        // count as rendering time.
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the elapsed time: three iterations of 200,000 make 600,000
    // entities over the timed seconds, an insert counting as one.
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderToScene)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
