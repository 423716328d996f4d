// Image export over the mixed drawing of 200,000 entities: the whole drawing
// at a long side of 3000 pixels (scene for the white background, lines
// thickened for the size, painted), and COPYIMAGE's copy of a view a tenth
// of the drawing wide at the same long side.
#include <QApplication>
#include <QGraphicsScene>
#include <benchmark/benchmark.h>

#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "modules/io/image_export/image_export.h"
#include "render/image_scene.h"

namespace {

namespace ie = pelmio::image_export;

/// One image as the window makes it: the plan, the scene (for a view or a
/// frame, of what can reach the picture), the pens, the painting.
QImage make_image(const pelmio::dxf::Document& doc, const pelmio::dxf::Box& range, double margin, bool part) {
    const ie::ExportPlan plan = ie::make_plan(range, ie::DEFAULT_LONG_SIDE, margin);
    const pelmio::dxf::Box& s = plan.source;
    const QRectF source(s.xmin, s.ymin, s.width(), s.height());
    auto scene = pelmio::render_to_image_scene(doc, "#FFFFFF", nullptr, {}, false,
                                               part ? std::optional<QRectF>(source) : std::nullopt);
    if (plan.line_factor != 1.0) pelmio::apply_print_pen_widths(*scene, 0, nullptr, plan.line_factor);
    return pelmio::paint_scene_to_image(*scene, source, plan.width_px, plan.height_px, Qt::white);
}

void BM_ImageExportWhole(benchmark::State& state) {
    const auto& doc = pelmio::bench::shared_mixed_drawing(static_cast<int>(state.range(0)));
    const pelmio::dxf::Box whole{0, 0, pelmio::bench::MIXED_SPAN, pelmio::bench::MIXED_SPAN};
    for (auto _ : state) {
        const QImage image = make_image(doc, whole, ie::margin_for(ie::RANGE_WHOLE), false);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ImageExportWhole)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyImageView(benchmark::State& state) {
    const auto& doc = pelmio::bench::shared_mixed_drawing(static_cast<int>(state.range(0)));
    const double c = pelmio::bench::MIXED_SPAN / 2;
    const double half = pelmio::bench::MIXED_SPAN / 20;
    const pelmio::dxf::Box view{c - half, c - half * 0.6, c + half, c + half * 0.6};
    for (auto _ : state) {
        const QImage image = make_image(doc, view, ie::margin_for(ie::RANGE_VIEW), true);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CopyImageView)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
