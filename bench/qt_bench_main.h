#pragma once
// The main of the benchmarks that draw with Qt: an offscreen application with
// the drawing fonts installed, then every benchmark the command line selects.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>

#include "render/qt_font_engine.h"

namespace pelmio::bench {

/// `before_quit` releases what the benchmarks keep of the window layer while
/// the application still stands.
inline int run_qt_benchmarks(int argc, char** argv, const std::function<void()>& before_quit = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    install_render_fonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (before_quit) before_quit();
    return 0;
}

} // namespace pelmio::bench
