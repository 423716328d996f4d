/*
 * Watches the window thread from a second thread and logs when it stops responding. A timer on the
 * window thread stores the current time in _beat; the watch thread wakes every POLL_SEC, compares
 * that time with the clock and appends a record with a stack once the gap reaches STALL_SEC. Waits
 * announced through ExpectedScope raise a counter that makes the check return early, and a long
 * one leaves a note instead. One global instance is made by install, which belongs on the window
 * thread because the constructor remembers its caller as the thread to watch.
 */
#include "app/diagnostics/stall_watchdog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/base/log.h"
#include "platform/monotonic_clock.h"
#include "platform/process_liveness.h"
#include "platform/thread_stack.h"
#include "platform/user_folders.h"

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace pelmio {
namespace {

const char* const THREAD_NAME = "pelmio-stall-watchdog";

std::unique_ptr<StallWatchdog>& installed() {
    static std::unique_ptr<StallWatchdog> dog;
    return dog;
}

void name_this_thread() {
#ifdef Q_OS_LINUX
    // The kernel keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), std::string(THREAD_NAME).substr(0, 15).c_str());
#endif
}

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

// Keeps the end of the list. A stack 5 lines over the limit loses its first 5 lines and gets one "
// ..." line in their place, so the result is one line longer than the limit.
std::vector<std::string> cut_stack(std::vector<std::string> lines) {
    if (static_cast<int>(lines.size()) <= STACK_LINES_KEPT) return lines;
    std::vector<std::string> kept{"  ..."};
    kept.insert(kept.end(), lines.end() - STACK_LINES_KEPT, lines.end());
    return kept;
}

bool cut_stall_log(const QString& path) {
    try {
        const QFileInfo info(path);
        if (!info.exists() || info.size() <= MAX_LOG_BYTES) return false;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) return false;
        const QByteArray whole = in.readAll();
        in.close();
        // Not negative as long as KEEP_LOG_BYTES is no larger than MAX_LOG_BYTES; keep that
        // relation when changing either.
        qsizetype from = whole.size() - KEEP_LOG_BYTES;
        // A character has at most 3 continuation bytes, so three steps reach the next start. A cut
        // at the second byte of a three-byte character moves forward by 2.
        for (int i = 0; i < 3 && from < whole.size() && is_continuation(whole[from]); ++i) ++from;
        // The new text goes to a temporary file that replaces the log only in commit, so a failed
        // write leaves the old log whole.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(whole.constData() + from, whole.size() - from);
        return out.commit();
    } catch (const std::exception&) {
        log_caught("stall", "stall.log を切り詰められませんでした");
        return false;
    }
}

StallWatchdog::StallWatchdog(QString path, Hooks hooks) : log_path(std::move(path)), _hooks(std::move(hooks)) {
    if (!_hooks.clock) _hooks.clock = [] { return platform::monotonic_seconds(); };
    if (!_hooks.sleep) {
        // Waits on the condition variable and not in a plain sleep, so stop can end the pause
        // early. The predicate filters out spurious wake-ups.
        _hooks.sleep = [this](double seconds) {
            std::unique_lock lock(_sleep_mutex);
            _wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _stop.load(); });
        };
    }
    if (!_hooks.take_stack) {
        // Taken here and not inside the lambda, which runs on the watch thread and would then name
        // the wrong thread.
        const platform::ThreadRef window = platform::watch_current_thread();
        _hooks.take_stack = [window] {
            platform::ThreadStack stack = platform::capture_thread_stack(window);
            if (!stack.error.empty()) throw std::runtime_error(stack.error);
            return stack.frames;
        };
    }
    if (!_hooks.local_time) _hooks.local_time = [] { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); };
    if (!_hooks.local_date_time)
        _hooks.local_date_time = [] {
            return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
    _window_thread = std::this_thread::get_id();
    // Counts construction as the first beat, so the gap is measured from now until the timer
    // fires.
    _beat.store(_hooks.clock());
}

