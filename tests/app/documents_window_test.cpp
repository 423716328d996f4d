// The main window's document flow: new drawings and tabs, opening in the
// background and synchronously, the recent files, the unsaved-changes
// question, the layout tabs and the redraws.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "app/support/app_info.h"
#include "app/documents/recent_files_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "app/status/status_bar_controller.h"
#include "core/base/user_error.h"
#include "documents_support.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dwg/dwg_errors.h"
#include "modules/io/dwg/dwg_versions.h"
#include "modules/io/dxf_load/dwg_document.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"
#include "app/welcome/welcome_page.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::MainWindow;
using namespace docs_test;

namespace {

// A window with the plain builder, box answers and its own recent-files file.
struct DocumentsWindow {
    // The order of these three members matters: C++ destroys them in reverse, so the window goes
    // first, while the box answers and the folder it works in still exist. A new member that the
    // window uses belongs above w.
    QTemporaryDir dir;
    Boxes boxes;
    std::unique_ptr<MainWindow> w;
    // With show set to false the window stays hidden, and a dropped file is then read before the
    // call returns, as the SynchronousOpen test relies on. Shown windows open dropped files in the
    // background and need a wait.
    explicit DocumentsWindow(bool show = true) {
        w = docs_test::window_in(dir);
        // Set before the window is shown or a drawing is made, so those renders already go through
        // the plain builder. Tests that need another builder assign their own before their first
        // document.
        w->scene().scene_builder = square_builder();
        pelmio::fake_dialogs(*w).box = boxes.hook();
        if (show) {
            w->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        }
    }
    // Splits the two kinds of access: win->x reaches the main window, win.x the fixture itself. It
    // must not be used once w has been reset, as one of the read-ahead cases does.
    MainWindow* operator->() const { return w.get(); }
    // Opens in the background and waits until the open has ended.
    void open(const QString& path) {
        // A job exists just as long as a background open runs, so its absence marks the end,
        // whether the open succeeded, failed or was cancelled. The wait runs the event loop; a
        // timeout after 60 seconds is recorded as a failure but does not stop the test.
        w->opening().open_path_async(path);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
    }
};

// Picks a layer other than "0" that has something in model space, in drawing order, skipping null
// entities. It returns an empty string when there is none, so callers assert on that before
// toggling. The name comes back as the entity spells it, which visible_items needs for its exact
// comparison.
std::string first_layer_with_entities(const pelmio::dxf::Document& doc) {
    for (const pelmio::dxf::EntityPtr& e : doc.modelspace())
        if (e && pelmio::key(e->layer()) != "0") return std::string(e->layer());
    return {};
}

// Goes by the layer name stored in each item's data, compared letter for letter. The scene lists
// hidden items as well, so the visibility test is what makes the count fall to 0 after a layer is
// switched off. The scene must not be null.
int visible_items(const QGraphicsScene* scene, const std::string& layer) {
    int n = 0;
    for (QGraphicsItem* item : scene->items())
        if (item->data(pelmio::ITEM_LAYER_ROLE).toString().toStdString() == layer && item->isVisible()) ++n;
    return n;
}

} // namespace

// A fresh window already holds one entry without a document. The first new drawing fills that
// entry, so the count stays 1 and the tab bar stays hidden; the second finds it taken, so it is
// appended at index 1 and the bar appears.
TEST(DocumentTabs, NewDrawingReplacesTheEmptyStartTabThenAddsTabs) {
    DocumentsWindow win;
    win->new_document();
    ASSERT_EQ(win->open_documents().size(), 1u);
    ASSERT_TRUE(win->document());
    EXPECT_EQ(win->document()->dxfversion(), pelmio::dxf::R2010);
    EXPECT_FALSE(win->document_tabs()->isVisible());
    EXPECT_EQ(win->document_tabs()->count(), 1);
    EXPECT_EQ(win->central_pages()->currentWidget(), win->canvas());
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("新規図面を作成しました"));
    EXPECT_EQ(win->windowTitle(), pelmio::APP_TITLE);

    win->new_document();
    EXPECT_EQ(win->open_documents().size(), 2u);
    EXPECT_EQ(win->active_document_index(), 1);
    EXPECT_TRUE(win->document_tabs()->isVisible());
    EXPECT_EQ(win->document_tabs()->count(), 2);
    EXPECT_EQ(win->document_tabs()->currentIndex(), 1);
    EXPECT_EQ(win->document_tabs()->tabText(1), QStringLiteral("無題"));
}

