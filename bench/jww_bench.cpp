// Speed of the JWW reader and converter: parsing a generated file of
// 1,000,000 objects (MB/s), converting that drawing, and exploding and
// deleting 850 block definitions. The file is built with the tests' writer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "modules/io/jww_reader/jww_convert.h"
#include "tests/modules/io/jww_reader/jww_writer.h"

namespace {

using namespace pelmio;

/// `objects` objects: mostly lines, with arcs, circles, texts and solids among
/// them, on a 1:100 group and a 1:1 title group.
std::string generated(int objects) {
    test::HeaderSpec h;
    h.group_scale[0] = 100.0;
    h.lay_names[{0, 0}] = "walls";
    test::JwwWriter w;
    w.header(h);
    w.count(static_cast<std::uint32_t>(objects));
    for (int i = 0; i < objects; ++i) {
        const double x = (i % 1000) * 0.4 - 200.0;
        const double y = (i / 1000) * 0.28 - 140.0;
        const JwwBase base = test::on(i % 7 == 0 ? 1 : 0, i % 16, 1 + i % 9, 1 + i % 9);
        switch (i % 10) {
        case 7: {
            Enko e;
            e.base = base;
            e.cx = x;
            e.cy = y;
            e.r = 0.1;
            e.sweep = i % 20 == 7 ? 2 * M_PI : 1.0;
            w.enko(e);
            break;
        }
        case 8: {
            Moji m;
            m.base = base;
            m.x1 = x;
            m.y1 = y;
            m.size_x = m.size_y = 2.5;
            m.font = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
            m.text = "W" + std::to_string(i) + "^u2";
            w.moji(m);
            break;
        }
        case 9: {
            Solid s;
            s.base = base;
            s.points = {{{x, y}, {x + 0.1, y}, {x + 0.1, y + 0.1}, {x, y + 0.1}}};
            w.solid(s);
            break;
        }
        default: w.sen(test::line(x, y, x + 0.3, y + 0.2, base)); break;
        }
    }
    w.count(0);
    return w.out;
}

const std::string& million() {
    static const std::string bytes = generated(1000000);
    return bytes;
}

void BM_ParseMillionObjects(benchmark::State& state) {
    const std::string& bytes = million();
    for (auto _ : state) {
        JwwDrawing d = JwwParser(bytes).parse();
        benchmark::DoNotOptimize(d.entities.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ParseMillionObjects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConvertMillionObjects(benchmark::State& state) {
    const JwwDrawing d = JwwParser(million()).parse();
    for (auto _ : state) {
        auto doc = JwwConverter(d).convert();
        benchmark::DoNotOptimize(doc->modelspace().size());
    }
}
BENCHMARK(BM_ConvertMillionObjects)->Unit(benchmark::kMillisecond)->Iterations(1);

/// 850 block definitions of a few lines each, each placed once; every even
/// one also places the one before it.
JwwDrawing blocks_drawing() {
    JwwDrawing d;
    d.groups[0].scale = 50.0;
    for (std::uint32_t n = 1; n <= 850; ++n) {
        auto def = std::make_unique<BlockDef>();
        def->number = n;
        def->name = "b" + std::to_string(n);
        for (int k = 0; k < 4; ++k) def->entities.emplace_back(test::line(0, k, 1, k));
        if (n % 2 == 0) {
            BlockRef inner;
            inner.number = n - 1;
            def->entities.emplace_back(inner);
        }
        d.blocks[n] = std::move(def);
        BlockRef ref;
        ref.number = n;
        ref.x = n;
        d.entities.emplace_back(ref);
    }
    return d;
}

void BM_Explode850Definitions(benchmark::State& state) {
    const JwwDrawing d = blocks_drawing();
    for (auto _ : state) {
        auto doc = JwwConverter(d).convert();
        benchmark::DoNotOptimize(doc->modelspace().size());
    }
}
BENCHMARK(BM_Explode850Definitions)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
