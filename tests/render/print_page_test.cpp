// A printed page measured as a drafter measures it: the PDF is read back and
// the lengths and places of its lines are taken in millimetres of the sheet.
// A print at 1:N must hold to a scale ruler and land where the frame says,
// at whatever resolution the printer paints.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dxf/entities/factories.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_pages/pdf_pages.h"
#include "modules/state/print_frame/print_frame.h"
#include "render/print_page.h"
#include "render/print_scene.h"
#include "page_ink.h"

using namespace pelmio;

namespace print_page_test {

constexpr double MM_PER_PT = 25.4 / 72.0;

/// One painted line in sheet millimetres, origin at the page's lower-left corner, Y up.
struct SheetLine {
    double x0, y0, x1, y1;
    double length() const { return std::hypot(x1 - x0, y1 - y0); }
};

struct Sheet {
    double width_mm = 0, height_mm = 0;
    std::vector<SheetLine> lines;
};

/// The straight strokes of page 1 of the PDF, in sheet millimetres.
Sheet read_sheet(const QString& path) {
    pdf_backend::PdfDocument doc = pdf_backend::open(path.toStdString());
    const pdf_backend::PdfPage page = doc.load_page(0);
    Sheet sheet;
    const pdf_backend::Rect box = page.rect();
    sheet.width_mm = box.width() * MM_PER_PT;
    sheet.height_mm = box.height() * MM_PER_PT;
    for (const pdf_backend::Drawing& drawing : page.get_drawings()) {
        if (!drawing.color) continue;
        for (const pdf_backend::PathItem& item : drawing.items) {
            if (item.kind != pdf_backend::PathItem::Kind::line) continue;
            sheet.lines.push_back({item.p[0].x * MM_PER_PT, (box.height() - item.p[0].y) * MM_PER_PT,
                                   item.p[1].x * MM_PER_PT, (box.height() - item.p[1].y) * MM_PER_PT});
        }
    }
    return sheet;
}

/// The frame's print rectangle painted into a PDF at the printer's `dpi`.
bool print_frame_pdf(const dxf::Document& doc, const print_frame::PrintFrame& frame, const QString& path,
                     int dpi = 0, const PenTable* pens = nullptr) {
    auto scene = render_to_print_scene(doc, "#FFFFFF");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    if (dpi > 0) printer.setResolution(dpi);
    const auto [w, h] = frame.paper_mm();
    apply_print_page_setup(printer, w, h, frame.margin_mm);
    const dxf::Box r = frame.print_rect();
    PrintPageRequest request;
    request.source = QRectF(r.xmin, r.ymin, r.width(), r.height());
    request.denom = frame.denom;
    request.pens = pens;
    request.clip = true;
    return print_one_page(printer, *scene, request);
}

/// A frame on `paper` at 1:`denom` whose paper's lower-left corner is the origin.
print_frame::PrintFrame frame_at_origin(const char* paper, double denom) {
    print_frame::PrintFrame frame;
    frame.set_paper(paper);
    frame.set_denom(denom);
    frame.x0 = 0;
    frame.y0 = 0;
    return frame;
}

/// The bounding box of the pixels of `image` for which `pick` holds.
QRect pixels_where(const QImage& image, const std::function<bool(QRgb)>& pick, const QRect& within) {
    int x0 = within.right() + 1, y0 = within.bottom() + 1, x1 = within.left() - 1, y1 = within.top() - 1;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (pick(image.pixel(x, y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < x0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

struct ScaleCase {
    const char* paper;
    double denom;
    double length;       ///< drawing units of the line
    double expected_mm;  ///< on the sheet
};

} // namespace print_page_test

using namespace print_page_test;

// 0.1 % too large is 0.33 mm on a 10 m wall at 1:30: a scale ruler shows it.
TEST(PrintScale, ALineMeasuresItsLengthOverNOnTheSheet) {
    const ScaleCase cases[] = {
        {"A3 横", 30, 10000, 333.333333},
        {"A4 横", 100, 10000, 100.0},
        {"A4 縦", 1, 100, 100.0},
        {"A1 横", 50, 30000, 600.0},
    };
    QTemporaryDir dir;
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " 1:" + std::to_string(c.denom));
        print_frame::PrintFrame frame = frame_at_origin(c.paper, c.denom);
        frame.move_center_to(0, 0);
        auto doc = dxf::new_document(dxf::R2010);
        dxf::add_line(doc->modelspace(), {-c.length / 2, 0}, {c.length / 2, 0});
        dxf::add_line(doc->modelspace(), {0, -c.length / 4}, {0, c.length / 4});
        const QString path = dir.filePath("scale.pdf");
        ASSERT_TRUE(print_frame_pdf(*doc, frame, path));
        const Sheet sheet = read_sheet(path);
        ASSERT_EQ(sheet.lines.size(), 2u);
        EXPECT_NEAR(sheet.lines[0].length(), c.expected_mm, 0.005);
        EXPECT_NEAR(sheet.lines[1].length(), c.expected_mm / 2, 0.005);
    }
}

// The frame's lower-left print corner is the margin in from the sheet's
// lower-left corner; a point of the drawing lands at its distance from that
// corner divided by N, whatever the printer's resolution (the page rectangle
// in whole pixels must not move or stretch it).
TEST(PrintScale, TheDrawingLandsWhereTheFrameSaysAtEveryResolution) {
    print_frame::PrintFrame frame;
    frame.set_paper("A3 横");
    frame.set_denom(30);
    frame.set_margin(7.5);
    frame.x0 = -1234.5;
    frame.y0 = 567.8;
    const dxf::Box r = frame.print_rect();
    // an L whose corner is 300 × 450 units inside the print rectangle's lower-left corner
    const double cx = r.xmin + 300, cy = r.ymin + 450;
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_line(doc->modelspace(), {cx, cy}, {cx + 9000, cy});
    dxf::add_line(doc->modelspace(), {cx, cy}, {cx, cy + 6000});
    QTemporaryDir dir;
    for (const int dpi : {0, 72, 96, 300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        const QString path = dir.filePath(QStringLiteral("place_%1.pdf").arg(dpi));
        ASSERT_TRUE(print_frame_pdf(*doc, frame, path, dpi));
        const Sheet sheet = read_sheet(path);
        ASSERT_EQ(sheet.lines.size(), 2u);
        const double x = 7.5 + 300 / 30.0, y = 7.5 + 450 / 30.0;
        for (const SheetLine& line : sheet.lines) {
            EXPECT_NEAR(line.x0, x, 0.01);
            EXPECT_NEAR(line.y0, y, 0.01);
        }
        EXPECT_NEAR(sheet.lines[0].x1, x + 300, 0.01);
        EXPECT_NEAR(sheet.lines[1].y1, y + 200, 0.01);
    }
}

// A border drawn exactly on the frame's print rectangle prints with its whole
// pen: the clip gives way by half the widest pen. What lies further out stays off.
TEST(PrintScale, AStrokeOnTheFramesEdgePrintsWhole) {
    const print_frame::PrintFrame frame = frame_at_origin("A4 横", 10);
    const dxf::Box r = frame.print_rect();
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_lwpolyline(doc->modelspace(), {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}},
                        "xy", true);
    dxf::add_line(doc->modelspace(), {r.xmin - 50, r.ymin + 100}, {r.xmin - 50, r.ymin + 1000});  // 5 mm outside
    QTemporaryDir dir;
    const QString path = dir.filePath("edge.pdf");
    const PenTable pens{{7, 0.5}};
    ASSERT_TRUE(print_frame_pdf(*doc, frame, path, 0, &pens));
    const auto page = pdf_pages::render_page(path.toStdString(), 0, 254);  // 10 pixels per millimetre
    ASSERT_TRUE(page);
    const page_ink::PageInk ink{*page};
    // a 0.5 mm pen is 5 pixels wide on each of the four sides, not 2.5
    const int mid_y = page->height / 2, mid_x = page->width / 2;
    EXPECT_NEAR(ink.across_x(mid_y, 90, 110), 5, 0.6);
    EXPECT_NEAR(ink.across_x(mid_y, page->width - 110, page->width - 90), 5, 0.6);
    EXPECT_NEAR(ink.across_y(mid_x, 90, 110), 5, 0.6);
    EXPECT_NEAR(ink.across_y(mid_x, page->height - 110, page->height - 90), 5, 0.6);
    // the line 5 mm outside the print rectangle does not reach the paper
    EXPECT_LT(ink.across_x(page->height - 500, 30, 80), 0.2);
}

// The print preview shows what the PDF holds: the drawing's ink lies at the
// same place of the sheet in a picture of the preview as in the written PDF.
TEST(PrintScale, ThePreviewShowsTheDrawingWhereThePdfHasIt) {
    const print_frame::PrintFrame frame = frame_at_origin("A4 横", 10);
    const dxf::Box r = frame.print_rect();
    // a box 600 × 400 units (60 × 40 mm) whose corner is 400 × 300 units inside the print rectangle
    const double cx = r.xmin + 400, cy = r.ymin + 300;
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_lwpolyline(doc->modelspace(), {{cx, cy}, {cx + 600, cy}, {cx + 600, cy + 400}, {cx, cy + 400}}, "xy", true);
    QTemporaryDir dir;
    const QString path = dir.filePath("preview.pdf");
    ASSERT_TRUE(print_frame_pdf(*doc, frame, path));
    const Sheet sheet = read_sheet(path);
    ASSERT_FALSE(sheet.lines.empty());
    double left = 1e9, bottom = 1e9;
    for (const SheetLine& line : sheet.lines) {
        left = std::min({left, line.x0, line.x1});
        bottom = std::min({bottom, line.y0, line.y1});
    }
    EXPECT_NEAR(left, 10 + 40, 0.01);
    EXPECT_NEAR(bottom, 10 + 30, 0.01);

    auto scene = render_to_print_scene(*doc, "#FFFFFF");
    QPrinter printer(QPrinter::HighResolution);
    apply_print_page_setup(printer, 297, 210, 10);
    PrintPageRequest request;
    request.source = QRectF(r.xmin, r.ymin, r.width(), r.height());
    request.denom = frame.denom;
    request.clip = true;
    const PenTable pens{{7, 0.5}};
    request.pens = &pens;
    QPrintPreviewWidget preview(&printer);
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                     [&](QPrinter* device) { ASSERT_TRUE(print_one_page(*device, *scene, request)); });
    preview.resize(1400, 1000);
    preview.show();
    preview.setZoomMode(QPrintPreviewWidget::FitInView);
    preview.updatePreview();
    QCoreApplication::processEvents();
    const QImage shot = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect page = pixels_where(shot, [](QRgb c) { return c == qRgb(255, 255, 255); }, shot.rect());
    ASSERT_TRUE(page.isValid());
    ASSERT_GT(page.width(), 500);
    EXPECT_NEAR(double(page.width()) / page.height(), 297.0 / 210.0, 0.01);
    const QRect ink =
        pixels_where(shot, [](QRgb c) { return qGray(c) < 128; }, page.adjusted(2, 2, -2, -2));
    ASSERT_TRUE(ink.isValid());
    const double px_mm = page.width() / 297.0;
    // the outer edge of a 0.5 mm stroke: a quarter of a millimetre beyond the line
    const double shown_left = (ink.left() - page.left()) / px_mm + 0.25;
    const double shown_bottom = (page.bottom() - ink.bottom()) / px_mm + 0.25;
    const double shown_width = ink.width() / px_mm - 0.5;
    EXPECT_NEAR(shown_left, left, 1.0 / px_mm + 0.1);
    EXPECT_NEAR(shown_bottom, bottom, 1.0 / px_mm + 0.1);
    EXPECT_NEAR(shown_width, 60, 2.0 / px_mm + 0.1);
}
