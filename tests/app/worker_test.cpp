/*
 * Runs jobs on a worker thread while the calling thread waits in a local event loop, and checks
 * what comes back. A job gets the FunctionWorker, through which it reports progress and log lines
 * and sees a cancel; the handlers in WorkerOptions answer on the waiting side. The WorkerOutcome
 * then carries value, error and cancelled independently of each other. Several tests use a log
 * line as a signal: it proves that the job has started before the dialog is cancelled. The last
 * tests quit the application during a wait and follow a job that outlives it.
 */
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/support/worker.h"
#include "core/base/user_error.h"

using namespace std::chrono_literals;
using pelmio::FunctionWorker;
using pelmio::WorkerOptions;
using pelmio::WorkerOutcome;
using pelmio::run_worker_blocking;

namespace {

// Waits on the worker thread until the job was cancelled; the bound keeps a
// broken test from hanging.
void wait_for_cancel(const FunctionWorker& w) {
    // Up to 5000 sleeps of at least a millisecond, so the wait gives up after five seconds or
    // somewhat more. The job then returns normally and the test fails on its checks.
    for (int i = 0; i < 5000 && !w.cancelled(); ++i) std::this_thread::sleep_for(1ms);
}

// Presses the dialog's button as the user would, so the cancel takes the same way through the
// dialog. It has to run on the thread of the dialog, which is why the tests call it from their
// handlers.
void click_cancel(QProgressDialog& dialog) {
    QPushButton* button = dialog.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
}

} // namespace

// ok() is true only when there is neither an error nor a cancel; this is the plain case, in which
// the error text is empty too.
TEST(RunWorkerBlocking, JobThatReturnsGivesItsValue) {
    const WorkerOutcome outcome = run_worker_blocking([](FunctionWorker&) { return std::any(42); });
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(std::any_cast<int>(outcome.value), 42);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.error_text(), QString());
}

// An exception does not come out of the blocking call but is carried in the outcome. Its text is
// the type name without the namespace, a colon and the message.
TEST(RunWorkerBlocking, JobThatRaisesGivesTheErrorWithItsTrace) {
    const WorkerOutcome outcome = run_worker_blocking([](FunctionWorker&) -> std::any {
        throw pelmio::UserError("ページに図形がありません。");
    });
    EXPECT_FALSE(outcome.value.has_value());
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error_text(), QStringLiteral("UserError: ページに図形がありません。"));
    EXPECT_TRUE(outcome.traceback.endsWith(QStringLiteral("UserError: ページに図形がありません。\n")));
    // The message line itself ends with one line break, so more than one means that there are
    // trace lines above it.
    EXPECT_GT(outcome.traceback.count(QLatin1Char('\n')), 1) << outcome.traceback.toStdString();
    // The carried error is the job's own exception.
    EXPECT_THROW(std::rethrow_exception(outcome.error), pelmio::UserError);
}

// A job may notice the cancel and still return what it has. The value is kept for the caller, but
// ok() is false, so a partial result is not taken for a complete one.
TEST(RunWorkerBlocking, CancelThenReturnKeepsTheValueButIsNotOk) {
    QProgressDialog dialog;
    dialog.show();
    WorkerOptions options;
    options.progress_dialog = &dialog;
    // The click waits for the job's first log line, so the cancel falls while the job is running
    // and not before it began.
    options.on_log = [&](const QString&) { click_cancel(dialog); };
    const WorkerOutcome outcome = run_worker_blocking(
        [](FunctionWorker& w) {
            emit w.log(QStringLiteral("started"));
            wait_for_cancel(w);
            return std::any(QStringLiteral("partial"));
        },
        options);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.ok());
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(std::any_cast<QString>(outcome.value), QStringLiteral("partial"));
    // The dialog still tells the user why the wait goes on.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.labelText(), pelmio::DEFAULT_CANCEL_LABEL);
}

