// Cost of building and showing the main window: the part of start-up the
// user waits for before the first paint.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/window/main_window.h"

static void BM_BuildMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        pelmio::MainWindow window;
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.winId());
    }
}
BENCHMARK(BM_BuildMainWindow)->Unit(benchmark::kMillisecond);

// The window built and destroyed without being shown: what every window test
// pays before its first step.
static void BM_BuildMainWindowUnshown(benchmark::State& state) {
    for (auto _ : state) {
        pelmio::MainWindow window;
        benchmark::DoNotOptimize(window.centralWidget());
    }
}
BENCHMARK(BM_BuildMainWindowUnshown)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
