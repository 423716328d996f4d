// Themes and the canvas background: a theme toggle in the full window, and
// on a generated drawing of 200,000 entities a toggle or a background change
// (one redraw that keeps the view) and a toggle under a chosen background
// (no redraw at all). Targets: a toggle under 100 ms in the empty window.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/theme/theme_controller.h"
#include "generated_drawing.h"
#include "qt_bench_main.h"

namespace {

using namespace pelmio;

constexpr int ENTITIES = 200000;

/// A shown full window whose glyph images go to `images`.
std::unique_ptr<MainWindow> shown_window(const QTemporaryDir& images) {
    auto w = std::make_unique<MainWindow>();
    w->guide().set_show_tool_guides(false);
    w->theme().theme_image_root = images.path();
    w->theme().set_canvas_bg_override(std::nullopt);
    w->resize(1400, 900);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

/// Opens the generated drawing as a user would, from a DXF file.
void open_generated(MainWindow& w, const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("generated.dxf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QByteArray::fromStdString(bench::generated_drawing_bytes(ENTITIES, dxf::R2010)));
    file.close();
    w.box_hook = [](auto...) { return QMessageBox::Ok; };
    w.opening().open_path_sync(path);
    QCoreApplication::processEvents();
}

void BM_ToggleThemeFullWindow(benchmark::State& state) {
    QTemporaryDir images;
    auto w = shown_window(images);
    for (auto _ : state) {
        w->theme().toggle_theme();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ToggleThemeFullWindow)->Unit(benchmark::kMillisecond);

/// The view is kept when the transform after the change is the one before.
void report_redraws(benchmark::State& state, MainWindow& w, int builds_before, int kept_views) {
    state.counters["redraws_per_change"] =
        double(w.scene().scene_builds() - builds_before) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["views_kept"] = double(kept_views) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

/// Toggles the theme once per iteration and reports the redraws and kept views.
void measure_toggles(benchmark::State& state, MainWindow& w) {
    const int before = w.scene().scene_builds();
    int kept = 0;
    for (auto _ : state) {
        const QTransform view = w.viewport->transform();
        w.theme().toggle_theme();
        kept += w.viewport->transform() == view;
    }
    report_redraws(state, w, before, kept);
}

void BM_ToggleAutomaticBackground200k(benchmark::State& state) {
    QTemporaryDir images;
    auto w = shown_window(images);
    open_generated(*w, images);
    measure_toggles(state, *w);
}
BENCHMARK(BM_ToggleAutomaticBackground200k)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_BackgroundPreset200k(benchmark::State& state) {
    QTemporaryDir images;
    auto w = shown_window(images);
    open_generated(*w, images);
    const int before = w->scene().scene_builds();
    int kept = 0;
    bool paper = false;
    for (auto _ : state) {
        const QTransform view = w->viewport->transform();
        paper = !paper;
        w->theme().set_canvas_bg(paper ? QStringLiteral("#F7F7F2") : QStringLiteral("#15283B"));
        kept += w->viewport->transform() == view;
    }
    report_redraws(state, *w, before, kept);
    w->theme().set_canvas_bg(std::nullopt);
}
BENCHMARK(BM_BackgroundPreset200k)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_ToggleUnderChosenBackground200k(benchmark::State& state) {
    QTemporaryDir images;
    auto w = shown_window(images);
    open_generated(*w, images);
    w->theme().set_canvas_bg(QStringLiteral("#303B46"));
    measure_toggles(state, *w);
    w->theme().set_canvas_bg(std::nullopt);
}
BENCHMARK(BM_ToggleUnderChosenBackground200k)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
