#include "app/support/worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>

#include <algorithm>
#include <cmath>

#include "core/base/exception_trace.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

// Workers whose job outlived the call that started them. They delete
// themselves when their thread ends; the pointers turn null then.
QList<QPointer<FunctionWorker>>& detached_workers() {
    static QList<QPointer<FunctionWorker>> list;
    return list;
}

void detach_worker(std::unique_ptr<FunctionWorker> worker) {
    FunctionWorker* orphan = worker.release();
    orphan->disconnect();
    QObject::connect(orphan, &QThread::finished, orphan, &QObject::deleteLater);
    // The thread may have ended between the last wait and the connection.
    if (orphan->isFinished()) orphan->deleteLater();
    detached_workers().append(orphan);
    log_line("worker", "job still running after its wait ended; it finishes in the background");
}

} // namespace

QString WorkerOutcome::error_text() const {
    if (!error) return {};
    return error_type + QStringLiteral(": ") + error_message;
}

FunctionWorker::FunctionWorker(Job job, QObject* parent)
    : QThread(parent),
      job_(std::move(job)),
      context_(
          [this](double fraction, const std::string& message) {
              const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
              emit progress(percent, 100, QString::fromStdString(message));
          },
          [this](const std::string& line) { emit log(QString::fromStdString(line)); }) {
    qRegisterMetaType<pelmio::WorkerOutcome>();
}

void FunctionWorker::run() {
    WorkerOutcome outcome;
    {
        ThrowTraceScope trace_throws;
        try {
            outcome.value = job_(*this);
        } catch (...) {  // boundary: the worker thread's body; the outcome carries the error to the window
            outcome.error = std::current_exception();
            const CaughtError caught = describe_current_exception();
            outcome.error_type = QString::fromStdString(caught.type_name);
            outcome.error_message = QString::fromStdString(caught.message);
            outcome.traceback = QString::fromStdString(caught.trace);
        }
    }
    emit result_ready(outcome);
}

WorkerOutcome run_worker_blocking(FunctionWorker::Job job, const WorkerOptions& options) {
    auto worker = std::make_unique<FunctionWorker>(std::move(job));
    FunctionWorker* w = worker.get();
    WorkerOutcome outcome;
    bool delivered = false;
    QEventLoop loop;
    const QPointer<QProgressDialog> dialog = options.progress_dialog;

    // Every connection has the local loop as its context: it lives on the
    // window thread, so the handlers run there, queued in emission order.
    if (options.on_progress) {
        QObject::connect(w, &FunctionWorker::progress, &loop, options.on_progress);
    } else {
        QObject::connect(w, &FunctionWorker::progress, &loop, [dialog](int value, int maximum, const QString& message) {
            if (!dialog) return;
            if (maximum >= 0) dialog->setMaximum(maximum);
            if (!message.isEmpty()) dialog->setLabelText(message);
            if (value >= 0) dialog->setValue(value);
        });
    }
    if (options.on_log) QObject::connect(w, &FunctionWorker::log, &loop, options.on_log);
    if (dialog) {
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        const QString label = options.cancel_label.isEmpty() ? DEFAULT_CANCEL_LABEL : options.cancel_label;
        QObject::connect(dialog, &QProgressDialog::canceled, &loop, [w, dialog, label] {
            w->cancel();
            if (!dialog) return;
            // The dialog hides itself on cancel; the wait goes on until the
            // job reaches a clean point, and the user should see that.
            dialog->setLabelText(label);
            dialog->show();
        });
    }
    QObject::connect(w, &FunctionWorker::result_ready, &loop, [&](const WorkerOutcome& result) {
        outcome = result;
        outcome.cancelled = w->cancelled();
        delivered = true;
    });
    QObject::connect(w, &QThread::finished, &loop, &QEventLoop::quit);

    w->start();
    loop.exec();

    if (!delivered) {
        // The loop was ended from outside (the application is quitting):
        // ask the job to stop and take its result if it comes in time.
        w->cancel();
    }
    if (w->wait(QDeadlineTimer(options.finish_wait_ms))) {
        QCoreApplication::sendPostedEvents(&loop, QEvent::MetaCall);
    } else {
        // Destroying a running thread object aborts the process, so it is
        // kept alive until its job ends.
        detach_worker(std::move(worker));
    }
    if (!delivered) {
        outcome = WorkerOutcome{};
        outcome.cancelled = true;
    }
    return outcome;
}

int running_detached_workers() {
    int running = 0;
    for (const QPointer<FunctionWorker>& w : detached_workers())
        if (w && w->isRunning()) ++running;
    return running;
}

bool finish_detached_workers(int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    for (const QPointer<FunctionWorker>& w : detached_workers())
        if (w) w->cancel();
    for (const QPointer<FunctionWorker>& w : detached_workers())
        if (w) w->wait(deadline);
    detached_workers().removeIf([](const QPointer<FunctionWorker>& w) { return !w || w->isFinished(); });
    return running_detached_workers() == 0;
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_worker.cpp"
