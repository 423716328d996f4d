#pragma once
// Long jobs off the window thread. The caller stays a straight line: show a
// progress dialog, run_worker_blocking(job), look at the outcome. While the
// job runs on a worker thread the window thread waits in a local event loop,
// so the window repaints and the dialog's cancel button works. Errors come
// back as values; no exception crosses the thread.
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QThread>

#include <any>
#include <exception>
#include <functional>
#include <string>

#include "core/base/job_context.h"

namespace pelmio {

/// What one run gives back.
struct WorkerOutcome {
    std::any value;          ///< the job's result; empty when it raised
    bool cancelled = false;  ///< the cancel flag when the result arrived
    std::exception_ptr error;  ///< set when the job ended by raising an error
    QString error_type;      ///< type name of that error, without namespace
    QString error_message;
    QString traceback;       ///< the stack of the throw point, then "type: message"

    /// No error and not cancelled: a value returned after a cancel is not ok.
    bool ok() const { return !error && !cancelled; }
    /// "" without an error, else "type: message".
    QString error_text() const;
};

/// The thread that runs one job. It belongs to the window thread; only run()
/// executes on the new thread. The job receives the worker itself and may use
/// only progress, log, cancelled and job_context from it.
class FunctionWorker : public QThread {
    Q_OBJECT
public:
    using Job = std::function<std::any(FunctionWorker&)>;

    explicit FunctionWorker(Job job, QObject* parent = nullptr);

    /// Asks the job to stop at its next clean point; safe from any thread.
    void cancel() noexcept { context_.cancel(); }
    bool cancelled() const noexcept { return context_.is_cancelled(); }

    /// The plain context that computation modules take: its progress (a
    /// fraction) becomes progress(percent, 100, message), its log lines
    /// become log, and its cancel flag is this worker's.
    JobContext& job_context() { return context_; }

signals:
    /// value or maximum -1 leaves that number unchanged; an empty message
    /// leaves the text unchanged.
    void progress(int value, int maximum, const QString& message);
    void log(const QString& line);
    /// Emitted once by the thread body with the job's outcome.
    void result_ready(const pelmio::WorkerOutcome& outcome);

protected:
    void run() override;

private:
    Job job_;
    JobContext context_;
};

struct WorkerOptions {
    QProgressDialog* progress_dialog = nullptr;
    /// Replaces the default progress handling (the dialog is then not updated).
    std::function<void(int value, int maximum, const QString& message)> on_progress;
    std::function<void(const QString& line)> on_log;
    /// Label shown after cancelling; empty gives the standard text.
    QString cancel_label;
    /// How long to wait for the thread after the local loop ended.
    int finish_wait_ms = 10000;
};

/// The label the dialog shows after the user cancelled, unless the caller
/// gave one of its own.
inline const QString DEFAULT_CANCEL_LABEL = QStringLiteral("中止しています... (処理の区切りまでお待ちください)");

/// Runs `job` on a worker thread and waits for it in a local event loop.
/// Never throws the job's error. When the local loop is ended from outside
/// (the application quits while the job runs), the job is cancelled and
/// waited for; a job that still runs then is left to finish on its own and
/// the returned outcome is marked cancelled.
WorkerOutcome run_worker_blocking(FunctionWorker::Job job, const WorkerOptions& options = {});

/// Workers whose job outlived their run_worker_blocking call and still run.
int running_detached_workers();

/// Cancels every detached worker and waits up to `timeout_ms` in total for
/// them to end. True when none runs any more. Called at the end of the
/// process, so that no thread object dies while its thread runs.
bool finish_detached_workers(int timeout_ms);

} // namespace pelmio

Q_DECLARE_METATYPE(pelmio::WorkerOutcome)
