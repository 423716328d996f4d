/*
 * Runs one batch PDF conversion in a child process and turns the child's event file into Qt
 * signals. Launching makes a job folder and one staging folder per output folder, writes the
 * request, then starts the child, which gets its start marker once Qt reports it running. A timer
 * reads new event lines while the child lives; after its exit the rest is read in turns, and
 * finish builds the summary, removes the folders and emits. The first failure text stays in
 * fatal_, and finished_ turns late process signals into no-ops.
 */
#include "app/pdf_batch/batch_pdf_convert_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <stdexcept>

#include "core/base/settings.h"
#include "core/base/log.h"
#include "modules/pdf/batch_conversion/batch_child.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace pelmio {
namespace {

// canonicalFilePath resolves symbolic links but is empty for a path that does not exist; such a
// path falls back to its cleaned absolute form, so "/in/../a.pdf" becomes "/a.pdf".
QString resolved_batch_path(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

/// A new folder named `prefix` and a random tail inside `parent`, kept after
/// this call; throws with the folder's name when it cannot be made.
QString make_batch_temp_folder(const QString& parent, const QString& prefix) {
    QTemporaryDir dir(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error(
            QStringLiteral("一時フォルダを作成できません (%1): %2").arg(parent, dir.errorString()).toStdString());
    // QTemporaryDir would delete the folder when `dir` goes out of scope at the return; from here
    // on the caller has to remove it.
    dir.setAutoRemove(false);
    return dir.path();
}

// The flush makes a failed write show here, where it can still be thrown, and not in the
// destructor. Truncating lets the same marker be written twice, and empty content passes because 0
// bytes written equals size 0.
void write_job_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size() ||
        !file.flush())
        throw std::runtime_error(QStringLiteral("%1 に書き込めません: %2").arg(path, file.errorString()).toStdString());
}

} // namespace

BatchPdfConvertWorker::BatchPdfConvertWorker(const QStringList& pdf_paths, const QJsonObject& params,
                                             QObject* parent, const QString& version)
    : QObject(parent), params_(params), version_(version) {
    for (const QString& path : pdf_paths) pdf_paths_ << resolved_batch_path(path);
    // `program` and `temp_root` are read only when the run is launched, so a caller may replace
    // them between construction and start.
    program = QCoreApplication::applicationFilePath();
    temp_root = QDir::tempPath();
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    poll_timer_.setInterval(POLL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(false); });
    connect(&process_, &QProcess::started, this, &BatchPdfConvertWorker::on_started);
    connect(&process_, &QProcess::errorOccurred, this, &BatchPdfConvertWorker::on_error);
    connect(&process_, &QProcess::finished, this, &BatchPdfConvertWorker::on_exited);
}

BatchPdfConvertWorker::~BatchPdfConvertWorker() {
    // Disconnecting comes first: waitForFinished below can deliver the exit signal, which would
    // otherwise run on_exited and emit from an object being destroyed.
    process_.disconnect(this);
    poll_timer_.stop();
    if (process_.state() != QProcess::NotRunning) {
        kill_child();
        process_.waitForFinished(1000);
    }
    events_.close();
    // A finished run has already removed its folders. Here leftovers go to the log file, as no
    // signal may be sent.
    if (!finished_) remove_folders(false);
}

qint64 BatchPdfConvertWorker::processId() const { return process_.processId(); }

void BatchPdfConvertWorker::start() {
    if (launched_) throw std::logic_error("BatchPdfConvertWorker::start called twice");
    // Set before the launch is tried, so a worker whose launch failed cannot be started again
    // either.
    launched_ = true;
    try {
        prepare_and_launch();
    } catch (const std::exception& e) {  // boundary: the failure becomes the run's summary
        fatal_ = QStringLiteral("変換プロセスを起動できません: ") + QString::fromUtf8(e.what());
        // Finishing inside start would emit before the caller has seen it return.
        QTimer::singleShot(0, this, [this] { finish(); });
    }
}