TEST(DocumentTabs, TwoCorpusDrawingsKeepTheirViewsAcrossTabSwitches) {
    PELMIO_REQUIRE_CORPUS();
    DocumentsWindow win;
    const QString a = CORPUS_DXF + "colors.dxf", b = CORPUS_DXF + "viewport_frozen_layers.dxf";
    win.open(a);
    ASSERT_EQ(win->open_documents().size(), 1u);
    // Just the two ends of the message are compared, which leaves the entity count between them
    // open, as it depends on the corpus file.
    EXPECT_TRUE(win->status_line()->currentMessage().startsWith(QStringLiteral("読み込み完了: colors.dxf (")))
        << win->status_line()->currentMessage().toStdString();
    EXPECT_TRUE(win->status_line()->currentMessage().endsWith(
        QStringLiteral(" エンティティ) — [選択] エンティティをクリック | ホイール: ズーム | 中ボタンドラッグ: パン")));
    win.open(b);
    ASSERT_EQ(win->open_documents().size(), 2u);
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("colors.dxf"));
    EXPECT_EQ(win->document_tabs()->tabText(1), QStringLiteral("viewport_frozen_layers.dxf"));
    EXPECT_TRUE(win->document_tabs()->isVisible());
    EXPECT_EQ(win->windowTitle(), pelmio::APP_TITLE + QStringLiteral(" — viewport_frozen_layers.dxf"));

    // Each tab keeps its own view.
    QTest::qWait(80);  // the fit after 50 ms
    // This has to come after the wait: the delayed fit would otherwise overwrite the transform.
    // The value differs from the one given to the other tab below, so a mix-up of the two views
    // would show.
    win->canvas()->setTransform(QTransform::fromScale(3.0, -3.0));
    const QTransform b_view = win->canvas()->transform();
    win->document_tabs()->setCurrentIndex(0);  // as the user clicks the tab
    EXPECT_EQ(win->active_document_index(), 0);
    EXPECT_EQ(win->windowTitle(), pelmio::APP_TITLE + QStringLiteral(" — colors.dxf"));
    QTest::qWait(80);
    win->canvas()->setTransform(QTransform::fromScale(0.5, -0.5));
    // Going back to the second tab must restore its stored view. The 80 ms wait afterwards
    // outlasts the 50 ms fit, so a fit wrongly started by the switch would have replaced the view
    // before the comparison.
    win->document_tabs()->setCurrentIndex(1);
    QTest::qWait(80);
    EXPECT_EQ(win->canvas()->transform(), b_view);
    win->document_tabs()->setCurrentIndex(0);
    QTest::qWait(80);
    EXPECT_EQ(win->canvas()->transform(), QTransform::fromScale(0.5, -0.5));

    // A second open of the same file only brings its tab forward.
    const int builds = win->scene().scene_builds();
    // The extra "./" makes this path string differ from the one opened before, so the match cannot
    // rest on comparing the text of the paths.
    win->opening().open_path_async(QDir(CORPUS_DXF).filePath("./viewport_frozen_layers.dxf"));
    // No job was started, so the duplicate is recognised before any reading begins and the checks
    // below need no wait.
    EXPECT_FALSE(win->opening().open_job().has_value());
    EXPECT_EQ(win->open_documents().size(), 2u);
    EXPECT_EQ(win->active_document_index(), 1);
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("既に開いています: viewport_frozen_layers.dxf (そのタブを表示)"));
    EXPECT_EQ(win->scene().scene_builds(), builds + 1);  // the switch renders, nothing is read

    // Both went into the recent files, newest first.
    EXPECT_EQ(win->recent_files().store().entries(),
              (QStringList{QFileInfo(b).canonicalFilePath(), QFileInfo(a).canonicalFilePath()}));
}

TEST(DocumentTabs, LayerToggleSwitchesItemsWithoutRendering) {
    PELMIO_REQUIRE_CORPUS();
    DocumentsWindow win;
    win.open(CORPUS_DXF + "colors.dxf");
    ASSERT_TRUE(win->document());
    const std::string layer = first_layer_with_entities(*win->document());
    ASSERT_FALSE(layer.empty());

    win->scene().relayout();  // the first relayout builds the per-layer cache
    ASSERT_TRUE(win->scene().layer_cache().valid());
    const int builds = win->scene().scene_builds();
    const QGraphicsScene* scene = win->canvas()->scene();
    // The item pointers in stacking order are kept for the comparison at the end: equal lists mean
    // that the same items are still there, in the same order, and were not replaced by new ones
    // that look alike.
    const QList<QGraphicsItem*> order = scene->items(Qt::AscendingOrder);
    const int shown = visible_items(scene, layer);
    // Without a visible item to begin with, the checks for 0 and for the restored count would pass
    // without proving anything.
    ASSERT_GT(shown, 0);

    win->layer_panel().set_layer_checked(layer, false);
    // The scene is fetched from the canvas again instead of using the saved pointer, so the count
    // holds for what is on display even if a toggle were to swap the scene. The saved pointer is
    // compared separately below.
    EXPECT_EQ(visible_items(win->canvas()->scene(), layer), 0);
    EXPECT_TRUE(win->status_bar().perf_label()->text().startsWith(QStringLiteral("[relayout ")));
    win->layer_panel().set_layer_checked(layer, true);
    EXPECT_EQ(visible_items(win->canvas()->scene(), layer), shown);
    EXPECT_EQ(win->scene().scene_builds(), builds);
    EXPECT_EQ(win->canvas()->scene(), scene);
    EXPECT_EQ(scene->items(Qt::AscendingOrder), order);

    // A refresh renders again and leaves the cache to be built anew.
    win->scene().refresh();
    EXPECT_EQ(win->scene().scene_builds(), builds + 1);
    // An invalid cache after a refresh is the expected state: its entries belong to the scene
    // before the render, and the next relayout fills it again.
    EXPECT_FALSE(win->scene().layer_cache().valid());
    // The time varies from run to run, so just its form is checked: whole seconds, a point and two
    // decimals, as in "[refresh 0.05s]".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[refresh \\d+\\.\\d\\ds\\]$")).match(win->status_bar().perf_label()->text()).hasMatch())
        << win->status_bar().perf_label()->text().toStdString();
}

