// The drawing's scale hint and the batch text-size change on a window that
// shows 200,000 mixed entities of which 50,000 are texts: the cached hint
// (asked on every selection change), opening the size dialog (gathering
// included), setting every text's height with the refresh, and its undo.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/text/text_size_batch_controller.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/support/fake_dialog_host.h"

namespace {

// The three counts add up to 200,000 entities, and 15,000 + 35,000 gives the 50,000 texts. Change
// them together, or the sizes stated above no longer hold.
constexpr int MIXED = 150000;      ///< 15,000 of them texts
constexpr int EXTRA_TEXTS = 35000;
constexpr int EXTRA_LINES = 15000;

/// The window with the drawing shown, no drawing scale set.
struct TextDrawing {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    int texts = 0;
    TextDrawing() {
        // The window member is already built at this point; what matters is that the road is
        // installed before the drawing is opened and rendered below.
        pelmio::install_heavy_road();
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::mixed_drawing(MIXED).release());
        auto& ms = doc->modelspace();
        for (int i = 0; i < EXTRA_TEXTS; ++i) {
            // A grid of 200 texts per row, 500 apart, in 175 rows. The integer division picks the
            // row: i = 201 lands at (500, 500).
            const double x = (i % 200) * 500.0, y = (i / 200) * 500.0;
            // Every third text, from i = 0 on, is the number and the other two are the word.
            pelmio::dxf::add_text(ms, i % 3 ? "居間" : "1,820",
                                  {{"insert", pelmio::dxf::Vec3{x, y, 0}}, {"height", 250.0}, {"layer", std::string("文字")}});
        }
        for (int i = 0; i < EXTRA_LINES; ++i) {
            const double x = (i % 150) * 600.0, y = (i / 150) * 900.0;
            pelmio::dxf::add_line(ms, {x, y, 0}, {x + 400.0, y + 100.0, 0});
        }
        // Counted from the finished model space rather than from the constants, so the counter
        // reports what was really generated. Only TEXT entities count.
        for (const pelmio::dxf::EntityPtr& e : ms)
            if (e->dxftype() == "TEXT") ++texts;
        window.opening().open_converted_doc(doc, QStringLiteral("texts.dxf"));
        window.scene().render_and_show(true);
        // Handles the events queued by opening and rendering now, so they don't fall into the
        // first timed iteration.
        QApplication::processEvents();
    }
    void count(benchmark::State& state) const {
        state.counters["entities"] = static_cast<double>(doc->modelspace().size());
        state.counters["texts"] = texts;
    }
};

TextDrawing& shared_drawing() {
    // Built on the first call, before that benchmark's timed loop, and never deleted, so no widget
    // is destroyed after main has returned. All benchmarks here share the one window, so each has
    // to leave the drawing as it found it.
    static TextDrawing* drawing = new TextDrawing();
    return *drawing;
}

void BM_SymbolScaleHintCached(benchmark::State& state) {
    TextDrawing& d = shared_drawing();
    pelmio::DimensionSettingsController& dims = d.window.dimension_settings();
    // The first request stays outside the loop, which then times repeated ones. Its value is
    // reported as the denominator, 0 when there is no hint.
    const std::optional<double> first = dims.symbol_scale_hint();
    for (auto _ : state) benchmark::DoNotOptimize(dims.symbol_scale_hint());
    state.counters["denominator"] = first.value_or(0.0);
    d.count(state);
}
BENCHMARK(BM_SymbolScaleHintCached)->Unit(benchmark::kMicrosecond);

void BM_TextSizeDialogOpen(benchmark::State& state) {
    TextDrawing& d = shared_drawing();
    pelmio::TextSizeBatchController& batch = d.window.text_size_batch();
    int opened = 0;
    pelmio::answer_dialogs<pelmio::TextSizeBatchDialog>(d.window, [&](pelmio::TextSizeBatchDialog&) {
        ++opened;
        // Rejecting closes the dialog without accepting a size, so the next opening meets the same
        // drawing.
        return int(QDialog::Rejected);
    });
    for (auto _ : state) batch.batch_text_size();
    // The handler holds a reference to the local counter while the window outlives this function,
    // so it must be removed before returning.
    pelmio::fake_dialogs(d.window).dialog = nullptr;
    state.counters["opened"] = opened;
    d.count(state);
}
BENCHMARK(BM_TextSizeDialogOpen)->Unit(benchmark::kMillisecond);

/// Every text (dimensions none here) to a new height; timed is the change or its undo.
void apply_and_undo(benchmark::State& state, bool time_undo) {
    TextDrawing& d = shared_drawing();
    pelmio::TextSizeBatchController& batch = d.window.text_size_batch();
    pelmio::TextSizeParams params;
    params.mode = QStringLiteral("fixed");
    // Differs from the 250 of the added texts, so each of them really gets a new height.
    params.height = 300.0;
    params.include_dims = true;
    int changed = 0;
    for (auto _ : state) {
        // Both branches apply and then undo; only the paused half differs. The undo restores the
        // old heights, so each iteration starts from the same drawing. Without it, the second
        // apply would set 300 on texts already at 300.
        if (time_undo) {
            state.PauseTiming();
            changed = batch.apply_text_size(params);
            state.ResumeTiming();
            d.window.undo();
        } else {
            changed = batch.apply_text_size(params);
            state.PauseTiming();
            d.window.undo();
            state.ResumeTiming();
        }
    }
    state.counters["changed"] = changed;
    d.count(state);
}

void BM_ApplyTextSizeAll(benchmark::State& state) { apply_and_undo(state, false); }
void BM_ApplyTextSizeUndo(benchmark::State& state) { apply_and_undo(state, true); }
// The count is fixed because the paused half costs real time that the library doesn't measure, and
// a count chosen by measured time would repeat it unseen.
BENCHMARK(BM_ApplyTextSizeAll)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyTextSizeUndo)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
