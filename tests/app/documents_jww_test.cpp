// Drawings read from JWW in the window: the import report after the open and
// zoom to fit on the drawing that lies on the paper.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/scene_controller.h"
#include "app/status_bar.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using pelmio::MainWindow;

namespace {

const QString JWW_FIXTURES = QString::fromUtf8(PELMIO_TEST_DATA_DIR) + QStringLiteral("/jww/");

struct JwwWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    JwwWindow() {
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        w->box_hook = boxes.hook();
    }
    MainWindow* operator->() const { return w.get(); }
};

TEST(JwwOpen, TheImportReportReplacesTheCompletionMessage) {
    JwwWindow win;
    win->opening().open_path_sync(JWW_FIXTURES + "every_class_420.jww");
    ASSERT_TRUE(win->document());
    EXPECT_TRUE(win.boxes.seen.empty());
    const QString message = win->status->currentMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("JWW を読み込みました (Jw_cad 内部版 420・縮尺 1:50): 線 3・円 1・文字 2")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" — 保存は DXF 形式 (名前を付けて保存)")));
    const std::optional<pelmio::WorldBox> extent = win->scene().jww_fit_extent();
    ASSERT_TRUE(extent);
    EXPECT_GT(extent->x1, extent->x0);
    ASSERT_TRUE(win->viewport->fit_hint);
    EXPECT_EQ(win->viewport->fit_hint->x0, extent->x0);
}

TEST(JwwOpen, ThePaperFitIsTheSameWhileTheIndexIsStillBeingFiled) {
    JwwWindow win;
    win->opening().open_path_sync(JWW_FIXTURES + "every_class_420.jww");
    ASSERT_TRUE(win->document());
    const std::optional<pelmio::WorldBox> filed = win->scene().jww_fit_extent();
    ASSERT_TRUE(filed);
    // A large drawing is shown before its index is filed, and the index
    // stands empty meanwhile: the fit must come from the entities themselves.
    win->scene().spatial_index()->clear();
    ASSERT_EQ(win->scene().spatial_index_owner(), win->context());
    const std::optional<pelmio::WorldBox> pending = win->scene().jww_fit_extent();
    ASSERT_TRUE(pending);
    EXPECT_DOUBLE_EQ(pending->x0, filed->x0);
    EXPECT_DOUBLE_EQ(pending->y0, filed->y0);
    EXPECT_DOUBLE_EQ(pending->x1, filed->x1);
    EXPECT_DOUBLE_EQ(pending->y1, filed->y1);
}

TEST(JwwOpen, ADxfDrawingHasNeitherReportNorPaperExtent) {
    JwwWindow win;
    const QString path = win.dir.filePath("plain.dxf");
    docs_test::write_lines_dxf(path, 3);
    win->opening().open_path_sync(path);
    ASSERT_TRUE(win->document());
    EXPECT_TRUE(win->status->currentMessage().startsWith(QStringLiteral("読み込み完了: plain.dxf")));
    EXPECT_FALSE(win->scene().jww_fit_extent());
    EXPECT_FALSE(win->viewport->fit_hint);
}

TEST(JwwOpen, StrayTextsFarBelowThePaperDoNotWidenTheFit) {
    PELMIO_REQUIRE_CORPUS();
    JwwWindow win;
    win->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("jww/ezjww_sqr-circle-blocks.jww").string()));
    ASSERT_TRUE(win->document());
    // The file keeps its settings as texts at y = -1000 paper mm; the fit
    // covers the square and circles on the A3 paper at 1:50.
    const std::optional<pelmio::WorldBox> extent = win->scene().jww_fit_extent();
    ASSERT_TRUE(extent);
    EXPECT_GT(extent->y0, 0.0);
    EXPECT_LT(extent->x1, 420.0 * 50 * 1.05);
}

} // namespace
