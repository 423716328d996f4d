// The clean redraw from the window: its progress, every outcome's box, the
// marked file, the opened drawing and the review queue's zoom. The redraw
// itself is a recorded result; the job, the drawing and the save are real.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <map>

#include <opencv2/core.hpp>

#include "app/canvas/cad_viewport.h"
#include "core/history/document_context.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/pdf/pdf_convert_controller.h"
#include "app/raster/raster_redraw_controller.h"
#include "app/support/app_info.h"
#include "documents_support.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/raster_redraw/pipeline.h"
#include "modules/state/image_attach/codec_library.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using raster_redraw::RedrawResult;

namespace {

// Builds the recorded success that stands in for a real redraw: a page at 1:100 with four lines,
// one of them doubtful, two open regions and a small underlay image. The tests run it through the
// window as it is, or blank single fields first to reach the other outcomes, so the numbers here
// decide the file names, scale text and queue rows expected further down.
RedrawResult redrawn() {
    RedrawResult r;
    r.success = true;
    r.scale_denom = 100.0;
    r.scale_source = "dimension";
    // Drawing millimetres per scan pixel: a pixel at 300 dpi is 25.4 / 300 = 0.0847 mm on paper,
    // times 100 for the scale gives about 8.47.
    r.scale_mm_per_px = 25.4 / 300 * 100;
    r.page_size_mm = {42000, 29700};
    // The lines run from x = 0, 5000, 10000 and 15000, each 4000 long at y = 5000.
    for (int i = 0; i < 4; ++i) r.lines_mm.push_back({{{5000.0 * i, 5000}, {5000.0 * i + 4000, 5000}}, "solid"});
    // A zero-based index into lines_mm: 2 is the line from 10000 to 14000, whose middle the queue
    // test expects at the canvas centre.
    r.check_lines = {2};
    // Two regions of different kinds, yet the queue test expects one region row beside the check
    // line, so a region does not always become a row.
    r.todo_regions = {{{1000, 20000, 3000, 22000}, {}, "element"}, {{1, 1, 2, 2}, {}, "text"}};
    std::vector<std::uint8_t> png;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(pelmio::encode_image(".png", cv::Mat(30, 42, CV_8U, cv::Scalar(220)), png));
    r.underlay_png = png;
    return r;
}

// A main window in its own temporary folder, with message boxes and the redraw replaced by
// recorders. dir is declared before w, so the window is destroyed before its folder is removed.
struct RedrawWindow {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    struct ShownBox {
        QString title, text;
    };
    std::vector<ShownBox> boxes;
    // Replies by box title, to be set before the run. A title without an entry is answered with
    // Ok.
    std::map<QString, QMessageBox::StandardButton> answers;
    RedrawResult result = redrawn();
    int runs = 0;

    // Both lambdas keep this, so the fixture must stay at its address for as long as the window
    // can call them.
    RedrawWindow() {
        w = docs_test::window_in(dir);
        w->scene().scene_builder = docs_test::square_builder();
        fake_dialogs(*w).box = [this](QMessageBox::Icon, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons) {
            boxes.push_back({title, text});
            const auto it = answers.find(title);
            return it == answers.end() ? QMessageBox::Ok : it->second;
        };
        w->raster_redraw().redraw_run = [this](const std::string&, int, int, double, const std::string&,
                                               const raster_redraw::RedrawProgress& progress) {
            ++runs;
            if (progress) progress("線分を検出中...", 30);
            return result;
        };
    }
    // win->x reaches the main window, while win.x reaches the fixture's own records.
    MainWindow* operator->() const { return w.get(); }
    QString out() const { return dir.filePath("plan.dxf"); }
    bool exists(const QString& name) const { return QFileInfo::exists(dir.filePath(name)); }
    // Finds the first box with this title, or null if none was shown. The pointer goes into boxes,
    // so it is good only until another box is recorded or the list is cleared.
    const ShownBox* box(const QString& title) const {
        for (const ShownBox& b : boxes)
            if (b.title == title) return &b;
        return nullptr;
    }
};

} // namespace