// Walks through the answers in an order where each step leaves the tab the next one needs: cancel
// and a failed save keep it, a successful save closes it, and discard is then tried on the
// remaining last tab.
TEST(UnsavedQuestion, ClosingAChangedTabAsksWithThreeButtons) {
    PELMIO_REQUIRE_CORPUS();
    DocumentsWindow win;
    win.open(CORPUS_DXF + "colors.dxf");
    win->new_document();
    ASSERT_EQ(win->open_documents().size(), 2u);
    win->open_documents()[0]->mark_unsaved();  // changed until saved
    win->activate_document(0);
    win->update_undo_redo_state();
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("colors.dxf *"));
    EXPECT_EQ(win->windowTitle(), pelmio::APP_TITLE + QStringLiteral(" — colors.dxf *"));
    // Makes the other tab active first; otherwise the check below that the cancelled close has
    // moved to index 0 would hold without any switch.
    win->activate_document(1);

    // Cancel keeps the tab, after switching to it so that the user sees it.
    win.boxes.answer = QMessageBox::Cancel;
    win->on_doc_tab_close(0);
    // An assertion that stops the test, since the lines below index into the list.
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("保存していない変更"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("「colors.dxf」に保存していない変更があります。\n保存しますか?"));
    EXPECT_EQ(win.boxes.seen[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(win->open_documents().size(), 2u);
    EXPECT_EQ(win->active_document_index(), 0);

    // "保存する" with a save that fails (or a cancelled save-as) keeps it too.
    win.boxes.answer = QMessageBox::Save;
    // The hook takes the place of the real save, and its return value tells whether the save
    // happened. On false the tab has to stay, or the changes would be lost.
    win->saving().save_hook = [](pelmio::DocumentContext&) { return false; };
    win->on_doc_tab_close(0);
    EXPECT_EQ(win->open_documents().size(), 2u);

    // A save that succeeds closes it.
    int saves = 0;
    // As the real save does not run here, the hook clears the changed mark itself. The counter
    // shows that closing asks for exactly one save, and later that discarding asks for none.
    win->saving().save_hook = [&saves](pelmio::DocumentContext& ctx) {
        ++saves;
        ctx.mark_clean();
        return true;
    };
    win->on_doc_tab_close(0);
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(win->open_documents().size(), 1u);
    EXPECT_FALSE(win->document_tabs()->isVisible());

    // "保存しない" closes without saving; the last tab becomes the empty start tab.
    win->open_documents()[0]->mark_unsaved();
    win.boxes.answer = QMessageBox::Discard;
    win->on_doc_tab_close(0);
    // The hook is still installed at this point, so an unchanged counter proves that discarding
    // did not go through the save.
    EXPECT_EQ(saves, 1);
    // The list does not become empty when the last tab closes: one entry remains, but it has no
    // document, which is why the welcome page shows again.
    ASSERT_EQ(win->open_documents().size(), 1u);
    EXPECT_FALSE(win->document());
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("無題"));
    EXPECT_EQ(win->central_pages()->currentWidget(), win->welcome().widget());
    EXPECT_EQ(win->windowTitle(), pelmio::APP_TITLE);
}

TEST(UnsavedQuestion, EnvironmentSwitchSuppressesTheQuestion) {
    DocumentsWindow win;
    win->new_document();
    win->open_documents()[0]->mark_unsaved();
    // The window was built before the variable is set, so it has to be looked up when the tab
    // closes. The environment belongs to the whole process, hence the removal right after the
    // close and before the checks: other tests here expect the question.
    qputenv("PELMIO_CONFIRM_UNSAVED", "0");
    win->on_doc_tab_close(0);
    qunsetenv("PELMIO_CONFIRM_UNSAVED");
    EXPECT_TRUE(win.boxes.seen.empty());
    EXPECT_FALSE(win->document());
}

TEST(UnsavedQuestion, SavingAFileWithAPathWritesItAndClosesTheTab) {
    PELMIO_REQUIRE_CORPUS();
    DocumentsWindow win;
    const QString path = win.dir.filePath("plan.dxf");
    // Works on a copy in the temporary folder, because the save below writes to the path the
    // drawing was opened from and the corpus file must stay as it is.
    ASSERT_TRUE(QFile::copy(CORPUS_DXF + "colors.dxf", path));
    win.open(path);
    win->open_documents()[0]->mark_unsaved();
    win->update_undo_redo_state();
    EXPECT_EQ(win->windowTitle(), pelmio::APP_TITLE + QStringLiteral(" — plan.dxf *"));
    win.boxes.answer = QMessageBox::Save;
    // No save hook is set in this test, so answering "save" runs the real writer. The drawing
    // already has a path, so no file name has to be asked for.
    win->on_doc_tab_close(0);
    EXPECT_FALSE(win->document());
    // The .bak file next to the drawing is the evidence that the save wrote to this path, since
    // the copy made above did not create it.
    EXPECT_TRUE(QFile::exists(path + ".bak"));
}

