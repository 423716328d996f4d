// A look at draw order on a shown window: a filled square drawn over crossing
// lines, the direction question asked by DR, and the square after it went to
// the back. Runs only when PELMIO_DRAW_ORDER_SCREENSHOTS names a folder
// (under a real display, e.g. Xvfb).
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/input/command_bar_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "documents_support.h"
#include "modules/state/draw_order/draw_order.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

TEST(DrawOrderScreenshot, AFillSentBehindTheLines) {
    const QString out = qEnvironmentVariable("PELMIO_DRAW_ORDER_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_DRAW_ORDER_SCREENSHOTS not set";
    QDir().mkpath(out);
    draw_order::install_draw_order();
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::screenshot_window_in(dir);
    ASSERT_TRUE(w);
    w->move(0, 0);
    std::shared_ptr<dxf::Document> doc(dxf::new_document().release());
    dxf::BlockLayout& ms = doc->modelspace();
    for (int i = 0; i < 5; ++i) {
        dxf::add_line(ms, {0, 20.0 * i, 0}, {100, 20.0 * i + 10, 0}, {{"color", std::int64_t{1 + i}}, {"lineweight", std::int64_t{70}}});
    }
    const EntityPtr fill = dxf::add_solid(ms, {{20, 10, 0}, {80, 10, 0}, {20, 70, 0}, {80, 70, 0}}, {{"color", std::int64_t{8}}});
    w->add_or_replace_document(std::make_unique<DocumentContext>(doc));
    w->scene().render_and_show(true);
    QTest::qWait(600);
    const auto grab = [&](const char* name) {
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name))));
    };
    grab("draw_order_1_fill_on_top.png");

    w->context()->selected_entities = {fill};
    pelmio::fake_dialogs(*w).dialog = [&](QDialog& d) {
        d.show();
        QTest::qWait(400);
        grab("draw_order_2_question.png");
        return int(QDialog::Accepted);
    };
    w->command_bar().execute_command(QStringLiteral("DR"));
    EXPECT_EQ(draw_order::effective_order(ms).front(), fill);
    w->context()->selected_entities.clear();
    w->scene().refresh();
    QTest::qWait(600);
    grab("draw_order_3_fill_at_back.png");
}
