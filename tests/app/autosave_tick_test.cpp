// The window's autosave tick on a clock the tests move: when a changed
// drawing is written, what holds a write back, slow and failing writes, and
// the removal of a document's autosave on save, close, undo and exit.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/documents/save_controller.h"
#include "app/support/status_bar.h"
#include "autosave_support.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"

using namespace autosave_test;
using pelmio::AutosaveController;

namespace {

// Drives the autosave tick directly instead of waiting for its timer: a case edits a drawing,
// moves the clock, calls the tick, then compares the returned number of written documents with the
// files in the folder and the status line. The environment variables, the clock and the idle probe
// belong to the whole process, so AutosaveWindow sets or clears them and only one should live at a
// time. The notice case at the end runs on real time, because status bar timeouts do not follow
// the test clock.
constexpr double MINUTE = 60.0;

} // namespace

TEST(AutosaveTick, TheFirstWriteComesAtTheFirstTickAfterTheInterval) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    ASSERT_TRUE(ctx && ctx->doc());
    const double opened = win.clock.now;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);  // nothing changed

    // The edit comes two minutes after opening, yet the write is expected five minutes after
    // opening. Counted from the edit, it would not be due before minute seven.
    win.clock.now = opened + 2 * MINUTE;
    AutosaveWindow::edit(*ctx);
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    win.clock.now = opened + 5 * MINUTE - 1.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    EXPECT_TRUE(win.files().empty());
    win.clock.now = opened + 5 * MINUTE + 3.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    ASSERT_TRUE(ctx->autosave_id);
    // The file names derive from the folder, the process id and the document's id, so the id must
    // exist before it is dereferenced here.
    const pelmio::autosave::EntryPaths paths =
        pelmio::autosave::entry_paths(win.folder(), pelmio::platform::current_pid(), *ctx->autosave_id);
    // Comparing the whole set also shows that no third file, such as a partial one, stays behind.
    EXPECT_EQ(win.files(), (std::set<std::string>{std::filesystem::path(paths.dxf).filename().string(),
                                                  std::filesystem::path(paths.meta).filename().string()}));
    EXPECT_TRUE(win->status_line()->currentMessage().startsWith(QStringLiteral("自動保存しました（")));
    EXPECT_TRUE(pelmio::autosave::looks_complete_dxf(paths.dxf));
    // The drawing still believes in its own file.
    EXPECT_EQ(ctx->doc()->filename(), std::filesystem::u8path(win.dir.filePath("plan.dxf").toStdString()));
    EXPECT_EQ(ctx->filepath(), std::optional<std::string>(win.dir.filePath("plan.dxf").toStdString()));

    // Nothing new: no write however late.
    const double written = win.clock.now;
    // Sixty minutes is twelve intervals, so only the lack of a new edit can hold the write. The
    // document still differs from its own file; what counts here is a change since the last
    // autosave.
    win.clock.now = written + 60 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    // Edited again: five minutes after the previous write.
    AutosaveWindow::edit(*ctx);
    // This moves the clock back from minute 60. The tick made there wrote nothing, so it must not
    // have shifted the start of the interval, which is still `written`.
    win.clock.now = written + 5 * MINUTE - 1.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    win.clock.now = written + 5 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    EXPECT_EQ(win.files().size(), 2u);  // rewritten in place
}

