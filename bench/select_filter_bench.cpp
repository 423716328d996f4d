// Selection by condition over a generated drawing of 1,000,000 mixed entities
// on 20 layers, one of them switched off and one frozen: select all, invert
// (a selection in stored order and one shuffled), select similar from one
// example, and one recount of the quick-select dialog over the signatures.
// Aim: each of the first three under 150 ms, a recount under 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "generated_drawing.h"
#include "modules/geom/select_filter/by_condition.h"

namespace {

using pelmio::dxf::EntityPtr;
namespace dxf = pelmio::dxf;

constexpr int COUNT = 1000000;

// The document owns the entities, while the two layer rules sit beside it, because each timed call
// takes the list, `shown` and `frozen` as separate arguments.
struct Input {
    std::unique_ptr<dxf::Document> doc;
    pelmio::PickFilter shown;
    std::set<std::string> frozen;
    const std::vector<EntityPtr>& all() const { return doc->modelspace().space().entities(); }
};

// Made on the first call and shared by the benchmarks after it. Each one calls this ahead of its
// loop, so generating the drawing is not timed.
Input& input() {
    static Input made = [] {
        Input in;
        in.doc = pelmio::bench::generated_drawing(COUNT, dxf::R2010);
        // Must precede the next line: `frozen` is a set filled once, and a layer frozen later
        // would be missing from it.
        dxf::Layer(in.doc->layers().get("壁3")).freeze();
        in.frozen = pelmio::frozen_layers(in.doc.get());
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) names.push_back("壁" + std::to_string(i));
        in.shown = pelmio::PickFilter(pelmio::ShownLayers(names, {"壁7"}));
        // Counts from 1, so the 7th entity gets colour 7, the 14th 5, the 21st 3 and the 63rd 0.
        // As 7 and 9 share no factor, all of 0 to 8 occur.
        int i = 0;
        for (const EntityPtr& e : in.all())
            if (++i % 7 == 0) e->set_color(i % 9);
        return in;
    }();
    return made;
}

void BM_SelectAll(benchmark::State& state) {
    Input& in = input();
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::selectable_entities(in.all(), in.shown, in.frozen));
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_InvertOrderedSelection(benchmark::State& state) {
    Input& in = input();
    std::vector<EntityPtr> half;
    // Taken from the unfiltered list, so the half may also hold entities on the hidden layers.
    for (std::size_t i = 0; i < in.all().size(); i += 2) half.push_back(in.all()[i]);
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::invert(in.all(), half, in.shown, in.frozen));
}
BENCHMARK(BM_InvertOrderedSelection)->Unit(benchmark::kMillisecond);

void BM_InvertShuffledSelection(benchmark::State& state) {
    Input& in = input();
    std::vector<EntityPtr> half;
    for (std::size_t i = 0; i < in.all().size(); i += 2) half.push_back(in.all()[i]);
    // The fixed seed repeats the same order in each run. The members equal those of the ordered
    // case, so only their order differs.
    std::shuffle(half.begin(), half.end(), std::mt19937(3));
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::invert(in.all(), half, in.shown, in.frozen));
}
BENCHMARK(BM_InvertShuffledSelection)->Unit(benchmark::kMillisecond);

void BM_SelectSimilar(benchmark::State& state) {
    Input& in = input();
    // Neither example was recoloured: they were counted as 1 and 6 in `input()`.
    const std::vector<EntityPtr> examples{in.all()[0], in.all()[5]};
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::select_similar(in.all(), examples, in.shown, in.frozen));
}
BENCHMARK(BM_SelectSimilar)->Unit(benchmark::kMillisecond);

void BM_QuickSelectRecount(benchmark::State& state) {
    Input& in = input();
    // The layer rules are applied here, once and untimed; the loop only counts over the finished
    // signatures.
    const std::vector<pelmio::Signature> sigs = pelmio::signatures(in.all(), in.shown, in.frozen);
    pelmio::Condition c;
    c.types = pelmio::Condition::Names{"LINE", "INSERT"};
    c.layers = pelmio::Condition::Names{"壁0", "壁1", "壁2"};
    c.linetype = "bylayer";
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::count_matches(sigs, c));
}
BENCHMARK(BM_QuickSelectRecount)->Unit(benchmark::kMillisecond);

void BM_QuickSelectApply(benchmark::State& state) {
    Input& in = input();
    pelmio::Condition c;
    c.types = pelmio::Condition::Names{"LINE"};
    c.color = pelmio::ColorKey{pelmio::ColorKey::Kind::Aci, 256};
    // Starts from the entities in each pass, so unlike the recount it includes the layer rules in
    // the time.
    for (auto _ : state) benchmark::DoNotOptimize(pelmio::filter_entities(in.all(), c, in.shown, in.frozen));
}
BENCHMARK(BM_QuickSelectApply)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
