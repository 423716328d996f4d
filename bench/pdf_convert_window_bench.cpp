// The window side of converting a PDF page: the calibration view on an A1
// sheet at 200 dpi (6622 × 4681 pixels) — opening it, one wheel step and one
// pan frame at the overview, at 100 % and at 800 % — and the rename that puts
// the confidence marker into the name of a 100 MB output.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/window/main_window.h"
#include "app/pdf/pdf_convert_controller.h"
#include "app/pdf/scale_method_dialog.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "qt_bench_main.h"
#include "tests/support/fake_dialog_host.h"

namespace {

/// An A1 floor plan in the mix a real one has: a wall grid of double lines,
/// door swings, dimension strings and room names.
QString a1_plan(const QTemporaryDir& dir) {
    const QString path = dir.filePath("a1.pdf");
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A1));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(72);
    QPainter p(&writer);
    const QRect page = writer.pageLayout().paintRectPixels(72);
    p.setPen(QPen(Qt::black, 0.7));
    for (int x = 60; x < page.width() - 60; x += 45) {
        p.drawLine(x, 60, x, page.height() - 60);
        p.drawLine(x + 3, 60, x + 3, page.height() - 60);
    }
    for (int y = 60; y < page.height() - 60; y += 45) {
        p.drawLine(60, y, page.width() - 60, y);
        p.drawLine(60, y + 3, page.width() - 60, y + 3);
    }
    p.setPen(QPen(Qt::darkGray, 0.35));
    QFont font = p.font();
    font.setPointSizeF(4);
    p.setFont(font);
    for (int x = 60; x < page.width() - 100; x += 45)
        for (int y = 60; y < page.height() - 100; y += 45) {
            p.drawArc(QRectF(x + 6, y + 6, 24, 24), 0, 90 * 16);
            p.drawText(QPointF(x + 10, y + 38), QStringLiteral("洋室 %1").arg(x + y));
        }
    return path;
}

struct Calibration {
    QTemporaryDir dir;
    QString pdf;
    std::unique_ptr<pelmio::TwoPointCalibrationDialog> dialog;
    Calibration() : pdf(a1_plan(dir)) {}
    void open() {
        dialog = std::make_unique<pelmio::TwoPointCalibrationDialog>(pdf, 0);
        dialog->show();
        dialog->fit_all();
        frame();
    }
    void frame() {
        dialog->view()->viewport()->repaint();
        QApplication::processEvents();
    }
    /// 0: the whole sheet, else the view scale (1 = 100 %).
    void zoom_to(double scale) {
        if (scale == 0) {
            dialog->fit_all();
        } else {
            dialog->view()->resetTransform();
            dialog->view()->scale(scale, scale);
            dialog->view()->centerOn(dialog->scene()->sceneRect().center());
        }
        frame();
    }
    void wheel(int delta) {
        const QPoint at = dialog->view()->viewport()->rect().center();
        QWheelEvent event(at, dialog->view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dialog->view()->viewport(), &event);
        frame();
    }
};

Calibration& shared() {
    static Calibration c;
    return c;
}

