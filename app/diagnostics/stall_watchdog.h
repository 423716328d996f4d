#pragma once
// Notices when the window thread stops answering for 0.7 s or more and
// writes where it was into stall.log, so a report of a frozen window comes
// with the place of the freeze. A timer on the window thread beats every
// 100 ms; a thread of its own looks four times a second. Waits the program
// knows to be long are marked with `expected` and leave only a short note.
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QObject;

namespace pelmio {

inline constexpr int HEARTBEAT_MS = 100;
inline constexpr double POLL_SEC = 0.25;
inline constexpr double STALL_SEC = 0.7;
inline constexpr int MAX_RECORDS = 10;
inline constexpr int MAX_NOTES = 20;
inline constexpr long long MAX_LOG_BYTES = 524288;
inline constexpr long long KEEP_LOG_BYTES = 262144;
inline constexpr int STACK_LINES_KEPT = 60;

/// The window thread's stack as lines, outermost call first. Empty when
/// there is none to show; throws with the reason when taking it failed.
using StackTaker = std::function<std::vector<std::string>()>;

/// Keeps the last STACK_LINES_KEPT lines behind a "  ..." line.
std::vector<std::string> cut_stack(std::vector<std::string> lines);

/// Cuts a log above MAX_LOG_BYTES to its last KEEP_LOG_BYTES, moving the
/// cut past at most three UTF-8 continuation bytes so the text stays valid.
/// Returns whether it cut; errors are swallowed (false).
bool cut_stall_log(const QString& path);

class StallWatchdog;

/// A known long wait on the window thread, on the installed watchdog; does
/// nothing without one. Exceptions of the guarded code pass through.
class ExpectedScope {
public:
    explicit ExpectedScope(const QString& label) noexcept;
    /// The same on a given watchdog (null: nothing).
    ExpectedScope(StallWatchdog* dog, const QString& label) noexcept;
    ~ExpectedScope();
    ExpectedScope(const ExpectedScope&) = delete;
    ExpectedScope& operator=(const ExpectedScope&) = delete;

private:
    StallWatchdog* _dog = nullptr;
};

ExpectedScope expected(const QString& label);

class StallWatchdog {
public:
    struct Hooks {
        std::function<double()> clock;             ///< monotonic seconds
        std::function<void(double seconds)> sleep; ///< the thread's pause between looks
        StackTaker take_stack;                     ///< the window thread's stack
        std::function<QString()> local_time;       ///< "HH:MM:SS" of the lines
        std::function<QString()> local_date_time;  ///< "YYYY-MM-DD HH:MM:SS" of the start line
    };

    /// Built on the window thread, which it then watches. Hooks left empty
    /// take the real clock, a sleep that `stop` cuts short, the signal-based
    /// stack walk of the constructing thread and the local time.
    explicit StallWatchdog(QString log_path, Hooks hooks = {});
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    const QString log_path;

    /// The beat time becomes now.
    void beat();
    /// Prepares the log (folder, cut, start line) and starts the thread.
    void start();
    /// Ends the thread after its current sleep and waits for it.
    void stop();

    /// One look of the thread: the gap since the last beat against the
    /// reported flag. The thread calls it after every sleep; tests call it
    /// directly with an injected clock.
    void look();

    /// Marks a known long wait on the window thread while the guard lives.
    ExpectedScope expected(const QString& label);

    void open_wait(const QString& label);
    void close_wait();

    /// The heartbeat timer the watchdog owns (install makes it).
    void set_timer(QTimer* timer);
    QTimer* heartbeat_timer() const { return _timer.data(); }
    int records_written() const { return _records; }
    int notes_written() const { return _notes; }
    bool running() const { return _thread.joinable(); }

private:
    void run() noexcept;
    void record(double gap);
    void append(const QString& text);
    QString time_text() const;

    Hooks _hooks;
    std::atomic<double> _beat;
    std::atomic<bool> _stop{false};
    std::atomic<int> _open_waits{0};
    bool _reported = false;
    int _records = 0;
    int _notes = 0;
    std::vector<std::pair<QString, double>> _waits;
    std::mutex _write_mutex;
    std::mutex _sleep_mutex;
    std::condition_variable _wake;
    std::thread _thread;
    std::thread::id _window_thread;
    QPointer<QTimer> _timer;
};

/// The watchdog of the process, started once: nothing when the environment
/// variable PELMIO_STALL_WATCHDOG, trimmed, is exactly "0", "off" or
/// "false"; the one already installed on a second call; otherwise a new one
/// logging to stall.log in the per-user data folder, with a 100 ms
/// heartbeat timer whose parent is `qt_parent`.
StallWatchdog* install(QObject* qt_parent);
/// The installed watchdog, or null.
StallWatchdog* instance();
/// Stops and drops the installed watchdog (the orderly end of the editor).
void uninstall_stall_watchdog();


} // namespace pelmio
