/*
 * Checks how a PDF page or an image file becomes the picture behind a drawing, from the file's
 * extension to its place, scale and opacity on the canvas. The first tests call the loader and the
 * placement function directly; the later ones go through a window whose file and page dialogs are
 * answered by hooks. A test sets the next path and page answer, opens the background and then
 * reads the canvas's underlay fields. The canvas holds one picture, which outlives a change of
 * drawing and a failed load, so several tests compare its cache key before and after.
 */
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QInputDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSlider>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "app/guide/guide_controller.h"
#include "app/window/scene_controller.h"
#include "app/underlay/pdf_tracer.h"
#include "app/underlay/underlay_controller.h"
#include "documents_support.h"

using namespace pelmio;

namespace {

/// A three-page PDF: A4 portrait, A4 landscape, A5 portrait.
void write_three_pages(const QString& path) {
    // The painter is declared after the writer and so is destroyed first, which ends the painting
    // and completes the file before the function returns.
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("1"));
    // A changed page layout holds from the next page on, so orientation and size are set before
    // each newPage call.
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.newPage();
    painter.drawText(100, 100, QStringLiteral("2"));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.newPage();
    painter.drawText(100, 100, QStringLiteral("3"));
}

QString write_image(const QTemporaryDir& dir, const QString& name, QSize size, const QByteArray& format = "png") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    // Not an ASSERT, since those return without a value and cannot stand in a function that
    // returns the path.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

/// A window whose drawing is one item covering (0, 0)–(4000, 1000), or none.
struct UnderlayWindow : docs_test::SquareWindow {
    QString next_file;
    // No value cancels the page question. The list beside it records the last page offered each
    // time, so its length also tells how often the question came.
    std::optional<int> page_answer;
    std::vector<int> page_questions;

    UnderlayWindow() {
        w->guide().set_show_tool_guides(false);
        w->resize(900, 700);
        // The hooks capture this and read the members when called, so a test can change the
        // answers after the window is built.
        w->underlay().background_file_hook = [this] { return next_file; };
        pelmio::answer_dialogs<QInputDialog>(*w, [this](QInputDialog& question) {
            // The page question offers the pages from 1 to the last.
            EXPECT_EQ(question.intMinimum(), 1);
            page_questions.push_back(question.intMaximum());
            if (!page_answer) return static_cast<int>(QDialog::Rejected);
            question.setIntValue(*page_answer);
            return static_cast<int>(QDialog::Accepted);
        });
    }
    void open_drawing() {
        // The builder ignores the drawing and returns a fixed scene, so the expected scales can be
        // worked out from 4000 by 1000. It is set before the new document, so that no other
        // builder draws it.
        w->scene().scene_builder = [](const dxf::Document&, const SceneRequest&) {
            auto scene = std::make_unique<QGraphicsScene>();
            scene->addRect(0, 0, 4000, 1000, QPen(Qt::black, 0));  // a cosmetic pen adds nothing to the extent
            return scene;
        };
        w->new_document();
        w->scene().render_and_show(true);
    }
    void open(const QString& path) {
        next_file = path;
        w->underlay().open_background();
    }
    // A reference to the canvas's own field, which follows each later load; a test that compares
    // old and new must keep the cache key by value.
    const QPixmap& picture() const { return w->canvas()->underlay_picture; }
};

} // namespace

TEST(UnderlayFiles, ExtensionsAreComparedInLowerCaseAndPageCountsFallBackToOne) {
    for (const char* name : {"a.pdf", "b.PNG", "c.Tif", "d.tiff", "e.JPEG", "f.jpg", "g.bmp"})
        EXPECT_TRUE(PdfTracer::is_supported(QString::fromLatin1(name))) << name;
    // Only the part after the last dot counts: "c.pdf.txt" is a txt file, and "pdf" without a dot
    // has no extension.
    for (const char* name : {"a.dxf", "b.gif", "pdf", "c.pdf.txt", ""})
        EXPECT_FALSE(PdfTracer::is_supported(QString::fromLatin1(name))) << name;
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.pdf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.4\n1 0 obj\n<< /Type");
    // Closed before it is read, so that the buffered bytes are on disk.
    broken.close();
    EXPECT_EQ(PdfTracer::page_count(broken.fileName()), 1);
    EXPECT_EQ(PdfTracer::page_count(dir.filePath("missing.pdf")), 1);
    EXPECT_EQ(PdfTracer::page_count(write_image(dir, "p.png", QSize(4, 4))), 1);
    EXPECT_TRUE(PdfTracer::load(dir.filePath("missing.png")).isNull());
    EXPECT_TRUE(PdfTracer::load(broken.fileName()).isNull());
}