void BM_CalibrationOpenA1(benchmark::State& state) {
    Calibration& c = shared();
    for (auto _ : state) {
        c.open();
        state.PauseTiming();
        c.dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CalibrationOpenA1)->Unit(benchmark::kMillisecond)->Iterations(3);

/// zoom: 0 the whole sheet, 100 = 100 %, 800 = 800 %.
void BM_CalibrationWheel(benchmark::State& state) {
    Calibration& c = shared();
    if (!c.dialog) c.open();
    const double scale = state.range(0) / 100.0;
    bool in = true;
    c.zoom_to(scale);
    for (auto _ : state) {
        // In and out by turns, so the zoom stays where it was asked.
        c.wheel(in ? 120 : -120);
        in = !in;
    }
}
BENCHMARK(BM_CalibrationWheel)->ArgName("zoom")->Arg(0)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_CalibrationPan(benchmark::State& state) {
    Calibration& c = shared();
    if (!c.dialog) c.open();
    c.zoom_to(state.range(0) / 100.0);
    int step = 24;
    for (auto _ : state) {
        QScrollBar* bar = c.dialog->view()->horizontalScrollBar();
        if (bar->value() + step > bar->maximum() || bar->value() + step < bar->minimum()) step = -step;
        bar->setValue(bar->value() + step);
        c.frame();
    }
}
BENCHMARK(BM_CalibrationPan)->ArgName("zoom")->Arg(0)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_MarkerRename100MB(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string plain = dir.filePath("plan.dxf").toStdString();
    {
        std::ofstream out(plain, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) out << block;
    }
    bool high = true;
    std::string current = plain;
    for (auto _ : state) {
        // high and low by turns: each run renames the file once more
        current = pelmio::pdf_convert::apply_confidence_marker(current, high ? "high" : "low").path;
        high = !high;
    }
}
BENCHMARK(BM_MarkerRename100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

/// A window whose conversion dialogs answer at once: the page and method
/// as chosen, the output beside the PDF, the summary with No.
std::unique_ptr<pelmio::MainWindow> answering_window(const QString& out) {
    auto w = std::make_unique<pelmio::MainWindow>();
    pelmio::fake_dialogs(*w).box = [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    };
    pelmio::PdfConvertController& c = w->pdf_convert();
    pelmio::answer_dialogs<pelmio::ScaleMethodDialog>(*w, [](pelmio::ScaleMethodDialog& d) {
        d.accept();
        return static_cast<int>(QDialog::Accepted);
    });
    c.save_dialog_hook = [out](const QString&, const QString&, const QString&) { return out; };
    return w;
}

/// The command's own share on the window thread, the converter aside: the
/// page count, the method dialog, the worker's start and end, the marker
/// rename and the summary. The converter hands back a finished result.
void BM_CommandOutsideConvert(benchmark::State& state) {
    Calibration& c = shared();
    const QString out = c.dir.filePath("plan.dxf");
    auto w = answering_window(out);
    pelmio::pdf_vectorizer::ConversionResult done;
    done.success = true;
    done.scale_factor = 100;
    done.scale_confidence = "high";
    done.stats = {{"line_entities", 4807}, {"text_entities", 192}};
    w->pdf_convert().converter = [done](const std::string&, const std::string& path,
                                       const pelmio::pdf_vectorizer::ConvertOptions&) {
        std::ofstream(path) << "0\nEOF\n";
        return done;
    };
    for (auto _ : state) w->pdf_convert().convert_pdf_to_dxf(c.pdf);
}
BENCHMARK(BM_CommandOutsideConvert)->Unit(benchmark::kMillisecond);

/// The longest the window thread goes without turning its event loop while
/// the real converter works on the A1 plan: the worst frame during convert.
void BM_FramesDuringConvert(benchmark::State& state) {
    Calibration& c = shared();
    auto w = answering_window(c.dir.filePath("converted.dxf"));
    double worst = 0;
    // The window's own converter, wrapped anew in each round.
    const auto convert = w->pdf_convert().converter;
    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer tick;
        tick.setInterval(2);
        double longest = 0;
        clock.start();
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, (now - last) / 1e6);
            last = now;
        });
        w->pdf_convert().converter = [&](const std::string& pdf, const std::string& path,
                                        const pelmio::pdf_vectorizer::ConvertOptions& options) {
            QMetaObject::invokeMethod(&tick, [&] {
                last = clock.nsecsElapsed();
                tick.start();
            }, Qt::QueuedConnection);
            auto result = convert(pdf, path, options);
            QMetaObject::invokeMethod(&tick, [&] { tick.stop(); }, Qt::QueuedConnection);
            return result;
        };
        w->pdf_convert().convert_pdf_to_dxf(c.pdf);
        worst = std::max(worst, longest);
        state.SetIterationTime(longest / 1000.0);
    }
    state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_FramesDuringConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return pelmio::bench::run_qt_benchmarks(argc, argv, [] { shared().dialog.reset(); });
}
