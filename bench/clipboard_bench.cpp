// Clipboard benchmarks: copying 100,000 generated entities (recipes, extended
// data and held blocks), pasting them into another drawing as one batch
// through the history, its undo and its redo, and copying and pasting 10,000
// references of one block, which is held and named in the target once.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/generated_drawing.h"
#include "core/batch_command.h"
#include "core/command_history.h"
#include "dxf/entities/factories.h"
#include "modules/clipboard/clipboard_state.h"
#include "modules/clipboard/paste_plan.h"
#include "modules/version_save/clipboard_packets.h"

namespace {

using namespace pelmio;
using clipboard::ClipboardState;
using clipboard::EntitySpec;

constexpr int COUNT = 100'000;

std::shared_ptr<dxf::Document> source_drawing() {
    static std::shared_ptr<dxf::Document> made = bench::generated_drawing(COUNT, dxf::R2010);
    return made;
}

/// What the window's copy does with a selection of every model-space entity.
void copy_all(ClipboardState& state, const std::shared_ptr<dxf::Document>& source) {
    std::vector<std::string> names;
    state.specs.clear();
    state.specs.reserve(source->modelspace().size());
    for (const dxf::EntityPtr& e : source->modelspace()) {
        std::optional<EntitySpec> spec = clipboard::serialize_clipboard_geometry(*e);
        if (!spec) continue;
        spec->metadata = clipboard_metadata(*e);
        if (spec->method == "add_blockref") names.push_back(std::get<std::string>(spec->args.at(0)));
        state.specs.push_back(std::move(*spec));
    }
    clipboard::hold_blocks(state, source, names);
}

std::shared_ptr<PasteMetadataBatchCommand> paste(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                                                 CommandHistory& history) {
    clipboard::PastePlan plan = clipboard::plan_paste(state, target, state.specs);
    auto batch = std::make_shared<PasteMetadataBatchCommand>(plan.batch_members(), "Paste", state.source.get());
    history.execute(batch);
    return batch;
}

void BM_Copy100k(benchmark::State& st) {
    auto source = source_drawing();
    ClipboardState state;
    for (auto _ : st) {
        copy_all(state, source);
        benchmark::DoNotOptimize(state.specs.data());
    }
    st.counters["specs"] = static_cast<double>(state.specs.size());
}
BENCHMARK(BM_Copy100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteIntoAnotherDrawing100k(benchmark::State& st) {
    auto source = source_drawing();
    ClipboardState state;
    copy_all(state, source);
    for (auto _ : st) {
        st.PauseTiming();
        std::shared_ptr<dxf::Document> target = dxf::new_document(dxf::R2010);
        auto history = std::make_unique<CommandHistory>();
        st.ResumeTiming();
        paste(state, target, *history);
        st.PauseTiming();
        st.counters["pasted"] = static_cast<double>(target->modelspace().size());
        history.reset();
        target.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_PasteIntoAnotherDrawing100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PasteUndoRedo100k(benchmark::State& st) {
    auto source = source_drawing();
    ClipboardState state;
    copy_all(state, source);
    std::shared_ptr<dxf::Document> target = dxf::new_document(dxf::R2010);
    CommandHistory history;
    paste(state, target, history);
    const bool undo = st.range(0) == 0;
    for (auto _ : st) {
        if (undo) {
            history.undo();
            st.PauseTiming();
            history.redo();
            st.ResumeTiming();
        } else {
            st.PauseTiming();
            history.undo();
            st.ResumeTiming();
            history.redo();
        }
    }
    st.SetLabel(undo ? "undo" : "redo");
}
BENCHMARK(BM_PasteUndoRedo100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BlockOf10kReferences(benchmark::State& st) {
    std::shared_ptr<dxf::Document> source = dxf::new_document(dxf::R2010);
    auto block = source->blocks().new_block("柱");
    dxf::add_line(*block, {0, 0}, {300, 0});
    dxf::add_circle(*block, {150, 0}, 100);
    for (int i = 0; i < 10'000; ++i) dxf::add_blockref(source->modelspace(), "柱", {i * 500.0, 0.0});
    std::size_t added = 0;
    for (auto _ : st) {
        ClipboardState state;
        copy_all(state, source);
        std::shared_ptr<dxf::Document> target = dxf::new_document(dxf::R2010);
        auto clash = target->blocks().new_block("柱");  // another shape: imported under a new name once
        dxf::add_line(*clash, {0, 0}, {1, 1});
        const std::size_t before = target->blocks().size();
        CommandHistory history;
        paste(state, target, history);
        added = target->blocks().size() - before;
    }
    st.counters["blocks_added"] = static_cast<double>(added);
}
BENCHMARK(BM_BlockOf10kReferences)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
