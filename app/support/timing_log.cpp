#include "app/support/timing_log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <string>

#include "core/base/log.h"

namespace pelmio {

namespace {

/// A size line of the kernel's record of this process ("VmHWM:" the peak
/// resident set, "VmRSS:" the current one) in megabytes; -1 when unknown.
double status_mb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double peak_resident_mb() { return status_mb("VmHWM:"); }

bool timing_on() {
    static const bool on = qEnvironmentVariable("PELMIO_TIMING") == QStringLiteral("1");
    return on;
}

class TimingLog : public QObject {
public:
    explicit TimingLog(QApplication& app) : QObject(&app) {
        _clock.start();
        _last_tick = 0;
        // The window thread answers this timer every 10 ms unless it is busy:
        // a longer gap between two ticks is a stall.
        _heartbeat.setInterval(10);
        connect(&_heartbeat, &QTimer::timeout, this, [this] { tick(); });
        _heartbeat.start();
        app.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_frame_logged && event->type() == QEvent::Paint) {
            auto* view = watched ? qobject_cast<QGraphicsView*>(watched->parent()) : nullptr;
            if (view && view->viewport() == watched && view->scene() && !view->scene()->items().isEmpty()) {
                _frame_logged = true;
                // Runs once the paint has finished.
                QTimer::singleShot(0, this, [this] {
                    log_line("timing", "first drawing frame at " + seconds(_clock.elapsed()) + " s, peak memory " +
                                           std::to_string(static_cast<long>(peak_resident_mb())) + " MB, longest stall " +
                                           std::to_string(_longest) + " ms");
                });
            }
        }
        return false;
    }

private:
    static std::string seconds(qint64 ms) {
        return QString::number(static_cast<double>(ms) / 1000.0, 'f', 2).toStdString();
    }

public:
    /// Seconds since the log began, as its lines give them.
    std::string now_text() const { return seconds(_clock.elapsed()); }

private:
    void tick() {
        const qint64 now = _clock.elapsed();
        const qint64 gap = now - _last_tick - _heartbeat.interval();
        _last_tick = now;
        if (gap <= 50) return;
        // Every stall, so that those of one stretch (an open) can be told apart.
        _longest = std::max(_longest, gap);
        log_line("timing", "stall of " + std::to_string(gap) + " ms ending at " + seconds(now) + " s");
    }

    QElapsedTimer _clock;
    QTimer _heartbeat;
    qint64 _last_tick = 0;
    qint64 _longest = 0;
    bool _frame_logged = false;
};

/// The log while it stands (it goes with the application).
QPointer<TimingLog> g_log;

} // namespace

void install_timing_log(QApplication& app) {
    if (!timing_on()) return;
    g_log = new TimingLog(app);
}

void timing_mark(const char* what) {
    if (g_log) log_line("timing", std::string(what) + " at " + g_log->now_text() + " s");
}

TimingPhase::TimingPhase(const char* name) : _name(name) {
    if (timing_on()) _clock.start();
}

TimingPhase::~TimingPhase() {
    if (!_clock.isValid()) return;
    log_line("timing", std::string(_name) + " took " +
                           QString::number(static_cast<double>(_clock.elapsed()) / 1000.0, 'f', 2).toStdString() +
                           " s, memory " + std::to_string(static_cast<long>(status_mb("VmRSS:"))) + " MB, peak " +
                           std::to_string(static_cast<long>(peak_resident_mb())) + " MB");
}

} // namespace pelmio
