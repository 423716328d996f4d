// Translating a drawing's notes dictionary-only (no server) on a window that
// shows 200,000 mixed entities of which 20,000 are texts: the recipes alone
// (target 300 ms), the whole command with its batch and refresh (2 s), its
// undo (1 s), and the connection check with no server running (100 ms).
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/translation/translation_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "modules/annotate/annotation_translate/annotation_translate.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/fake_http_server.h"
#include "tests/support/fake_dialog_host.h"

namespace {

namespace at = pelmio::annotation_translate;

/// The window with the drawing shown; no server on the address the command asks.
struct TextDrawing {
    pelmio::MainWindow window;
    std::shared_ptr<pelmio::dxf::Document> doc;
    TextDrawing() {
        pelmio::install_heavy_road();
        qputenv("OLLAMA_HOST", QByteArray::fromStdString(pelmio::test::closed_port_url()));
        qputenv("PELMIO_GLOSSARY_FILE", "/nonexistent/pelmio-bench/glossary.tsv");
        window.guide().set_show_tool_guides(false);
        window.resize(1400, 900);
        doc.reset(pelmio::bench::mixed_drawing(200000).release());
        window.opening().open_converted_doc(doc, QStringLiteral("texts.dxf"));
        window.scene().render_and_show(true);
        QApplication::processEvents();
        pelmio::fake_dialogs(window).box = [](auto...) { return QMessageBox::Ok; };
        pelmio::answer_dialogs<pelmio::TranslateParamsDialog>(window, [](pelmio::TranslateParamsDialog&) {
            return int(QDialog::Accepted);
        });
    }
};

TextDrawing& shared_drawing() {
    static TextDrawing* drawing = new TextDrawing();
    return *drawing;
}

void BM_TranslationRecipes(benchmark::State& state) {
    TextDrawing& d = shared_drawing();
    std::size_t recipes = 0, texts = 0;
    for (auto _ : state) {
        const std::vector<pelmio::dxf::EntityPtr> found = at::collect_text_entities(*d.doc);
        const at::TranslationRun run = at::build_translation_specs(found, "en");
        texts = found.size();
        recipes = run.recipes.size();
        benchmark::DoNotOptimize(recipes);
    }
    state.counters["texts"] = static_cast<double>(texts);
    state.counters["recipes"] = static_cast<double>(recipes);
}
BENCHMARK(BM_TranslationRecipes)->Unit(benchmark::kMillisecond);

/// The command from the menu to the result box; timed is the command or its undo.
void translate_and_undo(benchmark::State& state, bool time_undo) {
    TextDrawing& d = shared_drawing();
    const std::size_t before = d.doc->modelspace().size();
    std::size_t added = 0;
    for (auto _ : state) {
        if (time_undo) state.PauseTiming();
        d.window.translation().translate_annotations();
        added = d.doc->modelspace().size() - before;
        if (time_undo) {
            state.ResumeTiming();
            d.window.undo();
        } else {
            state.PauseTiming();
            d.window.undo();
            state.ResumeTiming();
        }
    }
    state.counters["added"] = static_cast<double>(added);
}
void BM_TranslateBatchWithRefresh(benchmark::State& state) { translate_and_undo(state, false); }
void BM_TranslateUndo(benchmark::State& state) { translate_and_undo(state, true); }
BENCHMARK(BM_TranslateBatchWithRefresh)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateUndo)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CheckDialogNoServer(benchmark::State& state) {
    TextDrawing& d = shared_drawing();
    for (auto _ : state) d.window.translation().check_translation_engine_dialog();
}
BENCHMARK(BM_CheckDialogNoServer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
