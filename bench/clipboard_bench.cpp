// Clipboard benchmarks: copying 100,000 generated entities (recipes, extended
// data and held blocks), pasting them into another drawing as one batch
// through the history, its undo and its redo, copying and pasting 10,000
// references of one block, which is held and named in the target once, and
// 1,000 dimensions with overrides (custom arrows, a text style, a linetype)
// in a mixed drawing: their overrides read at copy time, their repair in
// another drawing, and the whole paste.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/generated_drawing.h"
#include "bench/mixed_drawing.h"
#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/copies.h"
#include "modules/io/clipboard/clipboard_state.h"
#include "modules/io/clipboard/paste_plan.h"
#include "modules/io/clipboard/paste_repair.h"
#include "modules/io/version_save/clipboard_packets.h"

namespace {

using namespace pelmio;
using clipboard::ClipboardState;
using clipboard::EntitySpec;

constexpr int COUNT = 100'000;

// The drawing is built on the first call and then shared by the benchmarks of this file that need
// it. They call this before their timed loops, so building 100,000 entities is not measured, and
// they must leave the drawing as they found it or later rows would copy something else.
std::shared_ptr<dxf::Document> source_drawing() {
    static std::shared_ptr<dxf::Document> made = bench::generated_drawing(COUNT, dxf::R2010);
    return made;
}

/// What the window's copy does with a selection of every model-space entity.
void copy_all(ClipboardState& state, const std::shared_ptr<dxf::Document>& source) {
    std::vector<std::string> names;
    // Clearing keeps the vector's capacity, so when one state is copied into repeatedly, the
    // reserve below allocates only the first time.
    state.specs.clear();
    state.specs.reserve(source->modelspace().size());
    for (const dxf::EntityPtr& e : source->modelspace()) {
        std::optional<EntitySpec> spec = clipboard::serialize_clipboard_geometry(*e);
        // An entity without a spec is left out, so the clipboard can hold fewer specs than the
        // model space has entities.
        if (!spec) continue;
        spec->metadata = clipboard_metadata(*e);
        // The block's name is the first argument of a reference's spec and has to be read before
        // the spec is moved away on the next line. Names are not made unique here: 10,000
        // references of one block give 10,000 equal names.
        if (spec->method == "add_blockref") names.push_back(std::get<std::string>(spec->args.at(0)));
        state.specs.push_back(std::move(*spec));
    }
    clipboard::hold_blocks(state, source, names);
}

// Plans the paste against the target's present content, then runs it as a single history command,
// so that one undo() takes back the whole paste.
std::shared_ptr<PasteMetadataBatchCommand> paste(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                                                 CommandHistory& history) {
    clipboard::PastePlan plan = clipboard::plan_paste(state, target, state.specs);
    // The batch gets a plain pointer to the source drawing, which keeps nothing alive. In the
    // callers here the clipboard state is declared before the history and so outlives it.
    auto batch = std::make_shared<PasteMetadataBatchCommand>(plan.batch_members(), "Paste", state.source.get());
    history.execute(batch);
    return batch;
}

/// Times pastes of the clipboard into new targets made by `make_target`
/// (untimed, as are the clean-ups after each).
template <class MakeTarget>
void time_pastes(benchmark::State& st, ClipboardState& state, MakeTarget make_target) {
    for (auto _ : st) {
        st.PauseTiming();
        std::shared_ptr<dxf::Document> target = make_target();
        auto history = std::make_unique<CommandHistory>();
        st.ResumeTiming();
        paste(state, target, *history);
        st.PauseTiming();
        st.counters["pasted"] = static_cast<double>(target->modelspace().size());
        // The history goes before the drawing its commands worked on, and both go while the clock
        // is stopped, so freeing 100,000 pasted entities does not count as pasting.
        history.reset();
        target.reset();
        // The clock has to run again before the iteration ends, because the benchmark loop stops
        // it itself when it finishes.
        st.ResumeTiming();
    }
}

void BM_Copy100k(benchmark::State& st) {
    auto source = source_drawing();
    ClipboardState state;
    for (auto _ : st) {
        // The state lives across iterations, so from the second one on the time includes
        // destroying the specs of the copy before.
        copy_all(state, source);
        benchmark::DoNotOptimize(state.specs.data());
    }
    st.counters["specs"] = static_cast<double>(state.specs.size());
}
BENCHMARK(BM_Copy100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteIntoAnotherDrawing100k(benchmark::State& st) {
    auto source = source_drawing();
    ClipboardState state;
    // One untimed copy serves each iteration, so pasting must leave the clipboard's specs usable
    // for the next paste.
    copy_all(state, source);
    time_pastes(st, state, [] { return dxf::new_document(dxf::R2010); });
}
BENCHMARK(BM_PasteIntoAnotherDrawing100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PasteUndoRedo100k(benchmark::State& st) {
    auto source = source_drawing();
    ClipboardState state;
    copy_all(state, source);
    std::shared_ptr<dxf::Document> target = dxf::new_document(dxf::R2010);
    CommandHistory history;
    paste(state, target, history);
    // Argument 0 times undo and 1 times redo. Either way an iteration does both, undo first, with
    // the clock stopped for the other one, so it ends with the paste in place, as the next
    // iteration expects.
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
        // State, target and history are new in each iteration and nothing pauses the clock, so
        // this row covers copy, target set-up, paste and clean-up together.
        ClipboardState state;
        copy_all(state, source);
        std::shared_ptr<dxf::Document> target = dxf::new_document(dxf::R2010);
        auto clash = target->blocks().new_block("柱");  // another shape: imported under a new name once
        dxf::add_line(*clash, {0, 0}, {1, 1});
        // Counted after the clashing block is defined, so the difference below holds only what the
        // paste adds.
        const std::size_t before = target->blocks().size();
        CommandHistory history;
        paste(state, target, history);
        added = target->blocks().size() - before;
    }
    st.counters["blocks_added"] = static_cast<double>(added);
}
BENCHMARK(BM_BlockOf10kReferences)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int PASTED_DIMENSIONS = 1'000;
const char* const PASTED_ARROWS[] = {"矢印A", "矢印B", "矢印C"};

// An open arrow head of two lines from the origin: size 1 ends at (-1, ±0.25), size 7 at (-7,
// ±1.75).
void define_pasted_arrow(dxf::Document& doc, const std::string& name, double size) {
    auto block = doc.blocks().new_block(name);
    dxf::add_line(*block, {0, 0}, {-size, size / 4});
    dxf::add_line(*block, {0, 0}, {-size, -size / 4});
}

/// A mixed drawing of 20,000 entities with 1,000 drawn linear dimensions
/// whose overrides name one of three custom arrows, the text style "明朝"
/// and the linetype "寸法線"; the dimensions, in order.
struct DimensionSource {
    std::shared_ptr<dxf::Document> doc = bench::mixed_drawing(20'000);
    std::vector<dxf::EntityPtr> dims;

    DimensionSource() {
        // The arrows, the style and the linetype are defined before the dimensions that name them
        // in their overrides.
        for (const char* name : PASTED_ARROWS) define_pasted_arrow(*doc, name, 1.0);
        doc->styles().add("明朝");
        doc->linetypes().add("寸法線");
        for (int i = 0; i < PASTED_DIMENSIONS; ++i) {
            // Forty dimensions to a row, the row coming from integer division: i = 41 lies at
            // (2500, 4000), and the last, i = 999, at (97500, 96000).
            const double x = (i % 40) * 2500.0, y = (i / 40) * 4000.0;
            dxf::DimOptions options;
            options.dxfattribs["layer"] = std::string("寸法");
            // Arrow and scale change with different periods, 3 and 5, so the 15 pairings all
            // occur: i = 7 takes 矢印B with a dimscale of 3.
            options.override = {{"dimblk", std::string(PASTED_ARROWS[i % 3])},
                                {"dimtxsty", std::string("明朝")},
                                {"dimltype", std::string("寸法線")},
                                {"dimasz", 100.0},
                                {"dimscale", 1.0 + (i % 5)}};
            dxf::DimStyleOverride ovr =
                dxf::add_linear_dim(doc->modelspace(), {x, y + 500, 0}, {x, y, 0}, {x + 1800, y, 0}, 0, options);
            dxf::render(ovr);
            dims.push_back(ovr.dimension());
        }
    }
};

DimensionSource& dimension_source() {
    static DimensionSource made;
    return made;
}

/// The window's copy of the 1,000 dimensions.
void copy_dimensions(ClipboardState& state, const DimensionSource& source) {
    std::vector<std::string> names;
    state.specs.clear();
    for (const dxf::EntityPtr& e : source.dims) {
        std::optional<EntitySpec> spec = clipboard::serialize_clipboard_geometry(*e);
        if (!spec) continue;
        // A dimension can bring several block names, unlike a reference with its one; they are
        // collected before the spec is moved.
        for (std::string& n : clipboard::clip_copy_block_names(*spec)) names.push_back(std::move(n));
        state.specs.push_back(std::move(*spec));
    }
    clipboard::hold_blocks(state, source.doc, names);
}

/// A target whose arrow blocks have other shapes under the same names.
std::shared_ptr<dxf::Document> dimension_target() {
    std::shared_ptr<dxf::Document> target = dxf::new_document(dxf::R2010);
    for (const char* name : PASTED_ARROWS) define_pasted_arrow(*target, name, 7.0);
    return target;
}

void BM_DimOverridesReadAtCopy(benchmark::State& st) {
    const DimensionSource& source = dimension_source();
    std::size_t read = 0;
    for (auto _ : st) {
        // Reset in each iteration, so the counter reports one pass over the dimensions and not the
        // sum of the passes.
        read = 0;
        for (const dxf::EntityPtr& e : source.dims) read += clipboard::dim_override_names(*e).size();
        benchmark::DoNotOptimize(read);
    }
    st.counters["overrides"] = static_cast<double>(read);
}
BENCHMARK(BM_DimOverridesReadAtCopy)->Unit(benchmark::kMillisecond);

void BM_DimCopy1k(benchmark::State& st) {
    const DimensionSource& source = dimension_source();
    ClipboardState state;
    for (auto _ : st) {
        copy_dimensions(state, source);
        benchmark::DoNotOptimize(state.specs.data());
    }
}
BENCHMARK(BM_DimCopy1k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Carries out the steps before the repair by hand with the clock stopped, so that only
// paste_fix_resources is timed.
void BM_DimRepair1k(benchmark::State& st) {
    const DimensionSource& source = dimension_source();
    ClipboardState state;
    copy_dimensions(state, source);
    std::size_t made = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // 0: the clipboard provides the arrows under new names; 1: it cannot,
        // and every picture's arrows fall back to one closed filled block.
        const bool provided = st.range(0) == 0;
        std::shared_ptr<dxf::Document> target = provided ? dimension_target() : dxf::new_document(dxf::R2010);
        // Maps an arrow's name on the clipboard to its name in the target. It stays empty for
        // argument 1.
        clipboard::BlockMap block_map;
        for (const char* name : PASTED_ARROWS)
            if (auto given = provided ? clipboard::clipboard_block_name(state, target, name) : std::nullopt)
                block_map[name] = *given;
        std::vector<dxf::EntityPtr> copies;
        for (const EntitySpec& spec : state.specs) {
            // The clipboard's own copy is copied again, so the repair changes the new entity and
            // the spec can serve the next iteration.
            dxf::EntityPtr copy = dxf::copy(*spec.copy);
            target->modelspace().add_entity(copy);
            dxf::bind_geometry_block(*copy);
            // Kept in the order of state.specs, since the timed loop pairs the two by index.
            copies.push_back(copy);
        }
        // Taken after the arrows are provided and the pictures bound, so blocks_made counts only
        // blocks the repair itself adds.
        const std::size_t before = target->blocks().size();
        st.ResumeTiming();
        for (std::size_t i = 0; i < copies.size(); ++i)
            clipboard::paste_fix_resources(*target, copies[i], state.specs[i].dstyle.value_or(dxf::DimOverrideMap{}),
                                           block_map);
        st.PauseTiming();
        made = target->blocks().size() - before;
        target.reset();
        st.ResumeTiming();
    }
    st.counters["blocks_made"] = static_cast<double>(made);
}
BENCHMARK(BM_DimRepair1k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DimPaste1kIntoAnotherDrawing(benchmark::State& st) {
    ClipboardState state;
    copy_dimensions(state, dimension_source());
    time_pastes(st, state, dimension_target);
}
BENCHMARK(BM_DimPaste1kIntoAnotherDrawing)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
