#pragma once
// The window's small text helpers: the one conversion of the library's UTF-8
// texts into the window's texts, and counts as the window shows them.
#include <QString>

#include <string_view>

namespace pelmio {

inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Digits with "," every three places.
inline QString with_thousands(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace pelmio