// Each folder is recorded in a member as soon as it exists, so that finish can remove it when a
// later step throws. The request file is complete before the child is started with its path.
void BatchPdfConvertWorker::prepare_and_launch() {
    job_dir_ = make_batch_temp_folder(temp_root, QStringLiteral("pelmio-batch-"));
    QJsonObject params = params_;
    // Read from the settings at launch, and it replaces a `make_bak` already in the caller's
    // params; params_ itself stays unchanged.
    params[QStringLiteral("make_bak")] = setting_bool(QStringLiteral("save/make_bak"), true);

    const QString out_dir = params.value(QStringLiteral("out_dir")).toString();
    QStringList out_dirs;
    if (!out_dir.isEmpty()) {
        out_dirs << QDir::cleanPath(QFileInfo(out_dir).absoluteFilePath());
    } else {
        // Without an output folder each PDF's own folder is used, once: /a/x.pdf, /a/y.pdf and
        // /b/z.pdf give /a and /b.
        for (const QString& pdf : pdf_paths_) {
            const QString folder = QFileInfo(pdf).absolutePath();
            if (!out_dirs.contains(folder)) out_dirs << folder;
        }
    }
    QJsonObject stages;
    for (QString folder : out_dirs) {
        // The folder must exist before it is resolved, since a missing one has no canonical path.
        // `folder` is a copy, so out_dirs keeps the unresolved form.
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("出力先フォルダを作成できません: %1").arg(folder).toStdString());
        folder = resolved_batch_path(folder);
        const QString stage = make_batch_temp_folder(folder, QStringLiteral(".pelmio-batch-"));
        stage_dirs_ << stage;
        stages[folder] = stage;
    }
    params[QStringLiteral("stage_dirs")] = stages;
    // Resolved the same way as the key in `stages`, so that looking up `out_dir` in `stage_dirs`
    // finds its staging folder even when the user's path went through a link.
    if (!out_dir.isEmpty()) params[QStringLiteral("out_dir")] = resolved_batch_path(out_dirs.front());

    QJsonObject request;
    request[QStringLiteral("pdf_files")] = QJsonArray::fromStringList(pdf_paths_);
    request[QStringLiteral("params")] = params;
    request[QStringLiteral("version")] = version_;
    request[QStringLiteral("parent_pid")] = QCoreApplication::applicationPid();
    const QString request_path = QDir(job_dir_).filePath(QString::fromLatin1(batch_conversion::REQUEST_FILE));
    write_job_file(request_path, QJsonDocument(request).toJson(QJsonDocument::Indented));

    process_.setWorkingDirectory(QCoreApplication::applicationDirPath());
    process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Ticks before the event file exists do nothing. Started ahead of the process, the timer is
    // also stopped properly if a failed start leads to finish at once.
    poll_timer_.start();
    process_.start(program, leading_arguments + QStringList{BATCH_WORKER_SWITCH, request_path});
}

// The file is empty; its presence under the agreed name is the whole message. The job folder must
// exist.
void BatchPdfConvertWorker::write_marker(const QString& name) const {
    write_job_file(QDir(job_dir_).filePath(name), {});
}

void BatchPdfConvertWorker::on_started() {
    if (finished_) return;
    // A force stop asked for while the process was still starting may have found no child to kill,
    // so it is repeated now.
    if (forced_) {
        kill_child();
        return;
    }
    try {
        // The cancel marker goes first: a child that sees the start marker then already finds the
        // request to stop.
        if (cancelled_) write_marker(QString::fromLatin1(batch_conversion::CANCEL_MARKER));
        write_marker(QString::fromLatin1(batch_conversion::START_MARKER));
    } catch (const std::exception& e) {  // boundary: a child that cannot be told to start or stop is ended
        if (fatal_.isEmpty())
            fatal_ = QStringLiteral("変換プロセスの安全な終了を設定できません: ") + QString::fromUtf8(e.what());
        kill_child();
    }
}