// A polyline drawn into an R12 drawing reaches its autosave as the R12
// polyline its save would write, not left out: a recovery must bring back
// what the user drew. The drawing in the window keeps its own polyline.
TEST(AutosaveTick, AnR12DrawingKeepsNewerEntitiesInItsAutosave) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    ASSERT_TRUE(ctx && ctx->doc());
    // The case proves something only for a drawing older than R2000, so a different corpus file
    // must stop the test here.
    ASSERT_LT(ctx->doc()->dxfversion(), pelmio::dxf::R2000);
    const auto count = [](const pelmio::dxf::Document& doc, const std::string& type) {
        int n = 0;
        for (const pelmio::dxf::EntityPtr& e : doc.modelspace()) n += e->dxftype() == type;
        return n;
    };
    // Counted before the edit because the corpus drawing may hold polylines of its own; the check
    // below is for exactly one more.
    const int polylines_before = count(*ctx->doc(), "POLYLINE");
    ctx->cmd_history.execute(std::make_shared<pelmio::AddEntityDirectCommand>(
        ctx->doc().get(), "add_lwpolyline",
        pelmio::RecipeArgs{pelmio::dxf::PointList{{0, 0}, {100, 0}, {100, 50}}},
        pelmio::RecipeKeywords{}));
    ASSERT_EQ(count(*ctx->doc(), "LWPOLYLINE"), 1);
    win.clock.now += 6 * MINUTE;
    ASSERT_EQ(win->autosave().autosave_tick(), 1);
    const pelmio::autosave::EntryPaths paths =
        pelmio::autosave::entry_paths(win.folder(), pelmio::platform::current_pid(), *ctx->autosave_id);
    // Reads the autosave back from disk, since the drawing in memory cannot show what the writer
    // left out or converted.
    auto back = pelmio::dxf::read_file(std::filesystem::u8path(paths.dxf));
    EXPECT_EQ(count(*back, "POLYLINE"), polylines_before + 1);
    EXPECT_EQ(back->modelspace().size(), ctx->doc()->modelspace().size());
    // The conversion must not touch the open drawing: had it replaced the entity there, this count
    // would be 0.
    EXPECT_EQ(count(*ctx->doc(), "LWPOLYLINE"), 1);
    EXPECT_EQ(ctx->doc()->filename(), std::filesystem::u8path(win.dir.filePath("plan.dxf").toStdString()));
}

TEST(AutosaveTick, NothingIsWrittenWhileTheUserIsInTheMiddleOfSomething) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    AutosaveWindow::edit(*ctx);
    // The write is a minute overdue before the first obstacle appears, so each zero below comes
    // from the obstacle and not from the interval.
    win.clock.now += 6 * MINUTE;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_EQ(win->autosave().autosave_tick(), 0) << "busy cursor";
    // Passing true does not override the busy cursor.
    EXPECT_EQ(win->autosave().autosave_tick(true), 0) << "busy cursor, forced";
    QApplication::restoreOverrideCursor();

    {
        // The scope destroys the dialog before the menu is tried, so that each obstacle is tested
        // alone.
        QDialog modal(win.w.get());
        modal.setModal(true);
        modal.show();
        ASSERT_TRUE(QApplication::activeModalWidget());
        EXPECT_EQ(win->autosave().autosave_tick(), 0) << "modal dialog";
    }
    {
        QMenu menu(win.w.get());
        menu.addAction(QStringLiteral("項目"));
        menu.popup(win->mapToGlobal(QPoint(20, 20)));
        // If the popup did not open, the tick would have nothing to wait for, so its presence is
        // confirmed first.
        ASSERT_TRUE(QApplication::activePopupWidget());
        EXPECT_EQ(win->autosave().autosave_tick(), 0) << "open menu";
        menu.close();
    }
    // A press sent to the QWindow passes through Qt's window system interface, which updates
    // QGuiApplication::mouseButtons(); the check below relies on that state.
    QWindow* handle = win->windowHandle();
    ASSERT_TRUE(handle);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(200, 200));
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        EXPECT_EQ(win->autosave().autosave_tick(), 0) << "mouse button held";
    } else {
        ADD_FAILURE() << "the held button did not reach the application";
    }
    // Without the release the button would still count as held, and the final tick, expected to
    // write, would be blocked.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_TRUE(win.files().empty());

    // The next tick after all of that writes.
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    EXPECT_EQ(win.files().size(), 2u);
}

TEST(AutosaveTick, InputHoldsADueWriteUntilItIsTwoMinutesLate) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    const double opened = win.clock.now;
    AutosaveWindow::edit(*ctx);
    double idle = 0.3;
    // The probe reads `idle` by reference, so assigning the variable is enough to change what the
    // next tick sees.
    pelmio::platform::set_idle_probe([&idle] { return std::optional<double>(idle); });

    win.clock.now = opened + 5 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    // The write is 119 s late and still held at 0.3 s of idle time. With the clock unchanged, 1.6
    // s of idle time releases it, so the threshold lies between the two.
    win.clock.now = opened + 5 * MINUTE + 119.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    // A quiet moment lets it through at once.
    idle = 1.6;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);

    AutosaveWindow::edit(*ctx);
    idle = 0.0;
    const double written = win.clock.now;
    // The new due time counts from the actual write, not from when that write was due. `written`
    // is 419 s after opening, so the next write is due at 719 s and may be held until 839 s; this
    // tick comes at 838.9 s.
    win.clock.now = written + 5 * MINUTE + 119.9;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    // The limit is inclusive: at exactly 120 s late the write goes through even with an idle time
    // of zero.
    win.clock.now = written + 5 * MINUTE + 120.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 1) << "120 s late: typing no longer holds it";
    // An unknown idle time counts as quiet.
    AutosaveWindow::edit(*ctx);
    pelmio::platform::set_idle_probe([] { return std::optional<double>(); });
    win.clock.now += 5 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
}

