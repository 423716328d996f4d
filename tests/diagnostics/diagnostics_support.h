#pragma once
// Small helpers of the diagnostics tests: a fixed local time and file reads.
#include <QFile>
#include <QString>

#include <chrono>
#include <ctime>

namespace diag_test {

/// 2026-09-15 08:30:05.123456 local time.
inline std::chrono::system_clock::time_point fixed_local_time() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 8;
    t.tm_mday = 15;
    t.tm_hour = 8;
    t.tm_min = 30;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::microseconds(123456);
}

inline const QString FIXED_STAMP = QStringLiteral("[2026-09-15T08:30:05.123456] ");

inline QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString read_text(const QString& path) { return QString::fromUtf8(read_all(path)); }

} // namespace diag_test
