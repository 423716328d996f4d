// Drawings read from JWW in the window: the import report after the open and
// zoom to fit on the drawing that lies on the paper.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabBar>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/dimensions/drawing_scale_dialog.h"
#include "app/documents/open_controller.h"
#include "app/status/status_bar_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"
#include "tests/modules/io/jww_reader/jww_writer.h"
#include "tests/test_paths.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::MainWindow;

namespace {

// Opens drawings through the window and checks what a JWW import leaves behind: the status
// message, the scale button with its tooltip, and the extent that zoom to fit uses. `JwwWindow`
// provides a window that records its message boxes. Some cases read a stored JWW drawing, one
// writes its own with `JwwWriter`, and a DXF serves as the counter-example. The open is
// synchronous, so results are read straight after it.
const QString JWW_FIXTURES = QString::fromUtf8(PELMIO_TEST_DATA_DIR) + QStringLiteral("/jww/");

// The order of the members matters: the window is declared last and so destroyed first, while the
// folder and the box recorder it uses still exist.
struct JwwWindow {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    JwwWindow() {
        w = docs_test::window_in(dir);
        // The builder has to be in place before a drawing is opened, because opening one builds
        // the scene.
        w->scene().scene_builder = docs_test::square_builder();
        pelmio::fake_dialogs(*w).box = boxes.hook();
    }
    // `win->` therefore reaches the main window, and `win.` the folder and the recorded boxes.
    MainWindow* operator->() const { return w.get(); }
};

TEST(JwwOpen, TheImportReportReplacesTheCompletionMessage) {
    JwwWindow win;
    win->opening().open_path_sync(JWW_FIXTURES + "every_class_420.jww");
    ASSERT_TRUE(win->document());
    // The report goes to the status line; a message box would hold up the user after a good
    // import.
    EXPECT_TRUE(win.boxes.seen.empty());
    const QString message = win->status_line()->currentMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("JWW を読み込みました (Jw_cad 内部版 420・縮尺 1:50): 線 3・円 1・文字 2")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" — 保存は DXF 形式 (名前を付けて保存)")));
    const std::optional<pelmio::WorldBox> extent = win->scene().jww_fit_extent();
    ASSERT_TRUE(extent);
    EXPECT_GT(extent->xmax, extent->xmin);
    // The canvas must hold the same extent as the scene, since its hint decides where zoom to fit
    // goes.
    ASSERT_TRUE(win->canvas()->fit_hint);
    EXPECT_EQ(win->canvas()->fit_hint->xmin, extent->xmin);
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
    // The emptied index still belongs to this drawing, so ownership alone does not tell that it is
    // filled.
    ASSERT_EQ(win->scene().spatial_index_owner(), win->context());
    const std::optional<pelmio::WorldBox> pending = win->scene().jww_fit_extent();
    ASSERT_TRUE(pending);
    EXPECT_DOUBLE_EQ(pending->xmin, filed->xmin);
    EXPECT_DOUBLE_EQ(pending->ymin, filed->ymin);
    EXPECT_DOUBLE_EQ(pending->xmax, filed->xmax);
    EXPECT_DOUBLE_EQ(pending->ymax, filed->ymax);
}

TEST(JwwOpen, TheScaleButtonShowsTheFilesScaleAndWhereItComesFrom) {
    JwwWindow win;
    win->opening().open_path_sync(JWW_FIXTURES + "every_class_420.jww");
    ASSERT_TRUE(win->document());
    QPushButton* button = win->status_bar().scale_label();
    // The scale stands alone here; a basis such as 実寸 appears only after the user has chosen one.
    EXPECT_EQ(button->text(), QStringLiteral("[1:50]"));
    EXPECT_EQ(button->toolTip(),
              QStringLiteral("図面縮尺 1:50 — Jw_cad の図面から: すべてのグループに共通の縮尺\nクリックで変更"));
    EXPECT_EQ(win->dimension_settings().drawing_scale(), QStringLiteral("1:50"));
    // A new drawing beside it shows its own scale; back on the JWW tab the
    // button follows again.
    win->new_document();
    EXPECT_EQ(button->text(), QStringLiteral("[1:1]"));
    EXPECT_TRUE(button->toolTip().isEmpty());
    // Tab 0 is the JWW drawing, opened before the new one.
    win->document_tabs()->setCurrentIndex(0);
    EXPECT_EQ(button->text(), QStringLiteral("[1:50]"));
}