TEST(UnderlayFiles, PlacementCoversTheDrawingCentredOrLiesAtTheOrigin) {
    // The smaller ratio wins, so that the whole picture fits: 4000 / 1754 is about 2.28 and 1000 /
    // 1240 about 0.806. The picture is then about 1414.5 wide, which leaves x at about 1292.7.
    const UnderlayPlacement wide = underlay_placement(QRectF(0, 0, 4000, 1000), QSize(1754, 1240));
    EXPECT_DOUBLE_EQ(wide.scale, 1000.0 / 1240.0);
    EXPECT_NEAR(wide.x, (4000 - 1754 * 1000.0 / 1240.0) / 2, 1e-9);
    EXPECT_NEAR(wide.y, 0.0, 1e-9);
    // Here the width limits: 100 / 200 = 0.5 against 1000 / 100 = 10. The picture becomes 50 high
    // and is centred at y = 10 + 475 = 485, which also shows that the extent's own corner is
    // added.
    const UnderlayPlacement tall = underlay_placement(QRectF(-50, 10, 100, 1000), QSize(200, 100));
    EXPECT_DOUBLE_EQ(tall.scale, 0.5);
    EXPECT_DOUBLE_EQ(tall.x, -50);
    EXPECT_DOUBLE_EQ(tall.y, 10 + (1000 - 50) / 2.0);
    // An extent without width or height would give a ratio of 0 and a picture of no size, so scale
    // 1 at the origin is expected, even for the one that starts at (5, 5).
    for (const QRectF& none : {QRectF(), QRectF(0, 0, 0, 10), QRectF(5, 5, 10, 0)}) {
        const UnderlayPlacement p = underlay_placement(none, QSize(200, 100));
        EXPECT_EQ(p.scale, 1.0);
        EXPECT_EQ(p.x, 0.0);
        EXPECT_EQ(p.y, 0.0);
    }
}

TEST(UnderlayWindow, AThreePagePdfAsksForThePageAndShowsTheChosenOne) {
    UnderlayWindow u;
    const QString pdf = u.dir.filePath("three.pdf");
    write_three_pages(pdf);
    EXPECT_EQ(PdfTracer::page_count(pdf), 3);

    u.page_answer.reset();  // Cancel
    u.open(pdf);
    // The question was asked once, and cancelling it loads nothing and shows no box.
    EXPECT_EQ(u.page_questions, std::vector<int>{3});
    EXPECT_TRUE(u.picture().isNull());
    EXPECT_TRUE(u.boxes.seen.empty());

    u.page_answer = 2;
    u.open(pdf);
    ASSERT_FALSE(u.picture().isNull());
    // A4 landscape at 150 dpi
    EXPECT_NEAR(u.picture().width(), 1754, 1);
    // The long side is 297 / 25.4 * 150 = 1753.9 pixels and the short one 210 / 25.4 * 150 =
    // 1240.2; the tolerance of one pixel allows for rounding.
    EXPECT_NEAR(u.picture().height(), 1240, 1);

    u.page_answer = 3;
    u.open(pdf);
    EXPECT_LT(u.picture().width(), u.picture().height());  // A5 portrait
    // The long side of A5 is 210 mm, again 1240 pixels. That height rules out page 1, which is
    // 1754 high, and the upright shape rules out page 2.
    EXPECT_NEAR(u.picture().height(), 1240, 1);
}

TEST(UnderlayWindow, APictureCoversTheDrawingAndStaysAcrossTabs) {
    UnderlayWindow u;
    u.open_drawing();
    u.open(write_image(u.dir, "page.PNG", QSize(1754, 1240)));
    ASSERT_FALSE(u.picture().isNull()) << "capital extensions are accepted";
    const CadViewport& v = *u->canvas();
    EXPECT_DOUBLE_EQ(v.underlay_scale, 1000.0 / 1240.0);
    EXPECT_NEAR(v.underlay_x, (4000 - 1754 * v.underlay_scale) / 2, 1e-6);
    EXPECT_NEAR(v.underlay_y, 0.0, 1e-6);
    // No slider was moved in this test, so this is the opacity a picture starts with.
    EXPECT_DOUBLE_EQ(v.underlay_opacity, 0.4);

    // An equal cache key means the very same pixmap, which a size comparison could not prove.
    const qint64 key = u.picture().cacheKey();
    u->new_document();
    EXPECT_EQ(u.picture().cacheKey(), key) << "the underlay belongs to the canvas, not to a drawing";
}

