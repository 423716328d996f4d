// The guide on the window thread: one picture at full size for every key,
// the panel's share of a tool entry (the longest help text and the thirteen
// buttons of the modify group, with a picture), and one step of a dock
// resize with the picture drawn again.
#include <QResizeEvent>
#include <benchmark/benchmark.h>

#include "app/guide/guide_content.h"
#include "app/guide/guide_diagrams.h"
#include "app/guide/guide_panel.h"
#include "qt_bench_main.h"

namespace {

using namespace pelmio;

void BM_MakeDiagram(benchmark::State& state) {
    const DiagramEntry& entry = diagram_catalogue().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(entry.key);
    for (auto _ : state) benchmark::DoNotOptimize(make_diagram(QString::fromLatin1(entry.key)));
}
BENCHMARK(BM_MakeDiagram)->DenseRange(0, 25)->Unit(benchmark::kMicrosecond);

void BM_PanelToolEntry(benchmark::State& state) {
    GuidePanel panel;
    panel.resize(205, 700);
    const GuideToolGroup& modify = tool_groups()[2];
    const QString body = guide_body(ToolMode::PLINE_ADD_VERTEX);
    for (auto _ : state) {
        panel.set_mode(tool_display_name(ToolMode::PLINE_ADD_VERTEX), body);
        panel.set_group(modify.name, modify.tools, ToolMode::MOVE);
        panel.set_diagram(QStringLiteral("move"));
        // The old buttons go as the event that replaced them ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PanelToolEntry)->Unit(benchmark::kMillisecond);

void BM_DockResizeStep(benchmark::State& state) {
    GuidePanel panel;
    const GuideToolGroup& modify = tool_groups()[2];
    panel.set_group(modify.name, modify.tools, ToolMode::MOVE);
    panel.set_diagram(QStringLiteral("overview"));
    int width = 180;
    for (auto _ : state) {
        // 5 px a step, so that every step draws the picture again.
        width = width >= 240 ? 180 : width + 5;
        const QSize old = panel.size();
        panel.resize(width, 600);
        QResizeEvent event(panel.size(), old);
        QCoreApplication::sendEvent(&panel, &event);
    }
}
BENCHMARK(BM_DockResizeStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