// The error and the cancel are both reported: neither hides the other when the job answers the
// cancel by throwing.
TEST(RunWorkerBlocking, CancelThenRaiseGivesBothErrorAndCancelled) {
    QProgressDialog dialog;
    WorkerOptions options;
    options.progress_dialog = &dialog;
    // The caller's own text replaces the default one that the dialog shows after the cancel.
    options.cancel_label = QStringLiteral("止めています");
    options.on_log = [&](const QString&) { click_cancel(dialog); };
    const WorkerOutcome outcome = run_worker_blocking(
        [](FunctionWorker& w) -> std::any {
            emit w.log(QStringLiteral("started"));
            wait_for_cancel(w);
            throw std::runtime_error("stopped half way");
        },
        options);
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error_text(), QStringLiteral("runtime_error: stopped half way"));
    EXPECT_EQ(dialog.labelText(), QStringLiteral("止めています"));
}

// Each progress report is followed by an empty log line whose handler takes a picture of the
// dialog, so the four pictures show the effect of the four reports one by one.
TEST(RunWorkerBlocking, DefaultProgressChangesOnlyWhatIsGiven) {
    QProgressDialog dialog(QStringLiteral("準備中"), QStringLiteral("中止"), 0, 100);
    dialog.show();
    struct Seen { int value, maximum; QString label; bool visible; };
    std::vector<Seen> seen;
    WorkerOptions options;
    options.progress_dialog = &dialog;
    // Log lines arrive in order with the progress, so each one looks at the
    // dialog right after the progress emitted before it.
    options.on_log = [&](const QString&) {
        seen.push_back({dialog.value(), dialog.maximum(), dialog.labelText(), dialog.isVisible()});
    };
    run_worker_blocking(
        [](FunctionWorker& w) {
            // A negative maximum and an empty text mean that the maximum and the label stay as
            // they are; only the value goes to 3.
            emit w.progress(3, -1, QString());
            emit w.log({});
            emit w.progress(-1, -1, QString());
            emit w.log({});
            emit w.progress(40, -1, QStringLiteral("読み取り中"));
            emit w.log({});
            // The value 200 lies beyond the old maximum of 100, so the new maximum has to be taken
            // over along with it.
            emit w.progress(200, 200, QStringLiteral("完了"));
            emit w.log({});
            return std::any();
        },
        options);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].value, 3);
    EXPECT_EQ(seen[0].label, QStringLiteral("準備中"));
    EXPECT_EQ(seen[1].value, 3);  // (-1, -1, "") changes nothing
    EXPECT_EQ(seen[1].maximum, 100);
    EXPECT_EQ(seen[1].label, QStringLiteral("準備中"));
    EXPECT_EQ(seen[2].value, 40);
    EXPECT_EQ(seen[2].maximum, 100);
    EXPECT_EQ(seen[2].label, QStringLiteral("読み取り中"));
    EXPECT_EQ(seen[3].value, 200);  // reaching the maximum neither hides nor resets
    EXPECT_TRUE(seen[3].visible);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.value(), 200);
}

// With a handler of the caller's own, the dialog is left alone: it serves only for its cancel
// button.
TEST(RunWorkerBlocking, CallersProgressHandlerReplacesTheDialogUpdates) {
    QProgressDialog dialog(QStringLiteral("準備中"), QStringLiteral("中止"), 0, 10);
    std::vector<std::tuple<int, int, QString>> calls;
    WorkerOptions options;
    options.progress_dialog = &dialog;
    options.on_progress = [&](int v, int m, const QString& text) {
        calls.emplace_back(v, m, text);
        // The click comes with the second report. The job goes on only after that, so both reports
        // have been delivered by then.
        if (calls.size() == 2) click_cancel(dialog);
    };
    const WorkerOutcome outcome = run_worker_blocking(
        [](FunctionWorker& w) {
            // A module reports a fraction, which arrives as a value out of 100: 0.5 becomes 50 of
            // 100.
            w.job_context().progress(0.5, "半分");  // what a module reports
            emit w.progress(7, 9, QStringLiteral("x"));
            wait_for_cancel(w);
            return std::any(w.job_context().is_cancelled());
        },
        options);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(50, 100, QStringLiteral("半分")));
    EXPECT_EQ(calls[1], std::make_tuple(7, 9, QStringLiteral("x")));
    // Neither of the reported maxima, 100 and 9, reached the dialog.
    EXPECT_EQ(dialog.maximum(), 10);
    EXPECT_TRUE(outcome.cancelled);  // the cancel button still works
    EXPECT_TRUE(std::any_cast<bool>(outcome.value));  // the module saw it through JobContext
}

