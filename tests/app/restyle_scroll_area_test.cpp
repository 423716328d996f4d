// The scroll area that measures its contents after a restyle rather than
// during it: once restyled (shown or hidden, then shown), its scroll range is
// the one Qt's own scroll area reaches for the same contents and style.
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/widgets/restyle_scroll_area.h"

using namespace pelmio;

namespace {

/// A window holding `area` around a column of word-wrapped labels, shown low
/// enough that the column scrolls.
struct AreaWindow {
    QWidget window;
    QScrollArea* area;
    explicit AreaWindow(QScrollArea* made) : area(made) {
        auto* layout = new QVBoxLayout(&window);
        area->setParent(&window);
        area->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* column_layout = new QVBoxLayout(column);
        for (int i = 0; i < 12; ++i) {
            auto* label = new QLabel(QStringLiteral("折り返す説明文 %1: 図面を開くと作図画面に切り替わり、閉じるとこの頁に戻る").arg(i));
            label->setWordWrap(true);
            column_layout->addWidget(label);
        }
        area->setWidget(column);
        layout->addWidget(area);
        window.resize(260, 240);
    }
};

/// The vertical scroll range after restyling the column to `point_size`,
/// hidden during the restyle when `hidden`, then shown and settled.
int range_after_restyle(QScrollArea* made, bool hidden) {
    AreaWindow w(made);
    w.window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QTest::qWait(20);
    if (hidden) w.area->hide();
    w.window.setStyleSheet(QStringLiteral("QLabel { font-size: 19pt; }"));
    QTest::qWait(20);
    if (hidden) {
        EXPECT_FALSE(w.area->isVisible());
        w.area->show();
    }
    QTest::qWait(20);
    return w.area->verticalScrollBar()->maximum();
}

} // namespace

TEST(RestyleScrollArea, ReachesQtsOwnScrollRangeAfterARestyle) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "restyled while hidden" : "restyled while shown");
        const int qt_range = range_after_restyle(new QScrollArea, hidden);
        const int range = range_after_restyle(new RestyleScrollArea, hidden);
        EXPECT_GT(qt_range, 0);
        EXPECT_EQ(range, qt_range);
    }
}