StallWatchdog::~StallWatchdog() {
    stop();
    // A timer with a parent is left to that parent; only one without is deleted here.
    if (_timer && !_timer->parent()) delete _timer.data();
}

void StallWatchdog::beat() { _beat.store(_hooks.clock()); }

void StallWatchdog::set_timer(QTimer* timer) { _timer = timer; }

void StallWatchdog::start() {
    if (_thread.joinable()) return;
    try {
        QDir().mkpath(QFileInfo(log_path).absolutePath());
        // Trimmed before the watch thread exists, so no stall record is being appended while the
        // file is replaced.
        cut_stall_log(log_path);
        append(QStringLiteral("\n===== ") + _hooks.local_date_time() + QStringLiteral(" 起動 pid=") +
               QString::number(platform::current_pid()) + QStringLiteral(" =====\n"));
    } catch (const std::exception&) {
        log_caught("stall", "stall.log を準備できませんでした");
    }
    _stop.store(false);
    _thread = std::thread([this] { run(); });
}

void StallWatchdog::stop() {
    {
        // The flag changes under the mutex of the sleep. Otherwise it could change between the
        // predicate check and the wait, the notification would be lost and the join would last the
        // rest of the pause.
        const std::lock_guard lock(_sleep_mutex);
        _stop.store(true);
    }
    _wake.notify_all();
    // A thread cannot join itself, so a call from the watch thread only sets the flag.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
}

void StallWatchdog::run() noexcept {
    // An exception leaving this thread would end the process.
    try {
        name_this_thread();
    } catch (...) {  // boundary: the watch thread's own noexcept body
        log_caught("stall", "監視スレッドに名前を付けられませんでした");
    }
    while (!_stop.load()) {
        try {
            _hooks.sleep(POLL_SEC);
            if (_stop.load()) break;
            look();
        } catch (...) {  // boundary: the watch thread's own noexcept body
            log_caught("stall", "監視の一回分を飛ばしました");
        }
    }
}

void StallWatchdog::look() {
    const double gap = _hooks.clock() - _beat.load();
    if (_open_waits.load() > 0) return;
    if (gap >= STALL_SEC) {
        // One stall gives one record however many polls it lasts; the flag is cleared only when a
        // poll sees a gap below STALL_SEC again.
        if (!_reported) {
            _reported = true;
            record(gap);
        }
    } else {
        _reported = false;
    }
}

void StallWatchdog::record(double gap) {
    // The limit covers the life of this object, not one stall. A record whose stack could not be
    // taken uses up a number too.
    if (_records >= MAX_RECORDS) return;
    ++_records;
    std::vector<std::string> stack;
    try {
        stack = _hooks.take_stack();
        if (stack.empty()) stack = {"(スタック取得不可)"};
    } catch (const std::exception& e) {  // boundary: the stall record says why it has no stack
        stack = {std::string("(スタック取得失敗: ") + e.what() + ")"};
    }
    QString text = QStringLiteral("--- ") + time_text() + QStringLiteral(" GUI 停止 ") + QString::number(gap, 'f', 1) +
                   QStringLiteral(" 秒超 (記録 ") + QString::number(_records) + QLatin1Char('/') +
                   QString::number(MAX_RECORDS) + QStringLiteral(") ---\n");
    for (const std::string& line : cut_stack(std::move(stack))) text += QString::fromStdString(line) + QLatin1Char('\n');
    append(text);
}

void StallWatchdog::open_wait(const QString& label) {
    // Only the window thread touches _waits, so the list needs no lock; the watch thread sees just
    // the atomic counter.
    if (std::this_thread::get_id() != _window_thread) return;
    _waits.emplace_back(label, _hooks.clock());
    _open_waits.fetch_add(1);
}

