// A look at a right drag in progress on a real drawing: the selection, the
// box that follows the pointer and the status text. Runs only when
// PELMIO_GESTURE_SCREENSHOTS names a folder.
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/selection/quick_select_controller.h"
#include "app/window/main_window.h"
#include "app/window/window_object_gesture.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"

TEST(GestureScreenshot, RightDragInProgress) {
    const QString out = qEnvironmentVariable("PELMIO_GESTURE_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_GESTURE_SCREENSHOTS not set";
    PELMIO_REQUIRE_CORPUS();
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/colors.dxf").string()));
    ASSERT_TRUE(w->document());
    QTest::qWait(300);
    w->canvas()->fit_all();
    w->quick_select().select_all();
    QTest::qWait(100);
    // Press on the first entity that the pick finds along the canvas's middle row.
    QWidget* vp = w->canvas()->viewport();
    std::optional<QPoint> on;
    for (int x = 0; x < vp->width() && !on; x += 2)
        for (int y = vp->height() / 4; y < vp->height() * 3 / 4 && !on; y += 4) {
            const QPointF p = w->canvas()->mapToScene(QPoint(x, y));
            if (object_gesture_pick(*w, p.x(), p.y())) on = QPoint(x, y);
        }
    ASSERT_TRUE(on);
    const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), vp->mapToGlobal(QPointF(p)), b, held, {});
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, *on, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, *on + QPoint(60, 10), Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseMove, *on + QPoint(140, 60), Qt::NoButton, Qt::RightButton);
    QTest::qWait(300);
    EXPECT_TRUE(w->grab().save(QDir(out).filePath(QStringLiteral("right_drag.png"))));
    send(QEvent::MouseButtonRelease, *on + QPoint(140, 60), Qt::RightButton, Qt::NoButton);
    QTest::qWait(300);
    EXPECT_TRUE(w->grab().save(QDir(out).filePath(QStringLiteral("right_drag_done.png"))));
}
