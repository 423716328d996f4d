// The symbol library's costs the user feels: a search on every keystroke of
// the panel's field, placing a symbol (its block reused or made), all 202
// symbols into an R12 drawing, the placement ghost of a 100,000-entity block
// (capped at 6,000 points), listing 200 figures warm and after every file
// changed, and placing a 10,000-entity figure. Inputs are the generated
// drawing of mixed entities (lines, arcs, circles, polylines, Japanese texts,
// block inserts, dimensions).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/generated_drawing.h"
#include "dxf/importer/importer.h"
#include "modules/draw/symbol_library/figure_store.h"
#include "modules/draw/symbol_library/symbol_blocks.h"

namespace {

using namespace pelmio;
using namespace pelmio::symbol_library;

void BM_SymbolSearch(benchmark::State& state) {
    // what a user types, one keystroke at a time
    const std::vector<std::string> texts = {"コ", "コン", "コンセ", "コンセント", "f", "fl", "door", "ワイド", "EL_", "標準図"};
    std::size_t i = 0, found = 0;
    symbols();
    for (auto _ : state) {
        found += search(texts[i++ % texts.size()]).size();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SymbolSearch)->Unit(benchmark::kMicrosecond);

void BM_EnsureSymbolBlockReused(benchmark::State& state) {
    auto doc = bench::generated_drawing(2000, dxf::R2018);
    const std::vector<const Symbol*> all = symbols();
    for (const Symbol* s : all) ensure_symbol_block(*doc, *s, 100);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ensure_symbol_block(*doc, *all[i++ % all.size()], 100));
}
BENCHMARK(BM_EnsureSymbolBlockReused)->Unit(benchmark::kMicrosecond);

void BM_EnsureSymbolBlockCreated(benchmark::State& state) {
    auto doc = bench::generated_drawing(2000, dxf::R2018);
    const std::vector<const Symbol*> all = symbols();
    std::size_t i = 0;
    for (auto _ : state) {
        // a new factor each time, so every call makes a definition
        const double factor = 1.0 + 0.001 * static_cast<double>(i);
        benchmark::DoNotOptimize(ensure_symbol_block(*doc, *all[i++ % all.size()], factor));
    }
}
BENCHMARK(BM_EnsureSymbolBlockCreated)->Unit(benchmark::kMicrosecond);

void BM_AllSymbolsIntoR12(benchmark::State& state) {
    const std::vector<const Symbol*> all = symbols();
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = bench::generated_drawing(2000, dxf::R12);
        state.ResumeTiming();
        for (const Symbol* s : all) benchmark::DoNotOptimize(ensure_symbol_block(*doc, *s, 100));
    }
}
BENCHMARK(BM_AllSymbolsIntoR12)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BlockPolylines100k(benchmark::State& state) {
    auto source = bench::generated_drawing(100000, dxf::R2018);
    auto doc = dxf::new_document(dxf::R2018);
    dxf::BlockLayoutPtr block = doc->blocks().new_block("LARGE");
    dxf::Importer importer(*source, *doc);
    importer.import_entities(source->modelspace().space().entities(), block.get());
    importer.finalize();
    std::size_t points = 0;
    for (auto _ : state) {
        const Polylines lines = block_polylines(*doc, "LARGE");
        points = 0;
        for (const Polyline& l : lines) points += l.size();
    }
    state.counters["block_entities"] = static_cast<double>(block->size());
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_BlockPolylines100k)->Unit(benchmark::kMillisecond);

/// A store of 200 figures of 50 to 250 mixed entities in ten categories.
struct FigureStoreInput {
    QTemporaryDir dir;
    std::string root() const { return dir.path().toStdString(); }
    FigureStoreInput() {
        auto source = bench::generated_drawing(5000, dxf::R2018);
        const std::vector<dxf::EntityPtr>& all = source->modelspace().space().entities();
        for (int i = 0; i < 200; ++i) {
            const std::size_t n = 50 + static_cast<std::size_t>(i % 5) * 50;
            const std::size_t from = static_cast<std::size_t>(i) * 20 % (all.size() - n);
            const std::vector<dxf::EntityPtr> part(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                   all.begin() + static_cast<std::ptrdiff_t>(from + n));
            save_user_figure(*source, part, "図形 " + std::to_string(i), "分類" + std::to_string(i % 10), {0, 0}, root());
        }
    }
};

void BM_ListFiguresWarm(benchmark::State& state) {
    FigureStoreInput store;
    list_user_figures(store.root());
    for (auto _ : state) benchmark::DoNotOptimize(list_user_figures(store.root()).size());
}
BENCHMARK(BM_ListFiguresWarm)->Unit(benchmark::kMillisecond);

void BM_ListFiguresCold(benchmark::State& state) {
    FigureStoreInput store;
    auto stamp = std::filesystem::file_time_type::clock::now();
    for (auto _ : state) {
        state.PauseTiming();
        // every file changed since the last listing: nothing cached applies
        stamp += std::chrono::seconds(1);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(store.root()))
            if (entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), stamp);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list_user_figures(store.root()).size());
    }
}
BENCHMARK(BM_ListFiguresCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlaceLargeFigure(benchmark::State& state) {
    QTemporaryDir dir;
    auto source = bench::generated_drawing(10000, dxf::R2018);
    const UserFigure figure =
        save_user_figure(*source, source->modelspace().space().entities(), "大きな図形", "分類", {0, 0}, dir.path().toStdString());
    int placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = dxf::new_document(dxf::R2018);
        state.ResumeTiming();
        placed = ensure_figure_block(*doc, figure).second;
    }
    state.counters["entities"] = placed;
}
BENCHMARK(BM_PlaceLargeFigure)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
