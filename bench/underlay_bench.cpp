// Frame time of the canvas with an A1 sheet laid under the drawing at 150 dpi
// (about 4967 × 3508 pixels): the whole sheet in view, a close-up, and the
// sheet with the grid on. Each iteration repaints the whole viewport.
#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <benchmark/benchmark.h>

#include "app/canvas/cad_viewport.h"
#include "qt_bench_main.h"

namespace {

constexpr int A1_W = 4967, A1_H = 3508;  // 841 × 594 mm at 150 dpi

QPixmap a1_sheet() {
    QImage image(A1_W, A1_H, QImage::Format_RGB888);
    image.fill(Qt::white);
    for (int y = 0; y < A1_H; y += 50)
        for (int x = 0; x < A1_W; ++x) image.setPixelColor(x, y, QColor(30, 30, 30));
    return QPixmap::fromImage(image);
}

struct Canvas {
    QGraphicsScene scene;
    pelmio::CadViewport view;
    Canvas() {
        scene.addRect(0, 0, 841, 594, QPen(QColor("#e0e0e0"), 0));
        view.resize(1400, 900);
        view.show();
        QApplication::processEvents();
        view.set_scene(&scene, false);
        view.fit_all();
        view.underlay_picture = a1_sheet();
        view.underlay_scale = 841.0 / A1_W;
        view.underlay_opacity = 0.4;
    }
    void frame() {
        view.viewport()->repaint();
        QApplication::processEvents();
    }
};

void BM_UnderlayA1Overview(benchmark::State& state) {
    Canvas c;
    c.view.grid_enabled = state.range(0) != 0;
    for (auto _ : state) c.frame();
}
BENCHMARK(BM_UnderlayA1Overview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnderlayA1CloseUp(benchmark::State& state) {
    Canvas c;
    c.view.fit_rect(QRectF(300, 200, 240, 160));
    for (auto _ : state) c.frame();
}
BENCHMARK(BM_UnderlayA1CloseUp)->Unit(benchmark::kMillisecond);

void BM_NoUnderlay(benchmark::State& state) {
    Canvas c;
    c.view.underlay_picture = QPixmap();
    for (auto _ : state) c.frame();
}
BENCHMARK(BM_NoUnderlay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