TEST(BackgroundOpen, ALargeGeneratedDrawingCanBeCancelled) {
    DocumentsWindow win;
    const QString path = win.dir.filePath("large.dxf");
    write_lines_dxf(path, 200000);
    // The real reader, held until the user's cancel arrives: a quick
    // machine would otherwise finish the read (and close the dialog) before
    // the button is pressed.
    win->opening().loader = [](const std::string& file, const std::function<bool()>& cancel) {
        // The limit of 30 seconds keeps a cancel that never arrives from hanging the test run: the
        // reader then goes on to load the file and the checks below fail instead.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cancel() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Hands on the same cancel function, which returns true by now in the expected case, so it
        // is the real reader that notices the cancel and ends the read its own way.
        return pelmio::load_dxf(file, cancel);
    };
    win->opening().open_path_async(path);
    ASSERT_TRUE(win->opening().open_job().has_value());
    // A QPointer turns null when the dialog is destroyed. The dialog goes away with the job, so a
    // plain pointer could dangle across the wait below.
    QPointer<QProgressDialog> dialog = win->opening().open_job()->dialog;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("読み込み"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("large.dxf を読み込み中…"));
    EXPECT_EQ(dialog->minimumDuration(), 300);
    EXPECT_EQ(win->opening().open_job()->timer->interval(), pelmio::OPEN_POLL_MS);
    // Runs the event loop for a while, so the poll timer gets its turns while the read is still
    // held. The pointer is checked again afterwards because events have been processed in between.
    QTest::qWait(250);
    ASSERT_TRUE(dialog);
    dialog->cancel();  // the user presses "中止"
    // Pressing the button is just a request. The reader notices it in its own thread and the job
    // ends later, from the event loop, so the result has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->opening().open_job().has_value(); }, 60000));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("読み込みを中止しました"));
    // A cancelled open leaves no trace: the empty start tab is still the single entry, no box was
    // shown and the file did not enter the recent list.
    EXPECT_FALSE(win->document());
    EXPECT_EQ(win->open_documents().size(), 1u);
    EXPECT_TRUE(win.boxes.seen.empty());
    EXPECT_TRUE(win->recent_files().store().entries().isEmpty());
}

namespace {

// A reader that counts its reads and holds each one until it is cancelled
// or let go, so that a test can see a read still running.
struct HeldReader {
    // Both values are atomic because the reader's thread and the test touch them at the same time.
    // They are shared pointers so that the loader can hold its own reference: a read that is still
    // running does not depend on this struct being alive.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    pelmio::DocumentLoader loader() const {
        return [reads = reads, release = release](const std::string& path, const std::function<bool()>& cancel)
                   -> std::unique_ptr<pelmio::dxf::Document> {
            // Counted before the hold begins, so a test that has seen the count reach 1 knows that
            // the read has started and is not finished.
            ++*reads;
            // The synchronous open reads without a cancel.
            const auto cancelled = [&cancel] { return cancel && cancel(); };
            // Three things end the hold: the release, a cancel, or 30 seconds as a guard against a
            // test that hangs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!*release && !cancelled() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Cancel is looked at after the loop, so it wins even when the release is set too. The
            // exception is how a reader reports that it was cancelled and did not fail.
            if (cancelled()) throw pelmio::DwgCancelled();
            return pelmio::load_dxf(path, cancel);
        };
    }
};

// Builds by hand what start_read_ahead makes, but with a loader of the test's choice. The worker,
// the returned value and its copies share one state through the shared pointer, so a test can
// still watch the read after handing it to a window.
pelmio::ReadAhead read_ahead_with(const QString& path, const HeldReader& reader) {
    pelmio::ReadAhead read{path, std::make_shared<pelmio::OpenState>(), QDateTime::currentMSecsSinceEpoch()};
    pelmio::start_open_worker(read.state, path, reader.loader(), pelmio::default_open_preparation());
    return read;
}

} // namespace

// The file named on the command line is read while the window is built: its
// open takes the running read over (the dialog follows it and the file is
// not read twice) and ends as any background open does.
TEST(BackgroundOpen, TheOpenOfAFileReadAheadTakesTheReadOver) {
    DocumentsWindow win;
    const QString path = win.dir.filePath("ahead.dxf");
    write_lines_dxf(path, 3);
    // Two readers tell the two sources apart: ahead counts reads begun before the open, own counts
    // those the window starts itself. Both are held, so a second read of the file would stand out.
    HeldReader ahead, own;
    win->opening().loader = own.loader();
    win->opening().set_read_ahead(read_ahead_with(path, ahead));
    // Waits until the early read is really under way, so that the open below meets a running read
    // and not one yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *ahead.reads == 1; }, 10000));

    win->opening().handle_dropped_paths({path});
    ASSERT_TRUE(win->opening().open_job().has_value());
    // Taking the read over empties the slot, so the same read cannot be handed to a second open.
    EXPECT_FALSE(win->opening().has_read_ahead());
    EXPECT_EQ(win->opening().open_job()->dialog->labelText(), QStringLiteral("ahead.dxf を読み込み中…"));
    *ahead.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->opening().open_job().has_value(); }, 60000));

    // One read by the first reader and none by the window's own: the file was read once in total,
    // and the three lines written above arrive as three entities.
    EXPECT_EQ(*ahead.reads, 1);
    EXPECT_EQ(*own.reads, 0);
    ASSERT_TRUE(win->document());
    EXPECT_EQ(pelmio::modelspace_count(*win->document()), 3);
    EXPECT_TRUE(win->status_line()->currentMessage().startsWith(QStringLiteral("読み込み完了: ahead.dxf (3 エンティティ)")))
        << win->status_line()->currentMessage().toStdString();
    EXPECT_TRUE(win.boxes.seen.empty());
}

