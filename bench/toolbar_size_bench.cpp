// The toolbar size and the illustrated guide in the full window: measuring
// the six widths the automatic mode may ask for, a resize whose widths are
// all measured already, applying a scale, and opening the illustrated guide.
#include <QResizeEvent>
#include <benchmark/benchmark.h>

#include "app/guide/guide_controller.h"
#include "app/help/help_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "qt_bench_main.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::MainWindow;

// The pending show and layout events run here, before the caller's loop starts, so they don't
// count towards its first iteration.
std::unique_ptr<MainWindow> shown_window() {
    auto window = std::make_unique<MainWindow>();
    window->guide().set_show_tool_guides(false);
    window->resize(1400, 900);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

void BM_MeasureSixWidths(benchmark::State& state) {
    auto window = shown_window();
    for (auto _ : state) {
        // Without the clear, widths kept from one iteration would answer the next, and only the
        // first would measure all six.
        window->toolbars().need_cache().clear();
        for (double scale : {1.1, 1.2, 1.3, 1.4, 1.5, 1.6}) benchmark::DoNotOptimize(window->toolbars().need_w(scale));
    }
}
BENCHMARK(BM_MeasureSixWidths)->Unit(benchmark::kMillisecond);

void BM_WarmResize(benchmark::State& state) {
    auto window = shown_window();
    window->toolbars().target_scale();  // fills the cache
    const QSize size = window->size();
    // One pixel of difference gives each event a real change of width: at 1400 wide the events go
    // 1400 to 1399, then 1399 to 1400.
    const QSize other(size.width() - 1, size.height());
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        QResizeEvent event(flip ? other : size, flip ? size : other);
        // sendEvent returns only once the event is handled, so the handler's work falls inside the
        // timing; the window's own geometry is not set.
        QCoreApplication::sendEvent(window.get(), &event);
    }
}
BENCHMARK(BM_WarmResize)->Unit(benchmark::kMicrosecond);

void BM_ApplyScale(benchmark::State& state) {
    auto window = shown_window();
    bool large = false;
    for (auto _ : state) {
        // Alternates 1.4 and 1.0, starting with 1.4, so no call repeats the scale set just before
        // it.
        large = !large;
        window->toolbars().set_scale(large ? 1.4 : 1.0);
    }
}
BENCHMARK(BM_ApplyScale)->Unit(benchmark::kMillisecond);

void BM_OpenIllustratedGuide(benchmark::State& state) {
    MainWindow window;
    window.guide().set_show_tool_guides(false);
    // Answers a dialog with 0 (QDialog::Rejected) at once, so no iteration waits for a user.
    pelmio::fake_dialogs(window).dialog = [](QDialog&) { return 0; };
    for (auto _ : state) window.help().show_illustrated_guide();
}
BENCHMARK(BM_OpenIllustratedGuide)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