TEST(RasterRedraw, ARedrawIsSavedMarkedSummarisedOpenedAndQueued) {
    RedrawWindow win;
    win.answers[QStringLiteral("清書完了")] = QMessageBox::Yes;
    // the raster configuration "redraw" of the conversion comes here
    win->pdf_convert().run_raster_conversion(
        {QStringLiteral("/scan.pdf"), 0, win.out(), 0.0, QStringLiteral("redraw"), false, false, std::nullopt});
    EXPECT_EQ(win.runs, 1);
    ASSERT_TRUE(win.box(QStringLiteral("清書完了"))) << (win.boxes.empty() ? "" : win.boxes[0].text.toStdString());
    const QString summary = win.box(QStringLiteral("清書完了"))->text;
    EXPECT_TRUE(summary.startsWith(QStringLiteral("✅ 清書完了: plan_(中).dxf\n信頼度: 中\n")));
    EXPECT_TRUE(summary.endsWith(QStringLiteral("清書した DXF を Pelmio で開きますか？")));
    // The confidence mark goes between stem and extension: plan.dxf was asked for, plan_(中).dxf is
    // written, and the plain name must not appear beside it.
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(中).dxf")));
    EXPECT_FALSE(win.exists(QStringLiteral("plan.dxf")));
    EXPECT_TRUE(win.exists(QStringLiteral("plan_下絵.png")));  // named as written, not marked
    ASSERT_TRUE(win->context() && win->context()->doc());
    EXPECT_EQ(win->context()->doc()->filename().filename().string(), "plan_(中).dxf");
    EXPECT_EQ(win->windowTitle(), APP_TITLE + QStringLiteral(" — plan_(中).dxf"));
    // Comes from scale_denom = 100 in the recorded result.
    EXPECT_EQ(win->dimension_settings().drawing_scale(), QStringLiteral("1:100"));
    EXPECT_TRUE(win->status_text().startsWith(QStringLiteral("✅ 清書完了: ")));
    EXPECT_TRUE(win->status_text().endsWith(QStringLiteral(" 実体 (線/円/弧/寸法)")));

    QDialog* queue = win->raster_redraw().review_dialog();
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->windowTitle(), QStringLiteral("🧹 清書レビュー — 要確認キュー"));
    EXPECT_FALSE(queue->isModal());
    auto* list = queue->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    // One row for a region and one for the check line, regions first.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("1. ⚠ 未回収の図形候補 (TODO枠)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("2. ❓ 実インク支持の弱い線 (CHECKレイヤ)"));
    // a double-click on the check line (10000..14000 at y 5000) centres the canvas on it
    emit list->itemDoubleClicked(list->item(1));
    CadViewport& view = *win->canvas();
    const QPointF centre = view.mapToScene(view.viewport()->rect().center());
    // The middle of 10000 and 14000 is 12000. The tolerance leaves room for the rounding of the
    // view to whole pixels.
    EXPECT_NEAR(centre.x(), 12000.0, 100.0);
    // The absolute value accepts either direction of the scene's y axis.
    EXPECT_NEAR(std::abs(centre.y()), 5000.0, 100.0);
    queue->close();
}

TEST(RasterRedraw, TheQueueLeavesTheCanvasCentreItZoomsToInSight) {
    RedrawWindow win;
    win->resize(1400, 900);
    win->show();
    // Positions on the screen are compared below, so the window has to be really shown first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    win.answers[QStringLiteral("清書完了")] = QMessageBox::Yes;
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.out(), 0.0);
    QDialog* queue = win->raster_redraw().review_dialog();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->isVisible());
    // a row's double-click centres its place on the canvas: the queue must not lie over that centre
    QWidget* port = win->canvas()->viewport();
    // The viewport's rectangle in screen coordinates, the same system as the queue's
    // frameGeometry.
    const QRect canvas(port->mapToGlobal(QPoint(0, 0)), port->size());
    EXPECT_FALSE(queue->frameGeometry().contains(canvas.center()))
        << "queue at " << queue->frameGeometry().x() << "," << queue->frameGeometry().y();
    // Only the top left corner must lie on the canvas; the rest of the queue may reach past its
    // edge.
    EXPECT_TRUE(canvas.contains(queue->frameGeometry().topLeft()));
    queue->close();
}

