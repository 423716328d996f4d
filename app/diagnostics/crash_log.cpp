/*
 * Appends diagnostics to one log file and leads uncaught exceptions into it from two sides: the
 * terminate handler, and GuardedApplication::notify() for what an event handler throws. Both end
 * in report(), which writes early-log lines until install_crash_logger() has run and framed blocks
 * after that, and may then show a box. File writing goes through append_bytes(), under a mutex.
 * Folder, clock, presenter and flags are shared in state(); open_early_log() is meant for the
 * start of the program, before the logger is installed.
 */
#include "app/diagnostics/crash_log.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QThread>

#include <ctime>
#include <exception>
#include <mutex>

#include "core/base/exception_trace.h"
#include "core/base/log.h"
#include "platform/program_paths.h"

namespace pelmio {
namespace {

struct CrashLogState {
    // Held while the file is appended to and while the folder is set. It is not recursive, and
    // append_bytes() calls crash_log_path() with it held, so that function must not lock it.
    std::mutex mutex;
    QString folder;
    WallClock clock;
    CrashPresenter presenter;
    bool installed = false;
    bool box_open = false;
    std::terminate_handler previous_terminate = nullptr;
};

CrashLogState& state() {
    static CrashLogState s;
    return s;
}

QString platform_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("win32");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unix");
#endif
}

// clang also defines __GNUC__, so its branch has to come first or a clang build would be logged as
// g++.
QString runtime_text() {
    QString text = QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
#if defined(__clang__)
    text += QStringLiteral(" / clang ") + QString::fromLatin1(__clang_version__);
#elif defined(__GNUC__)
    text += QStringLiteral(" / g++ ") + QString::fromLatin1(__VERSION__);
#elif defined(_MSC_VER)
    text += QStringLiteral(" / MSVC ") + QString::number(_MSC_VER);
#endif
    return text;
}

QString argv_text(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& a : arguments) quoted << QLatin1Char('\'') + a + QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString labelled(const QString& label, int width, const QString& value) {
    return label.leftJustified(width, QLatin1Char(' ')) + QStringLiteral(" = ") + value;
}

// Opens and closes the file for each call, so what was written has left the program's buffers
// before a crash that follows.
void append_bytes(const QByteArray& bytes) noexcept {
    // Diagnostics never fail: an unwritable folder leaves no trace and no error.
    try {
        CrashLogState& s = state();
        const std::lock_guard lock(s.mutex);
        QFile file(crash_log_path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        file.write(bytes);
        file.close();
    } catch (...) {  // boundary: noexcept; the last word goes out with fputs, which cannot throw
        std::fputs("[crash] crash_latest.log に書けませんでした\n", stderr);
    }
}

void show_box(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

// Logs first and shows the box last, so the trace is written before the box can fail. Until
// install_crash_logger() has run it writes early-log lines and shows no box.
void report(const CaughtError& error, bool may_show_box) {
    CrashLogState& s = state();
    const QString type = QString::fromStdString(error.type_name);
    const QString message = QString::fromStdString(error.message);
    const QString trace = QString::fromStdString(error.trace);
    if (!s.installed) {
        early_log(QStringLiteral("UNCAUGHT EXCEPTION: ") + type + QStringLiteral(": ") + message);
        early_log(trace);
    } else {
        write_log(QStringLiteral("Uncaught ") + type + QStringLiteral(": ") + message, trace);
    }
    log_line("crash", error.trace);
    if (!may_show_box || !s.installed) return;
    auto* app = QCoreApplication::instance();
    // Widgets may be used on the GUI thread alone, so an error on another thread is logged without
    // a box.
    if (!app || QThread::currentThread() != app->thread()) return;
    // The box runs a loop of its own; a handler that throws again inside
    // it is logged only, so boxes never stack up without end.
    if (s.box_open) return;
    s.box_open = true;
    const QString text = type + QStringLiteral(": ") + message + QStringLiteral("\n\n詳細は以下のファイルを確認してください:\n") +
                         crash_log_path();
    try {
        if (s.presenter) s.presenter(CRASH_BOX_TITLE, text);
        else show_box(CRASH_BOX_TITLE, text);
    } catch (...) {  // boundary: the box runs an event loop of its own
        log_caught("crash", "クラッシュの通知を表示できませんでした");
    }
    // Reached after a throwing presenter too, since the catch above swallows it; otherwise no
    // later error would get a box.
    s.box_open = false;
}

[[noreturn]] void on_terminate() {
    // terminate can run without an exception, for instance when a joinable std::thread is
    // destroyed; then there is nothing to report.
    if (std::current_exception()) {
        try {
            throw;
        } catch (...) {  // boundary: the terminate handler names whatever ended the program
            report(describe_current_exception(), false);
        }
    }
    CrashLogState& s = state();
    // A terminate handler must not return; abort() covers a previous handler that does, or none.
    if (s.previous_terminate) s.previous_terminate();
    std::abort();
}

void take_terminate_hook() {
    CrashLogState& s = state();
    const std::terminate_handler previous = std::set_terminate(on_terminate);
    // Both open_early_log() and install_crash_logger() come here. The second time set_terminate()
    // hands back on_terminate itself, and storing that would make it call itself without end.
    if (previous != on_terminate) s.previous_terminate = previous;
}

} // namespace

void set_crash_log_folder(const QString& folder) {
    const std::lock_guard lock(state().mutex);
    state().folder = folder;
}

void set_crash_log_clock(WallClock clock) { state().clock = std::move(clock); }

QString crash_log_path() {
    QString folder = state().folder;
    if (folder.isEmpty()) folder = platform::program_dir();
    return QDir(folder).filePath(CRASH_LOG_NAME);
}

QString crash_time_stamp() {
    const WallClock& clock = state().clock;
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0. For a clock before the epoch the remainder is
    // negative, so -250000 is printed as 750000 and not with a minus sign.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(micros < 0 ? micros + 1000000 : micros));
    return QString::fromLatin1(text);
}

void early_log(const QString& message) {
    append_bytes((QLatin1Char('[') + crash_time_stamp() + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8());
}

void open_early_log(const QStringList& arguments) {
    const QString exe = platform::executable_path();
    early_log(QString(60, QLatin1Char('=')));
    early_log(QStringLiteral("MODULE_REACHED pelmio::main"));
    early_log(QStringLiteral("  ") + labelled(QStringLiteral("executable"), 10, exe));
    early_log(QStringLiteral("  ") + labelled(QStringLiteral("runtime"), 10, runtime_text()));
    early_log(QStringLiteral("  ") + labelled(QStringLiteral("platform"), 10, platform_name()));
    early_log(QStringLiteral("  ") + labelled(QStringLiteral("argv"), 10, argv_text(arguments)));
    early_log(QStringLiteral("  ") + labelled(QStringLiteral("cwd"), 10, QDir::currentPath()));
    early_log(QStringLiteral("  ") + labelled(QStringLiteral("main"), 10, exe));
    take_terminate_hook();
    early_log(QStringLiteral("excepthook installed"));
}

QString install_crash_logger(const QStringList& arguments) {
    take_terminate_hook();
    state().installed = true;
    const QString body = labelled(QStringLiteral("main"), 8, platform::executable_path()) + QLatin1Char('\n') +
                         labelled(QStringLiteral("cwd"), 8, QDir::currentPath()) + QLatin1Char('\n') +
                         labelled(QStringLiteral("argv"), 8, argv_text(arguments)) + QLatin1Char('\n') +
                         labelled(QStringLiteral("runtime"), 8, runtime_text()) + QLatin1Char('\n') +
                         labelled(QStringLiteral("platform"), 8, platform_name()) + QLatin1Char('\n');
    write_log(QStringLiteral("STARTUP"), body);
    return crash_log_path();
}

bool crash_logger_installed() { return state().installed; }

void reset_crash_logger_for_tests() {
    state().installed = false;
    state().box_open = false;
}

// Builds the block whole and appends it in one call, so entries of other threads cannot land
// inside it. A body without a final newline gets one, which keeps the two blank lines after it.
void write_log(const QString& header, const QString& body) {
    const QString rule = QString(70, QLatin1Char('='));
    QString block = rule + QLatin1Char('\n') + QLatin1Char('[') + crash_time_stamp() + QStringLiteral("] ") + header +
                    QLatin1Char('\n') + rule + QLatin1Char('\n') + body;
    if (!body.endsWith(QLatin1Char('\n'))) block += QLatin1Char('\n');
    block += QStringLiteral("\n\n");
    append_bytes(block.toUtf8());
}

void append_crash_log(const QString& text) { append_bytes(text.toUtf8()); }

void set_crash_presenter(CrashPresenter presenter) { state().presenter = std::move(presenter); }

// Has to be called inside a catch block, where the exception is still current.
void report_current_exception() noexcept {
    try {
        report(describe_current_exception(), true);
    } catch (...) {  // boundary: noexcept; the last word goes out with fputs, which cannot throw
        std::fputs("[crash] 例外を記録できませんでした\n", stderr);
    }
}

// Qt keeps the reference to argc, so it and argv must outlive the application object.
GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Qt's event loop isn't built to have exceptions pass through it, so one thrown by a handler ends
// here. Returning false marks the event as not handled, and the loop goes on.
bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {  // boundary: every event of the Qt event loop passes here
        report_current_exception();
        return false;
    }
}

} // namespace pelmio