TEST(AutosaveTick, ASlowWriteMovesTheDocumentToALongerIntervalWithANote) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    // Writes a real file, then moves the clock by 3 s from inside the call. The tick therefore
    // measures a slow write of 3.0 s without the test waiting.
    win->autosave().autosave_writer = [&win](pelmio::dxf::Document& doc, const std::string& path) {
        pelmio::dxf::saveas(doc, std::filesystem::u8path(path));
        win.clock.now += 3.0;
    };
    AutosaveWindow::edit(*ctx);
    win.clock.now += 5 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    // The longer interval is kept on the document's context, here doubled from 5 to 10 minutes.
    EXPECT_EQ(ctx->autosave_interval_min, std::optional<int>(10));
    const QString message = win->status_line()->currentMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("自動保存しました（"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("） — 「plan.dxf」は書くのに 3.0 秒かかったので、この図面の自動保存は "
                                                "10 分ごとにします")))
        << message.toStdString();
    EXPECT_EQ(win->status_line()->last_timeout, 8000);

    // From now on ten minutes.
    AutosaveWindow::edit(*ctx);
    const double written = win.clock.now;
    // Nine minutes is past the configured five, so a zero here shows that the document's own ten
    // minutes are in force.
    win.clock.now = written + 9 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    win.clock.now = written + 10 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    // The second write is just as slow, so the interval doubles again, from 10 to 20.
    EXPECT_EQ(ctx->autosave_interval_min, std::optional<int>(20));

    // At half an hour or more the interval stays and the notice has no note.
    pelmio::set_setting(QString::fromLatin1(pelmio::autosave::KEY_INTERVAL), 45);
    AutosaveWindow::edit(*ctx);
    win.clock.now += 45 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    // This write took 3 s as well, but with the setting at 45 minutes the stored 20 is left alone.
    // The notice then has its short form and stays 3 s instead of 8 s.
    EXPECT_EQ(ctx->autosave_interval_min, std::optional<int>(20));
    EXPECT_FALSE(win->status_line()->currentMessage().contains(QStringLiteral("秒かかった")));
    EXPECT_EQ(win->status_line()->last_timeout, 3000);
}

TEST(AutosaveTick, FailuresAreReportedAndWaitAWholeInterval) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* first = win.open_copy("ASCII_R12.dxf", "a.dxf");
    // Two documents are needed so that one tick can fail twice and the message has to sum up the
    // second failure.
    pelmio::DocumentContext* second = win.open_copy("AC1003_LINE_Example.dxf", "b.dxf");
    ASSERT_NE(first, second);
    // The first writes go through, so that a previous autosave exists.
    AutosaveWindow::edit(*first);
    AutosaveWindow::edit(*second);
    win.clock.now += 5 * MINUTE;
    ASSERT_EQ(win->autosave().autosave_tick(), 2);
    const std::set<std::string> before = win.files();
    const auto a_id = first->autosave_id;

    // The complete file is written before the throw, so the failure leaves something on disk that
    // the tick has to remove.
    win->autosave().autosave_writer = [](pelmio::dxf::Document& doc, const std::string& path) {
        pelmio::dxf::saveas(doc, std::filesystem::u8path(path));
        throw std::runtime_error("ディスクがいっぱいです");
    };
    AutosaveWindow::edit(*first);
    AutosaveWindow::edit(*second);
    win.clock.now += 5 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    // Only the first failing document is named, with its error text; the other one appears as a
    // count.
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("自動保存できませんでした（a.dxf）: ディスクがいっぱいです ／ ほか 1 件"));
    EXPECT_EQ(win->status_line()->last_timeout, 8000);
    EXPECT_EQ(win.files(), before);  // the previous autosaves stay, no ".part" is left
    EXPECT_EQ(first->autosave_id, a_id);
    EXPECT_EQ(first->doc()->filename(), std::filesystem::u8path(win.dir.filePath("a.dxf").toStdString()));

    // The next attempt waits a whole interval.
    win->autosave().autosave_writer = nullptr;
    // The failed attempt starts a new interval as a write would: 299 s later nothing is tried, and
    // at 300 s both documents are written by the default writer again.
    win.clock.now += 5 * MINUTE - 1.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    win.clock.now += 1.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 2);
}