// A read begun ahead that no open takes over stops: when another file
// opens, when the window reads synchronously, when the start-up lets it go
// and when the window closes first. The other opens read for themselves.
TEST(BackgroundOpen, AReadAheadNoOpenTakesOverIsCancelled) {
    // act gets the whole fixture and not just the window, because the last case destroys the
    // window. own_reads is how many reads the window's own loader must have made: 1 where another
    // file opens, 0 where the early read is merely dropped.
    struct Case {
        const char* name;
        std::function<void(DocumentsWindow&, const QString& other)> act;
        int own_reads;
    };
    const std::vector<Case> cases = {
        {"another file opens in the background", [](DocumentsWindow& w, const QString& other) { w.open(other); }, 1},
        {"the window opens synchronously",
         [](DocumentsWindow& w, const QString& other) { w->opening().open_path_sync(other); }, 1},
        {"the start-up lets it go", [](DocumentsWindow& w, const QString&) { w->opening().drop_read_ahead(); }, 0},
        {"the window closes", [](DocumentsWindow& w, const QString&) { w.w.reset(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentsWindow win;
        const QString path = win.dir.filePath("ahead.dxf");
        const QString other = win.dir.filePath("other.dxf");
        write_lines_dxf(path, 3);
        write_lines_dxf(other, 2);
        HeldReader ahead, own;
        *own.release = true;
        win->opening().loader = own.loader();
        // This copy stays with the test and shares its state with the window's, so the worker can
        // be followed even after the window is gone. Nobody releases its reader: a cancel has to
        // end it.
        const pelmio::ReadAhead read = read_ahead_with(path, ahead);
        win->opening().set_read_ahead(read);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *ahead.reads == 1; }, 10000));

        c.act(win, other);
        // Checked straight after the action, without a wait: the request to stop is made by the
        // action itself, while the worker's end follows in its own time.
        EXPECT_TRUE(read.state->cancel);
        // The limit of 10 seconds is deliberately shorter than the 30 seconds for which the reader
        // holds, so a worker that ran into its own time limit cannot pass for a cancelled one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return read.state->done.load(); }, 10000));
        EXPECT_TRUE(read.state->cancelled);
        EXPECT_FALSE(read.state->result());
        EXPECT_EQ(*own.reads, c.own_reads);
        // In the last case the window no longer exists, so its state can be asked about in the
        // other three cases alone.
        if (win.w) {
            EXPECT_FALSE(win->opening().has_read_ahead());
            if (c.own_reads > 0) {
                ASSERT_TRUE(win->document());
                // The files differ in size on purpose: 2 entities can come from other.dxf, 3 would
                // mean that the abandoned read had been shown.
                EXPECT_EQ(pelmio::modelspace_count(*win->document()), 2);
            }
        }
    }
}

TEST(BackgroundOpen, OnlyDrawingsTheWindowOpensAreReadAhead) {
    QTemporaryDir dir;
    // The files hold proper DXF content, so it is the name that rules them out. "plan.dxf.bak"
    // shows that the last suffix decides, not a ".dxf" somewhere in the name.
    for (const char* name : {"plan.pdf", "notes.txt", "plan.dxf.bak"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        write_lines_dxf(path, 1);
        EXPECT_FALSE(pelmio::start_read_ahead(path).has_value());
    }
    // The upper-case suffix has to count as a drawing too. No window is involved here: the read
    // runs by itself and its state alone tells the outcome.
    const QString path = dir.filePath("PLAN.DXF");
    write_lines_dxf(path, 4);
    const std::optional<pelmio::ReadAhead> read = pelmio::start_read_ahead(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path, path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return read->state->done.load(); }, 30000));
    ASSERT_TRUE(read->state->result());
    EXPECT_EQ(pelmio::modelspace_count(*read->state->result()), 4);
    EXPECT_TRUE(read->state->error().isEmpty());
}

TEST(BackgroundOpen, AReadFailureShowsTheErrorBoxAndOpensNothing) {
    DocumentsWindow win;
    const QString path = win.dir.filePath("broken.dxf");
    // The file is never created; the replaced loader throws before it looks at the path. The
    // message of a UserError is meant for the user, and the box must show it unchanged.
    win->opening().loader = [](const std::string&, const std::function<bool()>&) -> std::unique_ptr<pelmio::dxf::Document> {
        throw pelmio::UserError("DXFファイルを読み込めませんでした。");
    };
    win.open(path);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("読み込みエラー"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("DXFファイルを読み込めませんでした。"));
    EXPECT_FALSE(win->document());
}

TEST(BackgroundOpen, ADwgTheConverterCannotReadShowsTheJapaneseErrorAndKeepsTheWindow) {
    // The test is about the error of the dwg2dxf route. With ODA installed that one reads first,
    // and with no converter at all the open would fail for a different reason, so both cases are
    // skipped.
    if (pelmio::dwg_converters().has_oda()) GTEST_SKIP() << "ODA File Converter is installed and reads first";
    if (!pelmio::dwg_converters().has_dwg2dxf()) GTEST_SKIP() << "no DWG reading converter is installed";
    PELMIO_REQUIRE_CORPUS();
    QFile source(QString::fromUtf8(PELMIO_CORPUS_DIR) + QStringLiteral("/dwg/ezdxf_807_1.dwg"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
    DocumentsWindow win;
    win.open(CORPUS_DXF + "colors.dxf");
    ASSERT_EQ(win->open_documents().size(), 1u);
    // The pointer is kept to show that the very same document object is still open after the
    // failure, not a reloaded one.
    pelmio::dxf::Document* before = win->document();
    const QString status = win->status_line()->currentMessage();

    // The first half of a real DWG: its header is sound, its objects are cut off.
    const QString damaged = win.dir.filePath(QStringLiteral("壊れた図面.dwg"));
    QFile copy(damaged);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(source.read(source.size() / 2));
    // Closing writes out what is still buffered; the reader could otherwise find less than the
    // intended half.
    copy.close();
    win.open(damaged);

    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("読み込みエラー"));
    // Just the beginning is compared, since the converter's own words may follow and differ
    // between installations.
    EXPECT_TRUE(win.boxes.seen[0].text.startsWith(
        QStringLiteral("DWG を読めませんでした (壊れた図面.dwg)。\nDWG が壊れているか、対応していない版の可能性があります。")))
        << win.boxes.seen[0].text.toStdString();
    EXPECT_EQ(win->open_documents().size(), 1u);
    EXPECT_EQ(win->document(), before);
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("colors.dxf"));
    EXPECT_EQ(win->status_line()->currentMessage(), status);
}

