/*
 * Checks how a StallWatchdog turns missing heartbeats into log records, how announced waits become
 * short notes instead, and how the log is cut and started. Most tests drive it by hand through
 * FakeDog: they beat, move a fake clock forward and call look, so stalls of seconds take no real
 * time and the log can be compared word for word. A look that finds the last beat too old writes
 * one record, and the stall lasts until a look follows a fresh beat. Towards the end the
 * watchdog's own thread, the installed instance and a really blocked thread are used as well.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/diagnostics/stall_watchdog.h"
#include "diagnostics_support.h"

using namespace pelmio;

// Blocks the calling thread; a real stall of the window thread must name it.
extern "C++" __attribute__((noinline)) void pelmio_test_block_window_thread(double seconds) {
    // Sleeping in 20 ms slices up to a steady deadline keeps the thread inside this function for
    // the whole time without using up a core. As the function is not inlined it has a frame of its
    // own, whose name the real-block test at the end looks for in the log.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

namespace {

/// A watchdog on a log in a temporary folder whose clock, time of day and
/// stack the test sets; its thread is not started, the test looks itself.
struct FakeDog {
    // Declared before dog, so it is destroyed after it: the folder is still there while the
    // watchdog goes away.
    QTemporaryDir dir;
    // Seconds on the fake clock. The clock hook reads this field at each call, so raising it is
    // all a test does to let time pass.
    double now = 100.0;
    std::vector<std::string> stack{"  main+0x10  [pelmio]", "  MainWindow::_open_path_sync(QString const&)+0x2a  [pelmio]"};
    // When not empty, the stack hook throws this text instead of returning the stack.
    std::string stack_error;
    std::unique_ptr<StallWatchdog> dog;

    // The hooks capture this, so a FakeDog has to stay where it was built; moved elsewhere, its
    // hooks would still read the old object.
    FakeDog() {
        StallWatchdog::Hooks hooks;
        hooks.clock = [this] { return now; };
        hooks.sleep = [](double) {};
        hooks.take_stack = [this] {
            if (!stack_error.empty()) throw std::runtime_error(stack_error);
            return stack;
        };
        // Fixed times let the tests compare whole log lines.
        hooks.local_time = [] { return QStringLiteral("12:34:56"); };
        hooks.local_date_time = [] { return QStringLiteral("2026-09-15 12:34:56"); };
        QDir().mkpath(dir.filePath("data/.pelmio"));
        dog = std::make_unique<StallWatchdog>(dir.filePath("data/.pelmio/stall.log"), hooks);
    }
    StallWatchdog* operator->() { return dog.get(); }
    QString log() const { return diag_test::read_text(dog->log_path); }
    /// One stall of `gap` seconds seen by one look, then the window beats again.
    void stall(double gap) {
        // The first beat starts the gap and the look after it is the one that may record. The
        // second beat and the look 0.1 s later show the watchdog a living window, so the next call
        // counts as a new stall. With a gap of 1.0 from 100.0: beat at 100.0, look at 101.0, beat
        // at 101.0, look at 101.1.
        dog->beat();
        now += gap;
        dog->look();
        dog->beat();
        now += 0.1;
        dog->look();
    }
};

// The gap is rounded to one decimal, so header(0.72, 1) reads 0.7 秒超 (記録 1/10).
QString header(double gap, int n) {
    return QStringLiteral("--- 12:34:56 GUI 停止 ") + QString::number(gap, 'f', 1) + QStringLiteral(" 秒超 (記録 ") +
           QString::number(n) + QStringLiteral("/10) ---\n");
}

} // namespace

// On the fake clock: beat at 100.0, the look at 100.72 writes record 1, the look at 104.72 adds
// nothing. After the beat at 104.72 the look at 104.92 finds a gap of 0.2 and ends the stall, so
// the look at 105.52 may write record 2.
TEST(StallWatchdog, OneRecordPerStallWithTheGapOfTheFirstLook) {
    FakeDog d;
    d->beat();
    d.now += 0.72;
    d->look();
    d.now += 4.0;  // the same stall goes on: not recorded again
    d->look();
    EXPECT_EQ(d.log(), header(0.72, 1) + QStringLiteral("  main+0x10  [pelmio]\n"
                                                        "  MainWindow::_open_path_sync(QString const&)+0x2a  [pelmio]\n"));
    d->beat();
    d.now += 0.2;
    d->look();  // the window answers again
    d.now += 0.6;
    d->look();  // 0.8 s since the beat: the next stall
    EXPECT_EQ(d->records_written(), 2);
    EXPECT_TRUE(d.log().contains(header(0.8, 2)));
    d.now += 2.0;  // still the second stall
    d->look();
    EXPECT_EQ(d->records_written(), 2);
}

TEST(StallWatchdog, BelowTheLimitIsNoStall) {
    FakeDog d;
    // Just under the limit: the test above has 0.72 s recorded, and a known wait of 0.7 s is long
    // enough for a note further down.
    d.stall(0.69);
    EXPECT_EQ(d->records_written(), 0);
    EXPECT_EQ(d.log(), QString());
}

TEST(StallWatchdog, TheEleventhStallOfARunWritesNothing) {
    FakeDog d;
    // Each call ends its own stall, so these are eleven separate ones; the cap of ten applies to
    // the watchdog's whole run, not to one stall.
    for (int i = 0; i < 11; ++i) d.stall(1.0);
    EXPECT_EQ(d->records_written(), 10);
    EXPECT_EQ(d.log().count(QStringLiteral(" GUI 停止 ")), 10);
    EXPECT_TRUE(d.log().contains(header(1.0, 10)));
}

TEST(StallWatchdog, StackThatCannotBeShownOrTaken) {
    FakeDog d;
    // An empty stack and a hook that throws both still give a record and use up a number; only the
    // line below the header differs, and for the throw it carries the exception's text.
    d.stack.clear();
    d.stall(1.0);
    d.stack_error = "応答がありません (250 ms)";
    d.stall(1.0);
    EXPECT_EQ(d.log(), header(1.0, 1) + QStringLiteral("(スタック取得不可)\n") + header(1.0, 2) +
                           QStringLiteral("(スタック取得失敗: 応答がありません (250 ms))\n"));
}

TEST(StallWatchdog, LongStackKeepsItsLastSixtyLines) {
    FakeDog d;
    d.stack.clear();
    // Of 75 frames the first 75 − 60 = 15 are dropped, so frame16 is the first one kept. The
    // innermost call comes last in a stack, so the part that is kept is the part that shows what
    // blocked.
    for (int i = 1; i <= 75; ++i) d.stack.push_back("  frame" + std::to_string(i));
    d.stall(1.0);
    const QStringList lines = d.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header, one line of dots for the dropped frames, and the sixty frames.
    ASSERT_EQ(lines.size(), 1 + 1 + 60);
    EXPECT_EQ(lines[1], QStringLiteral("  ..."));
    EXPECT_EQ(lines[2], QStringLiteral("  frame16"));
    EXPECT_EQ(lines.back(), QStringLiteral("  frame75"));
    // Sixty lines or fewer stay whole.
    EXPECT_EQ(cut_stack(std::vector<std::string>(60, "x")).size(), 60u);
}

TEST(StallWatchdog, ExpectedWaitLeavesANoteOnlyWhenLong) {
    FakeDog d;
    struct Case { double length; bool note; };
    // The clock goes from 100.0 to 101.5, 102.0 and 102.7. The waits of 1.5 s and 0.7 s are noted,
    // the one of 0.5 s is not and uses up no number, so the last note is 2/20.
    for (const Case& c : {Case{1.5, true}, Case{0.5, false}, Case{0.7, true}}) {
        {
            // The wait ends when this object is destroyed, so the inner braces set its length.
            const ExpectedScope wait = d->expected(QStringLiteral("自動保存"));
            d.now += c.length;
            d->look();  // the window thread is busy, but this wait is known
        }
        d->look();  // the end of the wait beat: no stall either
        EXPECT_EQ(d->records_written(), 0) << c.length;
    }
    EXPECT_EQ(d.log(), QStringLiteral("--- 12:34:56 自動保存 1.5 秒 (分かっている待ち・スタックなし 1/20) ---\n"
                                      "--- 12:34:56 自動保存 0.7 秒 (分かっている待ち・スタックなし 2/20) ---\n"));
}

TEST(StallWatchdog, NestedWaitsNoteOnlyTheOuterOne) {
    FakeDog d;
    {
        const ExpectedScope outer = d->expected(QStringLiteral("外側"));
        {
            const ExpectedScope inner = d->expected(QStringLiteral("内側"));
            d.now += 3.0;
        }
        // The inner wait lasted 3.0 s, long enough for a note by itself, but it closed while the
        // outer one was open. The outer one is noted at its own end with the whole 3.0 + 0.1 = 3.1
        // s.
        EXPECT_EQ(d->notes_written(), 0);
        d.now += 0.1;
    }
    EXPECT_EQ(d.log(), QStringLiteral("--- 12:34:56 外側 3.1 秒 (分かっている待ち・スタックなし 1/20) ---\n"));
}

TEST(StallWatchdog, NotesStopAtTwenty) {
    FakeDog d;
    // Notes have a cap of their own, twenty, apart from the ten records; the wait of the
    // twenty-first pass is long enough but is dropped.
    for (int i = 0; i < 21; ++i) {
        const ExpectedScope wait = d->expected(QStringLiteral("自動保存"));
        d.now += 1.0;
    }
    EXPECT_EQ(d->notes_written(), 20);
    EXPECT_TRUE(d.log().contains(QStringLiteral("20/20")));
}

TEST(StallWatchdog, ExpectedPassesTheGuardedExceptionThrough) {
    FakeDog d;
    EXPECT_THROW(
        {
            const ExpectedScope wait = d->expected(QStringLiteral("自動保存"));
            throw std::runtime_error("disk full");
        },
        std::runtime_error);
    // If the wait were still open, these 5 s would count as known and the look would record
    // nothing.
    d.now += 5.0;
    d->look();  // the wait was closed by the unwinding
    EXPECT_EQ(d->records_written(), 1);
    // Without an installed watchdog the free guard does nothing.
    uninstall_stall_watchdog();
    const ExpectedScope nothing = expected(QStringLiteral("自動保存"));
}

TEST(StallWatchdog, StartWritesTheStartLineAfterTheCut) {
    // The limit is 512 KiB, 524288 bytes: a log of exactly that size stays whole, one byte more
    // and only its last 262144 bytes are kept.
    struct Case { long long size; bool cut; };
    for (const Case& c : {Case{524289, true}, Case{524288, false}}) {
        FakeDog d;
        QDir().mkpath(QFileInfo(d->log_path).absolutePath());
        QByteArray old(c.size, 'a');
        // In the log that stays whole this byte lies in the middle, so a log starting with K
        // proves both that a cut was made and where.
        old[old.size() - 262144] = 'K';  // the first byte kept by a cut
        QFile f(d->log_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        d->start();
        d->stop();
        const QByteArray log = diag_test::read_all(d->log_path);
        const QByteArray start_line = QStringLiteral("\n===== 2026-09-15 12:34:56 起動 pid=%1 =====\n")
                                          .arg(QCoreApplication::applicationPid())
                                          .toUtf8();
        EXPECT_TRUE(log.endsWith(start_line)) << c.size;
        // The start line comes on top of the kept bytes, so it was appended after the cut and is
        // not counted in the 262144.
        EXPECT_EQ(log.size(), (c.cut ? 262144 : c.size) + start_line.size()) << c.size;
        EXPECT_EQ(log.startsWith('K'), c.cut) << c.size;
    }
}

TEST(StallWatchdog, CutNeverSplitsACharacter) {
    QTemporaryDir dir;
    const QString path = dir.filePath("stall.log");
    // Three-byte characters: a cut 262144 bytes from the end falls inside one.
    QByteArray text;
    while (text.size() <= 600 * 1024) text += QStringLiteral("停止").toUtf8();
    text += "x";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ASSERT_TRUE(cut_stall_log(path));
    const QByteArray kept = diag_test::read_all(path);
    // The kept part may be up to three bytes short, which leaves room to move its start to the
    // beginning of a character, but it may not be longer.
    EXPECT_GE(kept.size(), 262144 - 3);
    EXPECT_LE(kept.size(), 262144);
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so the first byte kept must not
    // have that form.
    EXPECT_NE(static_cast<unsigned char>(kept[0]) & 0xC0, 0x80);
    // Decoding replaces broken sequences with U+FFFD, so damaged text would not come back as the
    // same bytes.
    EXPECT_EQ(QString::fromUtf8(kept).toUtf8(), kept);  // valid UTF-8 throughout
    EXPECT_FALSE(cut_stall_log(dir.filePath("missing.log")));
}

TEST(StallWatchdog, UnwritableLogChangesNothing) {
    QTemporaryDir dir;
    // A plain file stands where the log's folder would be, so no file can be opened below it.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StallWatchdog::Hooks hooks;
    double now = 0;
    hooks.clock = [&now] { return now; };
    hooks.take_stack = [] { return std::vector<std::string>{"  f"}; };
    StallWatchdog dog(dir.filePath("file/stall.log"), hooks);
    dog.start();
    EXPECT_TRUE(dog.running());  // the thread starts all the same
    dog.stop();
    EXPECT_FALSE(dog.running());
    // Moved only after stop, so no other thread reads the clock while it changes, and the look
    // below is the one that finds the 2 s gap. The record is counted although its text could not
    // be written.
    now = 2.0;
    dog.look();
    EXPECT_EQ(dog.records_written(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("file/stall.log")));
}

TEST(StallWatchdogInstall, SwitchValuesAndOneWatchdog) {
    QTemporaryDir dir;
    // Sends the installed watchdog's log into the temporary folder, as the check of log_path below
    // shows.
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    struct Case { const char* value; bool runs; };
    // The value is trimmed but compared with its case: " false " switches the watchdog off, "OFF"
    // does not. Other values, and no variable at all, leave it running.
    for (const Case& c : {Case{"0", false}, Case{"off", false}, Case{" false ", false}, Case{"OFF", true},
                          Case{"no", true}, Case{"1", true}, Case{nullptr, true}}) {
        if (c.value) qputenv("PELMIO_STALL_WATCHDOG", c.value);
        else qunsetenv("PELMIO_STALL_WATCHDOG");
        QObject parent;
        StallWatchdog* dog = install(&parent);
        EXPECT_EQ(dog != nullptr, c.runs) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(instance(), dog);
        if (dog) {
            EXPECT_EQ(install(&parent), dog);  // a second call gives the same one
            EXPECT_TRUE(dog->running());
            EXPECT_EQ(dog->log_path, dir.filePath(".pelmio/stall.log"));
            ASSERT_NE(dog->heartbeat_timer(), nullptr);
            EXPECT_EQ(dog->heartbeat_timer()->interval(), 100);
            EXPECT_TRUE(dog->heartbeat_timer()->isActive());
        }
        // The installed watchdog is shared by the whole process, so it is taken out before the
        // next case; otherwise install could hand back this one.
        uninstall_stall_watchdog();
        EXPECT_EQ(instance(), nullptr);
    }
    // Switched off, nothing was written.
    qputenv("PELMIO_STALL_WATCHDOG", "off");
    // The cases that ran used this same path, so an old log has to go before its absence can prove
    // anything.
    QFile::remove(dir.filePath(".pelmio/stall.log"));
    QObject parent;
    EXPECT_EQ(install(&parent), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath(".pelmio/stall.log")));
    qunsetenv("PELMIO_STALL_WATCHDOG");
    qunsetenv("LOCALAPPDATA");
}

TEST(StallWatchdog, RealBlockOfTheWindowThreadNamesTheBlockingFunction) {
    QTemporaryDir dir;
    // Without hooks the real clock and the real stack are used. The thread that calls start, here
    // the test's own, is the one whose stack gets recorded.
    StallWatchdog dog(dir.filePath("stall.log"));
    dog.start();
    dog.beat();
    pelmio_test_block_window_thread(1.5);
    dog.beat();
    dog.stop();
    const QString log = diag_test::read_text(dog.log_path);
    RecordProperty("stall_log", log.toStdString());
    EXPECT_EQ(dog.records_written(), 1) << log.toStdString();
    // The gap is the one at the first look past the limit, so it reads below one second although
    // the block lasts 1.5 s.
    EXPECT_TRUE(log.contains(QStringLiteral(" GUI 停止 0.")));
    EXPECT_TRUE(log.contains(QStringLiteral("pelmio_test_block_window_thread(double)+0x"))) << log.toStdString();
    // The call that blocked comes after this test's own frame: outermost first.
    EXPECT_LT(log.indexOf(QStringLiteral("RealBlockOfTheWindowThread")),
              log.indexOf(QStringLiteral("pelmio_test_block_window_thread")));
}