TEST(RasterRedraw, NoKeepsTheMarkedDrawingAndItsUnderlayUnopened) {
    RedrawWindow win;
    win.answers[QStringLiteral("清書完了")] = QMessageBox::No;
    // Without a scale the summary reports paper size 1:1, and the mark in the file name changes
    // from 中 to ー.
    win.result.scale_source = "none";
    win.result.scale_denom.reset();
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.out(), 0.0);
    ASSERT_TRUE(win.box(QStringLiteral("清書完了")));
    EXPECT_TRUE(win.box(QStringLiteral("清書完了"))->text.contains(QStringLiteral("縮尺: 検出失敗 (紙寸 1:1)")));
    EXPECT_TRUE(win.exists(QStringLiteral("plan_(ー).dxf")));
    EXPECT_TRUE(win.exists(QStringLiteral("plan_下絵.png")));
    EXPECT_FALSE(win->windowTitle().contains(QStringLiteral("plan_")));
    EXPECT_FALSE(win->raster_redraw().review_dialog());
}

TEST(RasterRedraw, AChangedTabOfTheEarlierResultIsSavedToItsKeptCopy) {
    RedrawWindow win;
    // An earlier conversion of the page, open and changed.
    const QString marked = win.dir.filePath("plan_(中).dxf");
    // Two lines on disk; the third, added below, exists only in memory. The counts 2 and 3 later
    // tell the kept copy from the changed tab.
    docs_test::write_lines_dxf(marked, 2);
    win->opening().open_path_sync(marked);
    ASSERT_TRUE(win->document());
    dxf::add_line(win->document()->modelspace(), {0, 0, 0}, {10, 5, 0});
    win->context()->mark_unsaved();
    win->update_undo_redo_state();
    DocumentContext* earlier = win->context();

    win.answers[QStringLiteral("清書完了")] = QMessageBox::Yes;
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.out(), 0.0);
    if (QDialog* queue = win->raster_redraw().review_dialog()) queue->close();
    ASSERT_EQ(win->open_documents().size(), 2u);
    EXPECT_NE(win->context(), earlier);
    EXPECT_EQ(QString::fromStdString(win->context()->filepath().value_or("")), marked);
    const std::size_t redrawn_count = win->document()->modelspace().size();
    // The redrawn file must not also hold two entities, or the counts at the end could not tell it
    // from the earlier one.
    EXPECT_NE(redrawn_count, 2u);
    // The new result took over the marked name, so the earlier tab now points to the .bak copy and
    // still shows its unsaved star.
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("plan_(中).dxf.bak *"));

    // Saving the earlier tab writes its drawing to the kept copy's folder
    // under a name of its own and leaves the redrawn file alone.
    win->activate_document(0);
    const QString chosen = win.dir.filePath("earlier.dxf");
    win->saving().save_dialog_hook = [&chosen](const QString&, const QString&, const QString&) { return chosen; };
    ASSERT_TRUE(win->saving().save_file());
    // Three files, three contents: the chosen one has the edited 3 entities, the marked one the
    // redraw, and the .bak the 2 from before the edit.
    EXPECT_EQ(load_dxf(chosen.toStdString())->modelspace().size(), 3u);
    EXPECT_EQ(load_dxf(marked.toStdString())->modelspace().size(), redrawn_count);
    EXPECT_EQ(load_dxf((marked + QStringLiteral(".bak")).toStdString())->modelspace().size(), 2u);
}

