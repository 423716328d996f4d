// Translating a drawing's notes dictionary-only (no server) on a window that
// shows 200,000 mixed entities of which 20,000 are texts: the recipes alone
// (target 300 ms), the whole command with its batch and refresh (2 s), its
// undo (1 s), the connection check with no server running (100 ms) and on
// a server that accepts and never answers (4.5 s), and 中止 pressed while a
// request waits on such a server, until the command has returned (0.5 s).
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "app/documents/open_controller.h"
#include "app/guide/guide_controller.h"
#include "app/translation/translation_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "dxf/entities/factories.h"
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

/// OLLAMA_HOST on `url` for the life of the object; back to no server after.
struct ServerAt {
    explicit ServerAt(const std::string& url) { qputenv("OLLAMA_HOST", QByteArray::fromStdString(url)); }
    ~ServerAt() { qputenv("OLLAMA_HOST", QByteArray::fromStdString(pelmio::test::closed_port_url())); }
};

void BM_CheckDialogSilentServer(benchmark::State& state) {
    TextDrawing& d = shared_drawing();
    pelmio::test::FakeHttpServer silent([](const pelmio::test::FakeRequest&) { return pelmio::test::FakeReply{"", 0, true}; });
    const ServerAt at(silent.base_url());
    for (auto _ : state) d.window.translation().check_translation_engine_dialog();
}
BENCHMARK(BM_CheckDialogSilentServer)->Iterations(1)->Unit(benchmark::kMillisecond);

/// A server with a model whose chat never answers; timed from 中止 to the command's return.
void BM_CancelMidRequest(benchmark::State& state) {
    TextDrawing& d = shared_drawing();
    pelmio::test::FakeHttpServer server([](const pelmio::test::FakeRequest& r) {
        if (r.path == "/api/tags")
            return pelmio::test::FakeReply{pelmio::test::http_reply(200, "{\"models\":[{\"name\":\"qwen3:4b\"}]}")};
        return pelmio::test::FakeReply{"", 0, true};
    });
    const ServerAt at(server.base_url());
    const std::vector<pelmio::dxf::EntityPtr> selection = {
        pelmio::dxf::add_text(d.doc->modelspace(), "自由に書いた注記", {{"height", 250.0}})};
    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer::singleShot(500, [&clock] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) {
                    clock.start();
                    emit p->canceled();
                }
        });
        d.window.context()->selected_entities = selection;
        pelmio::answer_dialogs<pelmio::TranslateParamsDialog>(d.window, [](pelmio::TranslateParamsDialog& dialog) {
            dialog.selection_button()->setChecked(true);
            return int(QDialog::Accepted);
        });
        d.window.translation().translate_annotations();
        state.SetIterationTime(clock.isValid() ? clock.nsecsElapsed() / 1e9 : 999.0);
    }
    d.window.context()->selected_entities.clear();
    pelmio::answer_dialogs<pelmio::TranslateParamsDialog>(d.window, [](pelmio::TranslateParamsDialog&) {
        return int(QDialog::Accepted);
    });
}
BENCHMARK(BM_CancelMidRequest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