// A DWG read with losses: the status bar says how many, the box's details
// list each kind with its count (a MULTILEADER is an 引出線, the name every
// other message gives it); a DWG that lost nothing shows no box.
TEST(BackgroundOpen, ADwgThatLostSomethingSaysSoInTheStatusBarAndTheDetails) {
    // A null text means that the loader leaves that entry out of the DWG information. shown is the
    // expected number of boxes. The status count is the sum over the kinds: "MLINE 2,
    // POLYLINE_PFACE 1" gives 2 + 1 = 3, while the details keep 2 and 1 apart.
    struct Case { const char* left_out; const char* simplified; int shown; QString status; QStringList details; };
    const Case cases[] = {
        {"MLINE 2, POLYLINE_PFACE 1", nullptr, 1, QStringLiteral("DWG から一部の図形を移せませんでした（3 件）"),
         {QStringLiteral("・マルチライン (MLINE): 2 件"), QStringLiteral("・ポリフェイスメッシュ (POLYLINE_PFACE): 1 件")}},
        {nullptr, "MULTILEADER 4", 1, QStringLiteral("DWG から一部の図形を移せませんでした（4 件）"),
         {QStringLiteral("線と文字だけで取り込んだもの"), QStringLiteral("・引出線 (MULTILEADER): 4 件")}},
        {nullptr, nullptr, 0, QString(), {}},
    };
    for (const Case& c : cases) {
        DocumentsWindow win;
        // No DWG exists on disk and no converter runs: the loader makes a drawing with one line
        // and attaches the loss report as app data, where the open looks for it. Capturing the
        // case by reference is fine because the array outlives each window.
        win->opening().loader = [&c](const std::string&, const std::function<bool()>&) {
            auto doc = pelmio::dxf::new_document();
            pelmio::dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
            pelmio::DwgInfo info{{"reader", std::string("acadsharp")}};
            if (c.left_out) info["left_out"] = std::string(c.left_out);
            if (c.simplified) info["simplified"] = std::string(c.simplified);
            doc->app_data()[pelmio::DWG_INFO_KEY] = info;
            return doc;
        };
        win.open(win.dir.filePath(QStringLiteral("平面図.dwg")));
        ASSERT_TRUE(win->document());
        ASSERT_EQ(win.boxes.seen.size(), static_cast<size_t>(c.shown)) << c.status.toStdString();
        if (!c.shown) {
            // With nothing lost the usual message must stand, so the check is that the loss
            // wording is absent.
            EXPECT_FALSE(win->status_line()->currentMessage().startsWith(QStringLiteral("DWG から")));
            continue;
        }
        EXPECT_EQ(win->status_line()->currentMessage(), c.status);
        EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("DWG の読み込み"));
        EXPECT_TRUE(win.boxes.seen[0].text.startsWith(c.status + QStringLiteral("。"))) << win.boxes.seen[0].text.toStdString();
        for (const QString& line : c.details)
            EXPECT_TRUE(win.boxes.seen[0].text.contains(line)) << line.toStdString() << " in " << win.boxes.seen[0].text.toStdString();
    }
}

// A DWG failure shows its Japanese explanation; the converter's own words
// are only in the box's details, after the text.
TEST(BackgroundOpen, ADwgFailureKeepsTheTechnicalDetailOutOfTheText) {
    DocumentsWindow win;
    win->opening().loader = [](const std::string& path, const std::function<bool()>&) -> std::unique_ptr<pelmio::dxf::Document> {
        // The explanation and the technical detail are passed separately. The expected text below
        // shows the join: file name and explanation first, then a blank line, then the converter's
        // words.
        throw pelmio::read_failure(path, "DWG が壊れているか、対応していない版の可能性があります。",
                                   "InvalidDwgException: the DWG reader stopped with INVALIDDWG [exit 1]");
    };
    win.open(win.dir.filePath(QStringLiteral("壊れ.dwg")));
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("読み込みエラー"));
    EXPECT_EQ(win.boxes.seen[0].text,
              QStringLiteral("DWG を読めませんでした (壊れ.dwg)。\nDWG が壊れているか、対応していない版の可能性があります。"
                             "\n\nInvalidDwgException: the DWG reader stopped with INVALIDDWG [exit 1]"));
    EXPECT_FALSE(win->document());
}