TEST(AutosaveTick, UndoBackToTheSavedStateDropsTheFilesAtTheNextTick) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* ctx = win.open_written("ASCII_R12.dxf", "plan.dxf");
    ASSERT_EQ(win.files().size(), 2u);
    // open_written made exactly one edit, so a single undo returns the document to its saved
    // state.
    win->undo();
    ASSERT_FALSE(ctx->is_modified());
    // The clock has not moved since the write, so the removal does not wait for an interval. The
    // tick counts writes only and returns 0.
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    EXPECT_TRUE(win.files().empty());
    EXPECT_FALSE(ctx->autosave_has_file);
    EXPECT_TRUE(ctx->autosave_id);  // the id stays with the document
}

TEST(AutosaveTick, SavingAndClosingRemoveTheFilesAtOnce) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* saved = win.open_copy("ASCII_R12.dxf", "saved.dxf");
    AutosaveWindow::edit(*saved);
    pelmio::DocumentContext* closed = win.open_copy("AC1003_LINE_Example.dxf", "closed.dxf");
    AutosaveWindow::edit(*closed);
    win.clock.now += 5 * MINUTE;
    ASSERT_EQ(win->autosave().autosave_tick(), 2);
    ASSERT_EQ(win.files().size(), 4u);

    // Opening the second drawing made it the current one, and save_file is meant for the first, so
    // that tab is activated.
    win->activate_document(0);
    ASSERT_TRUE(win->saving().save_file());
    // Of the two pairs of files only the saved document's goes; the other drawing is still
    // unsaved.
    EXPECT_EQ(win.files().size(), 2u);
    EXPECT_FALSE(saved->autosave_has_file);
    // The next write comes a whole interval after the save.
    AutosaveWindow::edit(*saved);
    win.clock.now += 5 * MINUTE - 1.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);

    // An autosave does not make a document count as saved, so closing the tab still asks; the
    // answer is set beforehand.
    win.boxes.answer = QMessageBox::Discard;
    win->on_doc_tab_close(1);
    // No tick runs between closing the tab and this check, so the close itself removed the files.
    EXPECT_TRUE(win.files().empty());
}

TEST(AutosaveTick, NormalExitRemovesThisRunsFilesOnly) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    // An entry of an earlier run with this very process id.
    QDir().mkpath(win.folder_q());
    const qint64 pid = pelmio::platform::current_pid();
    // The planted entry shares the process id with this run and differs only in the last part of
    // its name. A cleanup that matched on the process id alone would delete it too.
    const QString earlier = win.folder_q() + QStringLiteral("/pelmio_%1_0123456789ab").arg(pid);
    QFile::copy(QString::fromStdString(pelmio::test::corpus_file("dxf/ASCII_R12.dxf").string()), earlier + ".dxf");
    QFile meta(earlier + ".json");
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
    meta.write(QStringLiteral("{\"version\": 1, \"pid\": %1, \"process_started\": 1000.0}").arg(pid).toUtf8());
    meta.close();

    win.open_written("ASCII_R12.dxf", "plan.dxf");
    // Two planted files and the two of the open document.
    ASSERT_EQ(win.files().size(), 4u);
    // Keeps the close from asking about the unsaved drawing, so that it goes through as a normal
    // exit.
    qputenv("PELMIO_CONFIRM_UNSAVED", "0");
    EXPECT_TRUE(win->close());
    qunsetenv("PELMIO_CONFIRM_UNSAVED");
    EXPECT_EQ(win.files(), (std::set<std::string>{QStringLiteral("pelmio_%1_0123456789ab.dxf").arg(pid).toStdString(),
                                                  QStringLiteral("pelmio_%1_0123456789ab.json").arg(pid).toStdString()}));
    EXPECT_FALSE(win->autosave().timer()->isActive());
}

