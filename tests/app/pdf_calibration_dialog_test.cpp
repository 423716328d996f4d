/*
 * Drives the two-point calibration dialog through direct calls and synthetic mouse events, and
 * checks its status text, OK button, scene and resulting calibration. Points go in as scene pixels
 * and come out as points of the displayed page, divided by the dialog's zoom, which is 200/72
 * unless the page would make too large a picture. Each test builds the small file it opens, so no
 * outside PDFs are needed. The confirmed distance is kept in the settings and offered again by the
 * next dialog, so a test that depends on the offered value stores one first. The last test works
 * on the view alone: zooming, panning and clicking.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/support/number_fields.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "core/base/user_error.h"
#include "settings_support.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

using namespace pelmio;

namespace {

/// A one-page PDF of the given media box (and /Rotate), in a folder of its own.
struct OnePage {
    std::filesystem::path path;
    // `entries` goes into the page's dictionary as it is, so a test can add /Rotate or change the
    // size. The default is a portrait A4 page in points.
    explicit OnePage(const std::string& entries = "/MediaBox [0 0 595 842]") {
        test::PdfBuilder pdf;
        pdf.add_page("0 0 0 RG 100 100 m 400 100 l S", entries);
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() /
            ("pdf_calib_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The process id and test name keep test processes running side by side apart. Two of
        // these objects in one test would share a folder, and the first to go would delete the
        // other's file.
        std::filesystem::create_directories(dir);
        path = dir / "page.pdf";
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the constructor returns. Binary mode keeps the bytes, and with them the PDF's offsets,
        // unchanged.
        std::ofstream(path, std::ios::binary) << pdf.bytes();
    }
    ~OnePage() {
        // With an error code, remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path.parent_path(), ec);
    }
    QString q() const { return QString::fromStdString(path.string()); }
};

const char* const LAST_REAL_MM = "calib/last_real_mm";

} // namespace

TEST(TwoPointCalibrationDialog, ShowsThePageAtTwoHundredDpi) {
    OnePage file;
    TwoPointCalibrationDialog dialog(file.q(), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("2点キャリブレーション — マウスホイールでズーム / 中ボタンドラッグでパン"));
    EXPECT_DOUBLE_EQ(dialog.zoom(), 200.0 / 72.0);
    // 595 pt times 200/72 is about 1652.8, and a picture has whole pixels, hence the tolerance of
    // one.
    EXPECT_NEAR(dialog.scene()->sceneRect().width(), 595 * 200.0 / 72.0, 1.0);
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("2 点を選択してください（0/2）"));
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
}

TEST(TwoPointCalibrationDialog, TakesTwoClicksAndNamesTheirPaperDistance) {
    settings_test::StoredSettings stored({{LAST_REAL_MM, 5500.0}});
    OnePage file;
    TwoPointCalibrationDialog dialog(file.q(), 0);
    dialog.add_point({100, 200});
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("2 点を選択してください（1/2）"));
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    dialog.add_point({1100, 200});
    // The points are 1000 px apart: 1000 / (200/72) = 360 pt, and 360 / 72 * 25.4 = 127 mm on
    // paper.
    EXPECT_EQ(dialog.status_label()->text(),
              QStringLiteral("2 点選択済: 画面距離 360.000 pt = 127.000 mm paper → 右側に実距離を入力してOK"));
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    // Counted after the second point, so any marker drawn for a third one would change the number.
    const int items = dialog.scene()->items().size();
    dialog.add_point({5, 5});  // a third click changes nothing
    EXPECT_EQ(dialog.scene()->items().size(), items);

    dialog.reset_points();
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("2 点を選択してください（0/2）"));
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    // Resetting must take away the markers along with the points.
    EXPECT_EQ(dialog.scene()->items().size(), 1);  // the page alone
    dialog.add_point({0, 0});
    dialog.add_point({0, 500});
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    dialog.distance_field()->setValue(2540.0);
    dialog.accept();
    const auto calibration = dialog.get_calibration();
    ASSERT_TRUE(calibration);
    EXPECT_DOUBLE_EQ(calibration->x1, 0.0);
    // 500 px at 200/72 px per point is 180 pt. The points from before the reset must not show up
    // here.
    EXPECT_DOUBLE_EQ(calibration->y2, 500 / (200.0 / 72.0));
    EXPECT_DOUBLE_EQ(calibration->real_mm, 2540.0);
}

TEST(TwoPointCalibrationDialog, CancelOrTooFewPointsGiveNothing) {
    OnePage file;
    {
        TwoPointCalibrationDialog dialog(file.q(), 0);
        dialog.add_point({10, 10});
        dialog.add_point({20, 10});
        // Both points are set, so it is the cancelling alone that withholds the calibration.
        dialog.reject();
        EXPECT_FALSE(dialog.get_calibration());
    }
    {
        TwoPointCalibrationDialog dialog(file.q(), 0);
        dialog.add_point({10, 10});
        // Calling accept() directly goes past the disabled button, so the dialog has to check the
        // number of points itself.
        dialog.accept();  // OK is refused with one point
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.get_calibration());
    }
}

TEST(TwoPointCalibrationDialog, OffersTheLastConfirmedDistance) {
    OnePage file;
    struct Case {
        QVariant stored;
        double shown;
    };
    // Zero, text that is no number and a negative length all fall back to 5500; a positive number
    // is offered as stored.
    for (const Case& c : {Case{0.0, 5500.0}, Case{QStringLiteral("abc"), 5500.0}, Case{-3.0, 5500.0},
                          Case{1820.5, 1820.5}}) {
        settings_test::StoredSettings stored({{LAST_REAL_MM, c.stored}});
        TwoPointCalibrationDialog dialog(file.q(), 0);
        EXPECT_DOUBLE_EQ(dialog.distance_field()->value(), c.shown) << c.stored.toString().toStdString();
    }
    // Starts from a value other than 910, so the 910 read at the end can only come from the
    // confirmation below.
    settings_test::StoredSettings cleanup({{LAST_REAL_MM, 5500.0}});
    {
        TwoPointCalibrationDialog dialog(file.q(), 0);
        dialog.add_point({10, 10});
        dialog.add_point({20, 10});
        dialog.distance_field()->setValue(910.0);
        dialog.accept();
    }
    // The confirming dialog is already destroyed, so the value has to come from the settings.
    TwoPointCalibrationDialog next(file.q(), 0);
    EXPECT_DOUBLE_EQ(next.distance_field()->value(), 910.0);
}

TEST(TwoPointCalibrationDialog, ALongRollIsShownWithinThePictureBoundAndReadByItsZoom) {
    // A sheet 2 m long; the bound is lowered so the test stays small, as a
    // roll of tens of metres passes the real one.
    OnePage file("/MediaBox [0 0 595 5669]");
    // At 200/72 this page would take about 26 million pixels, so the bound of 4 million forces a
    // zoom of roughly 1.09.
    constexpr double BOUND = 4e6;
    TwoPointCalibrationDialog dialog(file.q(), 0, nullptr, BOUND);
    const double zoom = dialog.zoom();
    EXPECT_LT(zoom, 200.0 / 72.0);
    const QRectF shown = dialog.scene()->sceneRect();
    // The extra one percent allows for rounding the sides to whole pixels.
    EXPECT_LE(shown.width() * shown.height(), BOUND * 1.01);
    dialog.add_point({0, 0});
    dialog.add_point({0, 1000});
    dialog.accept();
    const auto calibration = dialog.get_calibration();
    ASSERT_TRUE(calibration);
    EXPECT_NEAR(calibration->y2, 1000 / zoom, 1e-9);
    // 1000 px would be 360 pt at the usual zoom. With the reduced zoom it is about 918 pt, so a
    // dialog that divided by the fixed 200/72 would fail here.
    EXPECT_GT(calibration->y2, 360.0);
}

TEST(TwoPointCalibrationDialog, ClicksOnATurnedPageAreInItsDisplayedPoints) {
    OnePage file("/MediaBox [0 0 595 842] /Rotate 90");
    TwoPointCalibrationDialog dialog(file.q(), 0);
    const QRectF shown = dialog.scene()->sceneRect();
    // The quarter turn swaps the sides, so the page is shown 842 pt wide and 595 pt high.
    EXPECT_NEAR(shown.width(), 842 * 200.0 / 72.0, 1.0);
    EXPECT_NEAR(shown.height(), 595 * 200.0 / 72.0, 1.0);
    // The bottom right corner of the picture must come back as the full displayed size, (842,
    // 595), and not as coordinates of the unturned page.
    dialog.add_point({shown.width(), shown.height()});
    dialog.add_point({0, 0});
    dialog.accept();
    const auto calibration = dialog.get_calibration();
    ASSERT_TRUE(calibration);
    // One pixel is 0.36 pt, so half a point covers the rounding of the picture's size.
    EXPECT_NEAR(calibration->x1, 842, 0.5);
    EXPECT_NEAR(calibration->y1, 595, 0.5);
}

TEST(TwoPointCalibrationDialog, AFileThatIsNoPdfIsRefused) {
    const std::filesystem::path text = std::filesystem::temp_directory_path() / ("not_a_pdf_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(text) << "just words";
    // The constructor throws, so no dialog comes into being. EXPECT_THROW lets the test go on, so
    // the file is removed even when the check fails.
    EXPECT_THROW(TwoPointCalibrationDialog(QString::fromStdString(text.string()), 0), UserError);
    std::filesystem::remove(text);
}

TEST(CalibrationView, WheelKeepsThePointUnderTheMouseAndMiddleButtonPans) {
    OnePage file;
    TwoPointCalibrationDialog dialog(file.q(), 0);
    dialog.show();
    // Mapping and scroll ranges depend on the final viewport size, so the window must be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CalibrationView* view = dialog.view();
    // Starting from scale 1 makes the expected scale after one wheel step exactly the step factor,
    // 1.15.
    view->resetTransform();
    const QPoint mouse(200, 150);
    const QPointF before = view->mapToScene(mouse);
    QWheelEvent wheel(mouse, view->viewport()->mapToGlobal(mouse), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_NEAR(view->transform().m11(), 1.15, 1e-9);
    // Scroll bars move in whole pixels, so the point under the mouse may shift slightly.
    EXPECT_LT((view->mapToScene(mouse) - before).manhattanLength(), 2.0);
    QWheelEvent sideways(mouse, view->viewport()->mapToGlobal(mouse), QPoint(), QPoint(120, 0), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &sideways);
    // An event without vertical movement counts as a step outwards: 1.15 / 1.15 = 1.
    EXPECT_NEAR(view->transform().m11(), 1.0, 1e-9);
    // Also from the whole page in view, where it is smaller than the view.
    dialog.fit_all();
    const QPoint corner(40, 30);
    const QPointF at_fit = view->mapToScene(corner);
    for (int step = 0; step < 6; ++step) {
        QWheelEvent in(corner, view->viewport()->mapToGlobal(corner), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &in);
    }
    // Three viewport pixels are allowed, divided by the scale to turn them into scene units, in
    // which the difference is measured.
    EXPECT_LT((view->mapToScene(corner) - at_fit).manhattanLength(), 3.0 / view->transform().m11());
    view->resetTransform();

    const int h = view->horizontalScrollBar()->value(), v = view->verticalScrollBar()->value();
    QTest::mousePress(view->viewport(), Qt::MiddleButton, {}, QPoint(300, 300));
    EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
    // A move event has no button of its own; the held middle button is given in the set of pressed
    // buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(260, 270), view->viewport()->mapToGlobal(QPointF(260, 270)),
                     Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::MiddleButton, {}, QPoint(260, 270));
    // The drag goes 40 px left and 30 px up, and the page follows the mouse, so the bars grow by
    // the same amounts.
    EXPECT_EQ(view->horizontalScrollBar()->value(), h + 40);
    EXPECT_EQ(view->verticalScrollBar()->value(), v + 30);
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);

    std::vector<QPointF> clicked;
    QObject::connect(view, &CalibrationView::point_clicked, [&](double x, double y) { clicked.push_back({x, y}); });
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(50, 60));
    ASSERT_EQ(clicked.size(), 1u);
    // The signal carries scene coordinates. Both sides use the same transform, so they agree
    // almost exactly.
    EXPECT_LT((clicked[0] - view->mapToScene(QPoint(50, 60))).manhattanLength(), 1e-9);
}