void BatchPdfConvertWorker::on_error(QProcess::ProcessError error) {
    // Other errors are followed by the exit report.
    if (error != QProcess::FailedToStart || finished_) return;
    if (fatal_.isEmpty()) fatal_ = QStringLiteral("変換プロセスを起動できません: ") + process_.errorString();
    // A process that failed to start sends no exit signal, so the run has to be ended here.
    finish();
}

void BatchPdfConvertWorker::on_exited(int code, QProcess::ExitStatus status) {
    if (finished_) return;
    // After a force stop an abnormal end is expected and not a failure. A reason recorded earlier,
    // such as unreadable events, is kept over the exit code that the kill produced.
    if (!forced_ && (code != 0 || status == QProcess::CrashExit) && fatal_.isEmpty())
        fatal_ = QStringLiteral("変換プロセスが異常終了しました (終了コード %1)").arg(code);
    drain_then_finish();
}

void BatchPdfConvertWorker::drain_then_finish() {
    if (finished_) return;
    // What the child wrote last is read a chunk per turn of the event loop,
    // like the run's own events, so that a burst at its end cannot hold up
    // the window either.
    if (poll(false)) {
        // The timer may also poll between two turns; both share the file position and buffer_, so
        // no event is read twice.
        QTimer::singleShot(0, this, &BatchPdfConvertWorker::drain_then_finish);
        return;
    }
    finish();
}

void BatchPdfConvertWorker::cancel() {
    // Before the job folder exists only the flag is kept, and on_started writes the marker from
    // it.
    cancelled_ = true;
    if (job_dir_.isEmpty() || finished_) return;
    try {
        write_marker(QString::fromLatin1(batch_conversion::CANCEL_MARKER));
    } catch (const std::exception& e) {  // boundary: the run goes on; the user is told
        emit log(QStringLiteral("[中止] 中止要求を保存できません: ") + QString::fromUtf8(e.what()));
    }
}

void BatchPdfConvertWorker::kill_child() {
#ifndef _WIN32
    // The child leads its own process group: ending the group also ends
    // whatever it started.
    const qint64 pid = process_.processId();
    // A negative pid addresses a process group, which is right only once the child leads one;
    // until then process_.kill below is what reaches it. Pid 0 would mean the calling process
    // itself, hence the test for a positive one.
    if (pid > 0 && ::getpgid(static_cast<pid_t>(pid)) == static_cast<pid_t>(pid))
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
#endif
    process_.kill();
}

bool BatchPdfConvertWorker::force_stop(int timeout_ms) {
    if (finished_) return true;
    // Set before the kill, because waitForFinished can run on_exited inside this call, which must
    // already see the stop as forced. On a timeout false is returned and the later exit signal
    // finishes the run.
    forced_ = true;
    cancel();
    kill_child();
    if (process_.state() != QProcess::NotRunning) process_.waitForFinished(timeout_ms);
    if (process_.state() == QProcess::NotRunning) {
        finish();
        return true;
    }
    return false;
}

// Once a line cannot be trusted to parse, polling stops for good and the child is killed; its exit
// signal then leads to finish with this message.
void BatchPdfConvertWorker::fail_reading(const QString& message) {
    reading_failed_ = true;
    if (fatal_.isEmpty()) fatal_ = QStringLiteral("変換プロセスの通知を読み取れません: ") + message;
    kill_child();
}