TEST(BackgroundOpen, ProgressLabelAndValue) {
    EXPECT_EQ(pelmio::open_progress_label("plan.dxf", pelmio::PHASE_DRAW, std::pair<long long, long long>{500, 10000}, 2),
              QStringLiteral("plan.dxf — 描画中… 500 / 10,000 図形"));
    // 500 of 10,000 is 5 percent. The next two checks pin the ends: 0 percent is raised to 1 and
    // 100 percent is lowered to 99, so the bar shows some progress from the start and does not
    // look complete while the open is still running.
    EXPECT_EQ(pelmio::open_progress_value(500, 10000), 5);
    EXPECT_EQ(pelmio::open_progress_value(0, 10000), 1);
    EXPECT_EQ(pelmio::open_progress_value(10000, 10000), 99);
    // Without counts there is nothing to measure against, so the label falls back to the elapsed
    // seconds.
    EXPECT_EQ(pelmio::open_progress_label("plan.dxf", pelmio::PHASE_READ, std::nullopt, 3),
              QStringLiteral("plan.dxf — 読み込み中… (3 秒)"));
    // In the reading phase the pair is in bytes: 3 * 1048576 / 2 is 1,572,864, shown as 1.5 MB,
    // out of 40.0 MB. The elapsed second does not appear once counts are known.
    EXPECT_EQ(pelmio::open_progress_label("plan.dxf", pelmio::PHASE_READ,
                                          std::pair<long long, long long>{3 * 1048576 / 2, 40 * 1048576}, 1),
              QStringLiteral("plan.dxf — 読み込み中… 1.5 / 40.0 MB"));
}

TEST(SynchronousOpen, AsksBeforeMoreThanOneHundredThousandEntities) {
    struct Case { long long lines; bool asks; };
    // The two sizes sit on either side of the limit: exactly 100,000 entities open without a
    // question, one more asks.
    for (const Case& c : {Case{100000, false}, Case{100001, true}}) {
        // The window stays hidden, so the drop below reads synchronously and the results can be
        // checked at once.
        DocumentsWindow win(/*show=*/false);
        const QString path = win.dir.filePath("big.dxf");
        write_lines_dxf(path, c.lines);
        // Set for both sizes. For the smaller drawing no question comes up, so the answer is not
        // used and the drawing opens.
        win.boxes.answer = QMessageBox::Cancel;
        // The text file in front is passed over and the drawing behind it is taken. The returned
        // "dxf" names the kind that was handled, and it is the same when the user declines the
        // large drawing.
        EXPECT_EQ(win->opening().handle_dropped_paths({"notes.txt", path}), QStringLiteral("dxf"));
        if (c.asks) {
            ASSERT_EQ(win.boxes.seen.size(), 1u);
            EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("大規模図面の警告"));
            EXPECT_TRUE(win.boxes.seen[0].text.startsWith(QStringLiteral("このDXFには 100,001 エンティティが含まれています。\n")));
            EXPECT_FALSE(win->document());
        } else {
            EXPECT_TRUE(win.boxes.seen.empty());
            ASSERT_TRUE(win->document());
            EXPECT_TRUE(win->status_line()->currentMessage().startsWith(
                QStringLiteral("読み込み完了: big.dxf (100,000 エンティティ) — ")));
        }
    }
}

TEST(RecentFilesMenu, ListsExistingFilesWithAcceleratorsAndEscapedAmpersands) {
    DocumentsWindow win;
    win->recent_files().rebuild_recent_menu();
    ASSERT_GE(win->menu_bar_entries().recent_menu->actions().size(), 1);
    EXPECT_EQ(win->menu_bar_entries().recent_menu->actions()[0]->text(), QStringLiteral("(まだありません)"));
    EXPECT_FALSE(win->menu_bar_entries().recent_menu->actions()[0]->isEnabled());
    QStringList paths;
    // Eleven files are one more than the menu shows. a&b0.dxf is added first and is therefore the
    // oldest, so it is the one that falls off the end.
    for (int i = 0; i < 11; ++i) {
        const QString p = win.dir.filePath(QStringLiteral("a&b%1.dxf").arg(i));
        // The file is really written, because the menu lists existing files and the store works
        // with canonical paths.
        write_lines_dxf(p, 1);
        win->recent_files().store().add(p);
    }
    win->recent_files().rebuild_recent_menu();
    const QList<QAction*> items = win->menu_bar_entries().recent_menu->actions();
    ASSERT_EQ(items.size(), 12);  // ten files, separator, clear
    // The newest file, number 10, comes first. In a Qt menu text a single & marks the access key
    // and && shows as one ampersand, so the name's own & has to be doubled.
    EXPECT_EQ(items[0]->text(), QStringLiteral("&1  a&&b10.dxf"));
    // The tenth entry is number 1 and gets the key 0, which keeps the access key to a single
    // digit.
    EXPECT_EQ(items[9]->text(), QStringLiteral("&0  a&&b1.dxf"));
    EXPECT_EQ(items[0]->toolTip(), QFileInfo(win.dir.filePath("a&b10.dxf")).canonicalFilePath());
    EXPECT_EQ(items[11]->text(), QStringLiteral("一覧をクリア"));

    // A vanished file is dropped with its warning.
    const QString gone = win->recent_files().store().entries().first();
    // The file disappears without the menu being rebuilt, as when it is deleted while the program
    // runs, so opening the entry has to notice it.
    QFile::remove(gone);
    win->recent_files().open_recent(gone);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("ファイルが見つかりません"));
    EXPECT_TRUE(win.boxes.seen[0].text.endsWith(QStringLiteral("\n\n「最近使ったファイル」の一覧から外しました。")));
    EXPECT_FALSE(win->recent_files().store().entries().contains(gone));

    win->recent_files().clear_recent_files();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("最近使ったファイルの一覧をクリアしました"));
    // The test does not rebuild the menu itself here: clearing the list has to bring the
    // placeholder back on its own.
    EXPECT_EQ(win->menu_bar_entries().recent_menu->actions()[0]->text(), QStringLiteral("(まだありません)"));
}

