#pragma once
// crash_latest.log in the program folder: the early log that follows the
// start step by step, and the crash logger that records every exception
// nothing else caught. The program often runs without a console, so this
// file is where a start that dies, or a handler that throws, leaves its
// trace. Every write appends and closes the file; no writer ever fails.
//
// Exceptions must not unwind through the toolkit: our handlers, slots and
// timer callbacks run under `guarded`, and GuardedApplication::notify is
// the last net for anything that still escapes an event handler.
#include <QApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <utility>

namespace pelmio {

inline const QString CRASH_LOG_NAME = QStringLiteral("crash_latest.log");
inline const QString CRASH_BOX_TITLE = QStringLiteral("Pelmio クラッシュ");

using WallClock = std::function<std::chrono::system_clock::time_point()>;

/// The folder of crash_latest.log; empty puts the program folder back (tests).
void set_crash_log_folder(const QString& folder);
/// The clock of the time stamps; empty puts the system clock back (tests).
void set_crash_log_clock(WallClock clock);
/// The full path of crash_latest.log.
QString crash_log_path();
/// Local time as 2026-09-15T08:30:05.123456.
QString crash_time_stamp();

/// One entry of the early log: "[stamp] message\n". A message of several
/// lines keeps the stamp on its first line only.
void early_log(const QString& message);

/// The opening block of the early log (a rule, "MODULE_REACHED" and six
/// lines of the process), then the early hook for exceptions that end the
/// process, then "excepthook installed". `arguments` is the whole argument list.
void open_early_log(const QStringList& arguments);

/// Writes the "STARTUP" block and hands uncaught exceptions to the crash
/// hook from now on. Returns the path of the log.
QString install_crash_logger(const QStringList& arguments);
/// Whether the crash logger has taken over (tests may reset it).
bool crash_logger_installed();
void reset_crash_logger_for_tests();

/// One block of the crash logger: rule, "[stamp] header", rule, body, two
/// empty lines.
void write_log(const QString& header, const QString& body);
/// Appends text as it is (the start-up guard's own block).
void append_crash_log(const QString& text);

/// Shows the crash box (title and four-line text); replaceable for tests.
using CrashPresenter = std::function<void(const QString& title, const QString& text)>;
void set_crash_presenter(CrashPresenter presenter);

/// Inside a catch block: the crash hook for the exception being handled.
/// Once the crash logger is installed it writes the "Uncaught" block and,
/// when the application object exists and no crash box is open already,
/// shows the box; before that it writes the early hook's two entries. The
/// trace also goes to the error stream.
void report_current_exception() noexcept;

/// Runs `work`; an exception that leaves it is reported and stops there,
/// so it never unwinds into the toolkit. Returns whether `work` finished.
template <typename Work>
bool run_guarded(Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {  // boundary: noexcept; nothing unwinds into the toolkit
        report_current_exception();
        return false;
    }
}

/// `work` wrapped for a slot, a timer or a handler table: same arguments,
/// exceptions reported at this boundary.
template <typename Work>
auto guarded(Work work) {
    return [work = std::move(work)](auto&&... args) mutable noexcept {
        run_guarded([&] { work(std::forward<decltype(args)>(args)...); });
    };
}

/// The application object of the editor: an exception that escapes an
/// event handler is caught here, reported, and the event loop goes on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace pelmio
