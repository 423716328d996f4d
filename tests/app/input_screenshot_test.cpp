// A look at typed input on a shown window: the box beside the cursor after a
// line's start point, with a half-typed expression and its preview in the
// status bar, and the command bar's result of a calculation. Runs only when
// PELMIO_INPUT_SCREENSHOT names the picture to write (under a real display,
// e.g. Xvfb); the window stays up for PELMIO_INPUT_SCREENSHOT_WAIT ms so that
// the screen can be captured too.
#include <QTest>
#include <gtest/gtest.h>

#include "app/input/command_bar_controller.h"
#include "input_support.h"
#include "app/input/dynamic_input_controller.h"

using namespace input_test;

TEST(InputScreenshot, BoxAtTheCursorAndTheBarsResult) {
    const QString out = qEnvironmentVariable("PELMIO_INPUT_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_INPUT_SCREENSHOT not set";
    QTemporaryDir dir;
    std::unique_ptr<pelmio::MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    QTest::qWait(200);
    pelmio::CadViewport& view = *w->canvas();
    view.setTransform(QTransform::fromScale(0.25, -0.25));
    view.centerOn(1500, 1000);

    type_into(w->command_bar().edit(), QStringLiteral("1820/2"));
    EXPECT_EQ(w->command_bar().result()->text(), QStringLiteral("= 910"));
    type_into(w->command_bar().edit(), QStringLiteral("l"));

    const QPoint start = view.mapFromScene(QPointF(0, 0));
    QTest::mouseMove(view.viewport(), start);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, start);
    const QPoint cursor = view.mapFromScene(QPointF(1200, 700));
    QTest::mouseMove(view.viewport(), cursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(cursor), view.viewport()->mapToGlobal(QPointF(cursor)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    w->dyn_input().start_dyn_input(QStringLiteral("1"));
    ASSERT_TRUE(w->dyn_input().dyn_visible());
    QTest::keyClicks(w->dyn_input().edit(), QStringLiteral("820/2<30"));
    EXPECT_TRUE(w->status_line()->currentMessage().startsWith(QStringLiteral("数値入力: 1820/2<30 = 910<30")));
    QTest::qWait(300);
    w->grab().save(out);
    QTest::qWait(qEnvironmentVariableIntValue("PELMIO_INPUT_SCREENSHOT_WAIT"));
}
