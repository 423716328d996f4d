// Themes and the canvas background: a theme toggle in the full window, and
// on a drawing of 200,000 entities of the mix real files have, drawn by the
// large-drawing road as the program's start-up installs it, a toggle or a
// background change (new colours in place, the view kept) and a toggle under
// a chosen background (no redraw at all). Targets: a toggle under 100 ms in
// the empty window, and under 100 ms of CPU at 200,000 with no redraw.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/theme/theme_controller.h"
#include "mixed_drawing.h"
#include "qt_bench_main.h"
#include "render/heavy_scene/heavy_road.h"
#include "tests/support/fake_dialog_host.h"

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

/// Opens the mixed drawing as a user would, from a DXF file.
void open_generated(MainWindow& w, const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("mixed.dxf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QByteArray::fromStdString(bench::mixed_drawing_bytes(ENTITIES)));
    file.close();
    pelmio::fake_dialogs(w).box = [](auto...) { return QMessageBox::Ok; };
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

/// The view is kept when the transform after the change is the one before;
/// a scene other than the one shown before is a redraw too (the large-drawing
/// road makes its scenes without counting them among the scene builds).
void report_redraws(benchmark::State& state, MainWindow& w, int builds_before, int kept_views, int new_scenes) {
    const double changes = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["redraws_per_change"] = double(w.scene().scene_builds() - builds_before) / changes;
    state.counters["new_scenes_per_change"] = double(new_scenes) / changes;
    state.counters["views_kept"] = double(kept_views) / changes;
}

/// Toggles the theme once per iteration and reports the redraws and kept views.
void measure_toggles(benchmark::State& state, MainWindow& w) {
    const int before = w.scene().scene_builds();
    int kept = 0, new_scenes = 0;
    for (auto _ : state) {
        const QTransform view = w.canvas()->transform();
        const QGraphicsScene* shown = w.scene().shown_scene().get();
        w.theme().toggle_theme();
        kept += w.canvas()->transform() == view;
        new_scenes += w.scene().shown_scene().get() != shown;
    }
    report_redraws(state, w, before, kept, new_scenes);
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
    int kept = 0, new_scenes = 0;
    bool paper = false;
    for (auto _ : state) {
        const QTransform view = w->canvas()->transform();
        const QGraphicsScene* shown = w->scene().shown_scene().get();
        paper = !paper;
        w->theme().set_canvas_bg(paper ? QStringLiteral("#F7F7F2") : QStringLiteral("#15283B"));
        kept += w->canvas()->transform() == view;
        new_scenes += w->scene().shown_scene().get() != shown;
    }
    report_redraws(state, *w, before, kept, new_scenes);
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

int main(int argc, char** argv) {
    // As the program's start-up does: a large drawing takes the large-drawing road.
    pelmio::install_heavy_road();
    return pelmio::bench::run_qt_benchmarks(argc, argv);
}