TEST(UnderlayWindow, WithoutADrawingOrWithAnEmptyOneThePictureLiesAtTheOrigin) {
    UnderlayWindow u;
    // Without a drawing the canvas has no scene yet, so opening the picture has to provide one.
    ASSERT_EQ(u->canvas()->scene(), nullptr);
    u.open(write_image(u.dir, "scan.tif", QSize(300, 200), "tiff"));
    ASSERT_FALSE(u.picture().isNull()) << "TIFF needs the toolkit's image format plugins";
    const CadViewport& v = *u->canvas();
    EXPECT_EQ(v.underlay_scale, 1.0);
    EXPECT_EQ(v.underlay_x, 0.0);
    EXPECT_EQ(v.underlay_y, 0.0);
    ASSERT_NE(v.scene(), nullptr);
    EXPECT_EQ(u->central_pages()->currentWidget(), u->canvas()) << "the canvas shows instead of the welcome page";
    EXPECT_LT(v.transform().m22(), 0) << "Y up";
    const QRectF shown = v.mapToScene(v.viewport()->rect()).boundingRect();
    EXPECT_TRUE(shown.contains(QRectF(0, 0, 300, 200))) << "the picture is framed";

    // A new drawing without objects: its scene holds only the canvas's own items.
    u->new_document();
    ASSERT_NE(v.scene(), nullptr);
    u.open(write_image(u.dir, "small.bmp", QSize(64, 48), "bmp"));
    // The width tells the new picture from the 300 pixel wide one loaded before.
    EXPECT_EQ(u.picture().width(), 64);
    EXPECT_EQ(v.underlay_scale, 1.0);
    EXPECT_EQ(v.underlay_x, 0.0);
    EXPECT_EQ(v.underlay_y, 0.0);
}

TEST(UnderlayWindow, AnUnreadableFileWarnsAndKeepsTheOldUnderlay) {
    UnderlayWindow u;
    u.open_drawing();
    u.open(write_image(u.dir, "good.jpg", QSize(100, 50), "jpg"));
    ASSERT_FALSE(u.picture().isNull());
    const qint64 key = u.picture().cacheKey();
    const double scale = u->canvas()->underlay_scale;

    QFile cut(u.dir.filePath("cut.pdf"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pa");
    cut.close();
    QFile fake(u.dir.filePath("fake.png"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("this is no picture");
    fake.close();
    // Four ways to fail with one message: a PDF cut off inside an object, text under an image
    // extension, a missing file, and an extension that is not supported.
    for (const QString& path : {cut.fileName(), fake.fileName(), u.dir.filePath("gone.png"),
                                u.dir.filePath("drawing.dxf")}) {
        // Emptied for each path, so that the count below belongs to this attempt alone.
        u.boxes.seen.clear();
        u.open(path);
        ASSERT_EQ(u.boxes.seen.size(), 1u) << path.toStdString();
        EXPECT_EQ(u.boxes.seen[0].title, QStringLiteral("読み込みエラー"));
        EXPECT_EQ(u.boxes.seen[0].text,
                  QStringLiteral("ファイルを読み込めませんでした。\nPDF、PNG、JPG、TIF 形式のファイルに対応しています。"));
        EXPECT_EQ(u.picture().cacheKey(), key);
        EXPECT_EQ(u->canvas()->underlay_scale, scale);
    }
    u.next_file.clear();  // a cancelled file dialog does nothing
    u->underlay().open_background();
    EXPECT_EQ(u.picture().cacheKey(), key);
}

TEST(UnderlayWindow, TheSliderSetsTheOpacityAndClearingRemovesThePicture) {
    UnderlayWindow u;
    ASSERT_NE(u->underlay().slider(), nullptr);
    ASSERT_NE(u->underlay().grouped_slider(), nullptr);
    // The slider counts in percent, so 25 gives an opacity of 0.25. It is set before there is a
    // picture, to show that the value is kept for the next one.
    u->underlay().slider()->setValue(25);
    u.open(write_image(u.dir, "p.png", QSize(40, 30)));
    EXPECT_DOUBLE_EQ(u->canvas()->underlay_opacity, 0.25) << "a new picture takes the slider's value";
    // The two sliders mirror each other: a change on this one must reach both the other slider and
    // the canvas.
    u->underlay().grouped_slider()->setValue(0);
    EXPECT_EQ(u->underlay().slider()->value(), 0);
    EXPECT_DOUBLE_EQ(u->canvas()->underlay_opacity, 0.0);
    EXPECT_FALSE(u.picture().isNull()) << "opacity 0 hides without removing";
    u->underlay().slider()->setValue(80);
    EXPECT_DOUBLE_EQ(u->canvas()->underlay_opacity, 0.8);

    u->underlay().clear_background();
    EXPECT_TRUE(u.picture().isNull());
}
