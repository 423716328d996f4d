// The R12 downgrade over 200,000 entities: the generated mixed drawing (a
// sixth of it closed LWPOLYLINEs) and a drawing made only of the types R12
// lacks (bulged wide polylines, ellipses, splines, solid hatches with a hole,
// three-line MTEXT) between lines. The save as R12 blocks the window, so this
// share of it must stay well inside the 3 s the whole save may take.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "bench/generated_drawing.h"
#include "modules/io/version_save/r12_downgrade.h"

using namespace pelmio;
using namespace pelmio::dxf;

namespace {

std::unique_ptr<Document> replacement_drawing(int count) {
    auto doc = new_document(R12, DocumentSetup::Minimal);
    BlockLayout& ms = doc->modelspace();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(0, 100000);
    for (int i = 0; i < count; ++i) {
        const Vec3 p{coord(rng), coord(rng), 0};
        switch (i % 6) {
        case 0: add_line(ms, p, {p.x + 100, p.y, 0}); break;
        case 1:
            add_lwpolyline(ms, {{p.x, p.y, 0, 0, 0.5}, {p.x + 50, p.y, 0, 0, 0}, {p.x + 50, p.y + 30, 0, 0, 0}}, "xyseb",
                           true, {{"const_width", 2.0}});
            break;
        case 2: add_ellipse(ms, p, {400, 0, 0}, 0.5); break;
        case 3: add_spline(ms, {p, {p.x + 100, p.y + 80, 0}, {p.x + 200, p.y, 0}, {p.x + 300, p.y + 80, 0}}); break;
        case 4: {
            auto hatch = add_hatch(ms, 3);
            hatch->add_polyline_path({p, {p.x + 100, p.y, 0}, {p.x + 100, p.y + 100, 0}, {p.x, p.y + 100, 0}});
            hatch->add_polyline_path({{p.x + 20, p.y + 20, 0}, {p.x + 80, p.y + 20, 0}, {p.x + 80, p.y + 80, 0},
                                      {p.x + 20, p.y + 80, 0}});
            break;
        }
        default:
            add_mtext(ms, "一行目\\P二行目\\P三行目", {{"insert", p}, {"char_height", 3.5}, {"attachment_point", std::int64_t{5}}});
        }
    }
    return doc;
}

void downgrade(benchmark::State& state, std::unique_ptr<Document> (*make)(int)) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Document> doc = make(count);
        state.ResumeTiming();
        TypeCounts counts = downgrade_r12_entities(*doc);
        benchmark::DoNotOptimize(counts);
        state.PauseTiming();
        state.counters["entities_after"] = static_cast<double>(doc->modelspace().size());
        // Vertices and other sub-objects included: the figure the time follows.
        state.counters["objects_after"] = static_cast<double>(doc->entitydb().size());
        doc.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_DowngradeMixedDrawing(benchmark::State& state) {
    downgrade(state, [](int count) { return pelmio::bench::generated_mixed_drawing(count); });
}
BENCHMARK(BM_DowngradeMixedDrawing)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DowngradeReplacementTypes(benchmark::State& state) { downgrade(state, replacement_drawing); }
BENCHMARK(BM_DowngradeReplacementTypes)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
