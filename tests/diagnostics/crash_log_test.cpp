/*
 * Checks what the crash log writes and when a message box appears, by reading the real log file
 * back after each step. The fixture sends the log to a temporary folder, freezes the clock so that
 * stamps compare exactly, and records boxes as strings; the file and that list are what the tests
 * compare. Whether install_crash_logger has run decides the outcome of an escaping exception:
 * before it, two entries in the early log and no box; after it, a block headed "Uncaught" and a
 * box. These settings live outside the fixture, so they are put in place before a test and taken
 * back after it.
 */
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/diagnostics/crash_log.h"
#include "core/base/user_error.h"
#include "diagnostics_support.h"

using namespace pelmio;
using diag_test::FIXED_STAMP;

namespace {

// Encloses the STARTUP line without a stamp of its own; the early log opens with a stamped rule of
// 60 instead.
const QString RULE70 = QString(70, QLatin1Char('='));

/// crash_latest.log in a temporary folder, a fixed clock, and a presenter
/// that counts the boxes instead of showing them.
class CrashLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        set_crash_log_folder(dir.path());
        set_crash_log_clock(diag_test::fixed_local_time);
        // The lambda keeps `this`, so TearDown has to take it out before the fixture is destroyed.
        // The box is recorded first and on_box runs second, as a real box would be on screen while
        // its own event loop turns.
        set_crash_presenter([this](const QString& title, const QString& text) {
            boxes << title + QLatin1Char('|') + text;
            if (on_box) on_box();
        });
        // An earlier test in the same process may have installed the logger, and the tests of the
        // early hook need the state before that.
        reset_crash_logger_for_tests();
    }
    void TearDown() override {
        set_crash_log_folder({});
        set_crash_log_clock({});
        set_crash_presenter({});
        reset_crash_logger_for_tests();
    }
    QString log() const { return diag_test::read_text(dir.filePath(CRASH_LOG_NAME)); }
    // Empty parts are kept, so a text that ends in a line end yields an empty last item: "a\n"
    // counts as two.
    QStringList lines() const { return log().split(QLatin1Char('\n')); }

    QTemporaryDir dir;
    QStringList boxes;
    std::function<void()> on_box;
};

/// An object whose handler of one event type throws, as a buggy paint
/// handler or slot would.
class ThrowingObject : public QObject {
public:
    // Lies in the range Qt leaves to applications, so Qt's own events never reach the throwing
    // branch.
    static inline const QEvent::Type KIND = static_cast<QEvent::Type>(QEvent::User + 33);
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() != KIND) return QObject::event(e);
        // Counted before the throw, so a test can tell that the handler was entered although it
        // never returns.
        ++handled;
        throw UserError("図形を描けません");
    }
};

} // namespace

TEST_F(CrashLog, EarlyEntryStampsOnlyTheFirstLineOfItsMessage) {
    early_log(QStringLiteral("main() START"));
    early_log(QStringLiteral("main() EXCEPTION CAUGHT:\n  frame\nValueError: x"));
    EXPECT_EQ(log(), FIXED_STAMP + "main() START\n" + FIXED_STAMP + "main() EXCEPTION CAUGHT:\n  frame\nValueError: x\n");
}

TEST_F(CrashLog, OpeningBlockOfTheEarlyLog) {
    open_early_log({QStringLiteral("/opt/pelmio/pelmio"), QStringLiteral("plan.dxf")});
    const QStringList l = lines();
    ASSERT_GE(l.size(), 9);
    EXPECT_EQ(l[0], FIXED_STAMP + QString(60, QLatin1Char('=')));
    EXPECT_TRUE(l[1].startsWith(FIXED_STAMP + "MODULE_REACHED ")) << l[1].toStdString();
    const char* labels[] = {"executable", nullptr, "platform", "argv", "cwd", nullptr};
    // Rows 2 to 7 of the log. Two spaces and ten columns of label put " = " at column 12:
    // "platform" has eight letters and gets two of padding. A nullptr label leaves that row's name
    // unchecked, but its layout is still compared.
    for (int i = 0; i < 6; ++i) {
        const QString line = l[2 + i].mid(FIXED_STAMP.size());
        EXPECT_TRUE(line.startsWith(QStringLiteral("  "))) << line.toStdString();
        EXPECT_EQ(line.mid(12, 3), QStringLiteral(" = ")) << line.toStdString();  // label padded to ten
        if (labels[i]) {
            EXPECT_EQ(line.mid(2, 10).trimmed(), QString::fromLatin1(labels[i]));
        }
    }
    EXPECT_EQ(l[4].mid(FIXED_STAMP.size()), QStringLiteral("  platform   = linux"));
    EXPECT_EQ(l[5].mid(FIXED_STAMP.size()), QStringLiteral("  argv       = ['/opt/pelmio/pelmio', 'plan.dxf']"));
    EXPECT_EQ(l[6].mid(FIXED_STAMP.size()), QStringLiteral("  cwd        = ") + QDir::currentPath());
    EXPECT_EQ(l[8], FIXED_STAMP + "excepthook installed");
    EXPECT_FALSE(log().contains(QStringLiteral("STARTUP")));  // the self-tests stop here
}