void StallWatchdog::close_wait() {
    if (std::this_thread::get_id() != _window_thread || _waits.empty()) return;
    // Copies the entry, since the next line destroys the original.
    const auto [label, started] = _waits.back();
    _waits.pop_back();
    const double length = _hooks.clock() - started;
    // The beat comes first, so the thread never sees the wait closed with
    // the old beat time still standing.
    beat();
    _open_waits.fetch_sub(1);
    // Only the outermost wait can leave a note: an inner wait that closes while another is open is
    // already part of the outer one's length.
    if (!_waits.empty() || length < STALL_SEC || _notes >= MAX_NOTES) return;
    ++_notes;
    append(QStringLiteral("--- ") + time_text() + QLatin1Char(' ') + label + QLatin1Char(' ') +
           QString::number(length, 'f', 1) + QStringLiteral(" 秒 (分かっている待ち・スタックなし ") +
           QString::number(_notes) + QLatin1Char('/') + QString::number(MAX_NOTES) + QStringLiteral(") ---\n"));
}

QString StallWatchdog::time_text() const { return _hooks.local_time(); }

void StallWatchdog::append(const QString& text) {
    try {
        // Records come from the watch thread and notes from the window thread, so the lock keeps
        // their texts from mixing.
        const std::lock_guard lock(_write_mutex);
        QFile file(log_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        file.write(text.toUtf8());
    } catch (const std::exception&) {
        log_caught("stall", "stall.log に書けませんでした");
    }
}

StallWatchdog* install(QObject* qt_parent) {
    const QString setting = qEnvironmentVariable("PELMIO_STALL_WATCHDOG").trimmed();
    if (setting == QLatin1String("0") || setting == QLatin1String("off") || setting == QLatin1String("false"))
        return nullptr;
    // A second call returns the running instance and ignores the new parent.
    if (installed()) return installed().get();
    auto dog = std::make_unique<StallWatchdog>(platform::data_dir() + QStringLiteral("/stall.log"));
    auto* timer = new QTimer(qt_parent);
    timer->setInterval(HEARTBEAT_MS);
    StallWatchdog* raw = dog.get();
    // The timer holds a plain pointer to the watchdog, so it must be stopped before the watchdog
    // is destroyed.
    QObject::connect(timer, &QTimer::timeout, timer, [raw] { raw->beat(); });
    timer->start();
    dog->set_timer(timer);
    dog->start();
    installed() = std::move(dog);
    return raw;
}

StallWatchdog* instance() { return installed().get(); }

void uninstall_stall_watchdog() {
    // Emptying the global slot first makes instance() return null during the shutdown. The timer
    // stops next, then the thread, and the object is destroyed on return.
    std::unique_ptr<StallWatchdog> dog = std::move(installed());
    if (!dog) return;
    if (QTimer* timer = dog->heartbeat_timer()) timer->stop();
    dog->stop();
}

ExpectedScope StallWatchdog::expected(const QString& label) { return ExpectedScope(this, label); }

ExpectedScope expected(const QString& label) { return ExpectedScope(instance(), label); }

ExpectedScope::ExpectedScope(const QString& label) noexcept : ExpectedScope(instance(), label) {}

// A null watchdog makes the scope do nothing. The pointer is not owned, so a scope has to end
// before the watchdog is uninstalled.
ExpectedScope::ExpectedScope(StallWatchdog* dog, const QString& label) noexcept : _dog(dog) {
    try {
        if (_dog) _dog->open_wait(label);
    } catch (...) {  // boundary: a noexcept constructor; the wait is then not announced
        log_caught("stall", "分かっている待ちを開けませんでした");
        // Keeps the destructor from closing a wait that was never opened, which would remove an
        // enclosing scope's entry.
        _dog = nullptr;
    }
}

ExpectedScope::~ExpectedScope() {
    try {
        if (_dog) _dog->close_wait();
    } catch (...) {  // boundary: a destructor
        log_caught("stall", "分かっている待ちを閉じられませんでした");
    }
}

} // namespace pelmio