// The log lines show that the job ran past its progress report. A line from the job context and
// one emitted directly come in the same order as they were sent.
TEST(RunWorkerBlocking, WithoutDialogOrHandlerProgressIsIgnored) {
    std::vector<QString> lines;
    WorkerOptions options;
    options.on_log = [&](const QString& line) { lines.push_back(line); };
    const WorkerOutcome outcome = run_worker_blocking(
        [](FunctionWorker& w) {
            emit w.progress(1, 2, QStringLiteral("ignored"));
            w.job_context().log("一行目");
            emit w.log(QStringLiteral("二行目"));
            return std::any(3);
        },
        options);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("一行目"), QStringLiteral("二行目")}));
}

// The log handler runs inside the outer wait and starts a second one there. The inner call has to
// finish before its handler returns, and so before the outer call can.
TEST(RunWorkerBlocking, NestedWaitReturnsBeforeTheOuterOne) {
    std::vector<QString> order;
    // Written on the waiting thread and read on the worker's, hence atomic.
    std::atomic<bool> inner_done{false};
    WorkerOptions outer;
    outer.on_log = [&](const QString&) {
        const WorkerOutcome inner = run_worker_blocking([](FunctionWorker&) { return std::any(1); });
        order.push_back(inner.ok() ? QStringLiteral("inner") : QStringLiteral("inner failed"));
        inner_done = true;
    };
    const WorkerOutcome outcome = run_worker_blocking(
        [&](FunctionWorker& w) {
            emit w.log({});
            // The outer job stays alive until the inner wait is over, so the two really overlap.
            for (int i = 0; i < 5000 && !inner_done; ++i) std::this_thread::sleep_for(1ms);
            return std::any(inner_done.load());
        },
        outer);
    order.push_back(QStringLiteral("outer"));
    EXPECT_TRUE(std::any_cast<bool>(outcome.value));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("inner"), QStringLiteral("outer")}));
}

// The application quitting (its window closed) ends every local wait. The
// job is then cancelled and waited for; none of this may destroy a thread
// object while its thread runs.
TEST(RunWorkerBlocking, QuittingTheApplicationCancelsAndWaitsForTheJob) {
    WorkerOutcome outcome;
    std::atomic<bool> job_ended{false};
    // The blocking call is started from within exec(), so that the later exit meets a wait that is
    // nested in the application's own loop.
    QTimer::singleShot(0, [&] {
        outcome = run_worker_blocking([&](FunctionWorker& w) {
            wait_for_cancel(w);
            job_ended = true;
            return std::any(5);
        });
        QCoreApplication::exit(0);
    });
    // At 50 ms the job is still waiting for a cancel that nobody clicks. Only the quitting can
    // bring it, and the job then ends by itself and its value 5 is still collected.
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(job_ended);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(std::any_cast<int>(outcome.value), 5);
    // The job ended within the time allowed, so no thread was left behind.
    EXPECT_EQ(pelmio::running_detached_workers(), 0);
}

// The job looks only at release and never at the cancel. The wait gives up on it, and the worker
// goes on as a detached one that is counted until it ends.
TEST(RunWorkerBlocking, AJobThatIgnoresCancelOutlivesItsWaitSafely) {
    std::atomic<bool> release{false};
    std::atomic<bool> job_ended{false};
    WorkerOutcome outcome;
    WorkerOptions options;
    // Shortens the time a cancelled job is given to finish to 20 ms, so the wait returns while the
    // job still runs.
    options.finish_wait_ms = 20;
    QTimer::singleShot(0, [&] {
        outcome = run_worker_blocking(
            [&](FunctionWorker&) {
                while (!release) std::this_thread::sleep_for(1ms);
                job_ended = true;
                return std::any(1);
            },
            options);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(30, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(outcome.cancelled);
    // The job has not returned yet, so there is no value to hand over, only the cancel.
    EXPECT_FALSE(outcome.value.has_value());
    EXPECT_FALSE(job_ended);
    EXPECT_EQ(pelmio::running_detached_workers(), 1);
    // The job is let go before it is waited for, otherwise the next call would use up its 5000 ms.
    // It also writes to local variables of this test, so it must have ended before the test
    // returns.
    release = true;
    EXPECT_TRUE(pelmio::finish_detached_workers(5000));
    EXPECT_TRUE(job_ended);
    EXPECT_EQ(pelmio::running_detached_workers(), 0);
}