TEST(LayoutTabs, OnlyPaperLayoutsWithContentGetATab) {
    DocumentsWindow win;
    win->new_document();
    EXPECT_FALSE(win->layout_tab_bar()->isVisible());
    // A new drawing already contains the paper layout Layout1, as the lookup below asserts, but it
    // is empty and so gets no tab.
    ASSERT_EQ(win->layout_tab_bar()->count(), 1);
    EXPECT_EQ(win->layout_tab_bar()->tabText(0), QStringLiteral("モデル"));

    pelmio::dxf::Document& doc = *win->document();
    pelmio::dxf::LayoutPtr paper = doc.layouts().find("Layout1");
    ASSERT_TRUE(paper);
    pelmio::dxf::add_line(paper->space(), {0, 0, 0}, {10, 10, 0});
    // The line was added straight to the document, behind the window's back, so the render has to
    // be asked for; it also brings the layout tabs up to date.
    win->scene().render_and_show();
    ASSERT_EQ(win->layout_tab_bar()->count(), 2);
    EXPECT_TRUE(win->layout_tab_bar()->isVisible());
    EXPECT_EQ(win->layout_names(), (std::vector<std::string>{"Model", "Layout1"}));

    // Changing the index sends the tab bar's change signal just as a click does, so the switch to
    // paper space runs through the window's own handling.
    win->layout_tab_bar()->setCurrentIndex(1);
    EXPECT_TRUE(win->in_paperspace());
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("紙空間レイアウト「Layout1」— 閲覧・プロット用 (作図/編集はモデルタブで)"));
    EXPECT_TRUE(win->status_bar().perf_label()->text().endsWith(QStringLiteral(" [Layout1]"))) << win->status_bar().perf_label()->text().toStdString();
    win->layout_tab_bar()->setCurrentIndex(0);
    EXPECT_FALSE(win->in_paperspace());
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("モデル空間 — 編集可能"));
}

TEST(FullRedraw, ReportsSkippedBlockReferencesAndEntities) {
    DocumentsWindow win;
    // The builder reports what it could not draw through properties on the scene. An empty scene
    // with these two lists is therefore enough to test the report, without a damaged drawing.
    win->scene().scene_builder = [](const pelmio::dxf::Document&, const pelmio::SceneRequest&) {
        auto scene = std::make_unique<QGraphicsScene>();
        // Six entries give the count 6, as repeats and the empty name are references too. The
        // names are listed once each and cut after three: A, B and C, with "ほか" standing for the
        // rest.
        scene->setProperty("pelmio_missing_block_refs", QStringList{"A", "A", "B", "C", "D", ""});
        scene->setProperty("pelmio_broken_entities", QStringList{"寸法"});
        return scene;
    };
    win->new_document();
    const QString message =
        QStringLiteral("定義の無いブロック参照 6 個は表示していません (A・B・C ほか) / 描けない図形 1 個は表示していません (寸法)"
                       " — 図面の残りは表示・編集できます");
    EXPECT_EQ(win->scene().last_missing_report(), message);
    EXPECT_TRUE(win->status_bar().perf_label()->text().endsWith(
        QStringLiteral(" ⚠定義の無いブロック参照 6 個は非表示 ⚠描けない図形 1 個は非表示")));
    // new_document puts its own message in the status line, so the event loop gets 10 ms before
    // the check that the report is the message left standing.
    QTest::qWait(10);
    EXPECT_EQ(win->status_line()->currentMessage(), message);
}

TEST(DocumentTabs, RealRendererDrawsACorpusDrawingAndTogglesItsLayers) {
    PELMIO_REQUIRE_CORPUS();
    DocumentsWindow win;
    // Replaces the fixture's plain builder before the file is opened, so the first render of this
    // drawing already comes from the real one.
    win->scene().scene_builder = pelmio::default_scene_builder();
    win.open(CORPUS_DXF + "colors.dxf");
    ASSERT_TRUE(win->document());
    ASSERT_TRUE(win->canvas()->scene());
    EXPECT_FALSE(win->canvas()->scene()->items().isEmpty());
    // The entity count and the time depend on the file and the machine, so the form alone is
    // checked, as in "[12ent 0.03s]".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d+ent \\d+\\.\\d\\ds\\]$")).match(win->status_bar().perf_label()->text()).hasMatch())
        << win->status_bar().perf_label()->text().toStdString();

    const std::string layer = first_layer_with_entities(*win->document());
    ASSERT_FALSE(layer.empty());
    // The relayout comes before the render count is taken, so that the per-layer cache is ready
    // and the equal count at the end speaks for the two toggles alone.
    win->scene().relayout();
    const int builds = win->scene().scene_builds();
    const int shown = visible_items(win->canvas()->scene(), layer);
    ASSERT_GT(shown, 0);
    win->layer_panel().set_layer_checked(layer, false);
    EXPECT_EQ(visible_items(win->canvas()->scene(), layer), 0);
    win->layer_panel().set_layer_checked(layer, true);
    EXPECT_EQ(visible_items(win->canvas()->scene(), layer), shown);
    EXPECT_EQ(win->scene().scene_builds(), builds);
}
