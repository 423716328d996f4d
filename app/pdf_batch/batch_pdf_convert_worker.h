#pragma once
// The window's side of a batch PDF conversion. The conversion never runs in
// the window process: the worker writes a request into a private job folder,
// starts the program's own executable as a child, ties it to the window and
// follows it through the event file the child appends to. Files in the job
// folder are the only channel; the child's console output is discarded.
#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <optional>

namespace pelmio {

/// The switch that makes the program the batch child.
inline const QString BATCH_WORKER_SWITCH = QStringLiteral("--batch-convert-worker");

class BatchPdfConvertWorker : public QObject {
    Q_OBJECT
public:
    /// Nothing is started: `pdf_paths` are resolved to absolute paths and
    /// `params` (the run's options) copied.
    BatchPdfConvertWorker(const QStringList& pdf_paths, const QJsonObject& params, QObject* parent,
                          const QString& version);
    /// A run still going on is killed and its temporary folders removed,
    /// without any signal.
    ~BatchPdfConvertWorker() override;

    /// Starts the run. A worker runs once: a second call throws
    /// std::logic_error. Every other failure arrives as a summary with `fatal`.
    void start();
    /// Asks the child to stop at its next check.
    void cancel();
    /// Kills the child and everything it started; true when the run is
    /// finished on return.
    bool force_stop(int timeout_ms = 3000);
    bool isRunning() const { return launched_ && !finished_; }
    /// The child's process id; 0 before it exists.
    qint64 processId() const;
    /// Whether cancel or force stop was asked for.
    bool cancelled() const { return cancelled_; }

    /// The job folder while the run lasts, else empty.
    QString job_folder() const { return job_dir_; }
    /// The staging folders of the run (empty after the run).
    QStringList staging_folders() const { return stage_dirs_; }

    // Seams: tests start a scripted child in place of the program.
    /// The executable started; the program's own by default.
    QString program;
    /// Arguments put before the switch and the request path.
    QStringList leading_arguments;
    /// Where the job folder is made; the system's temporary folder by default.
    QString temp_root;

    /// The largest unfinished event line kept while its end is awaited.
    static constexpr qint64 MAX_PENDING_LINE = 8 * 1024 * 1024;
    /// Bytes read in one poll that end lines, so that a burst of events
    /// cannot hold up the window: about 600 events, which the window parses and shows within a
    /// frame (a quarter of a megabyte, 2,600 events, took 35 ms).
    static constexpr qint64 READ_CHUNK = 32 * 1024;
    static constexpr int POLL_MS = 50;

signals:
    void log(const QString& text);
    void progress(int value, int maximum, const QString& status);
    /// Exactly once per worker, immediately followed by `finished`.
    void result_ready(const QVariantMap& summary);
    void finished();

private:
    void prepare_and_launch();
    void on_started();
    void on_error(QProcess::ProcessError error);
    void on_exited(int code, QProcess::ExitStatus status);
    /// Reads the event file: on a timer tick up to the first chunk that ends
    /// a line, all of it when draining; true when such a chunk was read and
    /// the reading goes on.
    bool poll(bool drain);
    /// After the child's end: the rest of the event file a chunk per turn, then finishing.
    void drain_then_finish();
    void dispatch(const QByteArray& line);
    void fail_reading(const QString& message);
    void kill_child();
    void finish();
    void remove_folders(bool report);
    void write_marker(const QString& name) const;

    QStringList pdf_paths_;
    QJsonObject params_;
    QString version_;
    QProcess process_;
    QTimer poll_timer_;
    QString job_dir_;
    QStringList stage_dirs_;
    QFile events_;
    QByteArray buffer_;
    std::optional<QJsonObject> summary_;
    QString fatal_;
    bool launched_ = false;
    bool cancelled_ = false;
    bool forced_ = false;
    bool finished_ = false;
    bool reading_failed_ = false;
};

} // namespace pelmio