TEST(AutosaveTick, AClosedWindowWaitsForTheUnsavedQuestion) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    win.open_written("ASCII_R12.dxf", "plan.dxf");
    ASSERT_EQ(win.files().size(), 2u);
    win.boxes.answer = QMessageBox::Cancel;
    win->show();
    EXPECT_FALSE(win->close());
    // The files and the timer may go only once the close is certain. Dropped before the question,
    // they would leave a window that stays open without its autosave.
    EXPECT_EQ(win.files().size(), 2u);  // still open: its autosave stays
    EXPECT_TRUE(win->autosave().timer()->isActive());
}

TEST(AutosaveTick, TheEnvironmentSwitchStopsEverything) {
    PELMIO_REQUIRE_CORPUS();
    // The spaces and the capital letter are deliberate: the switch has to be recognised in spite
    // of them.
    AutosaveWindow win(" Off ");
    EXPECT_EQ(win->autosave().timer(), nullptr);
    // autosave_config takes the environment into account, while autosave_settings reports only
    // what is stored.
    EXPECT_EQ(AutosaveController::autosave_config().first, false);
    EXPECT_EQ(AutosaveController::autosave_settings().first, true);  // the stored value stays as it is
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    AutosaveWindow::edit(*ctx);
    win.clock.now += 60 * MINUTE;
    EXPECT_EQ(win->autosave().autosave_tick(true), 0);
    EXPECT_TRUE(win.files().empty());
    // A leftover of a dead run is neither offered nor cleaned.
    QDir().mkpath(win.folder_q());
    QFile lone(win.folder_q() + QStringLiteral("/pelmio_999999_abcdefabcdef.json.part"));
    ASSERT_TRUE(lone.open(QIODevice::WriteOnly));
    lone.close();
    EXPECT_TRUE(win->autosave().recoverable_autosaves().empty());
    // The count shows that asking for recoverable entries left the partial file where it was.
    EXPECT_EQ(win.files().size(), 1u);
}

TEST(AutosaveTick, TheSettingSwitchIsReadAtEveryTick) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    pelmio::DocumentContext* ctx = win.open_copy("ASCII_R12.dxf", "plan.dxf");
    AutosaveWindow::edit(*ctx);
    win.clock.now += 5 * MINUTE;
    // The switch is flipped while a write is due and the clock stays still, so the setting alone
    // decides between 0 and 1. The tick made while it is off must not use up the due write.
    pelmio::set_setting(QString::fromLatin1(pelmio::autosave::KEY_ENABLED), QStringLiteral("false"));
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    pelmio::set_setting(QString::fromLatin1(pelmio::autosave::KEY_ENABLED), QStringLiteral("true"));
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
}

TEST(AutosaveNotice, AShortNoticeGivesBackTheStandingPrompt) {
    AutosaveWindow win;
    // A timeout of 0 makes Qt keep the message until something replaces it, which is what marks it
    // as a standing prompt.
    win->status_line()->showMessage(QStringLiteral("始点をクリック"), 0);
    win->autosave().autosave_notify(QStringLiteral("自動保存しました（12:00）"), 50);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("自動保存しました（12:00）"));
    // Polls for up to two seconds (100 times 20 ms) and stops as soon as the prompt is back, so a
    // slow machine does not fail the test.
    for (int i = 0; i < 100 && win->status_line()->currentMessage() != QStringLiteral("始点をクリック"); ++i) QTest::qWait(20);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("始点をクリック"));
    EXPECT_EQ(win->status_line()->last_timeout, 0);

    // Something else shown meanwhile stays.
    win->autosave().autosave_notify(QStringLiteral("自動保存しました（12:05）"), 50);
    // Replaces the notice before its 50 ms are over. The 300 ms wait then runs well past the
    // moment when the old prompt would have come back over it.
    win->status_line()->showMessage(QStringLiteral("別の知らせ"), 0);
    QTest::qWait(300);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("別の知らせ"));

    // Without a standing prompt the notice simply times out.
    win->status_line()->showMessage(QStringLiteral("一時的"), 5000);
    // The message before this notice had a timeout of its own, so it is not brought back and the
    // line ends up empty.
    win->autosave().autosave_notify(QStringLiteral("自動保存しました（12:10）"), 50);
    QTest::qWait(300);
    EXPECT_EQ(win->status_line()->currentMessage(), QString());
}
