// Command benchmarks: deleting a large selection as one DeleteEntitiesCommand
// through the history, its undo and its redo (70 % of 100,000 and of 500,000
// entities, 10 % of 1,000,000), the data clean-up of 1,000 of 50,000
// entities and its undo, and the whole clean-up of a drawing with the mix of
// real files holding 20,000 duplicates (planning and carrying out, target
// 1.5 s; its undo, 300 ms). Each phase is timed alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "core/history/command_history.h"
#include "core/commands/delete_commands.h"
#include "modules/edit/overkill/overkill.h"

namespace {

using pelmio::CommandHistory;
using pelmio::EntityPtr;

/// The generated drawing of `count` entities; one is kept at a time, since
/// the largest takes much of the memory.
pelmio::dxf::Document& drawing(int count) {
    static int made_count = 0;
    static std::unique_ptr<pelmio::dxf::Document> made;
    if (!made || made_count != count) {
        made.reset();
        made = pelmio::bench::generated_drawing(count, pelmio::dxf::R2010);
        made_count = count;
    }
    return *made;
}

/// About `percent` % of the model space, scattered, in storage order.
std::vector<EntityPtr> scattered(const pelmio::dxf::Document& doc, int percent) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> roll(0, 99);
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : doc.modelspace()) {
        if (roll(rng) < percent) out.push_back(e);
    }
    return out;
}

enum Phase { DELETE = 0, UNDO = 1, REDO = 2 };

/// Args: entity count, percent deleted, phase. The drawing is the same after
/// every iteration, so it is generated once.
void BM_DeleteSelection(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    const auto phase = static_cast<Phase>(state.range(2));
    pelmio::dxf::Document& doc = drawing(count);
    const std::vector<EntityPtr> victims = scattered(doc, percent);
    for (auto _ : state) {
        CommandHistory history;
        if (phase != DELETE) state.PauseTiming();
        history.execute(std::make_shared<pelmio::DeleteEntitiesCommand>(&doc, victims));
        if (phase == DELETE) state.PauseTiming();
        if (phase == UNDO) state.ResumeTiming();
        history.undo();
        if (phase == UNDO) state.PauseTiming();
        if (phase == REDO) state.ResumeTiming();
        if (phase == REDO) {
            history.redo();
            state.PauseTiming();
            history.undo();
        }
        benchmark::DoNotOptimize(doc.modelspace().size());
        // The commands are dropped outside the timing.
        history.clear();
        state.ResumeTiming();
    }
    state.counters["entities"] = count;
    state.counters["deleted"] = static_cast<double>(victims.size());
}
BENCHMARK(BM_DeleteSelection)
    ->ArgNames({"entities", "percent", "phase"})
    ->ArgsProduct({{100000, 500000}, {70}, {DELETE, UNDO, REDO}})
    ->Args({1000000, 10, DELETE})
    ->Args({1000000, 10, UNDO})
    ->Args({1000000, 10, REDO})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

/// Args: phase (0 the clean-up, 1 its undo): 1,000 of 50,000 entities
/// replaced by 1,000 lines.
void BM_BulkCleanup(benchmark::State& state) {
    const bool undo = state.range(0) == UNDO;
    pelmio::dxf::Document& doc = drawing(50000);
    std::vector<EntityPtr> remove;
    for (std::size_t i = 0; i < doc.modelspace().size(); i += 50) remove.push_back(doc.modelspace()[i]);
    std::vector<pelmio::ReplacementSpec> specs;
    for (std::size_t i = 0; i < remove.size(); ++i) {
        const double y = static_cast<double>(i);
        specs.push_back({"add_line", {pelmio::dxf::Vec3{0, y, 0}, pelmio::dxf::Vec3{10, y, 0}}, {}});
    }
    for (auto _ : state) {
        CommandHistory history;
        if (undo) state.PauseTiming();
        history.execute(std::make_shared<pelmio::BulkEntitiesCommand>(&doc, remove, specs));
        if (undo) state.ResumeTiming();
        else state.PauseTiming();
        history.undo();
        if (undo) state.PauseTiming();
        benchmark::DoNotOptimize(doc.modelspace().size());
        // The commands are dropped outside the timing.
        history.clear();
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(remove.size());
}
BENCHMARK(BM_BulkCleanup)->ArgName("phase")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Args: phase (0 the clean-up planned and carried out, 1 its undo): a
/// mixed drawing of 100,000 entities and 20,000 copies of its own entities
/// among them, as a drawing pasted twice over itself has.
void BM_DrawingCleanup(benchmark::State& state) {
    const bool undo = state.range(0) == UNDO;
    static std::unique_ptr<pelmio::dxf::Document> doc;
    if (!doc) {
        doc = pelmio::bench::mixed_drawing(100000);
        pelmio::dxf::BlockLayout& ms = doc->modelspace();
        const std::size_t originals = ms.size();
        for (std::size_t i = 0, copied = 0; copied < 20000 && i < originals; i += 3) {
            const EntityPtr e = ms[i];
            const std::string& type = e->dxftype();
            if (type == "INSERT" || type == "ELLIPSE") continue;
            ms.add_entity(e->copy_entity());
            ++copied;
        }
    }
    std::size_t removed = 0;
    for (auto _ : state) {
        CommandHistory history;
        if (undo) state.PauseTiming();
        const std::vector<EntityPtr> all(doc->modelspace().begin(), doc->modelspace().end());
        const pelmio::overkill::Plan plan = pelmio::overkill::plan(all);
        history.execute(std::make_shared<pelmio::BulkEntitiesCommand>(doc.get(), plan.remove, plan.add));
        removed = plan.remove.size();
        if (undo) state.ResumeTiming();
        else state.PauseTiming();
        history.undo();
        if (undo) state.PauseTiming();
        benchmark::DoNotOptimize(doc->modelspace().size());
        history.clear();
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DrawingCleanup)->ArgName("phase")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
