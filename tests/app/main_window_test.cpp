#include <QTest>
#include <gtest/gtest.h>

#include "app/main_window.h"

TEST(MainWindow, ShowsOffscreenWithItsTitle) {
    pelmio::MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelmio"));
}