TEST_F(CrashLog, StartupBlockAndKeepsWhatEarlierRunsWrote) {
    early_log(QStringLiteral("an earlier run"));
    const QString path = install_crash_logger({QStringLiteral("pelmio")});
    EXPECT_EQ(path, dir.filePath(CRASH_LOG_NAME));
    const QStringList l = lines();
    // One earlier line, rule, STARTUP and rule, five lines of body, and three empty items from the
    // three line ends that close the block: twelve. The earlier line staying at index 0 shows that
    // the file is appended to.
    ASSERT_EQ(l.size(), 1 + 3 + 5 + 3);
    EXPECT_EQ(l[0], FIXED_STAMP + "an earlier run");
    EXPECT_EQ(l[1], RULE70);
    EXPECT_EQ(l[2], FIXED_STAMP + "STARTUP");
    EXPECT_EQ(l[3], RULE70);
    EXPECT_TRUE(l[4].startsWith(QStringLiteral("main     = ")));
    EXPECT_EQ(l[5], QStringLiteral("cwd      = ") + QDir::currentPath());
    EXPECT_EQ(l[6], QStringLiteral("argv     = ['pelmio']"));
    EXPECT_EQ(l[7].left(11), QStringLiteral("runtime  = "));
    EXPECT_EQ(l[8], QStringLiteral("platform = linux"));
    // The body's own line end and two empty lines.
    EXPECT_EQ(l[9], QString());
    EXPECT_EQ(l[10], QString());
    EXPECT_EQ(l[11], QString());
    EXPECT_TRUE(crash_logger_installed());
}

TEST_F(CrashLog, ThrowingHandlerLeavesOneBlockAndOneBoxAndTheLoopGoesOn) {
    install_crash_logger({QStringLiteral("pelmio")});
    ThrowingObject target;
    for (int round = 1; round <= 2; ++round) {
        // The posted event belongs to Qt from here on, hence the bare new. The throw leaves the
        // handler inside processEvents and has to be caught by the application object that main
        // creates; otherwise it would come out of the next line and fail the test.
        QCoreApplication::postEvent(&target, new QEvent(ThrowingObject::KIND));
        QCoreApplication::processEvents();
        EXPECT_EQ(target.handled, round);
        // The "] " that ends the stamp ties the count to the heading of a block; the last line of
        // the trace holds the same words and would double it.
        EXPECT_EQ(log().count(QStringLiteral("] Uncaught UserError: 図形を描けません\n")), round);
        ASSERT_EQ(boxes.size(), round);
    }
    EXPECT_EQ(boxes[0], CRASH_BOX_TITLE + QStringLiteral("|UserError: 図形を描けません\n\n詳細は以下のファイルを確認してください:\n") +
                            dir.filePath(CRASH_LOG_NAME));
    // The body is the trace, whose last line names the type without its namespace.
    EXPECT_TRUE(log().contains(QStringLiteral("\nUserError: 図形を描けません\n\n\n")));

    // The loop still turns: a timer queued after the throws fires.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST_F(CrashLog, NoSecondBoxWhileOneIsOpen) {
    install_crash_logger({QStringLiteral("pelmio")});
    ThrowingObject target;
    // While the box is up its loop runs, and the handler throws again.
    const auto throw_once = [&target] {
        QEvent e(ThrowingObject::KIND);
        QCoreApplication::sendEvent(&target, &e);
    };
    // The first throw opens a box, the box runs throw_once, and the second throw happens inside
    // it. Without the rule of one box at a time this would recurse without end, since on_box
    // throws again on each call.
    on_box = throw_once;
    throw_once();
    EXPECT_EQ(target.handled, 2);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(log().count(QStringLiteral("] Uncaught UserError")), 2);  // the second is logged only
    // Once the box is gone the next throw shows one again.
    on_box = nullptr;
    throw_once();
    EXPECT_EQ(boxes.size(), 2);
}

TEST_F(CrashLog, GuardedSlotStopsTheExceptionAtItsBoundary) {
    install_crash_logger({QStringLiteral("pelmio")});
    int after = 0;
    // The exception must stop in the wrapper around the slot, so that the timer queued behind it
    // still fires.
    QTimer::singleShot(0, guarded([] { throw std::out_of_range("index 7"); }));
    QTimer::singleShot(0, [&after] { ++after; });
    QCoreApplication::processEvents();
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(log().contains(QStringLiteral("] Uncaught out_of_range: index 7\n")));
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(run_guarded([] {}));
    // An int is no std::exception, so this covers the catch for types without a message. The
    // result tells whether the callable ran to its end.
    EXPECT_FALSE(run_guarded([] { throw 42; }));
}

TEST_F(CrashLog, BeforeTheCrashLoggerTheEarlyHookWritesTwoEntries) {
    // The fixture has reset the logger and nothing installs it here, so the early hook answers: a
    // one-line summary first, then a second stamped entry that ends with the exception and an
    // empty line.
    EXPECT_FALSE(run_guarded([] { throw std::runtime_error("GEOS missing"); }));
    const QStringList l = lines();
    ASSERT_GE(l.size(), 2);
    EXPECT_EQ(l[0], FIXED_STAMP + "UNCAUGHT EXCEPTION: runtime_error: GEOS missing");
    EXPECT_TRUE(l[1].startsWith(FIXED_STAMP));
    EXPECT_TRUE(log().endsWith(QStringLiteral("runtime_error: GEOS missing\n\n")));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(CrashLog, UnwritableFolderChangesNothing) {
    // A folder below a plain file can never be made.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    set_crash_log_folder(dir.filePath("file/sub"));
    // Goes through the opening, the start-up block, a direct write and an uncaught exception in
    // turn; none of them may throw because the file cannot be opened.
    open_early_log({QStringLiteral("pelmio")});
    install_crash_logger({QStringLiteral("pelmio")});
    write_log(QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_FALSE(run_guarded([] { throw std::runtime_error("boom"); }));
    EXPECT_EQ(boxes.size(), 1);  // the box still tells the user
    EXPECT_FALSE(QFile::exists(dir.filePath("file/sub/") + CRASH_LOG_NAME));
}