TEST(JwwOpen, ADrawingAtOneToAHundredWithAnotherWriteGroupShowsOneToAHundredAndSaysWhy) {
    // Most of the drawing lies on a group at 1:100; Jw_cad was drawing on a
    // 1:50 group when the file was saved.
    pelmio::test::HeaderSpec h;
    h.group_scale[0] = 100.0;
    h.group_scale[3] = 50.0;
    // The group being drawn on differs from the group with the most entities, so the two possible
    // sources give different scales.
    h.write_glay = 3;
    pelmio::test::JwwWriter w;
    w.header(h);
    // The count is written ahead of the entities and must match them: three lines on group 0 and
    // one on group 3. By three to one, 1:100 wins.
    w.count(4);
    for (int i = 0; i < 3; ++i) w.sen(pelmio::test::line(0, i, 10, i, pelmio::test::on(0, 0)));
    w.sen(pelmio::test::line(0, 5, 10, 5, pelmio::test::on(3, 0)));
    // A second list follows, here with nothing in it.
    w.count(0);
    JwwWindow win;
    const QString path = win.dir.filePath("plan.jww");
    w.save(path.toStdString());
    win->opening().open_path_sync(path);
    ASSERT_TRUE(win->document());
    QPushButton* button = win->status_bar().scale_label();
    EXPECT_EQ(button->text(), QStringLiteral("[1:100]"));
    // The tooltip also names the group that lost, so a user who expected 1:50 can see why the
    // button shows 1:100.
    EXPECT_EQ(button->toolTip(),
              QStringLiteral("図面縮尺 1:100 — Jw_cad の図面から: 1:1 のグループを除いて図形の最も多いグループの縮尺"
                             "（作図中のレイヤグループ 3 は 1:50）\nクリックで変更"));
}

TEST(JwwOpen, AScaleTheUserChoosesReplacesTheFilesAndItsNote) {
    JwwWindow win;
    win->opening().open_path_sync(JWW_FIXTURES + "every_class_420.jww");
    ASSERT_TRUE(win->document());
    // The reply has to be installed before the command below opens the dialog.
    pelmio::answer_dialogs<pelmio::DrawingScaleDialog>(*win.w, [](pelmio::DrawingScaleDialog& d) {
        d._scale_combo->setCurrentText(QStringLiteral("1:20"));
        d._real_button->setChecked(true);
        return int(QDialog::Accepted);
    });
    win->dimension_settings().set_drawing_scale();
    QPushButton* button = win->status_bar().scale_label();
    EXPECT_EQ(button->text(), QStringLiteral("[1:20 実寸]"));
    // The note told of the file's scale, so it must go once the user's own scale is shown.
    EXPECT_TRUE(button->toolTip().isEmpty());
}

TEST(JwwOpen, ADxfDrawingHasNeitherReportNorPaperExtent) {
    JwwWindow win;
    const QString path = win.dir.filePath("plain.dxf");
    docs_test::write_lines_dxf(path, 3);
    win->opening().open_path_sync(path);
    ASSERT_TRUE(win->document());
    EXPECT_TRUE(win->status_line()->currentMessage().startsWith(QStringLiteral("読み込み完了: plain.dxf")));
    EXPECT_EQ(win->status_bar().scale_label()->text(), QStringLiteral("[1:1]"));
    // Without a paper there is no extent to fit, and the canvas gets no hint either.
    EXPECT_FALSE(win->scene().jww_fit_extent());
    EXPECT_FALSE(win->canvas()->fit_hint);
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
    // Texts at -1000 paper mm would lie at about -50,000 at 1:50, so a positive lower edge shows
    // they were left out.
    EXPECT_GT(extent->ymin, 0.0);
    // A3 is 420 mm wide: 420 × 50 = 21,000, and 5 % of slack makes the limit 22,050.
    EXPECT_LT(extent->xmax, 420.0 * 50 * 1.05);
}

} // namespace