bool BatchPdfConvertWorker::poll(bool drain) {
    if (job_dir_.isEmpty() || reading_failed_) return false;
    // The child creates the file in its own time, so its absence is no error. It stays open
    // between calls, and each read goes on where the last one ended.
    if (!events_.isOpen()) {
        const QString path = QDir(job_dir_).filePath(QString::fromLatin1(batch_conversion::EVENTS_FILE));
        if (!QFileInfo::exists(path)) return false;
        events_.setFileName(path);
        if (!events_.open(QIODevice::ReadOnly)) {
            fail_reading(events_.errorString());
            return false;
        }
    }
    for (;;) {
        const QByteArray chunk = events_.read(READ_CHUNK);
        if (chunk.isEmpty()) return false;
        // Only the new bytes can end the pending line.
        qsizetype begin = 0, end = buffer_.size();
        buffer_.append(chunk);
        bool dispatched = false;
        // With "ab" pending and "c", newline, "de" read, the search starts at 2, finds the newline
        // at 3, dispatches "abc" and sets begin to 4; the removal below leaves "de" pending.
        for (; (end = buffer_.indexOf('\n', end)) >= 0; begin = end = end + 1) {
            dispatch(buffer_.mid(begin, end - begin));
            dispatched = true;
            if (reading_failed_) return false;
        }
        buffer_.remove(0, begin);
        if (buffer_.size() > MAX_PENDING_LINE) {
            fail_reading(QStringLiteral("変換プロセスの通知が大きすぎます"));
            return false;
        }
        // A chunk that only lengthens one unfinished line costs the window
        // nothing to take in, so the turn goes on reading: a line over the
        // limit is refused in one turn, not after hundreds of ticks.
        if (!drain && dispatched) return true;
    }
}

// A line is a JSON array with its kind first: ["progress",3,10,"x"] emits progress(3, 10, "x").
// Unknown kinds are ignored, and a later result replaces an earlier one.
void BatchPdfConvertWorker::dispatch(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError) {
        fail_reading(error.errorString());
        return;
    }
    // In an empty array at(0) is an undefined value and no string, so [] is refused here too.
    if (!doc.isArray() || !doc.array().at(0).isString()) {
        fail_reading(QStringLiteral("通知の形式が正しくありません: ") + QString::fromUtf8(line.left(200)));
        return;
    }
    const QJsonArray event = doc.array();
    const QString kind = event.at(0).toString();
    if (kind == QStringLiteral("log")) {
        emit log(event.at(1).toString());
    } else if (kind == QStringLiteral("progress")) {
        emit progress(event.at(1).toInt(-1), event.at(2).toInt(-1), event.at(3).toString());
    } else if (kind == QStringLiteral("result")) {
        summary_ = event.at(1).toObject();
    }
}

// A folder that cannot be removed is reported and the loop goes on with the others.
void BatchPdfConvertWorker::remove_folders(bool report) {
    QStringList folders = stage_dirs_;
    if (!job_dir_.isEmpty()) folders << job_dir_;
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (!dir.exists() || dir.removeRecursively()) continue;
        const QString text =
            QStringLiteral("[後片付け] 一時ファイルが残っています: %1: 削除できないファイルがあります").arg(folder);
        if (report) emit log(text);
        else log_line("batch", text.toStdString());
    }
}

void BatchPdfConvertWorker::finish() {
    if (finished_) return;
    // Set before anything is emitted, so a slot that calls back in, or a late process signal,
    // cannot finish the run twice.
    finished_ = true;
    poll_timer_.stop();
    // Has to precede the summary: the last lines may hold the result, and a read failure here
    // still sets fatal_.
    poll(true);
    QJsonObject summary = summary_.value_or(QJsonObject{});
    if (forced_) {
        summary[QStringLiteral("cancelled")] = true;
        summary[QStringLiteral("forced")] = true;
        // A forced stop counts as cancelled, so even a `fatal` sent by the child is dropped.
        summary.remove(QStringLiteral("fatal"));
    } else if (!fatal_.isEmpty() || !summary_) {
        summary[QStringLiteral("fatal")] =
            fatal_.isEmpty() ? QStringLiteral("変換プロセスから完了通知がありませんでした") : fatal_;
    }
    // The child's own value wins, as it knows whether it really stopped early.
    if (!summary.contains(QStringLiteral("cancelled"))) summary[QStringLiteral("cancelled")] = cancelled_;
    // Windows does not delete a file that is still open, so the event file is closed before its
    // folder is removed.
    events_.close();
    remove_folders(true);
    emit result_ready(summary.toVariantMap());
    emit finished();
}

} // namespace pelmio