TEST(RasterRedraw, AFailureASaveFailureAndACancelEachEndTheirOwnWay) {
    RedrawWindow win;
    // A default result has neither success nor an error text, which leads to the general message.
    win.result = RedrawResult{};
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.out(), 0.0);
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("清書失敗"));
    EXPECT_EQ(win.boxes[0].text, QStringLiteral("不明なエラーが発生しました"));

    win.boxes.clear();
    win.result = redrawn();
    // The folder "gone" was never created, so the redraw succeeds and only the save fails.
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.dir.filePath("gone/plan.dxf"), 0.0);
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("保存エラー"));
    EXPECT_TRUE(win.boxes[0].text.startsWith(QStringLiteral("DXF を保存できません:\n")));

    // cancel pressed while the page is being read: no box, no file
    win.boxes.clear();
    win->raster_redraw().redraw_run = [&win](const std::string&, int, int, double, const std::string&,
                                             const raster_redraw::RedrawProgress& progress) {
        QProgressDialog* dialog = win->raster_redraw().progress_dialog();
        // Queued, so the signal is emitted from the event loop of the dialog's thread and not
        // inside this call.
        QMetaObject::invokeMethod(dialog, [dialog] { emit dialog->canceled(); }, Qt::QueuedConnection);
        // Waits up to 500 times 10 ms, about 5 seconds, for progress to return true, which is how
        // the job learns of the cancel.
        for (int i = 0; i < 500; ++i) {
            if (progress("AI読取中...", 50)) break;
            QThread::msleep(10);
        }
        // A full success is returned even after the cancel, so the missing box and files show that
        // the controller drops the result.
        return redrawn();
    };
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.out(), 0.0);
    EXPECT_TRUE(win.boxes.empty());
    EXPECT_FALSE(win.exists(QStringLiteral("plan.dxf")));
    EXPECT_FALSE(win.exists(QStringLiteral("plan_(中).dxf")));
    EXPECT_FALSE(win.exists(QStringLiteral("plan_下絵.png")));
    EXPECT_FALSE(win->raster_redraw().progress_dialog());
}

TEST(RasterRedraw, AnErrorEscapingTheJobIsShownWithItsType) {
    RedrawWindow win;
    // The return type is spelled out because a body that only throws would be deduced as void.
    win->raster_redraw().redraw_run = [](auto&&...) -> RedrawResult { throw std::runtime_error("壊れた"); };
    win->raster_redraw().run_raster_redraw(QStringLiteral("/scan.pdf"), 0, win.out(), 0.0);
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("清書エラー"));
    EXPECT_TRUE(win.boxes[0].text.startsWith(QStringLiteral("清書中にエラーが発生しました:\n")));
    // Only the end is compared, so a namespace before the type name is allowed.
    EXPECT_TRUE(win.boxes[0].text.endsWith(QStringLiteral("runtime_error: 壊れた"))) << win.boxes[0].text.toStdString();
}

TEST(RasterRedraw, TheScannedPlanIsRedrawnOpenedAndItsQueueZooms) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat& scan = test::clean_plan_scan(test::corpus_dir().string(), 300);
    if (scan.empty()) GTEST_SKIP() << "the corpus lacks the floor plan";
    RedrawWindow win;
    win.answers[QStringLiteral("清書完了")] = QMessageBox::Yes;
    const QString pdf = win.dir.filePath(QStringLiteral("scan.pdf"));
    // The temporary stream closes at the end of this statement, so the PDF is complete before the
    // redraw reads it.
    std::ofstream(pdf.toStdString(), std::ios::binary) << test::image_only_pdf(scan, 300);
    // the real redraw, with the vision model asked for and none answering
    win->raster_redraw().redraw_run = [](const std::string& path, int page, int dpi, double denom,
                                         const std::string& vlm, const raster_redraw::RedrawProgress& progress) {
        EXPECT_EQ(vlm, "auto");
        return raster_redraw::redraw_page(path, page, dpi, denom, vlm, progress);
    };
    win->raster_redraw().run_raster_redraw(pdf, 0, win.out(), 0.0);
    ASSERT_FALSE(win.boxes.empty());
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("清書完了")) << win.boxes[0].text.toStdString();
    // Stops at the opening bracket, since the confidence of a real redraw is not fixed here.
    EXPECT_TRUE(win.boxes[0].text.startsWith(QStringLiteral("✅ 清書完了: plan_("))) << win.boxes[0].text.toStdString();
    ASSERT_TRUE(win->context() && win->context()->doc());
    QDialog* queue = win->raster_redraw().review_dialog();
    if (!queue) return;  // nothing left to check on this page
    auto* list = queue->findChild<QListWidget*>();
    ASSERT_TRUE(list && list->count() > 0);
    CadViewport& view = *win->canvas();
    const QPointF before = view.mapToScene(view.viewport()->rect().center());
    emit list->itemDoubleClicked(list->item(list->count() - 1));
    const QPointF after = view.mapToScene(view.viewport()->rect().center());
    // The place of the last row is not known in advance, so the test asks only that the view
    // moved.
    EXPECT_NE(before, after);
    queue->close();
}
