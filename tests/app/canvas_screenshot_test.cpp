// A look at the canvas's own layers: a real drawing over a traced PDF page,
// with the grid and a print frame. Runs only when PELMIO_CANVAS_SCREENSHOTS
// names a folder (under a real display, e.g. Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/aids/drawing_aids_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/underlay/underlay_controller.h"
#include "tests/corpus_dir.h"
#include "documents_support.h"

namespace {

// A print frame whose paper is set once the visible extent is known; the printable area follows
// from it.
class ShownFrame : public pelmio::PrintFrame {
public:
    pelmio::WorldBox paper;
    bool is_visible() const override { return true; }
    pelmio::WorldBox paper_rect() const override { return paper; }
    pelmio::WorldBox print_rect() const override {
        // Margins are 3% of the width at each side and 4% of the height at top and bottom: a 100 ×
        // 50 paper at the origin prints from (3, 2) to (97, 48).
        const double w = paper.width(), h = paper.height();
        return {paper.xmin + w * 0.03, paper.ymin + h * 0.04, paper.xmin + w * 0.97, paper.ymin + h * 0.96};
    }
    std::string label(double) const override { return "A3 横 1:100 倍率 100%"; }
};

/// A page of a scanned-looking plan to trace: a frame, grid lines and a title.
void write_plan_pdf(const QString& path) {
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point. The page setup comes before the painter,
    // which begins the first page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    // Declared after the writer and so destroyed before it: painting ends first, and the PDF is
    // complete when the function returns.
    QPainter painter(&writer);
    painter.setPen(QPen(QColor(60, 60, 160), 2));
    painter.drawRect(30, 30, 780, 530);
    for (int x = 80; x < 800; x += 90) painter.drawLine(x, 30, x, 560);
    painter.setFont(QFont(QStringLiteral("IPAGothic"), 28));
    painter.drawText(QRect(30, 240, 780, 80), Qt::AlignCenter, QStringLiteral("トレース用の下図"));
}

} // namespace

TEST(CanvasScreenshot, GridUnderlayAndPrintFrame) {
    const QString out = qEnvironmentVariable("PELMIO_CANVAS_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_CANVAS_SCREENSHOTS not set";
    QDir().mkpath(out);
    // Declared before the window so that the folder outlives it.
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->move(0, 0);
    const std::filesystem::path drawing = pelmio::test::corpus_file("dxf/hatches_1.dxf");
    // The drawing is optional; without it the other layers are still captured.
    if (std::filesystem::exists(drawing)) w->opening().open_path_sync(QString::fromStdString(drawing.string()));
    // Runs the event loop so that the window is shown and laid out before the canvas is measured.
    QTest::qWait(300);
    const QString pdf = dir.filePath("plan.pdf");
    write_plan_pdf(pdf);
    w->underlay().background_file_hook = [&] { return pdf; };
    w->underlay().open_background();
    w->drawing_aids().toggle_grid(true);
    // Read after the drawing and underlay are opened, so the frame fits the final view. For an
    // extent of 100 × 50 at the origin the paper covers x 15 to 75 and y 6 to 41.
    const QRectF extent = w->canvas()->mapToScene(w->canvas()->viewport()->rect()).boundingRect();
    auto frame = std::make_shared<ShownFrame>();
    frame->paper = {extent.x() + extent.width() * 0.15, extent.y() + extent.height() * 0.12,
                    extent.x() + extent.width() * 0.75, extent.y() + extent.height() * 0.82};
    w->canvas()->print_frame = frame;
    w->canvas()->viewport()->update();
    QTest::qWait(500);
    // Window id 0 captures the whole screen, so whatever else is displayed there ends up in the
    // picture too.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(out).filePath(QStringLiteral("canvas_layers.png"))));
}
